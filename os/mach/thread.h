// What the watchdog asks of the system's thread interface: a thread's CPU time and run state,
// suspending and resuming it, the registers of its interrupted frame, and its stack bounds.
// Real Linux threads: the CPU time from the thread's CPU clock, the state from /proc, and
// suspension by a real-time signal whose handler saves the registers and waits to be resumed.
#pragma once

#include <pthread.h>
#include <sys/types.h>

#include <cstdint>
#include <expected>

#include "os/error.h"

namespace os::mach {

// A thread as the calls below name it.
struct Thread {
  pthread_t handle{};
  pid_t tid = 0;
};

// The calling thread.
Thread thread_self();

struct BasicInfo {
  uint64_t cpu_us = 0;   // user plus system time
  bool running = false;  // false while it sleeps or waits
};
std::expected<BasicInfo, Error> thread_info(const Thread& thread);

// Stops the thread where it is until thread_resume. One thread at a time may be suspended.
// Never call it on the calling thread.
std::expected<void, Error> thread_suspend(const Thread& thread);
void thread_resume(const Thread& thread);

// The interrupted frame of a suspended thread: program counter, frame pointer, stack pointer
// and the link register (the return address a call just left at the stack pointer).
struct ThreadState {
  uint64_t pc = 0, fp = 0, sp = 0, lr = 0;
};
std::expected<ThreadState, Error> thread_get_state(const Thread& thread);

// The calling thread's stack: its lowest address and its size in bytes.
struct StackBounds {
  uintptr_t address = 0;
  size_t size = 0;
};
std::expected<StackBounds, Error> stack_bounds();

}  // namespace os::mach
