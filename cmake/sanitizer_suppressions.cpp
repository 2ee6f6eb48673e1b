// Sanitizer builds: findings inside libraries we load but did not build (they are not
// instrumented, so their own locking is invisible to the race checker).
//   ONNX Runtime keeps one small allocation for the life of the process (the library is never
//   closed) and synchronises its thread pool in ways the checker cannot see;
//   PulseAudio's client library (the PortAudio host) likewise;
//   D-Bus, which SDL's video start-up opens, keeps its connection's buffer to the end.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libonnxruntime\n"
         "leak:libdbus\n";
}

extern "C" const char* __tsan_default_suppressions() {
  return "race:libonnxruntime\n"
         "race:libpulse\n";
}
