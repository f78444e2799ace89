// Windows implementation of the platform layer: the C runtime's clock() is
// elapsed real time since the process started, in milliseconds, and
// _time64() the calendar time; the kernel gives the process times.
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

int32_t ElapsedClock() { return static_cast<int32_t>(clock()); }

int64_t CalendarTime() {
  __time64_t now = 0;
  _time64(&now);
  return static_cast<int64_t>(now);
}

void* CurrentProcess() { return ::GetCurrentProcess(); }

bool GetProcessTimes(void* process, FileTime* creationTime, FileTime* exitTime,
                     FileTime* kernelTime, FileTime* userTime) {
  FILETIME creation = {0, 0}, exit = {0, 0}, kernel = {0, 0}, user = {0, 0};
  const BOOL ok = ::GetProcessTimes(static_cast<HANDLE>(process), &creation,
                                    &exit, &kernel, &user);
  auto copy = [](const FILETIME& from, FileTime* to) {
    if (to == nullptr) return;
    to->lowDateTime = from.dwLowDateTime;
    to->highDateTime = from.dwHighDateTime;
  };
  copy(creation, creationTime);
  copy(exit, exitTime);
  copy(kernel, kernelTime);
  copy(user, userTime);
  return ok != 0;
}

}  // namespace platform
}  // namespace qormcommon
