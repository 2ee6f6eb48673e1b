// The quit-signal handlers: they record the signal and write a byte to a pipe, which wakes
// whoever waits on its read end.
#include "apps/desktop/src/quit_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace vorlane::app {

namespace {

std::atomic<int> received{0};
static_assert(std::atomic<int>::is_always_lock_free, "the handler may only touch lock-free state");
// The pipe's ends, made once per process; -1 until then or when it could not be made.
std::atomic<int> read_end{-1}, write_end{-1};

void on_signal(int signal) {
  const int saved = errno;
  received.store(signal);
  if (const int fd = write_end.load(); fd >= 0) {
    const char byte = 1;
    (void)!::write(fd, &byte, 1);  // a full pipe is already readable
  }
  errno = saved;
}

void make_pipe() {
  if (read_end.load() >= 0) return;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
  write_end.store(fds[1]);
  read_end.store(fds[0]);
}

}  // namespace

void install_quit_signals() {
  make_pipe();
  struct sigaction action {};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  // Restarted calls keep the other threads' reads and waits undisturbed; the handler resets so
  // that a second Ctrl+C still ends a shutdown that hangs.
  action.sa_flags = SA_RESTART | SA_RESETHAND;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

int quit_signal() {
  return received.load();
}

int quit_signal_fd() {
  return read_end.load();
}

void drain_quit_signal_fd() {
  const int fd = read_end.load();
  if (fd < 0) return;
  char bytes[64];
  while (::read(fd, bytes, sizeof bytes) > 0) {
  }
}

}  // namespace vorlane::app
