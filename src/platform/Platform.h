// The few operating-system services the library needs, one implementation
// file per platform. Nothing here is exported.
#ifndef QORMCOMMON_SRC_PLATFORM_PLATFORM_H_
#define QORMCOMMON_SRC_PLATFORM_PLATFORM_H_

#include <cstdint>

namespace qormcommon {
namespace platform {

// Elapsed real time since the process started, in milliseconds, wrapping in
// signed 32 bits (what the Windows C runtime's clock() gives).
int32_t ElapsedClock();

// Calendar time in seconds since 1970-01-01 00:00:00 UTC.
int64_t CalendarTime();

// A handle of the calling process, valid for the life of the process and
// never closed.
void* CurrentProcess();

// A 64-bit count of 100-nanosecond units, in two 32-bit halves.
struct FileTime {
  uint32_t lowDateTime;
  uint32_t highDateTime;
};

// Creation, exit, kernel and user time of the process `process` (all of its
// threads). Returns false, leaving the outputs unspecified, on failure.
bool GetProcessTimes(void* process, FileTime* creationTime, FileTime* exitTime,
                     FileTime* kernelTime, FileTime* userTime);

}  // namespace platform
}  // namespace qormcommon

#endif  // QORMCOMMON_SRC_PLATFORM_PLATFORM_H_
