"""Resuming a batch from its CSV file: which paths count as done, how --resume
and --csv combine, the counters and exit statuses of resumed runs, and the
promise that holds it together: however often a batch is killed and resumed,
the CSV file ends with the header once and exactly one row per scored file,
in analysis order, also when a kill cut the last row or the header short."""

import os
import random
import signal
import subprocess
import time
import unittest

from harness import QUORVANE, CliTestCase
from test_batch import HEADER, NEUTRAL, REPEATED, THRESHOLD, BatchTestCase, batch_err, line, row


def resume_line(count):
    return "[resume] %d paths in resume set\n" % count


class ResumeSet(BatchTestCase):
    FILES = [("docs/a.txt", REPEATED), ("docs/b.md", NEUTRAL), ("docs/sub/c.htm", REPEATED)]

    def make_docs(self):
        for path, text in self.FILES:
            self.write(path, text)

    def test_first_run_creates_the_file_then_everything_is_resumed(self):
        self.make_docs()
        out, err, csv = self.scored("docs", self.FILES)
        # A resume file that does not exist yet: silent, and created with its header.
        self.assertRun(self.batch("docs", "-r", "--resume", "out.csv"), 0, out=out, err=err)
        self.assertEqual(csv.encode(), self.read("out.csv"))
        err = resume_line(3) + batch_err("docs", [(p, "") for p, _ in self.FILES], (0, 0, 0, 0, 0, 3))
        self.assertRun(self.batch("docs", "-r", "--resume", "out.csv"), 4, out="", err=err)
        self.assertEqual(csv.encode(), self.read("out.csv"))

    def test_rows_already_there_are_skipped_and_new_rows_appended(self):
        self.make_docs()
        self.write("out.csv", HEADER + row("docs/b.md", NEUTRAL))
        err = resume_line(1) + batch_err("docs", [(p, "") for p, _ in self.FILES], (2, 2, 0, 0, 0, 1))
        r = self.batch("docs", "-r", "--resume", "out.csv")
        self.assertRun(r, 0, out=line("docs/a.txt", REPEATED) + line("docs/sub/c.htm", REPEATED), err=err)
        self.assertEqual((HEADER + row("docs/b.md", NEUTRAL) + row("docs/a.txt", REPEATED) +
                          row("docs/sub/c.htm", REPEATED)).encode(), self.read("out.csv"))

    def test_resume_and_csv_naming_different_files(self):
        self.make_docs()
        done = HEADER + row("docs/a.txt", REPEATED) + row("docs/sub/c.htm", REPEATED)
        rest = HEADER + row("docs/b.md", NEUTRAL)
        err = resume_line(2) + batch_err("docs", [(p, "") for p, _ in self.FILES], (1, 0, 1, 0, 0, 2))
        cases = [
            (["--resume", "in.csv", "--csv", "out.csv"], "out.csv"),
            (["--csv", "out.csv", "--resume", "in.csv"], "out.csv"),
            (["--resume", "in.csv", "--resume", "in2.csv"], "in.csv"),  # the first --resume names the CSV
        ]
        for args, written in cases:
            with self.subTest(args=args):
                self.write("in.csv", done)
                self.write("in2.csv", done)
                if os.path.exists(self.path("out.csv")):
                    os.remove(self.path("out.csv"))
                r = self.batch("docs", "-r", *args)
                self.assertRun(r, 0, out=line("docs/b.md", NEUTRAL), err=err)
                if written == "out.csv":
                    self.assertEqual(rest.encode(), self.read("out.csv"))
                    self.assertEqual(done.encode(), self.read("in.csv"))
                else:
                    self.assertEqual((done + row("docs/b.md", NEUTRAL)).encode(), self.read("in.csv"))
                    self.assertEqual(done.encode(), self.read("in2.csv"))

    def test_which_rows_count(self):
        self.make_docs()
        cases = [
            ("header only", HEADER, 0, []),
            ("same path twice", HEADER + row("docs/a.txt", REPEATED) * 2, 1, ["docs/a.txt"]),
            # Every row counts, whatever its verdict, and blank lines and text
            # lines are keys like any other (or nothing).
            ("verdicts and stray lines", HEADER + "\n" + row("docs/b.md", NEUTRAL).replace("HUMAN", "AI")
             + "just a note\n" + HEADER, 3, ["docs/b.md"]),
            # Paths are compared byte for byte: no case folding, no normalisation.
            ("other spellings", HEADER + "DOCS/a.txt,AI\n./docs/a.txt,AI\ndocs//a.txt,AI\n", 3, []),
        ]
        for name, csv, keys, done in cases:
            with self.subTest(name=name):
                self.write("in.csv", csv)
                todo = [(p, t) for p, t in self.FILES if p not in done]
                ai = sum(1 for _, t in todo if t == REPEATED)
                err = resume_line(keys) + batch_err("docs", [(p, "") for p, _ in self.FILES],
                                                    (len(todo), ai, len(todo) - ai, 0, 0, len(done)))
                r = self.batch("docs", "-r", "--resume", "in.csv", "--csv", "out.csv")
                self.assertRun(r, 0, out="".join(line(p, t) for p, t in todo), err=err)
                os.remove(self.path("out.csv"))

    def test_relative_and_absolute_spellings_do_not_match(self):
        self.make_docs()
        self.assertRun(self.batch("docs", "-r", "--csv", "out.csv"), 0)
        absolute = self.path("docs")
        files = [(absolute + p[len("docs"):], t) for p, t in self.FILES]
        out, err, _ = self.scored(absolute, files)
        self.assertRun(self.batch(absolute, "-r", "--resume", "out.csv"), 0, out=out, err=resume_line(3) + err)

    def test_files_without_a_row_are_tried_again(self):
        self.write("docs/a.txt", REPEATED)
        self.write("docs/empty.txt", "")
        self.write("docs/short.md", "too short")
        files = [("docs/a.txt", ""), ("docs/empty.txt", "[skip] Empty/unreadable: docs/empty.txt\n"),
                 ("docs/short.md", "[skip] Too short (9 bytes < 100): docs/short.md\n")]
        self.assertRun(self.batch("docs", "--resume", "out.csv"), 3, out=line("docs/a.txt", REPEATED),
                       err=batch_err("docs", files, (3, 1, 0, 1, 1, 0)))
        files[0] = ("docs/a.txt", "")
        self.assertRun(self.batch("docs", "--resume", "out.csv"), 3, out="",
                       err=resume_line(1) + batch_err("docs", files, (2, 0, 0, 1, 1, 1)))
        self.assertEqual((HEADER + row("docs/a.txt", REPEATED)).encode(), self.read("out.csv"))

    def test_single_file_in_the_set(self):
        self.write("doc.txt", REPEATED)
        self.write("out.csv", HEADER + row("doc.txt", REPEATED))
        self.assertRun(self.batch("doc.txt", "--resume", "out.csv"), 4, out="", err=resume_line(1))
        self.assertEqual((HEADER + row("doc.txt", REPEATED)).encode(), self.read("out.csv"))

    def test_awkward_names_come_back_as_themselves(self):
        # Every path begins with '=' (the directory's name), so every row has
        # the guard apostrophe; some are quoted as well.
        names = ["=d/a,b.txt", "=d/plain.txt", '=d/say "hi".md', "=d/-x.txt", "=d/tab\there.txt"]
        for name in names:
            self.write(name, REPEATED)
        order = sorted(names, key=str.encode)
        self.assertRun(self.batch("=d", "--resume", "out.csv"), 0)
        csv = self.read("out.csv")
        self.assertEqual(len(names) + 1, csv.count(b"\n"))
        err = resume_line(5) + batch_err("=d", [(p, "") for p in order], (0, 0, 0, 0, 0, 5))
        self.assertRun(self.batch("=d", "--resume", "out.csv"), 4, out="", err=err)
        self.assertEqual(csv, self.read("out.csv"))

    def test_names_that_cannot_come_back(self):
        # Known limits of the format: a name with a line feed is read back
        # only up to it; a name that itself starts with an apostrophe before
        # a guarded byte loses that apostrophe. Both are analysed again.
        for name in ("docs/two\nlines.txt", "docs/ok.txt"):
            self.write(name, REPEATED)
        self.write("'=own.txt", REPEATED)
        self.assertRun(self.batch("docs", "--resume", "out.csv"), 0)
        self.assertRun(self.batch("'=own.txt", "--resume", "out.csv"), 0)
        err = resume_line(4) + batch_err("docs", [("docs/ok.txt", ""), ("docs/two\nlines.txt", "")],
                                         (1, 1, 0, 0, 0, 1))
        self.assertRun(self.batch("docs", "--resume", "out.csv"), 0, out=line("docs/two\nlines.txt", REPEATED),
                       err=err)
        self.assertRun(self.batch("'=own.txt", "--resume", "out.csv"), 0, out=line("'=own.txt", REPEATED),
                       err=resume_line(4))


class Interrupted(BatchTestCase):
    """What a kill can leave, and resuming from it."""

    FILES = [("docs/a.txt", REPEATED), ("docs/b,c.md", NEUTRAL), ("docs/d.htm", REPEATED)]

    def test_resume_from_every_possible_cut(self):
        # A kill can stop the writer after any byte of the file: cut the whole
        # file of an uninterrupted run at every offset and resume from there.
        for path, text in self.FILES:
            self.write(path, text)
        self.assertRun(self.batch("docs", "--csv", "full.csv"), 0)
        full = self.read("full.csv")
        lines = full.split(b"\n")[:-1]
        header = len(HEADER)
        for cut in range(len(full) + 1):
            prefix = full[:cut]
            whole = prefix.rfind(b"\n") + 1
            done = max(0, prefix[:whole].count(b"\n") - 1)
            if whole == 0:
                warn = "[warn] Completed the header line of out.csv (%d of %d bytes were there)\n" % (cut, header)
            elif whole < cut:
                warn = ("[warn] Removed the incomplete last row of out.csv (%d bytes, cut off by an "
                        "interrupted run)\n" % (cut - whole))
            else:
                warn = ""
            todo = self.FILES[done:]
            ai = sum(1 for _, t in todo if t == REPEATED)
            err = warn + resume_line(done) + batch_err("docs", [(p, "") for p, _ in self.FILES],
                                                       (len(todo), ai, len(todo) - ai, 0, 0, done))
            with open(self.path("out.csv"), "wb") as f:
                f.write(prefix)
            r = self.batch("docs", "--resume", "out.csv")
            with self.subTest(cut=cut, prefix=prefix[-20:]):
                self.assertRun(r, 0 if todo else 4, out="".join(line(p, t) for p, t in todo), err=err)
                self.assertEqual(full, self.read("out.csv"))
        self.assertEqual(len(self.FILES) + 1, len(lines))

    def test_resume_file_that_cannot_be_mended(self):
        # With no room to grow the file, the header cannot be completed: the
        # reader says so, and the rows that cannot be written are reported.
        self.write("docs/a.txt", REPEATED)
        self.write("out.csv", HEADER[:10])

        def no_file_growth():
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            import resource
            resource.setrlimit(resource.RLIMIT_FSIZE, (0, 0))

        proc = subprocess.run([QUORVANE, "docs", "--resume", "out.csv", "--no-onnx"] + THRESHOLD, cwd=self.dir,
                              capture_output=True, preexec_fn=no_file_growth)
        err = batch_err("docs", [("docs/a.txt", "[err ] CSV row lost for docs/a.txt: cannot write out.csv: "
                                                "File too large\n")], (1, 1, 0, 0, 0, 0),
                        before="[warn] Cannot complete the header line of out.csv: File too large\n" + resume_line(0))
        self.assertEqual((3, line("docs/a.txt", REPEATED).encode(), err.encode()),
                         (proc.returncode, proc.stdout, proc.stderr))
        self.assertEqual(HEADER[:10].encode(), self.read("out.csv"))


def make_corpus(root, count, seed):
    """count documents of 20 to 80 KB of licence prose, spread over nested
    directories, plus a few that never get a row; returns the scored count."""
    rng = random.Random(seed)
    with open("/usr/share/common-licenses/GPL-3") as f:
        words = f.read().split()
    for i in range(count):
        folder = os.path.join(root, "abcde"[i % 5], "xyz"[i % 3])
        os.makedirs(folder, exist_ok=True)
        size = rng.randint(20000, 80000)
        parts, have = [], 0
        while have < size:
            start = rng.randrange(len(words) - 200)
            part = " ".join(words[start:start + rng.randint(20, 200)])
            parts.append(part)
            have += len(part) + 1
        with open(os.path.join(folder, "doc%03d.txt" % i), "w") as f:
            f.write(" ".join(parts)[:size])
    for name, text in (("a/short.txt", "brief"), ("b/x/empty.md", ""), ("c/notes.pdf", "x" * 500)):
        with open(os.path.join(root, name), "w") as f:
            f.write(text)
    return count


class KilledRuns(BatchTestCase):
    def test_killed_batches_resume_to_one_row_per_file(self):
        rng = random.Random(int(os.environ.get("QUORVANE_KILL_SEED", "0")) or None)
        seed = rng.randrange(1 << 30)
        make_corpus(self.path("docs"), 300, seed)
        argv = [QUORVANE, "docs", "-r", "--no-onnx", "--resume", "out.csv", "--csv", "out.csv"]
        started = time.monotonic()
        self.assertRun(self.run_cli("docs", "-r", "--no-onnx", "--csv", "ref.csv"), 3)  # the empty file
        uninterrupted = time.monotonic() - started
        reference = self.read("ref.csv")
        scored = reference.count(b"\n") - 1
        self.assertEqual(300, scored)

        # The kill points are drawn from the time an uninterrupted run took,
        # which says little about a run that finds its files in the page
        # cache. When a run ends before its kill while fewer than three kills
        # have landed, the whole sequence starts again from no CSV file with
        # kill points drawn twice as early.
        kills, history, pace = 0, [], 0.7
        for attempt in range(8):
            kills = 0
            while kills < 4:
                rows_before = (max(0, self.read("out.csv").count(b"\n") - 1)
                               if os.path.exists(self.path("out.csv")) else 0)
                if rows_before > scored - 10:
                    break
                proc = subprocess.Popen(argv, cwd=self.dir, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
                # The first kill may land in start-up, before the header is
                # whole; later ones somewhere in what is left of the batch.
                left = uninterrupted * (scored - rows_before) / scored
                delay = rng.uniform(0, 0.004) if kills == 0 else rng.uniform(0, left * pace)
                time.sleep(delay)
                proc.send_signal(signal.SIGKILL)
                status = proc.wait()
                history.append((attempt, round(delay, 4), rows_before, status))
                if status != -signal.SIGKILL:
                    break
                kills += 1
            if kills >= 3:
                break
            if os.path.exists(self.path("out.csv")):
                os.remove(self.path("out.csv"))
            pace /= 2
        msg = "seed %d, (attempt, delay, rows before, status) per run: %r" % (seed, history)
        self.assertGreaterEqual(kills, 3, msg)

        proc = subprocess.run(argv, cwd=self.dir, capture_output=True)
        self.assertEqual(3, proc.returncode, msg + "\n" + proc.stderr.decode()[-400:])
        self.assertEqual(reference, self.read("out.csv"), msg)
        # And once more: nothing left but the files that never get a row.
        proc = subprocess.run(argv, cwd=self.dir, capture_output=True)
        self.assertTrue(proc.stderr.endswith(
            b"[batch] Done: total=2  AI=0  human=0  errors=1  short=1  resumed=300\n"), proc.stderr[-200:])
        self.assertEqual(reference, self.read("out.csv"), msg)


if __name__ == "__main__":
    unittest.main()
