/// \file
/// QORNTimingInfo: a probe that times one operation and prints the result.
///
/// Place Begin() just before the operation and End() just after it;
/// Difference() then prints one line on standard output with the elapsed clock
/// time and the processor time of the whole process (all threads, kernel plus
/// user) between the two, in seconds:
///
///   Performing Load,  Time for Load in seconds (Clock Time) = 1.250000,   Time
///   for Load in seconds (Process Time) = 0.937500
///
/// (one line). Readings not yet taken count as zero; nothing enforces the order
/// of calls. The probe owns a copy of its label and is neither copyable nor
/// assignable.
///
/// The clock counts elapsed real milliseconds from the start of the process,
/// not of the program: on Linux, time that the process spent before it exec'd
/// the program counts too (`sh -c 'sleep 1.5; exec prog'` reads about 1500 at
/// prog's first reading); on Windows the C runtime counts from its own start.
/// A forked child counts from the fork.
///
/// Thread safety: a probe is used by one thread at a time; separate probes may
/// run on separate threads.
#ifndef QORMCOMMON_TIMINGINFO_H_
#define QORMCOMMON_TIMINGINFO_H_

#include <cstdint>

#include "QORMCommon/Export.h"

/// Times one operation between Begin() and End() and prints the result.
class QORMCOMMON_API QORNTimingInfo {
 public:
  /// Copies `label` (a null label counts as empty). All readings start at 0.
  /// Throws std::bad_alloc if the copy cannot be allocated.
  explicit QORNTimingInfo(const char* label);

  ~QORNTimingInfo();

  /// Takes the begin readings: the clock first, then the process time.
  void Begin();

  /// Takes the end readings: the process time first, then the clock.
  void End();

  /// Prints the line for the current readings. The clock difference wraps in
  /// signed 32-bit milliseconds (intervals up to about 24.8 days are exact).
  void Difference() const;

 private:
  QORNTimingInfo(const QORNTimingInfo&) = delete;
  QORNTimingInfo& operator=(const QORNTimingInfo&) = delete;

  /// Stores the process time in seconds, or 0.0 if it cannot be read.
  void GetTime(double& seconds);

  void* _process;
  double _beginProcessTime;
  double _endProcessTime;
  int32_t _beginClock;
  int32_t _endClock;
  char* _name;
};

#endif  // QORMCOMMON_TIMINGINFO_H_
