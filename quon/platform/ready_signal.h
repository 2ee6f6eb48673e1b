// The ready signal: when $QUON_READY_DIR names a folder, the main window's first ready frame
// writes one JSON line there ("<identifier>.<pid>") for whoever started the process, and a
// normal exit removes it again.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace quon::platform::ready_signal {

// Only the first call of a process acts; every failure is silent.
void ready();

// The application identifier: the main bundle's, else the executable's file name, else
// "quon-app".
std::string app_identifier();
// "<identifier with / and \ as _>.<pid>".
std::string file_name(std::string_view identifier, uint32_t pid);
// {"pid":…,"bundle_id":"…","ready_ms":…,"quon":"0.0.1"} and a newline.
std::string content(uint32_t pid, std::string_view identifier, uint64_t ready_ms);

// The framework's launch instant, the fallback for the time to ready when the kernel cannot
// say when the process started; the first value stays.
void note_launch(std::chrono::steady_clock::time_point at);

}  // namespace quon::platform::ready_signal
