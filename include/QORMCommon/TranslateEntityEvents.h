/// \file
/// Translate-entity events: the start and end of the translation of one
/// entity, with the mapping reply.
///
/// QORNStartTranslateEntityEvent announces that an entity's translation begins.
/// QORNEndTranslateEntityEvent announces its end and carries the mapping from
/// the source identifier to the identifiers of the entities it became. A
/// listener accepts the mapping with SetMappingSuccess(true) on the event it
/// received; QORNEndTranslateEntityEvent::Fire returns the flag as it stands
/// after the last listener.
///
/// A translation that failed is ended all the same, with a failing result
/// (QORN_FAIL) and the targets it made, usually none: an empty list (count 0).
/// GetTranslationMapping still answers QORN_OK for it, since it reports on the
/// list, not on the translation: a listener reads the outcome with
/// GetEndTaskResult() and accepts no failed mapping.
///
/// Ownership: an end-translate event owns its target list (each copy and clone
/// owns its own). The entity type and representation of a start-translate
/// event, and the texts of every identifier, are borrowed: they must outlive
/// the event, its clones and any identifier copied out of it. Texts that a
/// module loaded at run time supplies, its string literals included, live
/// only while it is loaded: a host that keeps a clone or an identifier past
/// dlclose copies them first (docs/modules.md).
///
/// Thread safety: none. Both events are delivered on the firer's thread.
#ifndef QORMCOMMON_TRANSLATEENTITYEVENTS_H_
#define QORMCOMMON_TRANSLATEENTITYEVENTS_H_

#include <cstdint>

#include "QORMCommon/Event.h"
#include "QORMCommon/Export.h"
#include "QORMCommon/Identifiers.h"
#include "QORMCommon/Result.h"
#include "QORMCommon/TaskEvents.h"

/// The start of the translation of one entity. What the arguments mean, by
/// the translators' convention (nothing is checked):
///  - `entityType`: the entity's kind ("Part"), as in its identifier.
///  - `representation`: its second descriptive text, as in its identifier
///    (its name in the source model, say: "frame").
///  - `entityNumber`: its place in the run (the examples count from 1).
class QORMCOMMON_API QORNStartTranslateEntityEvent : public QORNStartTaskEvent {
 public:
  /// Event name and task name "QORNStartTranslateEntityEvent", no task
  /// identifier. Both pointers are kept, not copied.
  QORNStartTranslateEntityEvent(const char* entityType,
                                const char* representation,
                                int32_t entityNumber, QORMEventLevel level);

  ~QORNStartTranslateEntityEvent() override;

  /// A copy that shares the borrowed text pointers.
  QORMCOMMON_NODISCARD QORNEvent* Clone() const override;

  /// Fires a start-translate event at QORM_LEVEL_VERBOSE on the current bus.
  static void Fire(const char* entityType, const char* representation,
                   int32_t entityNumber);

  /// The event name and task name of every start-translate event made with
  /// the public constructor.
  static const char* EventName() { return "QORNStartTranslateEntityEvent"; }

  /// The very pointers given at construction.
  ///@{
  const char* GetEntityType() noexcept;
  const char* GetRepresentation() noexcept;
  ///@}

  /// The entity number given at construction.
  int32_t GetEntityNumber() noexcept;

  /// The getters again for a constant event.
  ///@{
  const char* GetEntityType() const noexcept {
    return const_cast<QORNStartTranslateEntityEvent*>(this)->GetEntityType();
  }
  const char* GetRepresentation() const noexcept {
    return const_cast<QORNStartTranslateEntityEvent*>(this)
        ->GetRepresentation();
  }
  int32_t GetEntityNumber() const noexcept {
    return const_cast<QORNStartTranslateEntityEvent*>(this)->GetEntityNumber();
  }
  ///@}

 protected:
  /// For derived classes: event name and task name are copies of `name`, and
  /// the pointer `name` itself is kept as the entity type. `flag` only tells
  /// this constructor apart from the public one.
  QORNStartTranslateEntityEvent(const char* name, const char* representation,
                                int32_t entityNumber, QORMEventLevel level,
                                bool flag);

  /// A copy of `event` that shares its borrowed text pointers.
  QORNStartTranslateEntityEvent(const QORNStartTranslateEntityEvent& event);

 private:
  const char* _entityType;
  const char* _representation;
  int32_t _entityNumber;
};

/// The end of the translation of one entity: the mapping from the source
/// identifier to the targets, and the listeners' reply. What the arguments
/// mean, by the translators' convention: `result` is the translation's
/// outcome (QORN_FAIL for one that failed, whose list holds the targets it
/// made, usually none), `source` the translated entity, `target` or
/// `targets` the entities it became.
class QORMCOMMON_API QORNEndTranslateEntityEvent : public QORNEndTaskEvent {
 public:
  /// Event name and task name "Translate Entity KTR", level QORM_LEVEL_VERBOSE,
  /// no task identifier. The event keeps a copy of `source` and a list of its
  /// own: one element copied from `target`, or a copy of `targets`. Throws
  /// std::bad_alloc if the list cannot be allocated.
  ///@{
  QORNEndTranslateEntityEvent(QORNResult result, const QORNIdentifier& source,
                              QORNIdentifier& target);
  QORNEndTranslateEntityEvent(QORNResult result, const QORNIdentifier& source,
                              const QORNIdentifier& target);
  QORNEndTranslateEntityEvent(QORNResult result, const QORNIdentifier& source,
                              QORNIdentifiers& targets);
  QORNEndTranslateEntityEvent(QORNResult result, const QORNIdentifier& source,
                              const QORNIdentifiers& targets);
  ///@}

  ~QORNEndTranslateEntityEvent() override;

  /// A copy with a list of its own and the mapping flag as it stands now.
  QORMCOMMON_NODISCARD QORNEvent* Clone() const override;

  /// Build the event on their own stack, fire it on the current bus and
  /// return the mapping flag as the last listener left it (false with no
  /// listener). An exception from a listener passes on and returns nothing.
  ///@{
  static bool Fire(QORNResult result, const QORNIdentifier& source,
                   QORNIdentifier& target);
  static bool Fire(QORNResult result, const QORNIdentifier& source,
                   const QORNIdentifier& target);
  static bool Fire(QORNResult result, const QORNIdentifier& source,
                   QORNIdentifiers& targets);
  static bool Fire(QORNResult result, const QORNIdentifier& source,
                   const QORNIdentifiers& targets);
  ///@}

  /// Copies the source identifier into `source` and the target list into
  /// `targets` (discarding what it held) and returns QORN_OK. Without a target
  /// list, returns QORN_FAIL and changes neither. If the copy of the list
  /// cannot be allocated, std::bad_alloc is thrown and neither changes.
  virtual QORNResult GetTranslationMapping(QORNIdentifier& source,
                                           QORNIdentifiers& targets);

  /// The mapping read in place, without copying or allocating: the event's
  /// own source identifier and target list, valid while the event lives (for
  /// a listener, during HandleEvent). A listener that keeps them copies them,
  /// as GetTranslationMapping does. Every end-translate event has a list.
  ///@{
  const QORNIdentifier& GetSourceIdentifier() const noexcept;
  const QORNIdentifiers& GetTargetIdentifiers() const noexcept;
  ///@}

  /// The event name and task name of every end-translate event.
  static const char* EventName() { return "Translate Entity KTR"; }

  /// The mapping reply: false until a listener sets it.
  bool IsMappingSuccess() noexcept;

  /// Sets the mapping reply; a listener that accepts the mapping sets true.
  void SetMappingSuccess(bool mappingSuccess);

  /// The same for a constant event.
  bool IsMappingSuccess() const noexcept {
    return const_cast<QORNEndTranslateEntityEvent*>(this)->IsMappingSuccess();
  }

 protected:
  /// A copy of `event` with a target list of its own.
  QORNEndTranslateEntityEvent(const QORNEndTranslateEntityEvent& event);

 private:
  QORNIdentifier _sourceIdentifier;
  QORNIdentifiers* _targetIdentifiers;
  bool _mappingSuccess;
};

#endif  // QORMCOMMON_TRANSLATEENTITYEVENTS_H_
