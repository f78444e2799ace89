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

/// Holds one listener's places: the one made on a bus, and the copies that
/// RegisterEventBus made of it while the registration was active. Ends them
/// all when destroyed or Reset().
///
/// What ending removes: the place the registration made, and each copy that
/// QORNEventBus::RegisterEventBus made of one of its places, on whichever bus
/// the copy is (copies of copies too: H1, then H2, then H3). A copy is the
/// registration's only if RegisterEventBus made it: when the new bus held the
/// listener already, that place stays the host's. Places the host added or
/// that another registration holds stay. A place that the bus freed by other
/// means (RemoveListener by hand, a derived bus's RemoveNode) is no longer
/// the registration's, even if the listener is added there again.
///
/// Buses that end first: destroying a bus, or assigning another to it, drops
/// the registration's places on it, so a registration may outlive any of its
/// buses and ends without touching them. That covers a module's static
/// registration that ends at process exit, after the host's bus (a local of
/// main, or a bus freed with delete) is gone. A place is removed through its
/// bus's RemoveListener, which must not throw (the library's never throws
/// nor allocates, also inside a delivery): a registration ends in
/// destructors and moves, which throw nothing.
///
/// Ending a registration while QORNEventBus::RegisterEventBus copies through
/// a derived bus's AddListener (whose code may end it) also removes the
/// copies of its listener already made on the new bus, so that a listener
/// deleted right after its registration ends is never called.
///
/// Ending a registration is safe inside a delivery, also inside the
/// listener's own HandleEvent: each removal follows the bus's rules
/// (QORNEventBus::Send), so the listeners after it still receive the event
/// being delivered, and a listener that owns its registration may even be
/// destroyed there, since the bus never touches a listener once its node is
/// freed.
///
/// One listener, one place per bus: a bus holds a listener at most once and
/// ignores a second AddListener. A registration made for a listener that its
/// bus already holds, whether by another registration or by hand, therefore
/// holds nothing: it is not active, and ending it leaves the listener where
/// it is. A listener held on two buses by the host's choice has a
/// registration of its own on each.
///
/// The listener must live until the registration ends, since buses call it
/// until then: for a module's static registration, define it after its
/// listener, so that it ends first.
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
