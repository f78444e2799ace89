/// \file
/// QORNEvent: the base of every event the library sends, and the event levels.
///
/// An event carries a name (which listeners test with IsA), a level, and two
/// time stamps that the bus writes into it when it is sent and the event says
/// that it is timed: the elapsed clock in milliseconds since the process
/// started (time before an exec counts; see TimingInfo.h), and the calendar
/// time in seconds since 1970-01-01 00:00:00 UTC.
///
/// Ownership: an event owns a heap copy of its name and nothing else. Events
/// cannot be assigned; a copy of the most derived class is made with Clone(),
/// which the caller then owns and deletes through the virtual destructor.
///
/// Thread safety: none. An event is used by one thread at a time.
#ifndef QORMCOMMON_EVENT_H_
#define QORMCOMMON_EVENT_H_

#include <cstdint>

#include "QORMCommon/Export.h"

/// An output stream of the host framework. The library only passes pointers to
/// it along and never looks at what they point to.
class QORMOutputStream;

/// The level of an event. The library never compares or filters levels: every
/// listener receives every event, and the level travels with the event for the
/// listener to judge.
enum QORMEventLevel : int32_t {
  QORM_LEVEL_ALL = 0,       ///< "ALL": below every other level.
  QORM_LEVEL_DEBUG = 10,    ///< "DEBUG": for the developer of a module.
  QORM_LEVEL_TEST = 20,     ///< "TEST": for test runs.
  QORM_LEVEL_VERBOSE = 30,  ///< "VERBOSE": detail, such as each entity.
  QORM_LEVEL_INFO = 50,     ///< "INFO": the progress of a task.
  QORM_LEVEL_ERROR = 80,    ///< "ERROR": a task failed.
  QORM_LEVEL_ABORT = 90,    ///< "ABORT": the work as a whole stops.
  QORM_LEVEL_NONE = 999     ///< "NONE": above every other level.
};

/// The base of every event: a name, a level and two time stamps.
class QORMCOMMON_API QORNEvent {
 public:
  /// An event named by a copy of `name` with the given level, not stamped.
  /// A null or empty name leaves the event nameless.
  QORNEvent(const char* name, QORMEventLevel level);

  /// A nameless, unstamped event of level QORM_LEVEL_ALL with both stamps 0.
  QORNEvent();

  /// Does nothing with `stream`, which may be null.
  virtual void GetFormattedDescription(QORMOutputStream* stream);

  virtual ~QORNEvent();

  /// Whether the bus stamps this event before delivering it. False here; every
  /// task event answers true.
  virtual bool IsTimed();

  /// A new heap copy of the most derived class, owned by the caller.
  QORMCOMMON_NODISCARD virtual QORNEvent* Clone() const = 0;

  /// The event's own copy of its name, or null for a nameless event. Valid
  /// until the name is replaced or the event is destroyed; do not free it.
  char* GetEventName() noexcept;

  /// The same for a constant event, as constant text.
  const char* GetEventName() const noexcept {
    return const_cast<QORNEvent*>(this)->GetEventName();
  }

  /// Replaces the name with a copy of `name`. A null or empty name is ignored.
  /// `name` may point into the current name. If the copy cannot be allocated,
  /// std::bad_alloc is thrown and the old name stays.
  void SetEventName(const char* name);

  /// The level given at construction.
  QORMEventLevel GetLevel() noexcept;

  /// The same for a constant event.
  QORMEventLevel GetLevel() const noexcept {
    return const_cast<QORNEvent*>(this)->GetLevel();
  }

  /// The level named by `levelName`: one of "ALL", "DEBUG", "TEST", "VERBOSE",
  /// "INFO", "ERROR", "ABORT", "NONE", matched whole and case-sensitively.
  /// Any other text, an empty one or null yields `defaultLevel` unchanged.
  static QORMEventLevel GetLevel(const char* levelName,
                                 QORMEventLevel defaultLevel);

  /// The name of `level` as GetLevel reads it ("VERBOSE" for
  /// QORM_LEVEL_VERBOSE), a constant text of the library's; null for a value
  /// that is none of the eight levels.
  static const char* GetLevelName(QORMEventLevel level) noexcept;

  /// Writes the clock stamp into `clock` (0 if never stamped). Returns 0 when
  /// the event was stamped and 0xFFFFFFFF when not, in which case the value
  /// written is not a stamp.
  uint32_t GetClock(int32_t& clock) noexcept;

  /// The same for a constant event.
  uint32_t GetClock(int32_t& clock) const noexcept {
    return const_cast<QORNEvent*>(this)->GetClock(clock);
  }

  /// Stores a clock stamp and marks the event stamped. Returns 0.
  uint32_t SetClock(const int32_t& clock);

  /// As GetClock, for the calendar-time stamp.
  uint32_t GetTime(int64_t& time) noexcept;

  /// The same for a constant event.
  uint32_t GetTime(int64_t& time) const noexcept {
    return const_cast<QORNEvent*>(this)->GetTime(time);
  }

  /// Stores a calendar-time stamp and marks the event stamped. Returns 0.
  uint32_t SetTime(const int64_t& time);

  /// True when the event has a name and `name` is the same text, byte for
  /// byte. False for a nameless event and for a null `name`.
  bool IsA(char* name);

  /// The same for constant text. Being a template, this overload loses ties
  /// to the one above, so IsA(nullptr) and IsA(0) stay unambiguous.
  template <typename Text = void>
  bool IsA(const char* name) {
    return IsA(const_cast<char*>(name));
  }

  /// Both again for a constant event, with the same tie-break.
  ///@{
  bool IsA(char* name) const { return const_cast<QORNEvent*>(this)->IsA(name); }
  template <typename Text = void>
  bool IsA(const char* name) const {
    return const_cast<QORNEvent*>(this)->IsA(const_cast<char*>(name));
  }
  ///@}

 protected:
  /// Copies the name (as SetEventName), the level, the stamp flag and stamps.
  QORNEvent(const QORNEvent& event);

 private:
  QORNEvent& operator=(const QORNEvent&) = delete;

  char* _eventName;
  QORMEventLevel _level;
  bool _stamped;
  int64_t _time;
  int32_t _clock;
};

#endif  // QORMCOMMON_EVENT_H_
