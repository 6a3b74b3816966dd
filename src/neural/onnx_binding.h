// The one process-wide binding to ONNX Runtime, loaded at run time: library,
// API table, environment, options, session, memory info and the bound names.
// onnx_shutdown returns it to the empty state from any state; ready implies
// every handle is set and the three names are non-empty.
#pragma once

#include <cstdint>
#include <string>

#include "neural/ort_abi.h"

struct OrtBinding {
  void* dll = nullptr;
  const OrtApi* api = nullptr;
  OrtEnv* env = nullptr;
  OrtSessionOptions* opts = nullptr;
  OrtSession* session = nullptr;
  OrtMemoryInfo* mem_info = nullptr;
  OrtAllocator* alloc = nullptr;  // the library's default allocator; never released
  bool ready = false;
  bool dml = false;
  std::string ids_name;
  std::string mask_name;
  std::string out_name;
};

extern OrtBinding g_ort;

// The outcome is g_ort.ready; every failure prints its reason and the
// stat-only warning and leaves g_ort empty.
void onnx_init(const std::string& model_path, bool cpu, uint32_t gpu_index);
void onnx_shutdown();

// True for a null (successful) status. Otherwise prints "[onnx] <step>: <the
// library's text>", releases the status and returns false. Needs g_ort.api.
bool ort_ok(OrtStatus* status, const char* step);

// "DirectML adapter N" or "CPU"; at most 31 characters.
struct DeviceLabel {
  char text[32];
};
DeviceLabel device_label(bool dml, uint32_t gpu_index);

// The model path in the form session creation takes: on POSIX the text comes
// back unchanged, on Windows as UTF-16 in a buffer of the calling thread that
// stays valid until that thread calls widen again. Defined beside the
// platform's library loader.
const ORTCHAR_T* widen(const char* text);
