/*
 * Holds what an event has in common: a name it owns, a level, and a time and a clock reading that
 * share one stamped flag. The name passes through SetEventName, also during construction, and is
 * freed by the destructor. The lookups from level to name and back walk the same table, so the two
 * directions agree.
 */
#include "QORMCommon/Event.h"

#include <cstring>

#include "common/OwnedText.h"
#include "common/Presence.h"

using qormcommon::internal::CopyText;
using qormcommon::internal::FreeText;
using qormcommon::internal::kAbsent;
using qormcommon::internal::kPresent;
using qormcommon::internal::ReplaceText;

namespace {

// The one table of the levels' names, in rising order.
struct NamedLevel {
  QORMEventLevel _level;
  const char* _name;
};
constexpr NamedLevel kLevels[] = {
    {QORM_LEVEL_ALL, "ALL"},     {QORM_LEVEL_DEBUG, "DEBUG"},
    {QORM_LEVEL_TEST, "TEST"},   {QORM_LEVEL_VERBOSE, "VERBOSE"},
    {QORM_LEVEL_INFO, "INFO"},   {QORM_LEVEL_ERROR, "ERROR"},
    {QORM_LEVEL_ABORT, "ABORT"}, {QORM_LEVEL_NONE, "NONE"},
};

}  // namespace

QORNEvent::QORNEvent(const char* name, QORMEventLevel level)
    : _eventName(nullptr), _level(level), _stamped(false), _time(0), _clock(0) {
  // _eventName must already be null here, because ReplaceText is handed its current value.
  SetEventName(name);
}

QORNEvent::QORNEvent()
    : _eventName(nullptr),
      _level(QORM_LEVEL_ALL),
      _stamped(false),
      _time(0),
      _clock(0) {}

QORNEvent::QORNEvent(const QORNEvent& event)
    : _eventName(nullptr),
      _level(event._level),
      _stamped(event._stamped),
      _time(event._time),
      _clock(event._clock) {
  SetEventName(event._eventName);
}

QORNEvent::~QORNEvent() { FreeText(_eventName); }

void QORNEvent::GetFormattedDescription(QORMOutputStream* /*stream*/) {}

bool QORNEvent::IsTimed() { return false; }

char* QORNEvent::GetEventName() noexcept { return _eventName; }

void QORNEvent::SetEventName(const char* name) {
  ReplaceText(_eventName, name);
}

QORMEventLevel QORNEvent::GetLevel() noexcept { return _level; }

QORMEventLevel QORNEvent::GetLevel(const char* levelName,
                                   QORMEventLevel defaultLevel) {
  if (levelName == nullptr) return defaultLevel;
  // The first character picks the candidates; only "A" has two.
  for (const NamedLevel& named : kLevels) {
    // The match is exact and case-sensitive: "ABORT" fails strcmp against "ALL", goes on and gives
    // QORM_LEVEL_ABORT, while "abort" ends at the default.
    if (named._name[0] == levelName[0] &&
        std::strcmp(levelName, named._name) == 0) {
      return named._level;
    }
  }
  return defaultLevel;
}

const char* QORNEvent::GetLevelName(QORMEventLevel level) noexcept {
  for (const NamedLevel& named : kLevels) {
    if (named._level == level) return named._name;
  }
  // A level outside the table has no name, so callers must be ready for null.
  return nullptr;
}

uint32_t QORNEvent::GetClock(int32_t& clock) noexcept {
  // Written even when the answer is kAbsent, so only the return code tells a real 0 from an unset
  // clock.
  clock = _clock;
  return _stamped ? kPresent : kAbsent;
}

uint32_t QORNEvent::SetClock(const int32_t& clock) {
  _stamped = true;
  _clock = clock;
  return kPresent;
}

uint32_t QORNEvent::GetTime(int64_t& time) noexcept {
  time = _time;
  return _stamped ? kPresent : kAbsent;
}

uint32_t QORNEvent::SetTime(const int64_t& time) {
  // The flag covers both readings: after SetTime alone, GetClock also answers kPresent, with the
  // clock at its initial 0.
  _stamped = true;
  _time = time;
  return kPresent;
}

bool QORNEvent::IsA(char* name) {
  // An event without a name matches nothing, not even a null name.
  if (_eventName == nullptr || name == nullptr) return false;
  return std::strcmp(_eventName, name) == 0;
}
