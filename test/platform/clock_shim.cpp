// Preloaded into the clock-fallback test: refuses CLOCK_BOOTTIME, as an old
// kernel or a sandbox that filters clock ids does, and getrusage, leaving
// what the caller passed untouched; everything else goes to the C library.
// Counts its refusals, where the test finds them.
#include <dlfcn.h>
#include <errno.h>
#include <sys/resource.h>
#include <time.h>

extern "C" {

int qorm_clock_shim_boottime_refusals = 0;
int qorm_clock_shim_rusage_refusals = 0;

int clock_gettime(clockid_t clock, struct timespec* now) noexcept {
  if (clock == CLOCK_BOOTTIME) {
    __atomic_add_fetch(&qorm_clock_shim_boottime_refusals, 1, __ATOMIC_RELAXED);
    errno = EINVAL;
    return -1;
  }
  using ClockGettime = int (*)(clockid_t, struct timespec*);
  static const ClockGettime real =
      reinterpret_cast<ClockGettime>(dlsym(RTLD_NEXT, "clock_gettime"));
  return real(clock, now);
}

int getrusage(int, struct rusage*) noexcept {
  __atomic_add_fetch(&qorm_clock_shim_rusage_refusals, 1, __ATOMIC_RELAXED);
  errno = EPERM;
  return -1;
}

}  // extern "C"
