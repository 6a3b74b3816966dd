/* Preloaded into the sanitized test run only (scripts/run-sanitized-tests.sh).
 * LeakSanitizer checks for leaks at exit, after the program has unloaded ONNX
 * Runtime; the library's own allocations then point into an unmapped range,
 * their stacks name no module, and no suppression can tell them from the
 * program's. Keeping that one library mapped lets the reports name it. Every
 * other library, the instrumented fakes of the tests included, is unloaded as
 * usual. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <link.h>
#include <string.h>

typedef int (*dlclose_fn)(void*);

int dlclose(void* handle) {
  static dlclose_fn real;
  if (!real) *(void**)&real = dlsym(RTLD_NEXT, "dlclose");
  struct link_map* map = NULL;
  if (dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name) {
    const char* base = strrchr(map->l_name, '/');
    if (strcmp(base ? base + 1 : map->l_name, "libonnxruntime.so.1") == 0) return 0;
  }
  return real(handle);
}
