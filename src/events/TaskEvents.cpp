/*
 * Implements the events that mark the start and the end of a named task. The shared base class
 * owns heap copies of the task name and identifier; the subclasses add a kind and, for the end, a
 * result and a flag. Each Fire builds its event on the stack and hands it to the event bus, so the
 * event and its texts are gone once Fire returns. Clone makes a copy that can outlast it.
 */
#include "QORMCommon/TaskEvents.h"

#include "QORMCommon/EventBus.h"
#include "common/OwnedText.h"
#include "common/Presence.h"

using qormcommon::internal::FreeText;
using qormcommon::internal::kAbsent;
using qormcommon::internal::kPresent;
using qormcommon::internal::ReplaceText;

// QORNTaskEvent ------------------------------------------------------------

QORNTaskEvent::QORNTaskEvent(const char* taskName, const char* taskIdentifier,
                             QORMEventLevel level)
    : QORNEvent(nullptr, level), _taskIdentifier(nullptr), _taskName(nullptr) {
  // A constructor that throws does not run this class's destructor, so the
  // texts copied so far are freed here; the base frees the event name.
  try {
    // The task name doubles as the event name but is stored separately: a later SetTaskName leaves
    // the event name as it was.
    SetEventName(taskName);
    SetTaskName(taskName);
    SetTaskIdentifier(taskIdentifier);
  } catch (...) {
    FreeText(_taskName);
    FreeText(_taskIdentifier);
    // Without the rethrow, construction would appear to succeed and leave an object whose texts
    // are already freed.
    throw;
  }
}

QORNTaskEvent::QORNTaskEvent(const QORNTaskEvent& event)
    : QORNEvent(event), _taskIdentifier(nullptr), _taskName(nullptr) {
  try {
    // Going through the setters gives the copy its own texts; with shared pointers, both
    // destructors would free the same memory.
    SetTaskName(event._taskName);
    SetTaskIdentifier(event._taskIdentifier);
  } catch (...) {
    FreeText(_taskName);
    FreeText(_taskIdentifier);
    throw;
  }
}

QORNTaskEvent::~QORNTaskEvent() {
  FreeText(_taskName);
  FreeText(_taskIdentifier);
}

bool QORNTaskEvent::IsTimed() { return true; }

// On kAbsent the caller's pointer is left unchanged, so check the return value first. On kPresent
// it points at this event's own text, which SetTaskIdentifier or the destructor invalidates.
uint32_t QORNTaskEvent::GetTaskIdentifier(char*& identifier) {
  if (_taskIdentifier == nullptr) return kAbsent;
  identifier = _taskIdentifier;
  return kPresent;
}

uint32_t QORNTaskEvent::GetTaskIdentifier(const char*& identifier) {
  // A const char* cannot bind to char*&, so this local both receives the text and selects the
  // other overload.
  char* own = nullptr;
  const uint32_t presence = GetTaskIdentifier(own);
  if (presence == kPresent) identifier = own;
  return presence;
}

void QORNTaskEvent::SetTaskIdentifier(const char* taskIdentifier) {
  ReplaceText(_taskIdentifier, taskIdentifier);
}

void QORNTaskEvent::SetTaskName(const char* taskName) {
  ReplaceText(_taskName, taskName);
}

// QORNStartTaskEvent -------------------------------------------------------

QORNStartTaskEvent::QORNStartTaskEvent(const char* taskName,
                                       const char* taskIdentifier,
                                       QORMEventLevel level)
    : QORNTaskEvent(taskName, taskIdentifier, level) {}

QORNStartTaskEvent::QORNStartTaskEvent(const QORNStartTaskEvent& event)
    : QORNTaskEvent(event) {}

QORNStartTaskEvent::~QORNStartTaskEvent() {}

QORNEvent* QORNStartTaskEvent::Clone() const {
  return new QORNStartTaskEvent(*this);
}

QORNTaskEvent::QORMTaskEventKind QORNStartTaskEvent::GetKind() {
  return QORM_TASK_START;
}

void QORNStartTaskEvent::Fire(const char* taskName, const char* taskIdentifier,
                              QORMEventLevel level) {
  QORNStartTaskEvent event(taskName, taskIdentifier, level);
  QORNEventBus::Fire(event);
}

// QORNEndTaskEvent ---------------------------------------------------------

QORNEndTaskEvent::QORNEndTaskEvent(QORNResult result, const char* taskName,
                                   const char* taskIdentifier,
                                   QORMEventLevel level, bool endFlag)
    : QORNTaskEvent(taskName, taskIdentifier, level),
      _endTaskResult(result),
      _endFlag(endFlag) {}

QORNEndTaskEvent::QORNEndTaskEvent(const QORNEndTaskEvent& event)
    : QORNTaskEvent(event),
      _endTaskResult(event._endTaskResult),
      _endFlag(event._endFlag) {}

QORNEndTaskEvent::~QORNEndTaskEvent() {}

// The copy carries the result and flag along with the texts; whoever receives it must delete it.
QORNEvent* QORNEndTaskEvent::Clone() const {
  return new QORNEndTaskEvent(*this);
}

QORNTaskEvent::QORMTaskEventKind QORNEndTaskEvent::GetKind() {
  return QORM_TASK_END;
}

QORNResult QORNEndTaskEvent::GetEndTaskResult() { return _endTaskResult; }

void QORNEndTaskEvent::SetEndTaskResult(QORNResult result) {
  _endTaskResult = result;
}

void QORNEndTaskEvent::Fire(QORNResult result, const char* taskName,
                            const char* taskIdentifier, QORMEventLevel level,
                            bool endFlag) {
  QORNEndTaskEvent event(result, taskName, taskIdentifier, level, endFlag);
  QORNEventBus::Fire(event);
}
