/*
 * Keeps what an event carries: an owned name, a level, and a time and clock that share one stamped
 * flag. The getters write their out-parameter in either case and tell by the return code whether a
 * stamp was set. Names pass through ReplaceText, so each event frees only its own copy.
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

QORNEvent::QORNEvent(const char* name, QORMEventLevel level)
    : _eventName(nullptr), _level(level), _stamped(false), _time(0), _clock(0) {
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
  // The field must already be null here, because ReplaceText frees what it holds. A nameless
  // source leaves the copy nameless.
  SetEventName(event._eventName);
}

QORNEvent::~QORNEvent() { FreeText(_eventName); }

void QORNEvent::GetFormattedDescription(QORMOutputStream* /*stream*/) {}

bool QORNEvent::IsTimed() { return false; }

char* QORNEvent::GetEventName() { return _eventName; }

// A null or empty name keeps the current one, so a name once set cannot be cleared.
void QORNEvent::SetEventName(const char* name) {
  ReplaceText(_eventName, name);
}

QORMEventLevel QORNEvent::GetLevel() { return _level; }

// Matches whole names, case-sensitively: "ABORT" fails the first test under 'A' and passes the
// second, while "Abort" and "info" yield defaultLevel.
QORMEventLevel QORNEvent::GetLevel(const char* levelName,
                                   QORMEventLevel defaultLevel) {
  if (levelName == nullptr) return defaultLevel;
  // The first character picks the candidates; only "A" has two.
  auto is = [levelName](const char* name) {
    return std::strcmp(levelName, name) == 0;
  };
  switch (levelName[0]) {
    case 'A':
      if (is("ALL")) return QORM_LEVEL_ALL;
      if (is("ABORT")) return QORM_LEVEL_ABORT;
      break;
    case 'D':
      if (is("DEBUG")) return QORM_LEVEL_DEBUG;
      break;
    case 'E':
      if (is("ERROR")) return QORM_LEVEL_ERROR;
      break;
    case 'I':
      if (is("INFO")) return QORM_LEVEL_INFO;
      break;
    case 'N':
      if (is("NONE")) return QORM_LEVEL_NONE;
      break;
    case 'T':
      if (is("TEST")) return QORM_LEVEL_TEST;
      break;
    case 'V':
      if (is("VERBOSE")) return QORM_LEVEL_VERBOSE;
      break;
    default:
      break;
  }
  return defaultLevel;
}

uint32_t QORNEvent::GetClock(int32_t& clock) {
  clock = _clock;
  return _stamped ? kPresent : kAbsent;
}

uint32_t QORNEvent::SetClock(const int32_t& clock) {
  _stamped = true;
  _clock = clock;
  return kPresent;
}

uint32_t QORNEvent::GetTime(int64_t& time) {
  time = _time;
  return _stamped ? kPresent : kAbsent;
}

// The flag covers both values: after SetTime(5) alone, GetClock writes 0 and returns kPresent.
uint32_t QORNEvent::SetTime(const int64_t& time) {
  _stamped = true;
  _time = time;
  return kPresent;
}

// An event without a name matches nothing.
bool QORNEvent::IsA(char* name) {
  if (_eventName == nullptr || name == nullptr) return false;
  return std::strcmp(_eventName, name) == 0;
}
