"""Directory batches as a user runs them: which files are candidates (plain and
recursive, symbolic links, loops, directories that cannot be entered), their
byte-wise order, the found-line, the per-file progress line, the summary, the
CSV rows and the exit status."""

import os
import resource
import subprocess
import unittest

from harness import QUORVANE, CliTestCase

HEADER = ("filename,verdict,final_score,onnx_used,onnx_min,onnx_mean,onnx_max,"
          "onnx_weighted,stat_score,word_count,sentence_count,chunks\n")

# stat_score 0.75: AI. Nine words in one sentence: every sub-score 0.5, so the
# score is exactly 0.5: human under --threshold 0.51, which every run here uses.
REPEATED = "word " * 150
NEUTRAL = "Extraordinarily " * 6 + "comprehensive interdisciplinary considerations."
THRESHOLD = ["--threshold", "0.51"]


def line(path, text):
    """The result line on redirected standard output."""
    if text == REPEATED:
        return "AI-generated   score=0.7500  %s\n" % path
    return "Human-written  score=0.5000  %s\n" % path


def row(field, text):
    """The CSV row; field is the file name as the row writes it."""
    if text == REPEATED:
        return "%s,AI,0.7500,0,0.0000,0.0000,0.0000,0.0000,0.7500,150,1,0\n" % field
    return "%s,HUMAN,0.5000,0,0.0000,0.0000,0.0000,0.0000,0.5000,9,1,0\n" % field


def batch_err(typed, files, counts, before=""):
    """Standard error of a batch on a pipe: the found-line, per file the progress
    line with its erase sequences removed (carriage return, counter and path,
    carriage return), what analyze_file printed, one more carriage return; then
    the summary. files: [(path, analysis stderr)]; counts: total, AI, human,
    errors, short, resumed."""
    n = len(files)
    err = before + "[batch] Found %d candidate file(s) in %s\n" % (n, typed)
    for i, (path, own) in enumerate(files, 1):
        err += "\r[%d/%d] %s\r%s\r" % (i, n, path, own)
    return err + ("\n[batch] Done: total=%d  AI=%d  human=%d  errors=%d  short=%d  resumed=%d\n" % counts)


class BatchTestCase(CliTestCase):
    def batch(self, *args, **kw):
        return self.run_cli(*(list(args) + ["--no-onnx"] + THRESHOLD), **kw)

    def scored(self, typed, files, out_status=0, before=""):
        """Expected (stdout, stderr, csv) for a batch in which every file is
        scored; files: [(path, text)] in the expected order."""
        ai = sum(1 for _, t in files if t == REPEATED)
        out = "".join(line(p, t) for p, t in files)
        err = batch_err(typed, [(p, "") for p, _ in files], (len(files), ai, len(files) - ai, 0, 0, 0), before)
        csv = HEADER + "".join(row(p, t) for p, t in files)
        return out, err, csv


class Candidates(BatchTestCase):
    def make_tree(self):
        for name, text in (("a.TXT", REPEATED), ("b.md", NEUTRAL), ("c.pdf", REPEATED), ("d", REPEATED),
                           ("e.htm", NEUTRAL), ("A.txt", NEUTRAL), ("x y.txt", REPEATED),
                           ("x.txt", NEUTRAL), ("x0.markdown", REPEATED), ("\u00e9.xhtml", NEUTRAL),
                           ("sub/f.txt", REPEATED), ("x/a.html", NEUTRAL), ("sub/deep/g.MD", NEUTRAL),
                           ("pics.md/readme", REPEATED), ("pics.md/h.htm", REPEATED)):
            self.write("docs/" + name, text)

    # Upper case before lower case, a space before '.' before '/' before '0',
    # and a two-byte UTF-8 letter after every ASCII name.
    PLAIN = [("A.txt", NEUTRAL), ("a.TXT", REPEATED), ("b.md", NEUTRAL), ("e.htm", NEUTRAL),
             ("x y.txt", REPEATED), ("x.txt", NEUTRAL), ("x0.markdown", REPEATED), ("\u00e9.xhtml", NEUTRAL)]
    RECURSIVE = [("A.txt", NEUTRAL), ("a.TXT", REPEATED), ("b.md", NEUTRAL), ("e.htm", NEUTRAL),
                 ("pics.md/h.htm", REPEATED), ("sub/deep/g.MD", NEUTRAL), ("sub/f.txt", REPEATED),
                 ("x y.txt", REPEATED), ("x.txt", NEUTRAL), ("x/a.html", NEUTRAL),
                 ("x0.markdown", REPEATED), ("\u00e9.xhtml", NEUTRAL)]

    def test_plain_and_recursive_in_byte_order(self):
        self.make_tree()
        for flags, names in (([], self.PLAIN), (["-r"], self.RECURSIVE), (["--recursive"], self.RECURSIVE)):
            with self.subTest(flags=flags):
                files = [("docs/" + n, t) for n, t in names]
                out, err, csv = self.scored("docs", files)
                r = self.batch("docs", "--csv", "out.csv", *flags)
                self.assertRun(r, 0, out=out, err=err)
                self.assertEqual(csv.encode(), self.read("out.csv"))
                os.remove(self.path("out.csv"))

    def test_paths_joined_to_the_directory_as_typed(self):
        self.write("docs/a.txt", REPEATED)
        self.write("docs/sub/b.md", NEUTRAL)
        absolute = self.path("docs")
        cases = [
            ("docs/", "docs/"),
            ("docs//", "docs//"),
            ("./docs", "./docs/"),
            ("docs/sub/..", "docs/sub/../"),
            (absolute, absolute + "/"),
        ]
        for typed, prefix in cases:
            with self.subTest(typed=typed):
                out, err, _ = self.scored(typed, [(prefix + "a.txt", REPEATED), (prefix + "sub/b.md", NEUTRAL)])
                self.assertRun(self.batch(typed, "-r"), 0, out=out, err=err)

    def test_symbolic_links_are_neither_followed_nor_analysed(self):
        self.write("docs/a.txt", REPEATED)
        self.write("docs/sub/f.md", NEUTRAL)
        self.write("elsewhere/outside.txt", REPEATED)
        links = {
            "docs/link.txt": "a.txt",                  # to a file beside it
            "docs/far.txt": "../elsewhere/outside.txt",
            "docs/linkdir": "sub",                     # to a directory
            "docs/outdir": "../elsewhere",
            "docs/sub/up": "..",                       # a loop back to the top
            "docs/loop.txt": "loop.txt",               # a link to itself
            "docs/ping.md": "pong.md",                 # two links to each other
            "docs/pong.md": "ping.md",
            "docs/dangling.htm": "missing.htm",
        }
        for name, target in links.items():
            os.symlink(target, self.path(name))
        for flags, files in (([], ["docs/a.txt"]), (["-r"], ["docs/a.txt", "docs/sub/f.md"])):
            with self.subTest(flags=flags):
                out, err, _ = self.scored("docs", [(p, REPEATED if p.endswith(".txt") else NEUTRAL) for p in files])
                self.assertRun(self.batch("docs", *flags), 0, out=out, err=err)

    def test_input_path_that_is_a_link_to_a_directory(self):
        self.write("docs/sub/f.md", NEUTRAL)
        os.symlink("docs", self.path("shortcut"))
        out, err, _ = self.scored("shortcut", [("shortcut/sub/f.md", NEUTRAL)])
        self.assertRun(self.batch("shortcut", "-r"), 0, out=out, err=err)

    def test_files_without_a_score_and_entries_that_are_not_candidates(self):
        self.write("docs/empty.txt", "")
        self.write("docs/short.md", "x" * 99)
        self.write("docs/ok.txt", REPEATED)
        self.write("docs/notes.pdf", REPEATED)
        self.write("docs/README", REPEATED)
        self.write("docs/archive.txt.gz", REPEATED)
        os.makedirs(self.path("docs/folder.txt"))
        os.mkfifo(self.path("docs/pipe.txt"))
        err = batch_err("docs", [
            ("docs/empty.txt", "[skip] Empty/unreadable: docs/empty.txt\n"),
            ("docs/ok.txt", ""),
            ("docs/short.md", "[skip] Too short (99 bytes < 100): docs/short.md\n"),
        ], (3, 1, 0, 1, 1, 0))
        r = self.batch("docs", "-r", "--csv", "out.csv")
        self.assertRun(r, 3, out=line("docs/ok.txt", REPEATED), err=err)
        self.assertEqual((HEADER + row("docs/ok.txt", REPEATED)).encode(), self.read("out.csv"))

    def test_only_too_short_files_give_status_4(self):
        self.write("docs/short.txt", "tiny")
        err = batch_err("docs", [("docs/short.txt", "[skip] Too short (4 bytes < 100): docs/short.txt\n")],
                        (1, 0, 0, 0, 1, 0))
        self.assertRun(self.batch("docs"), 4, out="", err=err)

    def test_directory_without_candidates(self):
        os.makedirs(self.path("empty"))
        self.write("other/notes.pdf", REPEATED)
        for typed in ("empty", "other"):
            for flags in ([], ["-r"]):
                with self.subTest(typed=typed, flags=flags):
                    r = self.batch(typed, "--csv", "out.csv", *flags)
                    self.assertRun(r, 4, out="", err=batch_err(typed, [], (0, 0, 0, 0, 0, 0)))
                    self.assertEqual(HEADER.encode(), self.read("out.csv"))
                    os.remove(self.path("out.csv"))

    def test_names_that_need_quoting_or_the_guard(self):
        # Every path of this batch begins with '=', the directory's first byte.
        names = [("=docs/a,b.txt", '"\'=docs/a,b.txt"'), ("=docs/plain.txt", "'=docs/plain.txt"),
                 ('=docs/say "hi".md', '"\'=docs/say ""hi"".md"'),
                 ("=docs/two\nlines.txt", '"\'=docs/two\nlines.txt"')]
        for path, _ in names:
            self.write(path, REPEATED)
        order = sorted(names, key=lambda n: n[0].encode())
        out = "".join(line(p, REPEATED) for p, _ in order)
        err = batch_err("=docs", [(p, "") for p, _ in order], (4, 4, 0, 0, 0, 0))
        self.assertRun(self.batch("=docs", "--csv", "out.csv"), 0, out=out, err=err)
        self.assertEqual((HEADER + "".join(row(f, REPEATED) for _, f in order)).encode(), self.read("out.csv"))

    def test_progress_line_on_a_terminal(self):
        self.write("docs/a.txt", REPEATED)
        self.write("docs/b.md", "short")
        status, seen = self.run_tty("docs", "--no-onnx")
        self.assertEqual(0, status)
        self.assertEqual(
            b"[batch] Found 2 candidate file(s) in docs\n"
            b"\x1b[2K\r[1/2] docs/a.txt\r\x1b[31mAI-generated \x1b[0m  score=0.7500  docs/a.txt\n\x1b[2K\r"
            b"\x1b[2K\r[2/2] docs/b.md\r[skip] Too short (5 bytes < 100): docs/b.md\n\x1b[2K\r"
            b"\n[batch] Done: total=2  AI=1  human=0  errors=0  short=1  resumed=0\n", seen)


def as_nobody():
    os.setgroups([])
    os.setgid(65534)
    os.setuid(65534)


class Permissions(BatchTestCase):
    """Run as an unprivileged user: root enters every directory."""

    def run_unprivileged(self, *args):
        preexec = as_nobody if os.geteuid() == 0 else None
        argv = [QUORVANE] + list(args) + ["--no-onnx"] + THRESHOLD
        proc = subprocess.run(argv, cwd=self.dir, capture_output=True, preexec_fn=preexec)
        return proc.returncode, proc.stdout.decode(), proc.stderr.decode()

    def setUp(self):
        super().setUp()
        os.chmod(self.dir, 0o755)
        if os.geteuid() == 0:
            # The program and the test directory must be reachable for nobody.
            try:
                probe = subprocess.run([QUORVANE, "--about"], cwd=self.dir, capture_output=True,
                                       preexec_fn=as_nobody)
                reason = "" if probe.returncode == 0 else probe.stderr.decode(errors="replace")
            except (OSError, subprocess.SubprocessError) as e:
                reason = str(e)
            if reason:
                self.skipTest("cannot run the program as nobody: %s" % reason)

    def test_directories_that_cannot_be_entered_are_passed_over(self):
        self.write("docs/a.txt", REPEATED)
        self.write("docs/locked/b.txt", REPEATED)          # no permission at all
        self.write("docs/listable/c.txt", REPEATED)        # names readable, entries not
        self.write("docs/listable/inner/d.txt", REPEATED)
        self.write("docs/z/e.md", NEUTRAL)
        self.write("docs/secret.txt", REPEATED)            # a candidate it cannot read
        for d in ("docs", "docs/locked", "docs/listable", "docs/listable/inner", "docs/z"):
            os.chmod(self.path(d), 0o755)
        for f in ("docs/a.txt", "docs/z/e.md"):
            os.chmod(self.path(f), 0o644)
        os.chmod(self.path("docs/secret.txt"), 0o000)
        os.chmod(self.path("docs/locked"), 0o000)
        os.chmod(self.path("docs/listable"), 0o444)
        status, out, err = self.run_unprivileged("docs", "-r")
        self.assertEqual(
            (3, line("docs/a.txt", REPEATED) + line("docs/z/e.md", NEUTRAL),
             batch_err("docs", [("docs/a.txt", ""), ("docs/secret.txt", "[skip] Empty/unreadable: docs/secret.txt\n"),
                                ("docs/z/e.md", "")], (3, 1, 1, 1, 0, 0))),
            (status, out, err))

    def test_top_directory_that_cannot_be_read_says_why(self):
        self.write("docs/a.txt", REPEATED)
        os.chmod(self.path("docs"), 0o311)  # can be entered, cannot be listed
        for flags in ([], ["-r"]):
            with self.subTest(flags=flags):
                warn = "[warn] Cannot read directory docs: Permission denied\n"
                self.assertEqual((4, "", batch_err("docs", [], (0, 0, 0, 0, 0, 0), before=warn)),
                                 self.run_unprivileged("docs", *flags))


class ScanErrors(BatchTestCase):
    def test_scan_stopped_part_way_keeps_what_it_found_and_warns(self):
        # A chain of directories, each holding one file: every level of the
        # recursion holds a descriptor open, so a low limit stops the scan at
        # a known depth.
        path = "docs"
        for level in range(8):
            self.write("%s/f%d.txt" % (path, level), REPEATED)
            path += "/n"

        def few_descriptors():
            resource.setrlimit(resource.RLIMIT_NOFILE, (6, 6))  # 0-2, then three levels

        proc = subprocess.run([QUORVANE, "docs", "-r", "--no-onnx"] + THRESHOLD, cwd=self.dir,
                              capture_output=True, preexec_fn=few_descriptors)
        found = ["docs/f0.txt", "docs/n/f1.txt", "docs/n/n/f2.txt"]
        warn = "[warn] Directory scan stopped early in docs/n/n/n: Too many open files; the batch is incomplete\n"
        out, err, _ = self.scored("docs", [(p, REPEATED) for p in found], before=warn)
        self.assertEqual((0, out.encode(), err.encode()), (proc.returncode, proc.stdout, proc.stderr))


if __name__ == "__main__":
    unittest.main()
