/// \file
/// QORNListenerRegistration: a listener's places on buses, held by an object.
///
/// A registration adds a listener to a bus when it is made and takes it off
/// again when it ends: off that bus, and off every bus that RegisterEventBus
/// copied it into meanwhile. So a listener held for a scope, an object's
/// lifetime or a loaded module's leaves no pointer behind, whatever buses the
/// host switched to. docs/modules.md is the guide for modules loaded at run
/// time.
///
/// Ownership: a registration borrows its bus and its listener; it frees
/// neither. The library keeps, process-wide, which places each registration
/// holds. Threads: making, moving and ending registrations are list changes,
/// under the one rule at the top of EventBus.h.
#ifndef QORMCOMMON_LISTENERREGISTRATION_H_
#define QORMCOMMON_LISTENERREGISTRATION_H_

#include "QORMCommon/EventBus.h"
#include "QORMCommon/Export.h"

/// \cond INTERNAL
namespace qormcommon {
namespace internal {
struct Registration;
}  // namespace internal
}  // namespace qormcommon
/// \endcond

// 1.1.0's registration was header-only and laid out differently, and a module
// built against it may still be loaded beside this library. The inline
// namespace gives this class names of its own, so that neither its members
// nor the library's ever stand in for the old inline ones.
inline namespace QORN_1_2 {

/// Holds one listener's places: the one made on a bus, and every copy that
/// RegisterEventBus made of it while the registration was active (copies of
/// copies too). Ending it (destruction, Reset, move assignment) removes
/// exactly those, through each bus's RemoveListener; places the host added,
/// places another registration holds, and places freed by other means stay.
///  - Buses may end first: a bus destroyed or assigned to drops the places on
///    it, so a registration may outlive its buses (a module's static
///    registration at process exit) and ends without touching them.
///  - Safe inside a delivery, also from the listener's own HandleEvent: the
///    rules at QORNEventBus::Send hold. Ended while RegisterEventBus copies
///    through a derived AddListener, it also removes the copies made so far.
///  - One place per bus: a registration for a listener that its bus already
///    holds holds nothing (IsActive() is false).
///  - The listener must outlive the registration: define a static
///    registration after its listener, so that it ends first.
///  - A bus's RemoveListener must not throw (the library's never does): a
///    registration ends in destructors and moves.
class QORNListenerRegistration {
 public:
  /// Holds nothing.
  constexpr QORNListenerRegistration() noexcept : _pRegistration(nullptr) {}

  /// Adds `listener` to `bus` now, through the bus's AddListener, unless
  /// `bus` already holds it: then this registration holds nothing, as it does
  /// when that AddListener leaves the listener out. If an allocation fails,
  /// std::bad_alloc is thrown and the bus is unchanged. O(1) amortised on the
  /// original bus and a QORNIndexedEventBus; a walk of the list otherwise.
  ///
  /// A registration made and dropped in one statement,
  /// `QORNListenerRegistration{listener};`, would end at once: from C++17
  /// the compiler warns.
  QORMCOMMON_NODISCARD QORMCOMMON_API
  QORNListenerRegistration(QORNEventBus& bus, QORNEventListener& listener);

  /// The same on the bus current now (QORNEventBus::GetEventBus()). When
  /// another bus becomes current, the copy made there is this registration's
  /// too.
  QORMCOMMON_NODISCARD explicit QORNListenerRegistration(
      QORNEventListener& listener)
      : QORNListenerRegistration(QORNEventBus::GetEventBus(), listener) {}

  /// Takes over the places of `other`, which then holds nothing.
  QORNListenerRegistration(QORNListenerRegistration&& other) noexcept
      : _pRegistration(other._pRegistration) {
    other._pRegistration = nullptr;
  }

  /// Ends this registration's own places, then takes over those of `other`,
  /// which then holds nothing. Assigning a registration to itself changes
  /// nothing.
  QORNListenerRegistration& operator=(
      QORNListenerRegistration&& other) noexcept {
    if (&other != this) {
      Reset();
      _pRegistration = other._pRegistration;
      other._pRegistration = nullptr;
    }
    return *this;
  }

  QORNListenerRegistration(const QORNListenerRegistration&) = delete;
  QORNListenerRegistration& operator=(const QORNListenerRegistration&) = delete;

  /// Ends every place, as Reset() does.
  ~QORNListenerRegistration() { Reset(); }

  /// Removes the listener from each bus where this registration holds a
  /// place, through that bus's RemoveListener, and then holds nothing; once
  /// it holds nothing, does nothing. A derived bus that calls back into this
  /// registration from its RemoveListener finds it ended already.
  QORMCOMMON_API void Reset() noexcept;

  /// Whether this registration holds a place on some bus: made with a
  /// listener that its bus took and did not hold yet, not ended, moved from
  /// or Reset() since, and not every bus of its places destroyed or assigned
  /// to.
  QORMCOMMON_API bool IsActive() const noexcept;

 private:
  /// The library's record of the places held; null when holding nothing.
  qormcommon::internal::Registration* _pRegistration;
};

}  // namespace QORN_1_2

#endif  // QORMCOMMON_LISTENERREGISTRATION_H_
