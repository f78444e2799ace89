/*
 * Sorts events into kinds by name and type and counts them by kind before the bus delivers them;
 * the kind's number indexes both the names and the counts.
 */
#include "EventKinds.h"

#include <QORMCommon/TaskEvents.h>
#include <QORMCommon/TranslateEntityEvents.h>

#include <iterator>

namespace qorn_demo {

namespace {

// Indexed by EventKind.
constexpr const char* kKindNames[] = {
    "start task",      "end task",      "conversion stage",
    "start translate", "end translate", "other",
};
// Checks the number of names only, not that their order follows the enum.
static_assert(std::size(kKindNames) == kEventKindCount, "one name per kind");

}  // namespace

EventKind Classify(QORNEvent& event) {
  if (As<QORNStartTranslateEntityEvent>(event) != nullptr) {
    return EventKind::kStartTranslate;
  }
  if (As<QORNEndTranslateEntityEvent>(event) != nullptr) {
    return EventKind::kEndTranslate;
  }
  if (As<QORNConversionStageEvent>(event) != nullptr) {
    return EventKind::kConversionStage;
  }
  // Comes last, because translate and stage events are task events too and would be taken for
  // plain starts and ends.
  if (auto* task = dynamic_cast<QORNTaskEvent*>(&event)) {
    return task->GetKind() == QORNTaskEvent::QORM_TASK_START
               ? EventKind::kStartTask
               : EventKind::kEndTask;
  }
  return EventKind::kOther;
}

const char* KindName(EventKind kind) {
  int index = static_cast<int>(kind);
  return index >= 0 && index < kEventKindCount ? kKindNames[index] : "?";
}

void CountingBus::Send(QORNEvent& event) {
  // Counted before delivery, so a listener that reads the counts already finds this event in them.
  ++_counts[static_cast<int>(Classify(event))];
  QORNEventBus::Send(event);
}

uint64_t CountingBus::Total() const {
  uint64_t total = 0;
  for (uint64_t count : _counts) {
    total += count;
  }
  return total;
}

}  // namespace qorn_demo
