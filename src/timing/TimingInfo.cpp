#include "QORMCommon/TimingInfo.h"

#include <cstdio>

#include "common/OwnedText.h"
#include "platform/Platform.h"

using qormcommon::internal::CopyText;
using qormcommon::internal::FreeText;

namespace platform = qormcommon::platform;

QORNTimingInfo::QORNTimingInfo(const char* label)
    : _process(nullptr),
      _beginProcessTime(0.0),
      _endProcessTime(0.0),
      _beginClock(0),
      _endClock(0),
      _name(nullptr) {
  _process = platform::CurrentProcess();
  // Unlike the event setters, the label is copied even when it is empty.
  _name = CopyText(label != nullptr ? label : "");
}

QORNTimingInfo::~QORNTimingInfo() { FreeText(_name); }

void QORNTimingInfo::Begin() {
  _beginClock = platform::ElapsedClock();
  GetTime(_beginProcessTime);
}

void QORNTimingInfo::End() {
  GetTime(_endProcessTime);
  _endClock = platform::ElapsedClock();
}

void QORNTimingInfo::Difference() const {
  // The clock difference wraps like the 32-bit clock itself.
  const int32_t clockMillis = static_cast<int32_t>(
      static_cast<uint32_t>(_endClock) - static_cast<uint32_t>(_beginClock));
  const double clockSeconds = static_cast<double>(clockMillis) / 1000.0;
  const double processSeconds = _endProcessTime - _beginProcessTime;
  std::printf(
      "Performing %s,  Time for %s in seconds (Clock Time) = %lf,   Time for "
      "%s in seconds (Process Time) = %lf\n",
      _name, _name, clockSeconds, _name, processSeconds);
}

void QORNTimingInfo::GetTime(double& seconds) {
  uint64_t units = 0;
  if (!platform::ProcessCpuTime(_process, &units)) {
    seconds = 0.0;
    return;
  }
  // 100-nanosecond units, converted as unsigned: a count with its top bit set
  // stays positive.
  seconds = static_cast<double>(units) / 10000000.0;
}
