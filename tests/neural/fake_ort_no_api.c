/* A stand-in for the ONNX Runtime library whose OrtGetApiBase answers but
   serves no API version at all, as an older library would for version 24. */
#include <stddef.h>
#include <stdint.h>

struct FakeApiBase {
  const void* (*GetApi)(uint32_t version);
  const char* (*GetVersionString)(void);
};

static const void* no_api(uint32_t version) {
  (void)version;
  return NULL;
}

static const char* fake_version(void) { return "0.0.0"; }

static const struct FakeApiBase FAKE_BASE = {no_api, fake_version};

__attribute__((visibility("default"))) const struct FakeApiBase* OrtGetApiBase(void) { return &FAKE_BASE; }
