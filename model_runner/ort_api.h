// Our declaration of the part of ONNX Runtime's C interface the runner calls, and the loader
// that finds the shared library at run time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>

namespace vorlane::model_runner::ort {

struct OrtStatus;
struct OrtEnv;
struct OrtSession;
struct OrtSessionOptions;
struct OrtRunOptions;
struct OrtMemoryInfo;
struct OrtValue;
struct OrtTensorTypeAndShapeInfo;
struct OrtAllocator;

enum ElementType : int { kFloat = 1, kInt32 = 6, kInt64 = 7 };
enum LoggingLevel : int { kLogWarning = 2, kLogError = 3 };
enum GraphOptimizationLevel : int { kEnableAll = 99 };
enum AllocatorType : int { kDeviceAllocator = 0 };
enum MemType : int { kMemTypeDefault = 0 };

// The function table, with only the slots the runner uses. The table only grows: a position, once
// given, never moves (all but AddSessionConfigEntry date from API 1).
struct Api {
  OrtStatus* (*CreateStatus)(int code, const char* msg);
  int (*GetErrorCode)(const OrtStatus*);
  const char* (*GetErrorMessage)(const OrtStatus*);
  OrtStatus* (*CreateEnv)(int level, const char* logid, OrtEnv** out);
  OrtStatus* (*CreateSession)(const OrtEnv*, const char* path, const OrtSessionOptions*,
                              OrtSession** out);
  OrtStatus* (*Run)(OrtSession*, const OrtRunOptions*, const char* const* input_names,
                    const OrtValue* const* inputs, size_t input_count,
                    const char* const* output_names, size_t output_count, OrtValue** outputs);
  OrtStatus* (*CreateSessionOptions)(OrtSessionOptions** out);
  OrtStatus* (*SetSessionGraphOptimizationLevel)(OrtSessionOptions*, int level);
  OrtStatus* (*SetIntraOpNumThreads)(OrtSessionOptions*, int n);
  OrtStatus* (*SetInterOpNumThreads)(OrtSessionOptions*, int n);
  OrtStatus* (*CreateTensorWithDataAsOrtValue)(const OrtMemoryInfo*, void* data, size_t bytes,
                                               const int64_t* shape, size_t rank, int type,
                                               OrtValue** out);
  OrtStatus* (*GetTensorMutableData)(OrtValue*, void** out);
  OrtStatus* (*GetTensorElementType)(const OrtTensorTypeAndShapeInfo*, int* out);
  OrtStatus* (*GetDimensionsCount)(const OrtTensorTypeAndShapeInfo*, size_t* out);
  OrtStatus* (*GetDimensions)(const OrtTensorTypeAndShapeInfo*, int64_t* dims, size_t capacity);
  OrtStatus* (*GetTensorShapeElementCount)(const OrtTensorTypeAndShapeInfo*, size_t* out);
  OrtStatus* (*GetTensorTypeAndShape)(const OrtValue*, OrtTensorTypeAndShapeInfo** out);
  OrtStatus* (*CreateCpuMemoryInfo)(int type, int mem_type, OrtMemoryInfo** out);
  void (*ReleaseEnv)(OrtEnv*);
  void (*ReleaseStatus)(OrtStatus*);
  void (*ReleaseMemoryInfo)(OrtMemoryInfo*);
  void (*ReleaseSession)(OrtSession*);
  void (*ReleaseValue)(OrtValue*);
  void (*ReleaseTensorTypeAndShapeInfo)(OrtTensorTypeAndShapeInfo*);
  void (*ReleaseSessionOptions)(OrtSessionOptions*);
  OrtStatus* (*AddSessionConfigEntry)(OrtSessionOptions*, const char* key, const char* value);
};

// The loaded runtime: the table, the process-wide environment and a CPU memory description.
struct Runtime {
  Api api;
  OrtEnv* env;
  OrtMemoryInfo* cpu_memory;
  std::string library_path;
  std::string version;
};

// Loads the library once per process (later calls give the same answer). The library is
// $VORLANE_ONNXRUNTIME_LIB when set, else "libonnxruntime.so.1" next to the executable or in
// ".deps/onnxruntime/" of the executable's folder or one of its parents, else the system's
// search path. The error says what was tried.
std::expected<const Runtime*, std::string> runtime();

// Turns a status into its message and releases it; empty for success.
std::string take_status(const Api& api, OrtStatus* status);

}  // namespace vorlane::model_runner::ort
