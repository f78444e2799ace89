// POSIX (Linux) implementation of the platform layer.
//
// The elapsed clock counts from the start of the process, not from the load
// of the library. The kernel records the start in /proc/self/stat (field 22,
// clock ticks since boot, on the CLOCK_BOOTTIME time line). That file is read
// once, on the first reading, and the start is cached; every reading after
// that is one clock_gettime(CLOCK_BOOTTIME), which the vDSO serves without a
// system call. POSIX clock() counts processor time and is never used here.
//
// Where CLOCK_BOOTTIME is refused (an old kernel, a sandbox that filters
// clock ids), the elapsed clock goes over to CLOCK_MONOTONIC for good, and
// the start is taken again on that line. The two lines differ by the time
// the machine spent suspended: the kernel's start stands on the boot-time
// line, so on the monotonic line it is used only if it does not lie ahead,
// and a reading may then count the suspended time before the process's
// start as well. Every clock read is checked; nothing is read that a call
// did not write.
//
// The kernel's start is that of the process, so the time a process spent
// before it exec'd the current program counts too.
//
// A forked child is a process of its own with a start of its own, but it
// inherits the cache. A fork handler, registered together with the first
// cached start (the library runs no code at load), forgets the cached start
// in the child. glibc registers the handler under the library's own DSO
// handle (pthread_atfork is __register_atfork(..., __dso_handle)) and drops
// it when the library is unloaded (__cxa_finalize calls __unregister_atfork),
// so no fork after a dlclose calls into unmapped code.
#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>

#include "platform/Platform.h"

namespace qormcommon {
namespace platform {
namespace {

constexpr int64_t kNanosPerSecond = 1000000000;
constexpr int64_t kNanosPerMilli = 1000000;
constexpr int64_t kUnknownStart = INT64_MIN;

// Process start on the CLOCK_BOOTTIME line, in nanoseconds; kUnknownStart
// until the first reading. Several threads may race to fill it: they all
// compute the same value.
constinit std::atomic<int64_t> g_processStartNanos{kUnknownStart};

// The line the elapsed clock reads: CLOCK_BOOTTIME until it is refused.
constinit std::atomic<clockid_t> g_elapsedLine{CLOCK_BOOTTIME};

// The fork handler's registration. The start is cached only once the handler
// is registered, so no child inherits a start that it keeps.
enum ForkHandlerState : int {
  kNoForkHandler,
  kRegisteringForkHandler,
  kForkHandlerRegistered
};
constinit std::atomic<int> g_forkHandlerState{kNoForkHandler};

// Runs in the child of every fork, on the forking thread.
void ForgetProcessStartInChild() {
  g_processStartNanos.store(kUnknownStart, std::memory_order_relaxed);
  // Running at all proves the registration, also when the thread that made
  // it did not get to record it before the fork.
  g_forkHandlerState.store(kForkHandlerRegistered, std::memory_order_relaxed);
}

// Whether the fork handler is registered; registers it if no thread has. A
// thread that finds another one registering answers false and leaves the
// start uncached for this reading.
bool ForkHandlerRegistered() {
  int state = g_forkHandlerState.load(std::memory_order_acquire);
  if (state == kForkHandlerRegistered) return true;
  if (state != kNoForkHandler ||
      !g_forkHandlerState.compare_exchange_strong(
          state, kRegisteringForkHandler, std::memory_order_acq_rel)) {
    return false;
  }
  // Fails only for want of memory; a later reading tries again.
  const bool registered =
      pthread_atfork(nullptr, nullptr, &ForgetProcessStartInChild) == 0;
  g_forkHandlerState.store(registered ? kForkHandlerRegistered : kNoForkHandler,
                           std::memory_order_release);
  return registered;
}

// Now on the elapsed clock's line, in nanoseconds; false when no line can be
// read.
bool ElapsedLineNanos(int64_t* nanos) {
  clockid_t line = g_elapsedLine.load(std::memory_order_relaxed);
  struct timespec now;
  if (clock_gettime(line, &now) != 0) {
    if (line != CLOCK_BOOTTIME) return false;
    line = CLOCK_MONOTONIC;
    if (clock_gettime(line, &now) != 0) return false;
    // A start taken on the boot-time line is taken again on this one.
    if (g_elapsedLine.exchange(line, std::memory_order_relaxed) != line) {
      g_processStartNanos.store(kUnknownStart, std::memory_order_relaxed);
    }
  }
  *nanos = static_cast<int64_t>(now.tv_sec) * kNanosPerSecond + now.tv_nsec;
  return true;
}

// The start time field of /proc/self/stat, in nanoseconds, or -1.
int64_t ReadProcessStartNanos() {
  int fd;
  do {
    fd = open("/proc/self/stat", O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  char buffer[1024];
  std::size_t length = 0;
  while (length < sizeof(buffer) - 1) {
    const ssize_t got = read(fd, buffer + length, sizeof(buffer) - 1 - length);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    length += static_cast<std::size_t>(got);
  }
  close(fd);
  buffer[length] = '\0';

  // The command name (field 2) is parenthesised and may hold blanks or
  // parentheses itself; the fields after its last ')' are plain numbers.
  const char* cursor = std::strrchr(buffer, ')');
  if (cursor == nullptr) return -1;
  ++cursor;
  // After ')' comes field 3; the start time is field 22.
  for (int field = 3; field < 22; ++field) {
    while (*cursor == ' ') ++cursor;
    while (*cursor != ' ' && *cursor != '\0') ++cursor;
  }
  while (*cursor == ' ') ++cursor;
  if (*cursor < '0' || *cursor > '9') return -1;
  uint64_t ticks = 0;
  while (*cursor >= '0' && *cursor <= '9') {
    ticks = ticks * 10 + static_cast<uint64_t>(*cursor - '0');
    ++cursor;
  }
  const long ticksPerSecond = sysconf(_SC_CLK_TCK);
  if (ticksPerSecond <= 0) return -1;
  return static_cast<int64_t>(ticks / static_cast<uint64_t>(ticksPerSecond)) *
             kNanosPerSecond +
         static_cast<int64_t>(ticks % static_cast<uint64_t>(ticksPerSecond)) *
             kNanosPerSecond / ticksPerSecond;
}

int64_t ProcessStartNanos(int64_t now) {
  int64_t start = g_processStartNanos.load(std::memory_order_relaxed);
  if (start != kUnknownStart) return start;
  start = ReadProcessStartNanos();
  // Without /proc, or with a start that lies ahead (clock granularity), count
  // from this first reading instead.
  if (start < 0 || start > now) start = now;
  if (ForkHandlerRegistered()) {
    g_processStartNanos.store(start, std::memory_order_relaxed);
  }
  return start;
}

}  // namespace

int32_t ElapsedClock() {
  int64_t now = 0;
  if (!ElapsedLineNanos(&now)) return 0;
  const int64_t elapsedMillis = (now - ProcessStartNanos(now)) / kNanosPerMilli;
  // Wraps modulo 2^32 like a 32-bit clock_t.
  return static_cast<int32_t>(static_cast<uint32_t>(elapsedMillis));
}

int64_t CalendarTime() {
  // -1 when the time cannot be read, as std::time and Windows' _time64 give.
  const std::time_t now = std::time(nullptr);
  return now == static_cast<std::time_t>(-1) ? -1 : static_cast<int64_t>(now);
}

void* CurrentProcess() {
  // Like the Windows pseudo-handle: a constant that means "this process".
  return reinterpret_cast<void*>(static_cast<intptr_t>(-1));
}

bool ProcessCpuTime(void* process, uint64_t* units) {
  if (process != CurrentProcess()) return false;
  struct rusage usage;
  if (getrusage(RUSAGE_SELF, &usage) == 0) {
    auto toUnits = [](const struct timeval& tv) {
      return static_cast<uint64_t>(tv.tv_sec) * 10000000u +
             static_cast<uint64_t>(tv.tv_usec) * 10u;
    };
    *units = toUnits(usage.ru_stime) + toUnits(usage.ru_utime);
    return true;
  }
  // The process's CPU-time clock counts kernel plus user time too.
  struct timespec used;
  if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used) != 0) return false;
  *units = static_cast<uint64_t>(used.tv_sec) * 10000000u +
           static_cast<uint64_t>(used.tv_nsec) / 100u;
  return true;
}

}  // namespace platform
}  // namespace qormcommon
