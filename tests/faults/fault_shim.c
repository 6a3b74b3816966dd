/* A preloaded shim that changes the file system at one exact moment of a run,
 * so that a test can make a document vanish, shrink, grow or turn into
 * something else between the directory scan and its analysis, or between the
 * size query and the read, without racing the program.
 *
 * Driven by the environment of the run:
 *   QUORVANE_FAULT_TRIGGER  path, byte for byte as the program opens it
 *   QUORVANE_FAULT_WHEN     "open": right after that path has been opened;
 *                           "read": right before the first fread on it
 *   QUORVANE_FAULT_ACTION   unlink | chmod000 | fifo | dir | truncate | grow
 *   QUORVANE_FAULT_TARGET   the path the action applies to
 * The action runs once per process; a line on standard error would change the
 * output under test, so failures of the action show as a changed outcome only,
 * and the test checks the file system afterwards. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static int fired = 0;
static int trigger_fd = -1;

static const char* setting(const char* name) {
  const char* value = getenv(name);
  return value ? value : "";
}

static void act(void) {
  if (fired) return;
  fired = 1;
  const char* action = setting("QUORVANE_FAULT_ACTION");
  const char* target = setting("QUORVANE_FAULT_TARGET");
  if (!*target) return;
  if (strcmp(action, "unlink") == 0) {
    unlink(target);
  } else if (strcmp(action, "chmod000") == 0) {
    chmod(target, 0);
  } else if (strcmp(action, "fifo") == 0) {
    unlink(target);
    mkfifo(target, 0644);
  } else if (strcmp(action, "dir") == 0) {
    unlink(target);
    mkdir(target, 0755);
  } else if (strcmp(action, "truncate") == 0) {
    if (truncate(target, 10) != 0) return;
  } else if (strcmp(action, "grow") == 0) {
    static const char more[] = "appended while the program was reading ";
    FILE* file = fopen(target, "ab");
    if (!file) return;
    for (int i = 0; i < 20; ++i) fwrite(more, 1, sizeof more - 1, file);
    fclose(file);
  }
}

typedef int (*open_fn)(const char*, int, ...);

static int after_open(const char* path, int fd) {
  if (fd >= 0 && !fired && strcmp(path, setting("QUORVANE_FAULT_TRIGGER")) == 0) {
    if (strcmp(setting("QUORVANE_FAULT_WHEN"), "read") == 0)
      trigger_fd = fd;
    else
      act();
  }
  return fd;
}

static mode_t mode_argument(int flags, va_list args) {
  return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? (mode_t)va_arg(args, int) : 0;
}

int open(const char* path, int flags, ...) {
  static open_fn real;
  if (!real) real = (open_fn)dlsym(RTLD_NEXT, "open");
  va_list args;
  va_start(args, flags);
  mode_t mode = mode_argument(flags, args);
  va_end(args);
  return after_open(path, real(path, flags, mode));
}

int open64(const char* path, int flags, ...) {
  static open_fn real;
  if (!real) real = (open_fn)dlsym(RTLD_NEXT, "open64");
  va_list args;
  va_start(args, flags);
  mode_t mode = mode_argument(flags, args);
  va_end(args);
  return after_open(path, real(path, flags, mode));
}

typedef size_t (*fread_fn)(void*, size_t, size_t, FILE*);

size_t fread(void* buffer, size_t size, size_t count, FILE* stream) {
  static fread_fn real;
  if (!real) real = (fread_fn)dlsym(RTLD_NEXT, "fread");
  if (trigger_fd >= 0 && stream && fileno(stream) == trigger_fd) {
    trigger_fd = -1;
    act();
  }
  return real(buffer, size, count, stream);
}
