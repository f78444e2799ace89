// The library's clocks where the boot-time clock and getrusage are refused:
// run with clock_shim preloaded (and under valgrind where it is installed),
// the time stamps still count milliseconds from the process's start and the
// timing probe still measures process time. Nothing is read that a refused
// call left unwritten.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QORMCommon/EventBus.h>
#include <QORMCommon/TaskEvents.h>
#include <QORMCommon/TimingInfo.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>

namespace {

int* ShimCounter(const char* name) {
  return static_cast<int*>(dlsym(RTLD_DEFAULT, name));
}

// The clock stamp that sending a timed event gives it.
int32_t Stamp() {
  QORNStartTaskEvent event("Stamp", "stamp", QORM_LEVEL_INFO);
  QORNEventBus::Fire(event);
  int32_t clock = -1;
  EXPECT_EQ(event.GetClock(clock), 0u);
  int64_t time = -1;
  EXPECT_EQ(event.GetTime(time), 0u);
  EXPECT_GT(time, 1700000000) << "the calendar time, read as it is";
  return clock;
}

TEST(ClockWithoutBootTime, StampsCountFromTheProcessStart) {
  const int* const refusals = ShimCounter("qorm_clock_shim_boottime_refusals");
  if (refusals == nullptr) GTEST_SKIP() << "run without the clock shim";

  const int32_t first = Stamp();
  EXPECT_GE(*refusals, 1) << "the boot-time clock was asked for";
  // The process is young: valgrind's start is the most it has spent.
  EXPECT_GE(first, 0);
  EXPECT_LT(first, 60000);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const int32_t later = Stamp();
  EXPECT_GE(later - first, 190);
  EXPECT_LT(later - first, 20000);
  EXPECT_EQ(*refusals, 1)
      << "once refused, the boot-time clock is not asked again";
  std::printf("stamps: %d, then %d 200 ms later\n", static_cast<int>(first),
              static_cast<int>(later));
}

TEST(ClockWithoutBootTime, ProbeMeasuresProcessTimeWithoutGetrusage) {
  const int* const refusals = ShimCounter("qorm_clock_shim_rusage_refusals");
  if (refusals == nullptr) GTEST_SKIP() << "run without the clock shim";

  QORNTimingInfo probe("Spin");
  probe.Begin();
  const auto end =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
  volatile std::uint64_t sink = 0;
  while (std::chrono::steady_clock::now() < end) sink = sink + 1;
  probe.End();
  EXPECT_GE(*refusals, 2);

  std::fflush(stdout);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const int saved = dup(1);
  dup2(fds[1], 1);
  probe.Difference();
  std::fflush(stdout);
  dup2(saved, 1);
  close(saved);
  close(fds[1]);
  char buffer[512] = {};
  const ssize_t got = read(fds[0], buffer, sizeof(buffer) - 1);
  close(fds[0]);
  ASSERT_GT(got, 0);
  double clockSeconds = -1.0, processSeconds = -1.0;
  ASSERT_EQ(std::sscanf(buffer,
                        "Performing Spin,  Time for Spin in seconds (Clock "
                        "Time) = %lf,   Time for Spin in seconds (Process "
                        "Time) = %lf",
                        &clockSeconds, &processSeconds),
            2)
      << buffer;
  EXPECT_GE(clockSeconds, 0.04);
  EXPECT_LT(clockSeconds, 20.0);
  EXPECT_GT(processSeconds, 0.01) << "spinning used process time";
  EXPECT_LT(processSeconds, 20.0);
}

}  // namespace
