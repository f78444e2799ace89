// The few operating-system services the library needs, one implementation
// file per platform. Nothing here is exported.
#ifndef QORMCOMMON_SRC_PLATFORM_PLATFORM_H_
#define QORMCOMMON_SRC_PLATFORM_PLATFORM_H_

#include <cstdint>

namespace qormcommon {
namespace platform {

// Elapsed real time since the process started, in milliseconds, wrapping in
// signed 32 bits (what the Windows C runtime's clock() gives).
//
// The start is that of the process, not of the program it runs now: time
// that the process spent before an exec counts (a shell that runs
// `sleep 1; exec prog` gives prog about 1000 at its first reading). On
// Windows the C runtime counts from its own start in the process instead. A
// forked child is a process of its own and counts from the fork. 0 when no
// clock can be read.
int32_t ElapsedClock();

// Calendar time in seconds since 1970-01-01 00:00:00 UTC; -1 when it cannot
// be read.
int64_t CalendarTime();

// A handle of the calling process, valid for the life of the process and
// never closed.
void* CurrentProcess();

// Processor time that the process `process` has used so far, kernel plus user
// time of all of its threads, in 100-nanosecond units, stored in `units`.
// The sum wraps in unsigned 64 bits. Returns false, leaving `units` as it
// was, when the time cannot be read.
bool ProcessCpuTime(void* process, uint64_t* units);

}  // namespace platform
}  // namespace qormcommon

#endif  // QORMCOMMON_SRC_PLATFORM_PLATFORM_H_
