// The slice of ONNX Runtime's C binary interface that the binding calls, declared
// by hand because only the shared library is installed, never its headers.
// Invariant: every table member sits at its slot number times 8 bytes and every
// record field at its documented offset; the static_asserts below hold that.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// The character type of model paths: the library takes wide paths on Windows
// and byte strings everywhere else.
#ifdef _WIN32
typedef wchar_t ORTCHAR_T;
#else
// On POSIX the model path travels as the caller's own bytes, which is why widen can return its
// argument unchanged there.
typedef char ORTCHAR_T;
#endif

// Opaque handles: only ever used through pointers the library hands out.
struct OrtEnv;
struct OrtSession;
struct OrtSessionOptions;
struct OrtMemoryInfo;
struct OrtValue;
// A null OrtStatus pointer means success. A non-null one carries the library's message and must go
// back through ReleaseStatus, as ort_ok and ignore_status do.
struct OrtStatus;
struct OrtTensorTypeAndShapeInfo;
struct OrtRunOptions;

// The uint32_t version is padded to a full 8 bytes, so the three function pointers land at offsets
// 8, 16 and 24. The static_assert further down checks exactly that.
struct OrtAllocator {
  uint32_t version;
  void* (*Alloc)(OrtAllocator* self, size_t size);
  // take_name calls this on the default allocator to hand back each input or output name that
  // SessionGetInputName or SessionGetOutputName allocated.
  void (*Free)(OrtAllocator* self, void* pointer);
  const OrtMemoryInfo* (*Info)(const OrtAllocator* self);
};

// A slot the program never calls; typed only so the table keeps its layout.
typedef void (*OrtUnusedSlot)(void);

// Member names follow the library's own function names so that a call reads
// the same as the step texts the program prints.
struct OrtApi {
  // Each trailing number is the slot index, and the member's byte offset is that index times 8, so
  // CreateEnv at slot 3 sits at byte 24.
  OrtStatus* (*CreateStatus)(int code, const char* message);                              // 0
  int (*GetErrorCode)(const OrtStatus* status);                                           // 1
  const char* (*GetErrorMessage)(const OrtStatus* status);                                // 2
  OrtStatus* (*CreateEnv)(int logging_level, const char* log_id, OrtEnv** out);            // 3
  // Each unused array stands for a run of slots, its length being the run's size. Here 3 entries
  // cover slots 4 to 6, so CreateSession lands at 7. A wrong count shifts every member after it.
  OrtUnusedSlot unused_4_6[3];
  // onnx_init fills model_path through widen, so the pointer must stay valid until this call
  // returns.
  OrtStatus* (*CreateSession)(const OrtEnv* env, const ORTCHAR_T* model_path,
                              const OrtSessionOptions* options, OrtSession** out);        // 7
  OrtUnusedSlot unused_8;
  OrtStatus* (*Run)(OrtSession* session, const OrtRunOptions* run_options,
                    const char* const* input_names, const OrtValue* const* inputs,
                    size_t input_count, const char* const* output_names,
                    size_t output_count, OrtValue** outputs);                             // 9
  OrtStatus* (*CreateSessionOptions)(OrtSessionOptions** out);                            // 10
  OrtUnusedSlot unused_11_12[2];
  // choose_provider passes ORT_SEQUENTIAL here.
  OrtStatus* (*SetSessionExecutionMode)(OrtSessionOptions* options, int mode);            // 13
  OrtUnusedSlot unused_14_16[3];
  OrtStatus* (*DisableMemPattern)(OrtSessionOptions* options);                            // 17
  OrtUnusedSlot unused_18_22[5];
  // onnx_init passes ORT_ENABLE_ALL and releases any refusal without examining it.
  OrtStatus* (*SetSessionGraphOptimizationLevel)(OrtSessionOptions* options, int level);  // 23
  OrtStatus* (*SetIntraOpNumThreads)(OrtSessionOptions* options, int threads);            // 24
  OrtUnusedSlot unused_25_29[5];
  OrtStatus* (*SessionGetInputCount)(const OrtSession* session, size_t* out);             // 30
  OrtStatus* (*SessionGetOutputCount)(const OrtSession* session, size_t* out);            // 31
  OrtUnusedSlot unused_32_35[4];
  // The returned name is allocated through the given allocator and must be freed through that same
  // allocator, which take_name does.
  OrtStatus* (*SessionGetInputName)(const OrtSession* session, size_t index,
                                    OrtAllocator* allocator, char** out);                 // 36
  OrtStatus* (*SessionGetOutputName)(const OrtSession* session, size_t index,
                                     OrtAllocator* allocator, char** out);                // 37
  // Eleven entries, covering slots 38 through 48.
  OrtUnusedSlot unused_38_48[11];
  // data_bytes is the size of data in bytes, and element_type takes one of the
  // ONNX_TENSOR_ELEMENT_DATA_TYPE constants declared below.
  OrtStatus* (*CreateTensorWithDataAsOrtValue)(const OrtMemoryInfo* info, void* data,
                                               size_t data_bytes, const int64_t* shape,
                                               size_t shape_length, int element_type,
                                               OrtValue** out);                           // 49
  OrtUnusedSlot unused_50;
  OrtStatus* (*GetTensorMutableData)(OrtValue* value, void** out);                        // 51
  OrtUnusedSlot unused_52_59[8];
  OrtStatus* (*GetTensorElementType)(const OrtTensorTypeAndShapeInfo* info, int* out);    // 60
  OrtUnusedSlot unused_61_63[3];
  OrtStatus* (*GetTensorShapeElementCount)(const OrtTensorTypeAndShapeInfo* info,
                                           size_t* out);                                  // 64
  OrtStatus* (*GetTensorTypeAndShape)(const OrtValue* value,
                                      OrtTensorTypeAndShapeInfo** out);                   // 65
  OrtUnusedSlot unused_66_68[3];
  OrtStatus* (*CreateCpuMemoryInfo)(int allocator_type, int memory_type,
                                    OrtMemoryInfo** out);                                 // 69
  OrtUnusedSlot unused_70_75[6];
  OrtStatus* (*AllocatorFree)(OrtAllocator* allocator, void* pointer);                    // 76
  OrtUnusedSlot unused_77;
  // The allocator handed out here belongs to the library. onnx_shutdown drops the pointer without
  // releasing it.
  OrtStatus* (*GetAllocatorWithDefaultOptions)(OrtAllocator** out);                       // 78
  OrtUnusedSlot unused_79_91[13];
  // The Release functions return nothing, so releasing cannot fail into a status that would itself
  // need releasing.
  void (*ReleaseEnv)(OrtEnv* env);                                                        // 92
  void (*ReleaseStatus)(OrtStatus* status);                                               // 93
  void (*ReleaseMemoryInfo)(OrtMemoryInfo* info);                                         // 94
  void (*ReleaseSession)(OrtSession* session);                                            // 95
  void (*ReleaseValue)(OrtValue* value);                                                  // 96
  OrtUnusedSlot unused_97_98[2];
  void (*ReleaseTensorTypeAndShapeInfo)(OrtTensorTypeAndShapeInfo* info);                 // 99
  void (*ReleaseSessionOptions)(OrtSessionOptions* options);                              // 100
  // The library's table goes on; later slots are never read.
};

// onnx_init treats a null base, a null GetApi or a null table from GetApi(ORT_API_VERSION) as
// failure and unloads the library.
struct OrtApiBase {
  const OrtApi* (*GetApi)(uint32_t version);
  const char* (*GetVersionString)(void);
};

// This is the type of the exported symbol OrtGetApiBase, which onnx_init looks up by name right
// after loading.
typedef const OrtApiBase* (*OrtGetApiBaseFn)(void);
// This is the type of the DirectML append symbol. choose_provider falls back to CPU when the
// symbol is absent, and passes gpu_index cast to int as adapter_index.
typedef OrtStatus* (*OrtAppendDmlFn)(OrtSessionOptions* options, int adapter_index);

}  // extern "C"

// Enumerations cross the interface as plain C ints.
inline constexpr uint32_t ORT_API_VERSION = 24;
// These values cross as plain ints, so the compiler cannot tie them to the library's enumerations.
// Each must equal the library's own value.
inline constexpr int ORT_LOGGING_LEVEL_WARNING = 2;
inline constexpr int ORT_ENABLE_ALL = 99;
inline constexpr int ORT_SEQUENTIAL = 0;
inline constexpr int OrtArenaAllocator = 1;
inline constexpr int OrtMemTypeDefault = 0;
inline constexpr int ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT = 1;
inline constexpr int ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64 = 7;

// Every offset below multiplies by 8, so a build with 4-byte pointers stops here instead of
// calling through the wrong slots.
static_assert(sizeof(OrtUnusedSlot) == 8 && sizeof(void*) == 8, "the table layout assumes 8-byte slots");
// The version field's padding is what places Alloc at 8 rather than 4.
static_assert(offsetof(OrtAllocator, Alloc) == 8 && offsetof(OrtAllocator, Free) == 16 &&
              offsetof(OrtAllocator, Info) == 24);
// There is one assert per member the program calls. A miscounted unused array before a member
// moves it and breaks the build at that member's line.
static_assert(offsetof(OrtApi, CreateEnv) == 3 * 8);
static_assert(offsetof(OrtApi, CreateSession) == 7 * 8);
static_assert(offsetof(OrtApi, Run) == 9 * 8);
static_assert(offsetof(OrtApi, CreateSessionOptions) == 10 * 8);
static_assert(offsetof(OrtApi, SetSessionExecutionMode) == 13 * 8);
static_assert(offsetof(OrtApi, DisableMemPattern) == 17 * 8);
static_assert(offsetof(OrtApi, SetSessionGraphOptimizationLevel) == 23 * 8);
static_assert(offsetof(OrtApi, SetIntraOpNumThreads) == 24 * 8);
static_assert(offsetof(OrtApi, SessionGetInputCount) == 30 * 8);
static_assert(offsetof(OrtApi, SessionGetOutputCount) == 31 * 8);
static_assert(offsetof(OrtApi, SessionGetInputName) == 36 * 8);
static_assert(offsetof(OrtApi, SessionGetOutputName) == 37 * 8);
static_assert(offsetof(OrtApi, CreateTensorWithDataAsOrtValue) == 49 * 8);
static_assert(offsetof(OrtApi, GetTensorMutableData) == 51 * 8);
static_assert(offsetof(OrtApi, GetTensorElementType) == 60 * 8);
static_assert(offsetof(OrtApi, GetTensorShapeElementCount) == 64 * 8);
static_assert(offsetof(OrtApi, GetTensorTypeAndShape) == 65 * 8);
static_assert(offsetof(OrtApi, CreateCpuMemoryInfo) == 69 * 8);
static_assert(offsetof(OrtApi, AllocatorFree) == 76 * 8);
static_assert(offsetof(OrtApi, GetAllocatorWithDefaultOptions) == 78 * 8);
// Slots 79 to 91 lie between here and GetAllocatorWithDefaultOptions, and the 13-entry array above
// covers them.
static_assert(offsetof(OrtApi, ReleaseEnv) == 92 * 8);
static_assert(offsetof(OrtApi, ReleaseStatus) == 93 * 8);
static_assert(offsetof(OrtApi, ReleaseMemoryInfo) == 94 * 8);
static_assert(offsetof(OrtApi, ReleaseSession) == 95 * 8);
static_assert(offsetof(OrtApi, ReleaseValue) == 96 * 8);
static_assert(offsetof(OrtApi, ReleaseTensorTypeAndShapeInfo) == 99 * 8);
// ReleaseSessionOptions is the last slot declared, so the struct ends here, and later slots in the
// library's table are never reached through it.
static_assert(offsetof(OrtApi, ReleaseSessionOptions) == 100 * 8);
