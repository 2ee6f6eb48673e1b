// Leak checks in sanitizer builds: ONNX Runtime keeps one small allocation of its own for the
// life of the process (the loaded library is never closed), which is not ours to free.
extern "C" const char* __lsan_default_suppressions() { return "leak:libonnxruntime.so.1\n"; }
