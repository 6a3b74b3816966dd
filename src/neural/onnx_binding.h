// The one process-wide binding to ONNX Runtime, loaded at run time: library,
// API table, environment, options, session, memory info and the bound names.
// onnx_shutdown returns it to the empty state from any state.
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

void onnx_init(const std::string& model_path, bool cpu, uint32_t gpu_index);
void onnx_shutdown();
