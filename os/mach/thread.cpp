// Threads of this process: CPU clock, /proc state, signal-based suspension.
#include "os/mach/thread.h"

#include <fcntl.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>

#include "os/mach/sim.h"

namespace os::mach {

namespace {

std::unexpected<Error> failure(std::string_view what) {
  return std::unexpected(Error(std::string(what)));
}

std::unexpected<Error> system_failure(std::string_view what, int error) {
  return std::unexpected(Error(std::string(what) + ": " + std::strerror(error)));
}

// The one suspension in progress: the handler saves the registers, posts `stopped` and
// sleeps on `resumed` until the suspender posts it. Both sides sleep rather than spin: a
// spinning pair takes a core from the work being sampled for as long as it is suspended.
// sem_post is async-signal-safe; sem_wait takes no lock and allocates nothing.
struct Suspension {
  sem_t stopped;
  sem_t resumed;
  ThreadState state;
  pid_t tid = 0;  // the suspended thread, 0 when none
};

void wait_for(sem_t& sem) {
  while (sem_wait(&sem) != 0 && errno == EINTR) {
  }
}

Suspension suspension;
int suspend_signal = 0;
// Held from a suspension to its resume, so that suspenders take turns.
std::mutex suspending;

void on_suspend(int, siginfo_t*, void* context) {
  const int saved_errno = errno;
  const auto* uc = static_cast<const ucontext_t*>(context);
  ThreadState s;
#if defined(__x86_64__)
  s.pc = uint64_t(uc->uc_mcontext.gregs[REG_RIP]);
  s.fp = uint64_t(uc->uc_mcontext.gregs[REG_RBP]);
  s.sp = uint64_t(uc->uc_mcontext.gregs[REG_RSP]);
  // The interrupted code's stack: a call has just left its return address at its top.
  s.lr = *reinterpret_cast<const uint64_t*>(s.sp);
#elif defined(__aarch64__)
  s.pc = uc->uc_mcontext.pc;
  s.fp = uc->uc_mcontext.regs[29];
  s.sp = uc->uc_mcontext.sp;
  s.lr = uc->uc_mcontext.regs[30];
#endif
  suspension.state = s;
  sem_post(&suspension.stopped);
  wait_for(suspension.resumed);
  errno = saved_errno;
}

std::once_flag installed;
bool install_ok = false;

void install() {
  if (sem_init(&suspension.stopped, 0, 0) != 0 || sem_init(&suspension.resumed, 0, 0) != 0) return;
  suspend_signal = SIGRTMIN + 3;
  struct sigaction action {};
  action.sa_sigaction = on_suspend;
  action.sa_flags = SA_SIGINFO | SA_RESTART;
  sigfillset(&action.sa_mask);
  install_ok = sigaction(suspend_signal, &action, nullptr) == 0;
}

}  // namespace

Thread thread_self() {
  return {pthread_self(), static_cast<pid_t>(::syscall(SYS_gettid))};
}

std::expected<BasicInfo, Error> thread_info(const Thread& thread) {
  if (sim::failing(sim::Call::Info)) return failure("thread_info: injected failure");
  clockid_t clock;
  if (const int e = pthread_getcpuclockid(thread.handle, &clock); e != 0)
    return system_failure("thread_info", e);
  timespec ts{};
  if (clock_gettime(clock, &ts) != 0) return system_failure("thread_info", errno);
  BasicInfo info;
  info.cpu_us = uint64_t(ts.tv_sec) * 1'000'000 + uint64_t(ts.tv_nsec) / 1000;
  // The state is the field after the parenthesised command name, which may hold spaces.
  const std::string path = "/proc/self/task/" + std::to_string(thread.tid) + "/stat";
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return system_failure("thread_info", errno);
  char buf[512];
  const ssize_t n = ::read(fd, buf, sizeof buf - 1);
  ::close(fd);
  if (n <= 0) return failure("thread_info: empty stat");
  const std::string_view stat(buf, size_t(n));
  const size_t close = stat.rfind(')');
  if (close == std::string_view::npos || close + 2 >= stat.size())
    return failure("thread_info: malformed stat");
  info.running = stat[close + 2] == 'R';
  return info;
}

std::expected<void, Error> thread_suspend(const Thread& thread) {
  if (sim::failing(sim::Call::Suspend)) return failure("thread_suspend: injected failure");
  std::call_once(installed, install);
  if (!install_ok) return failure("thread_suspend: no signal handler");
  suspending.lock();
  suspension.tid = thread.tid;
  if (const int e = pthread_kill(thread.handle, suspend_signal); e != 0) {
    suspension.tid = 0;
    suspending.unlock();
    return system_failure("thread_suspend", e);
  }
  wait_for(suspension.stopped);
  return {};
}

void thread_resume(const Thread&) {
  if (suspension.tid == 0) return;
  suspension.tid = 0;
  sem_post(&suspension.resumed);
  suspending.unlock();
}

std::expected<ThreadState, Error> thread_get_state(const Thread& thread) {
  if (sim::failing(sim::Call::State)) return failure("thread_get_state: injected failure");
  if (suspension.tid != thread.tid || thread.tid == 0)
    return failure("thread_get_state: not suspended");
  return suspension.state;
}

std::expected<StackBounds, Error> stack_bounds() {
  if (sim::failing(sim::Call::StackBounds)) return failure("stack_bounds: injected failure");
  pthread_attr_t attr;
  if (const int e = pthread_getattr_np(pthread_self(), &attr); e != 0)
    return system_failure("stack_bounds", e);
  void* address = nullptr;
  size_t size = 0;
  const int e = pthread_attr_getstack(&attr, &address, &size);
  pthread_attr_destroy(&attr);
  if (e != 0) return system_failure("stack_bounds", e);
  return StackBounds{reinterpret_cast<uintptr_t>(address), size};
}

}  // namespace os::mach
