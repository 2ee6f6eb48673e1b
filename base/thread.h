// Named threads. Linux keeps 15 bytes of a thread's name; the full name stays readable
// through current_thread_name() for log lines.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

namespace base {

// The name as the kernel keeps it: at most 15 bytes, cut at a UTF-8 character boundary.
std::string os_thread_name(std::string_view name);

// Starts a thread under the given name. Fails with the system's reason instead of throwing.
std::expected<std::thread, std::string> spawn_named(std::string name, std::function<void()> body);

// Starts an unnamed detached thread; fails with the system's reason.
std::expected<void, std::string> spawn_detached(std::function<void()> body);

// Processors the calling thread may run on (its affinity, which threads it starts inherit); 0
// where that cannot be told.
unsigned usable_cores();

// The full name given to spawn_named, or "" for other threads.
const std::string& current_thread_name();

}  // namespace base
