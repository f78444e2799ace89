/*
 * Builds the events that mark the start and end of translating one entity, and sends them over
 * QORNEventBus. The static Fire methods create an event on the stack at verbose level, pass it to
 * the bus and let it go out of scope. The start event only borrows the text pointers it is given,
 * while the end event owns a private copy of the target list. A handler can report back through
 * SetMappingSuccess on the end event, and Fire returns that flag to its caller.
 */
#include "QORMCommon/TranslateEntityEvents.h"

#include <memory>

#include "QORMCommon/EventBus.h"

namespace {

// A new list that is a copy of `targets`; nothing leaks if the copy fails.
QORNIdentifiers* CopyList(const QORNIdentifiers& targets) {
  // The new list starts with count -1 and no array; InitializeFrom replaces both, so an empty
  // source gives a copy with the same count and a null array.
  std::unique_ptr<QORNIdentifiers> list(new QORNIdentifiers());
  list->InitializeFrom(targets);
  return list.release();
}

}  // namespace

// QORNStartTranslateEntityEvent ---------------------------------------------

QORNStartTranslateEntityEvent::QORNStartTranslateEntityEvent(
    const char* entityType, const char* representation, int32_t entityNumber,
    QORMEventLevel level)
    : QORNStartTaskEvent(EventName(), nullptr, level),
      _entityType(entityType),
      _representation(representation),
      _entityNumber(entityNumber) {}

// The unnamed bool is ignored and serves only to select this overload. One text, name, becomes
// both the event name and the entity type.
QORNStartTranslateEntityEvent::QORNStartTranslateEntityEvent(
    const char* name, const char* representation, int32_t entityNumber,
    QORMEventLevel level, bool /*flag*/)
    : QORNStartTaskEvent(name, nullptr, level),
      _entityType(name),
      _representation(representation),
      _entityNumber(entityNumber) {}

// Copies the pointers, not the text, so a clone needs the original strings to stay alive as long
// as it does.
QORNStartTranslateEntityEvent::QORNStartTranslateEntityEvent(
    const QORNStartTranslateEntityEvent& event)
    : QORNStartTaskEvent(event),
      _entityType(event._entityType),
      _representation(event._representation),
      _entityNumber(event._entityNumber) {}

// Frees nothing, because the strings belong to whoever supplied them.
QORNStartTranslateEntityEvent::~QORNStartTranslateEntityEvent() {
  _entityType = nullptr;
  _representation = nullptr;
  _entityNumber = 0;
}

QORNEvent* QORNStartTranslateEntityEvent::Clone() const {
  return new QORNStartTranslateEntityEvent(*this);
}

// The event ends with this call, so code that needs it later has to keep a Clone.
void QORNStartTranslateEntityEvent::Fire(const char* entityType,
                                         const char* representation,
                                         int32_t entityNumber) {
  QORNStartTranslateEntityEvent event(entityType, representation, entityNumber,
                                      QORM_LEVEL_VERBOSE);
  QORNEventBus::Fire(event);
}

const char* QORNStartTranslateEntityEvent::GetEntityType() noexcept {
  return _entityType;
}

const char* QORNStartTranslateEntityEvent::GetRepresentation() noexcept {
  return _representation;
}

int32_t QORNStartTranslateEntityEvent::GetEntityNumber() noexcept {
  return _entityNumber;
}

// QORNEndTranslateEntityEvent -----------------------------------------------

QORNEndTranslateEntityEvent::QORNEndTranslateEntityEvent(
    QORNResult result, const QORNIdentifier& source, QORNIdentifier& target)
    : QORNEndTranslateEntityEvent(result, source,
                                  static_cast<const QORNIdentifier&>(target)) {}

QORNEndTranslateEntityEvent::QORNEndTranslateEntityEvent(
    QORNResult result, const QORNIdentifier& source,
    const QORNIdentifier& target)
    : QORNEndTaskEvent(result, EventName(), nullptr, QORM_LEVEL_VERBOSE, false),
      _sourceIdentifier(source),
      _targetIdentifiers(nullptr),
      _mappingSuccess(false) {
  // A single target is stored as a list of one. The size must be given here: with count 1, index 0
  // passes the range check in Set, whereas with count 0 Set would drop the target silently.
  QORNIdentifiers* list = new QORNIdentifiers(1);
  list->Set(0, target);
  _targetIdentifiers = list;
}

QORNEndTranslateEntityEvent::QORNEndTranslateEntityEvent(
    QORNResult result, const QORNIdentifier& source, QORNIdentifiers& targets)
    : QORNEndTranslateEntityEvent(
          result, source, static_cast<const QORNIdentifiers&>(targets)) {}

QORNEndTranslateEntityEvent::QORNEndTranslateEntityEvent(
    QORNResult result, const QORNIdentifier& source,
    const QORNIdentifiers& targets)
    : QORNEndTaskEvent(result, EventName(), nullptr, QORM_LEVEL_VERBOSE, false),
      _sourceIdentifier(source),
      _targetIdentifiers(nullptr),
      _mappingSuccess(false) {
  // The event gets its own array, so later changes to the caller's list do not show in it. The
  // type and representation texts inside the identifiers are still shared pointers.
  _targetIdentifiers = CopyList(targets);
}

QORNEndTranslateEntityEvent::QORNEndTranslateEntityEvent(
    const QORNEndTranslateEntityEvent& event)
    : QORNEndTaskEvent(event),
      _sourceIdentifier(event._sourceIdentifier),
      _targetIdentifiers(nullptr),
      _mappingSuccess(event._mappingSuccess) {
  // Each event deletes its list in its destructor, so sharing the pointer would free the list
  // twice.
  if (event._targetIdentifiers != nullptr) {
    _targetIdentifiers = CopyList(*event._targetIdentifiers);
  }
}

QORNEndTranslateEntityEvent::~QORNEndTranslateEntityEvent() {
  delete _targetIdentifiers;
  _targetIdentifiers = nullptr;
  _mappingSuccess = false;
}

// The clone takes the mapping flag as it stands now. Setting it on the clone afterwards does not
// change what Fire returns.
QORNEvent* QORNEndTranslateEntityEvent::Clone() const {
  return new QORNEndTranslateEntityEvent(*this);
}

bool QORNEndTranslateEntityEvent::Fire(QORNResult result,
                                       const QORNIdentifier& source,
                                       QORNIdentifier& target) {
  // The cast selects the const overload; without it this call would resolve to itself and recurse
  // without end.
  return Fire(result, source, static_cast<const QORNIdentifier&>(target));
}

bool QORNEndTranslateEntityEvent::Fire(QORNResult result,
                                       const QORNIdentifier& source,
                                       const QORNIdentifier& target) {
  QORNEndTranslateEntityEvent event(result, source, target);
  QORNEventBus::Fire(event);
  // The flag starts as false, so the result is true only if SetMappingSuccess(true) was called on
  // this very object during the delivery and not reset later.
  return event._mappingSuccess;
}

bool QORNEndTranslateEntityEvent::Fire(QORNResult result,
                                       const QORNIdentifier& source,
                                       QORNIdentifiers& targets) {
  return Fire(result, source, static_cast<const QORNIdentifiers&>(targets));
}

bool QORNEndTranslateEntityEvent::Fire(QORNResult result,
                                       const QORNIdentifier& source,
                                       const QORNIdentifiers& targets) {
  QORNEndTranslateEntityEvent event(result, source, targets);
  QORNEventBus::Fire(event);
  return event._mappingSuccess;
}

QORNResult QORNEndTranslateEntityEvent::GetTranslationMapping(
    QORNIdentifier& source, QORNIdentifiers& targets) {
  // On failure both outputs keep their previous values.
  if (_targetIdentifiers == nullptr) return QORNResult::QORN_FAIL;
  // The list first: if its copy fails, neither output has changed.
  targets.InitializeFrom(*_targetIdentifiers);
  source = _sourceIdentifier;
  return QORNResult::QORN_OK;
}

const QORNIdentifier& QORNEndTranslateEntityEvent::GetSourceIdentifier()
    const noexcept {
  return _sourceIdentifier;
}

// Each constructor makes the list or throws, so it is there for the event's
// whole life.
const QORNIdentifiers& QORNEndTranslateEntityEvent::GetTargetIdentifiers()
    const noexcept {
  // The reference is valid only while the event lives; GetTranslationMapping gives a copy that
  // outlasts it.
  return *_targetIdentifiers;
}

bool QORNEndTranslateEntityEvent::IsMappingSuccess() noexcept {
  return _mappingSuccess;
}

// The last call wins, since each one overwrites the flag.
void QORNEndTranslateEntityEvent::SetMappingSuccess(bool mappingSuccess) {
  _mappingSuccess = mappingSuccess;
}
