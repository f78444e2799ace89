/// \file
/// Task events: the start and end of a named task, and conversion-stage
/// progress.
///
/// QORNTaskEvent adds a task name and an optional task identifier to the event
/// base, and answers true to IsTimed(), so the bus stamps every task event
/// before the first listener sees it. The event name starts out as a second
/// copy of the task name. QORNStartTaskEvent and QORNEndTaskEvent mark the two
/// ends of a task; the end carries the task's QORNResult. A converter reports
/// the progress of a stage with QORNConversionStageEvent, which it builds and
/// passes to QORNEventBus::Fire().
///
/// Ownership: every text an event keeps (event name, task name, task
/// identifier, entity type) is its own heap copy; copies and clones make copies
/// of their own. A null or empty text is not an error: the field stays empty.
/// When an allocation fails, std::bad_alloc leaves the operation.
///
/// Thread safety: none. An event is used by one thread at a time.
#ifndef QORMCOMMON_TASKEVENTS_H_
#define QORMCOMMON_TASKEVENTS_H_

#include <cstdint>

#include "QORMCommon/Event.h"
#include "QORMCommon/Export.h"
#include "QORMCommon/Result.h"

/// The base of the start and end events of a named task.
class QORMCOMMON_API QORNTaskEvent : public QORNEvent {
 public:
  /// Which end of a task an event marks.
  enum QORMTaskEventKind : int32_t {
    QORM_TASK_START = 0,  ///< A start-task event or one derived from it.
    QORM_TASK_END = 1     ///< An end-task event or one derived from it.
  };

  /// Event name and task name become two copies of `taskName`; the task
  /// identifier a copy of `taskIdentifier`. Null or empty texts stay unset.
  QORNTaskEvent(const char* taskName, const char* taskIdentifier,
                QORMEventLevel level);

  /// Pure, so the class stays abstract; derived destructors still run it.
  ~QORNTaskEvent() override = 0;

  /// True: task events are always stamped by the bus.
  bool IsTimed() override;

  /// With a task identifier: stores a pointer to the event's own copy in
  /// `identifier` and returns 0; the caller must not free it. Without one:
  /// returns 0xFFFFFFFF and leaves `identifier` as it was.
  virtual uint32_t GetTaskIdentifier(char*& identifier);

  /// The same for a pointer to constant text.
  uint32_t GetTaskIdentifier(const char*& identifier);

  /// The same for a constant event.
  uint32_t GetTaskIdentifier(const char*& identifier) const {
    return const_cast<QORNTaskEvent*>(this)->GetTaskIdentifier(identifier);
  }

  /// Whether the event marks the start or the end of a task.
  ///
  /// Derived events answer as their base does: a conversion-stage event and a
  /// start-translate event are starts, an end-translate event is an end. To
  /// tell them apart, use dynamic_cast (the library's type information is
  /// exported, so it works across the library boundary) or compare the
  /// event name with the class's EventName().
  virtual QORMTaskEventKind GetKind() = 0;

 protected:
  /// Copies the event base and both texts of `event`.
  QORNTaskEvent(const QORNTaskEvent& event);

  /// Replace the owned text with a copy of the argument; a null or empty
  /// argument changes nothing. If the copy cannot be made the old text stays.
  ///@{
  void SetTaskIdentifier(const char* taskIdentifier);
  void SetTaskName(const char* taskName);
  ///@}

 private:
  char* _taskIdentifier;
  char* _taskName;
};

/// The start of a task.
class QORMCOMMON_API QORNStartTaskEvent : public QORNTaskEvent {
 public:
  /// As QORNTaskEvent's constructor.
  QORNStartTaskEvent(const char* taskName, const char* taskIdentifier,
                     QORMEventLevel level);
  ~QORNStartTaskEvent() override;

  QORMCOMMON_NODISCARD QORNEvent* Clone() const override;

  QORMTaskEventKind GetKind() override;

  /// Builds a start-task event from the arguments on its own stack, sends it
  /// on the current bus and destroys it. Exceptions from listeners pass on.
  static void Fire(const char* taskName, const char* taskIdentifier,
                   QORMEventLevel level);

 protected:
  /// A copy of `event`, for Clone().
  QORNStartTaskEvent(const QORNStartTaskEvent& event);
};

/// The end of a task, with the task's result. What the arguments mean, by
/// the firers' convention (the event stores them unchecked):
///  - `result`: the task's outcome, QORN_OK or a failing code.
///  - `endFlag`: true on the end of the outermost task of a run, the last end
///    event a run sends (the tutorial's "Convert"), false for the tasks
///    inside it. It is stored and copied with the event, but nothing reads
///    it and no getter hands it out, so a listener tells the outermost end
///    by its task name.
class QORMCOMMON_API QORNEndTaskEvent : public QORNTaskEvent {
 public:
  /// The task's end, with the task name, identifier and level of its start.
  QORNEndTaskEvent(QORNResult result, const char* taskName,
                   const char* taskIdentifier, QORMEventLevel level,
                   bool endFlag);
  ~QORNEndTaskEvent() override;

  QORMCOMMON_NODISCARD QORNEvent* Clone() const override;

  QORMTaskEventKind GetKind() override;

  /// A copy of the task's result.
  QORNResult GetEndTaskResult();

  /// Replaces the task's result.
  void SetEndTaskResult(QORNResult result);

  /// The same for a constant event.
  QORNResult GetEndTaskResult() const {
    return const_cast<QORNEndTaskEvent*>(this)->GetEndTaskResult();
  }

  /// Builds an end-task event from the arguments on its own stack, sends it
  /// on the current bus and destroys it. Exceptions from listeners pass on.
  static void Fire(QORNResult result, const char* taskName,
                   const char* taskIdentifier, QORMEventLevel level,
                   bool endFlag);

 protected:
  /// A copy of `event`, for Clone().
  QORNEndTaskEvent(const QORNEndTaskEvent& event);

 private:
  QORNResult _endTaskResult;
  bool _endFlag;
};

/// Progress of a conversion stage. Event name and task name are
/// "QORNConversionStageEvent", the level is QORM_LEVEL_INFO, and there is no
/// task identifier. What the arguments mean, by the convention the library's
/// examples follow (the event stores them unchecked):
///  - `entityType`: the kind of entity the stage works on ("source entity").
///  - `entityCount`: how many entities the stage has handled so far, so the
///    count in the finished report is the stage's total.
///  - `stagePercent`: how far the stage has come, from 0 (started) to 100
///    (done).
///  - `leaf`: whether the stage is a leaf of the conversion, one that runs no
///    stages of its own (true for each stage of a flat conversion, as in the
///    tutorial); a stage that only groups the stages inside it sends false.
class QORMCOMMON_API QORNConversionStageEvent : public QORNStartTaskEvent {
 public:
  /// `entityType` is only read: the event keeps a copy (none when it is null
  /// or empty).
  QORNConversionStageEvent(char* entityType, int32_t entityCount,
                           double stagePercent, bool leaf);

  /// The same for constant text. Being a template, this overload loses ties
  /// to the one above, so a null entity type stays unambiguous.
  template <typename Text = void>
  QORNConversionStageEvent(const char* entityType, int32_t entityCount,
                           double stagePercent, bool leaf)
      : QORNConversionStageEvent(const_cast<char*>(entityType), entityCount,
                                 stagePercent, leaf) {}

  ~QORNConversionStageEvent() override;

  QORMCOMMON_NODISCARD QORNEvent* Clone() const override;

  /// The event name and task name of every conversion-stage event.
  static const char* EventName() { return "QORNConversionStageEvent"; }

  /// The stage's percent, 0 to 100 by convention, unchecked.
  double GetStagePercent() noexcept;

  /// The event's own copy of the entity type, or null; do not free it.
  char* GetEntityType() noexcept;

  /// The entities handled so far, as the sender counted them.
  int32_t GetEntityCount() noexcept;

  /// False until SetFinished() is called; never false again after that.
  bool GetFinished() noexcept;

  /// Marks the stage finished.
  void SetFinished();

  /// Whether the stage runs no stages of its own, as the sender said.
  bool GetLeaf() noexcept;

  /// The getters again for a constant event; the entity type as constant text.
  ///@{
  double GetStagePercent() const noexcept {
    return const_cast<QORNConversionStageEvent*>(this)->GetStagePercent();
  }
  const char* GetEntityType() const noexcept {
    return const_cast<QORNConversionStageEvent*>(this)->GetEntityType();
  }
  int32_t GetEntityCount() const noexcept {
    return const_cast<QORNConversionStageEvent*>(this)->GetEntityCount();
  }
  bool GetFinished() const noexcept {
    return const_cast<QORNConversionStageEvent*>(this)->GetFinished();
  }
  bool GetLeaf() const noexcept {
    return const_cast<QORNConversionStageEvent*>(this)->GetLeaf();
  }
  ///@}

 protected:
  /// A copy of `event` with a copy of its own of the entity type.
  QORNConversionStageEvent(const QORNConversionStageEvent& event);

 private:
  double _stagePercent;
  char* _entityType;
  int32_t _entityCount;
  bool _finished;
  bool _leaf;
};

#endif  // QORMCOMMON_TASKEVENTS_H_
