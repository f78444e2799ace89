/*
 * Carries one progress report of a conversion stage: a percentage, an entity type with its count,
 * and the leaf and finished flags. The values are fixed at construction except the finished flag,
 * which starts false and which SetFinished turns on. The entity type is the object's own copy,
 * made by the constructors and released by the destructor.
 */
#include "QORMCommon/TaskEvents.h"
#include "common/OwnedText.h"

using qormcommon::internal::CopyText;
using qormcommon::internal::FreeText;

QORNConversionStageEvent::QORNConversionStageEvent(char* entityType,
                                                   int32_t entityCount,
                                                   double stagePercent,
                                                   bool leaf)
    : QORNStartTaskEvent(EventName(), nullptr, QORM_LEVEL_INFO),
      _stagePercent(stagePercent),
      _entityType(nullptr),
      _entityCount(entityCount),
      _finished(false),
      _leaf(leaf) {
  // An empty type is stored as null, so GetEntityType gives null for both "" and a null argument.
  if (entityType != nullptr && *entityType != '\0') {
    _entityType = CopyText(entityType);
  }
}

QORNConversionStageEvent::QORNConversionStageEvent(
    const QORNConversionStageEvent& event)
    : QORNStartTaskEvent(event),
      _stagePercent(event._stagePercent),
      _entityType(nullptr),
      _entityCount(event._entityCount),
      _finished(event._finished),
      _leaf(event._leaf) {
  // Copied, not shared: with one pointer in two events, both destructors would free the same text.
  if (event._entityType != nullptr) _entityType = CopyText(event._entityType);
}

QORNConversionStageEvent::~QORNConversionStageEvent() { FreeText(_entityType); }

QORNEvent* QORNConversionStageEvent::Clone() const {
  return new QORNConversionStageEvent(*this);
}

double QORNConversionStageEvent::GetStagePercent() noexcept {
  return _stagePercent;
}

char* QORNConversionStageEvent::GetEntityType() noexcept { return _entityType; }

int32_t QORNConversionStageEvent::GetEntityCount() noexcept {
  return _entityCount;
}

bool QORNConversionStageEvent::GetFinished() noexcept { return _finished; }

void QORNConversionStageEvent::SetFinished() { _finished = true; }

bool QORNConversionStageEvent::GetLeaf() noexcept { return _leaf; }
