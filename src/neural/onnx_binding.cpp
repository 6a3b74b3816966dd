// Owns g_ort: start-up of ONNX Runtime in a fixed order of calls, and its
// shut-down. Any failure prints its reason, then the stat-only warning, and
// leaves g_ort in the empty state; nothing of a failed start-up survives.
#include "neural/onnx_binding.h"

#include <cctype>
#include <cstdio>

#include "core/output.h"
#include "neural/library.h"

OrtBinding g_ort;

namespace {

// The file name the messages print is the one the loader looks for.
#ifdef _WIN32
const char* const ORT_LIBRARY_FILE = "onnxruntime.dll";
#else
const char* const ORT_LIBRARY_FILE = "libonnxruntime.so.1";
#endif

void report_init_failure() {
  print_to(stderr, "[warn] ONNX init failed; falling back to stat-only mode.\n");
}

// The standard failure handling of a start-up step: the status has already
// been printed and released by ort_ok; what was built is undone.
void abandon_init() {
  onnx_shutdown();
  report_init_failure();
}

// Copies a name the library allocated and hands the string back to it; a null
// name reads as empty and still goes back through Free, as the library expects
// every name it returned to be returned.
std::string take_name(char* name) {
  std::string copy = name != nullptr ? name : "";
  g_ort.alloc->Free(g_ort.alloc, name);
  return copy;
}

bool contains(const std::string& text, const char* part) {
  return text.find(part) != std::string::npos;
}

// Binds the two inputs by name. "mask" is tested first so that input_mask is a
// mask, and a later input of the same kind overwrites an earlier one, so two
// mask-like inputs leave the ids name empty and the binding is refused.
bool identify_inputs() {
  std::string ids_name;
  std::string mask_name;
  for (size_t idx = 0; idx < 2; ++idx) {
    char* nm = nullptr;
    if (!ort_ok(g_ort.api->SessionGetInputName(g_ort.session, idx, g_ort.alloc, &nm),
                "g_ort.api->SessionGetInputName(g_ort.session, idx, g_ort.alloc, &nm)")) {
      abandon_init();
      return false;
    }
    std::string name = take_name(nm);
    std::string lower = name;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (contains(lower, "mask")) {
      mask_name = name;
    } else if (contains(lower, "ids") || contains(lower, "input")) {
      ids_name = name;
    }
  }
  if (ids_name.empty() || mask_name.empty()) {
    print_to(stderr, "[onnx] could not identify input_ids / attention_mask by name; refusing to guess the binding\n");
    abandon_init();
    return false;
  }
  g_ort.ids_name = ids_name;
  g_ort.mask_name = mask_name;
  return true;
}

// Step 8 without --cpu. The CPU fall-backs here are not failures: the session
// is built either way, with the memory pattern off and sequential execution.
bool choose_provider(uint32_t gpu_index) {
  if (!ort_ok(g_ort.api->DisableMemPattern(g_ort.opts), "g_ort.api->DisableMemPattern(g_ort.opts)") ||
      !ort_ok(g_ort.api->SetSessionExecutionMode(g_ort.opts, ORT_SEQUENTIAL),
              "g_ort.api->SetSessionExecutionMode(g_ort.opts, ORT_SEQUENTIAL)")) {
    abandon_init();
    return false;
  }
  auto append_dml = reinterpret_cast<OrtAppendDmlFn>(
      library_symbol(g_ort.dll, "OrtSessionOptionsAppendExecutionProvider_DML"));
  g_ort.dml = false;
  if (append_dml == nullptr) {
    print_to(stderr,
             "[onnx] OrtSessionOptionsAppendExecutionProvider_DML missing from %s;\n"
             "       this is not a DirectML build of ORT -- using CPU.\n",
             ORT_LIBRARY_FILE);
    return true;
  }
  int adapter = static_cast<int>(gpu_index);
  OrtStatus* status = append_dml(g_ort.opts, adapter);
  if (status == nullptr) {
    g_ort.dml = true;
    return true;
  }
  const char* text = g_ort.api->GetErrorMessage(status);
  print_to(stderr,
           "[onnx] DirectML adapter %d unavailable: %s\n"
           "       falling back to CPU; pass a valid --gpu <id> or --cpu to silence this.\n",
           adapter, text != nullptr ? text : "");
  g_ort.api->ReleaseStatus(status);
  return true;
}

// A setting whose outcome the start-up does not depend on: a refusal is not
// examined, only released so that it does not leak.
void ignore_status(OrtStatus* status) {
  if (status != nullptr) g_ort.api->ReleaseStatus(status);
}

}  // namespace

bool ort_ok(OrtStatus* status, const char* step) {
  if (status == nullptr) return true;
  const char* text = g_ort.api->GetErrorMessage(status);
  print_to(stderr, "[onnx] %s: %s\n", step, text != nullptr ? text : "");
  g_ort.api->ReleaseStatus(status);
  return false;
}

DeviceLabel device_label(bool dml, uint32_t gpu_index) {
  DeviceLabel label{};
  if (dml) {
    std::snprintf(label.text, sizeof label.text, "DirectML adapter %d", static_cast<int>(gpu_index));
  } else {
    std::snprintf(label.text, sizeof label.text, "CPU");
  }
  return label;
}

void onnx_init(const std::string& model_path, bool cpu, uint32_t gpu_index) {
  g_ort.dll = library_load_trusted(ORT_LIBRARY_FILE);
  if (g_ort.dll == nullptr) {
    print_to(stderr, "[onnx] %s not found in app dir\n", ORT_LIBRARY_FILE);
    report_init_failure();
    return;
  }
  auto get_api_base = reinterpret_cast<OrtGetApiBaseFn>(library_symbol(g_ort.dll, "OrtGetApiBase"));
  if (get_api_base == nullptr) {
    print_to(stderr, "[onnx] OrtGetApiBase missing in DLL\n");
    library_unload(g_ort.dll);
    g_ort.dll = nullptr;
    report_init_failure();
    return;
  }
  const OrtApiBase* base = get_api_base();
  g_ort.api = base != nullptr && base->GetApi != nullptr ? base->GetApi(ORT_API_VERSION) : nullptr;
  if (g_ort.api == nullptr) {
    print_to(stderr, "[onnx] GetApi(ORT_API_VERSION) failed\n");
    library_unload(g_ort.dll);
    g_ort.dll = nullptr;
    report_init_failure();
    return;
  }

  if (!ort_ok(g_ort.api->CreateEnv(ORT_LOGGING_LEVEL_WARNING, "Quorvane", &g_ort.env),
              "g_ort.api->CreateEnv(ORT_LOGGING_LEVEL_WARNING, \"Quorvane\", &g_ort.env)") ||
      !ort_ok(g_ort.api->CreateSessionOptions(&g_ort.opts), "g_ort.api->CreateSessionOptions(&g_ort.opts)")) {
    abandon_init();
    return;
  }
  ignore_status(g_ort.api->SetSessionGraphOptimizationLevel(g_ort.opts, ORT_ENABLE_ALL));

  if (cpu) {
    ignore_status(g_ort.api->SetIntraOpNumThreads(g_ort.opts, 1));
    g_ort.dml = false;
    print_to(stderr, "[onnx] --cpu: DirectML EP skipped, using CPU (deterministic).\n");
  } else if (!choose_provider(gpu_index)) {
    return;
  }

  if (!ort_ok(g_ort.api->CreateSession(g_ort.env, widen(model_path.c_str()), g_ort.opts, &g_ort.session),
              "g_ort.api->CreateSession(g_ort.env, widen(model_path), g_ort.opts, &g_ort.session)") ||
      !ort_ok(g_ort.api->CreateCpuMemoryInfo(OrtArenaAllocator, OrtMemTypeDefault, &g_ort.mem_info),
              "g_ort.api->CreateCpuMemoryInfo(OrtArenaAllocator, OrtMemTypeDefault, &g_ort.mem_info)") ||
      !ort_ok(g_ort.api->GetAllocatorWithDefaultOptions(&g_ort.alloc),
              "g_ort.api->GetAllocatorWithDefaultOptions(&g_ort.alloc)")) {
    abandon_init();
    return;
  }

  size_t in_count = 0;
  if (!ort_ok(g_ort.api->SessionGetInputCount(g_ort.session, &in_count),
              "g_ort.api->SessionGetInputCount(g_ort.session, &in_count)")) {
    abandon_init();
    return;
  }
  if (in_count != 2) {
    print_to(stderr,
             "[onnx] model exposes %zu inputs, expected exactly 2 (input_ids + attention_mask); "
             "refusing to guess the binding\n",
             in_count);
    abandon_init();
    return;
  }
  if (!identify_inputs()) return;

  char* on = nullptr;
  if (!ort_ok(g_ort.api->SessionGetOutputName(g_ort.session, 0, g_ort.alloc, &on),
              "g_ort.api->SessionGetOutputName(g_ort.session, 0, g_ort.alloc, &on)")) {
    abandon_init();
    return;
  }
  g_ort.out_name = take_name(on);

  g_ort.ready = true;
  DeviceLabel label = device_label(g_ort.dml, gpu_index);
  print_to(stderr, "[onnx] Loaded %s on %s (ids=%s, mask=%s; out=%s)\n", model_path.c_str(), label.text,
           g_ort.ids_name.c_str(), g_ort.mask_name.c_str(), g_ort.out_name.c_str());
}

void onnx_shutdown() {
  void* library = g_ort.dll;
  if (g_ort.api != nullptr) {
    // The session goes before the options it was built with and the
    // environment goes last, as the library requires.
    if (g_ort.session != nullptr) g_ort.api->ReleaseSession(g_ort.session);
    if (g_ort.opts != nullptr) g_ort.api->ReleaseSessionOptions(g_ort.opts);
    if (g_ort.mem_info != nullptr) g_ort.api->ReleaseMemoryInfo(g_ort.mem_info);
    if (g_ort.env != nullptr) g_ort.api->ReleaseEnv(g_ort.env);
  }
  // Empty before unloading: nothing may point into an unloaded library.
  g_ort = OrtBinding{};
  library_unload(library);
}
