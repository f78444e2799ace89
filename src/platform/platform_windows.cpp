// Windows implementation of the platform layer: the C runtime's clock() is
// elapsed real time since the process started, in milliseconds, and
// _time64() the calendar time; the kernel gives the process times.
//
// clock() counts from the C runtime's start in the process, which is about
// the process's own start.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <time.h>

#include <cstdint>

#include "platform/Platform.h"

namespace qormcommon {
namespace platform {

int32_t ElapsedClock() {
  const clock_t now = clock();
  return now == static_cast<clock_t>(-1) ? 0 : static_cast<int32_t>(now);
}

int64_t CalendarTime() {
  __time64_t now = 0;
  return _time64(&now) == -1 ? -1 : static_cast<int64_t>(now);
}

void* CurrentProcess() { return ::GetCurrentProcess(); }

bool ProcessCpuTime(void* process, uint64_t* units) {
  FILETIME creation, exit, kernel, user;
  if (!::GetProcessTimes(static_cast<HANDLE>(process), &creation, &exit,
                         &kernel, &user)) {
    return false;
  }
  auto join = [](const FILETIME& time) {
    return (static_cast<uint64_t>(time.dwHighDateTime) << 32) |
           time.dwLowDateTime;
  };
  *units = join(kernel) + join(user);
  return true;
}

}  // namespace platform
}  // namespace qormcommon
