#include "base/thread.h"

#include <pthread.h>
#include <sched.h>

#include <system_error>

namespace base {
namespace {

thread_local std::string thread_name;

}  // namespace

std::string os_thread_name(std::string_view name) {
  constexpr size_t kMax = 15;
  if (name.size() <= kMax) return std::string(name);
  size_t cut = kMax;
  // Step back over UTF-8 continuation bytes so no character is split.
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
    --cut;
  return std::string(name.substr(0, cut));
}

std::expected<std::thread, std::string> spawn_named(std::string name, std::function<void()> body) {
  try {
    return std::thread([name = std::move(name), body = std::move(body)]() mutable {
      thread_name = name;
      pthread_setname_np(pthread_self(), os_thread_name(name).c_str());
      body();
    });
  } catch (const std::system_error& e) {
    return std::unexpected(std::string(e.what()));
  }
}

std::expected<void, std::string> spawn_detached(std::function<void()> body) {
  try {
    std::thread(std::move(body)).detach();
    return {};
  } catch (const std::system_error& e) {
    return std::unexpected(std::string(e.what()));
  }
}

unsigned usable_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 0;
  return static_cast<unsigned>(CPU_COUNT(&set));
}

const std::string& current_thread_name() {
  return thread_name;
}

}  // namespace base
