// Tests of the platform layer's own readings, through the layer linked into
// this executable: its clock in a forked child, and the process CPU time.
#include "platform/Platform.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <thread>

namespace platform = qormcommon::platform;

namespace {

// The first clock reading of a child forked now, sent back through a pipe.
int32_t FirstReadingOfAForkedChild() {
  int fds[2];
  if (pipe(fds) != 0) {
    ADD_FAILURE() << "pipe";
    return -1;
  }
  std::fflush(nullptr);  // nothing buffered twice
  const pid_t pid = fork();
  if (pid == 0) {
    const int32_t reading = platform::ElapsedClock();
    const bool sent = write(fds[1], &reading, sizeof(reading)) ==
                      static_cast<ssize_t>(sizeof(reading));
    _exit(sent ? 0 : 1);
  }
  close(fds[1]);
  int32_t reading = -1;
  if (pid < 0 || read(fds[0], &reading, sizeof(reading)) !=
                     static_cast<ssize_t>(sizeof(reading))) {
    ADD_FAILURE() << "no reading from the child";
  }
  close(fds[0]);
  int status = 0;
  if (pid > 0) {
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  return reading;
}

// The only test here that reads the clock, so that it sees a process without
// any reading first. The margins are wide: the parent is at least 600 ms old
// when its children read, and a child reads within milliseconds of its fork
// (the kernel's start has a resolution of 10 ms).
TEST(PlatformClock, ForkedChildCountsFromItsOwnStart) {
  std::this_thread::sleep_for(std::chrono::milliseconds(600));

  const int32_t childBeforeAnyReading = FirstReadingOfAForkedChild();
  const int32_t parent = platform::ElapsedClock();
  const int32_t childAfterAReading = FirstReadingOfAForkedChild();
  const int32_t parentAfterwards = platform::ElapsedClock();

  EXPECT_GE(parent, 600) << "the parent counts from its own start";
  EXPECT_GE(childBeforeAnyReading, 0);
  EXPECT_LT(childBeforeAnyReading, 300);
  EXPECT_GE(childAfterAReading, 0);
  EXPECT_LT(childAfterAReading, 300) << "the child kept its parent's start";
  EXPECT_GE(parentAfterwards, parent) << "the parent's start changed";
}

// Kernel plus user time by the kernel's own count, in 100 ns units.
uint64_t RusageUnits() {
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  auto units = [](const struct timeval& tv) {
    return static_cast<uint64_t>(tv.tv_sec) * 10000000u +
           static_cast<uint64_t>(tv.tv_usec) * 10u;
  };
  return units(usage.ru_utime) + units(usage.ru_stime);
}

TEST(PlatformProcessTime, IsKernelPlusUserTimeOfThisProcess) {
  volatile uint64_t sink = 0;
  while (RusageUnits() < 200000) sink = sink + 1;  // 20 ms, so not all zero

  const uint64_t before = RusageUnits();
  uint64_t units = 0;
  ASSERT_TRUE(platform::ProcessCpuTime(platform::CurrentProcess(), &units));
  const uint64_t after = RusageUnits();
  EXPECT_GE(units, before);
  EXPECT_LE(units, after);

  uint64_t untouched = 42;
  int notAProcess = 0;
  EXPECT_FALSE(platform::ProcessCpuTime(&notAProcess, &untouched));
  EXPECT_EQ(untouched, 42u);
}

}  // namespace
