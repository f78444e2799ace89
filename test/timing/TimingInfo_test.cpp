// The probe's line is read back from standard output, and its process time is
// checked against the operating system's own accounting of this process.
#if defined(_WIN32)
#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <io.h>
#include <windows.h>
#else
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "QORMCommon/TimingInfo.h"

namespace {

// User plus system time of the whole process so far, in seconds.
double OsProcessSeconds() {
#if defined(_WIN32)
  FILETIME creation, exit, kernel, user;
  GetProcessTimes(GetCurrentProcess(), &creation, &exit, &kernel, &user);
  auto units = [](const FILETIME& t) {
    return (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
  };
  return static_cast<double>(units(kernel) + units(user)) / 1e7;
#else
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const struct timeval& tv) {
    return static_cast<double>(tv.tv_sec) +
           static_cast<double>(tv.tv_usec) / 1e6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
#endif
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
      .count();
}

// What `body` writes to standard output, at the file-descriptor level, so
// that the library's own printf is caught whatever buffer it goes through.
std::string CaptureStdout(const std::function<void()>& body) {
  std::fflush(stdout);
  FILE* file = std::tmpfile();
  if (file == nullptr) {
    ADD_FAILURE() << "cannot create a temporary file";
    return std::string();
  }
  const int out = fileno(stdout);
  const int saved = dup(out);
  dup2(fileno(file), out);
  body();
  std::fflush(stdout);
  dup2(saved, out);
  close(saved);

  std::rewind(file);
  std::string text;
  char buffer[512];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof(buffer), file)) > 0) {
    text.append(buffer, got);
  }
  std::fclose(file);
  // A text-mode stdout (Windows) writes CR LF.
  std::string lines;
  for (char c : text) {
    if (c != '\r') lines.push_back(c);
  }
  return lines;
}

std::string DifferenceLine(const QORNTimingInfo& probe) {
  return CaptureStdout([&probe] { probe.Difference(); });
}

// The line the probe must print for these values.
std::string ExpectedLine(const char* label, double clock, double process) {
  char line[1024];
  std::snprintf(line, sizeof(line),
                "Performing %s,  Time for %s in seconds (Clock Time) = %lf,   "
                "Time for %s in seconds (Process Time) = %lf\n",
                label, label, clock, label, process);
  return line;
}

// Reads both times out of `line` and checks that the line is exactly what
// the probe prints for them under `label`.
::testing::AssertionResult ParseLine(const std::string& line, const char* label,
                                     double& clock, double& process) {
  const char kClockMark[] = "(Clock Time) = ";
  const char kProcessMark[] = "(Process Time) = ";
  const std::size_t clockAt = line.find(kClockMark);
  const std::size_t processAt = line.find(kProcessMark);
  if (clockAt == std::string::npos || processAt == std::string::npos ||
      std::sscanf(line.c_str() + clockAt + sizeof(kClockMark) - 1, "%lf",
                  &clock) != 1 ||
      std::sscanf(line.c_str() + processAt + sizeof(kProcessMark) - 1, "%lf",
                  &process) != 1) {
    return ::testing::AssertionFailure() << "no times in \"" << line << "\"";
  }
  const std::string expected = ExpectedLine(label, clock, process);
  if (line != expected) {
    return ::testing::AssertionFailure()
           << "printed \"" << line << "\"\nexpected \"" << expected << "\"";
  }
  return ::testing::AssertionSuccess();
}

TEST(QORNTimingInfo, FreshProbePrintsZeroUnderItsLabel) {
  struct Case {
    const char* label;
    const char* line;
  };
  const Case cases[] = {
      {"Load",
       "Performing Load,  Time for Load in seconds (Clock Time) = 0.000000,   "
       "Time for Load in seconds (Process Time) = 0.000000\n"},
      {"",
       "Performing ,  Time for  in seconds (Clock Time) = 0.000000,   "
       "Time for  in seconds (Process Time) = 0.000000\n"},
      // A null label behaves as an empty one.
      {nullptr,
       "Performing ,  Time for  in seconds (Clock Time) = 0.000000,   "
       "Time for  in seconds (Process Time) = 0.000000\n"},
      // Passed as an argument, never as the format.
      {"50% done %d",
       "Performing 50% done %d,  Time for 50% done %d in seconds (Clock Time) "
       "= 0.000000,   Time for 50% done %d in seconds (Process Time) = "
       "0.000000\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label ? c.label : "null");
    QORNTimingInfo probe(c.label);
    EXPECT_EQ(c.line, DifferenceLine(probe));
  }
}

TEST(QORNTimingInfo, BeginWithoutEndPrintsTheNegatedBeginReadings) {
  QORNTimingInfo probe("Load");
  const double osBefore = OsProcessSeconds();
  probe.Begin();
  const double osAfter = OsProcessSeconds();

  double clock = 1.0;
  double process = 1.0;
  ASSERT_TRUE(ParseLine(DifferenceLine(probe), "Load", clock, process));
  EXPECT_LE(clock, 0.0);
  EXPECT_LE(process, 0.0);
  // The begin reading is the process time used since the process started.
  EXPECT_GE(-process, osBefore - 0.03);
  EXPECT_LE(-process, osAfter + 0.03);
}

TEST(QORNTimingInfo, RepeatedDifferencePrintsTheSameLine) {
  QORNTimingInfo probe("Load");
  probe.Begin();
  probe.End();

  const std::string once = DifferenceLine(probe);
  double clock = -1.0;
  double process = -1.0;
  ASSERT_TRUE(ParseLine(once, "Load", clock, process));
  EXPECT_GE(clock, 0.0);
  EXPECT_GE(process, 0.0);
  EXPECT_EQ(once + once, CaptureStdout([&probe] {
              probe.Difference();
              probe.Difference();
            }));
}

TEST(QORNTimingInfo, KeepsItsOwnCopyOfTheLabel) {
  std::unique_ptr<char[]> label(new char[5]);
  std::strcpy(label.get(), "Load");
  QORNTimingInfo probe(label.get());
  std::strcpy(label.get(), "Save");
  label.reset();

  EXPECT_EQ(ExpectedLine("Load", 0.0, 0.0), DifferenceLine(probe));
}

// Against the operating system. The tolerances are tens of milliseconds: the
// machine may be shared, and only the agreement of the readings is tested.

TEST(QORNTimingInfo, BusyLoopProcessTimeAgreesWithTheOperatingSystem) {
  QORNTimingInfo probe("Spin");
  const auto wallStart = std::chrono::steady_clock::now();
  const double osStart = OsProcessSeconds();
  probe.Begin();
  // Spin until the process has used about 300 ms of processor time, with a
  // cap on the wall time in case the machine is very busy. Each turn makes a
  // system call, so kernel time grows beside user time and both must count.
  volatile uint64_t sink = 0;
  while (OsProcessSeconds() - osStart < 0.3 && SecondsSince(wallStart) < 5.0) {
    for (int i = 0; i < 200; ++i) sink = sink + static_cast<uint64_t>(i);
  }
  probe.End();
  const double osUsed = OsProcessSeconds() - osStart;
  const double wallUsed = SecondsSince(wallStart);

  double clock = 0.0;
  double process = 0.0;
  ASSERT_TRUE(ParseLine(DifferenceLine(probe), "Spin", clock, process));
  EXPECT_NEAR(osUsed, process, 0.03);
  EXPECT_GE(process, 0.25);
  // The process-time interval lies within the clock interval, which lies
  // within the wall time measured around it (both to the millisecond).
  EXPECT_GE(clock, process - 0.02);
  EXPECT_LE(clock, wallUsed + 0.002);
}

TEST(QORNTimingInfo, SleepTakesClockTimeButAlmostNoProcessTime) {
  QORNTimingInfo probe("Sleep");
  const auto wallStart = std::chrono::steady_clock::now();
  probe.Begin();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  probe.End();
  const double wallUsed = SecondsSince(wallStart);

  double clock = 0.0;
  double process = 0.0;
  ASSERT_TRUE(ParseLine(DifferenceLine(probe), "Sleep", clock, process));
  EXPECT_GE(clock, 0.25);
  EXPECT_LE(clock, 0.6);
  EXPECT_NEAR(wallUsed, clock, 0.03);
  EXPECT_GE(process, 0.0);
  EXPECT_LE(process, 0.05);
}

}  // namespace
