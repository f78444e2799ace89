/// \file
/// QORNListenerRegistration: a listener's place on a bus, held by an object.
///
/// A registration adds a listener to a bus when it is made and removes it
/// from that bus when it ends, so a listener held for a scope, an object's
/// lifetime or a module's leaves no pointer behind. It is header-only: it
/// works with any build of the library and adds nothing to its interface.
///
/// Ownership: a registration borrows its bus and its listener; it frees
/// neither. Threads: as for the bus (EventBus.h): nothing is locked, and
/// making, moving and ending registrations are changes of the bus's listener
/// list that the host serialises with its firing.
#ifndef QORMCOMMON_LISTENERREGISTRATION_H_
#define QORMCOMMON_LISTENERREGISTRATION_H_

#include "QORMCommon/EventBus.h"

/// \cond INTERNAL
namespace qormcommon {
namespace internal {

// Reads a bus's own list, which only derived classes may name. Never made.
class RegistrationBusView : public QORNEventBus {
 public:
  static bool Holds(const QORNEventBus& bus,
                    const QORNEventListener* listener) {
    // A pointer to member named through this class may be applied to any
    // bus, which plain member access from here may not.
    EventListenerList* QORNEventBus::*const first =
        &RegistrationBusView::_pFirstNode;
    for (const EventListenerList* node = bus.*first; node != nullptr;
         node = node->next) {
      if (node->listener == listener) return true;
    }
    return false;
  }

 private:
  RegistrationBusView() = delete;
};

}  // namespace internal
}  // namespace qormcommon
/// \endcond

/// Holds one listener's place on one bus: adds the listener when made,
/// removes it when destroyed or Reset().
///
/// A registration must not outlive its bus. The original bus lives as long
/// as the library, so a registration on it may be a static object of a
/// module (define it after its listener, so that it ends first); a host's
/// bus must outlive every registration made on it. The listener must live
/// until the registration ends, since the bus calls it until then. The bus's
/// RemoveListener must not throw (the library's does not): a registration
/// ends in destructors and moves, which throw nothing.
///
/// Ending a registration is safe inside a delivery, also inside the
/// listener's own HandleEvent: the removal follows the bus's rules
/// (QORNEventBus::Send), so the listeners after it still receive the event
/// being delivered, and a listener that owns its registration may even be
/// destroyed there, since the bus never touches a listener once its node is
/// freed.
///
/// One listener, one place: a bus holds a listener at most once and ignores
/// a second AddListener. A registration made for a listener that its bus
/// already holds, whether by another registration or by hand, therefore
/// holds nothing: it is not active, and ending it leaves the listener where
/// it is. The listener leaves the bus when the registration that added it
/// ends, whichever other registrations of it exist. A listener held on two
/// buses has a registration of its own on each.
///
/// A registration knows only its own bus. RegisterEventBus copies the
/// listener into the new bus; that copy is the host's to remove, so a module
/// that registers its listeners after the host's bus is current needs
/// nothing else.
class QORNListenerRegistration {
 public:
  /// Holds nothing.
  QORNListenerRegistration() noexcept : _pBus(nullptr), _pListener(nullptr) {}

  /// Adds `listener` to `bus` now, unless `bus` already holds it: then this
  /// registration holds nothing. If the node cannot be allocated,
  /// std::bad_alloc is thrown and the bus is unchanged.
  QORNListenerRegistration(QORNEventBus& bus, QORNEventListener& listener)
      : _pBus(nullptr), _pListener(nullptr) {
    if (qormcommon::internal::RegistrationBusView::Holds(bus, &listener)) {
      return;
    }
    bus.AddListener(&listener);
    _pBus = &bus;
    _pListener = &listener;
  }

  /// The same on the bus current now (QORNEventBus::GetEventBus()), which
  /// this registration keeps when another bus becomes current.
  explicit QORNListenerRegistration(QORNEventListener& listener)
      : QORNListenerRegistration(QORNEventBus::GetEventBus(), listener) {}

  /// Takes over the place of `other`, which then holds nothing.
  QORNListenerRegistration(QORNListenerRegistration&& other) noexcept
      : _pBus(other._pBus), _pListener(other._pListener) {
    other._pBus = nullptr;
    other._pListener = nullptr;
  }

  /// Ends this registration's own place, then takes over that of `other`,
  /// which then holds nothing. Assigning a registration to itself changes
  /// nothing.
  QORNListenerRegistration& operator=(
      QORNListenerRegistration&& other) noexcept {
    if (&other != this) {
      Reset();
      _pBus = other._pBus;
      _pListener = other._pListener;
      other._pBus = nullptr;
      other._pListener = nullptr;
    }
    return *this;
  }

  QORNListenerRegistration(const QORNListenerRegistration&) = delete;
  QORNListenerRegistration& operator=(const QORNListenerRegistration&) = delete;

  /// Removes the listener from its bus, as Reset() does.
  ~QORNListenerRegistration() { Reset(); }

  /// Removes the listener from its bus, through the bus's RemoveListener, and
  /// then holds nothing; once it holds nothing, does nothing.
  void Reset() noexcept {
    if (_pBus == nullptr) return;
    // Cleared before the call, so that a derived bus that calls back into
    // this registration from RemoveListener finds it ended.
    QORNEventBus* const bus = _pBus;
    QORNEventListener* const listener = _pListener;
    _pBus = nullptr;
    _pListener = nullptr;
    bus->RemoveListener(listener);
  }

  /// Whether this registration holds a place: made with a listener that its
  /// bus did not hold yet, and not ended, moved from or Reset() since.
  bool IsActive() const noexcept { return _pBus != nullptr; }

 private:
  QORNEventBus* _pBus;            ///< Borrowed; null when holding nothing.
  QORNEventListener* _pListener;  ///< Borrowed; null when holding nothing.
};

#endif  // QORMCOMMON_LISTENERREGISTRATION_H_
