/// \file
/// QORNEventBus and QORNEventListener: the road from firers to listeners.
///
/// A bus keeps a singly linked list of listeners and hands every event it
/// sends to each of them in turn, synchronously, on the caller's thread, in
/// the order they were added. One bus is current for the whole process: the
/// library's original bus from load, or a host's bus (derived from
/// QORNEventBus, best from QORNIndexedEventBus) installed with
/// RegisterEventBus. Fire() sends on the current bus.
///
/// Ownership: a bus owns its list's nodes and nothing else. Listeners and
/// host buses are borrowed; the library never frees them. Remove a listener
/// from every bus that holds it before destroying it (QORNListenerRegistration
/// does that), and make another bus current before destroying the current one
/// (a bus's destructor does that itself).
///
/// Threads (the one rule, which the other documents link here): nothing is
/// locked, and deliveries in progress and registrations' places are kept
/// process-wide, for all buses together. So firing, list changes, bus
/// switches and registrations, on any bus, happen on one thread at a time;
/// the host serialises them (docs/modules.md, "Threads", shows how). Any
/// interleaving it serialises is safe, also deliveries suspended midway
/// (fibers switching inside a listener, threads handing over from one):
/// they may end in any order, and a change made meanwhile counts for a
/// suspended delivery as if its own listener had made it.
///
/// The thread check stops the process (std::abort) with a message naming the
/// two operations, e.g. "AddListener on one thread met Send on another", when
/// a thread enters the library while another is inside.
///  - On with the environment variable QORM_CHECK_THREADS=1 in any build of
///    the library, off with QORM_CHECK_THREADS=0; otherwise on in a library
///    built without NDEBUG or with the CMake option QORM_THREAD_CHECK. Read
///    once, at the first operation that looks.
///  - Inside means in any operation of this header, of
///    QORNListenerRegistration or of QORNIndexedEventBus, except while it
///    calls the host's code (a listener, or a derived bus's AddListener or
///    RemoveListener) and, in Send, while it stamps. Nested calls on one
///    thread are one stay. Fire and GetEventBus only read the current bus.
///  - Caught: two threads inside at once, whatever their listeners do (two
///    threads sending in loops stop within milliseconds).
///  - Not caught, since it looks like threads taking turns, which is allowed:
///    calls that never meet inside, such as one thread's calls made while
///    the other is inside a listener. Never stopped: threads that hand over
///    from inside a listener, and fibers.
///  - Cost: off, one predicted branch per operation; on, two atomic
///    operations per operation and per listener called.
#ifndef QORMCOMMON_EVENTBUS_H_
#define QORMCOMMON_EVENTBUS_H_

#include <cstddef>

#include "QORMCommon/Event.h"
#include "QORMCommon/Export.h"

/// \cond INTERNAL
namespace qormcommon {
namespace internal {
struct Delivery;
}  // namespace internal
}  // namespace qormcommon
/// \endcond

/// The interface that hosts implement to receive events.
class QORMCOMMON_API QORNEventListener {
 public:
  /// A listener in no bus.
  ///@{
  QORNEventListener();
  QORNEventListener(const QORNEventListener& listener);
  ///@}

  /// Changes nothing; listeners have no state of the library's.
  QORNEventListener& operator=(const QORNEventListener& listener);

  /// Called once for each event that a bus holding this listener sends. The
  /// event lives only for the duration of the call: keep a Clone() to hold on
  /// to it. The listener may change the event (that is how a mapping reply
  /// travels back) and may act on buses as described at QORNEventBus::Send.
  virtual void HandleEvent(QORNEvent& event) = 0;

  /// Does not take the listener out of any bus.
  virtual ~QORNEventListener();
};

/// A listener for the events of one class: HandleEvent passes each event of
/// class `E`, or of a class derived from it, to Handle, and ignores the rest.
/// Header-only; the test is a dynamic_cast, which works across shared
/// libraries since the library exports its event classes' type information
/// (a host's own event class `E` needs its type information visible to the
/// modules that fire it, as any class that crosses a library does).
///
///   class Progress : public QORNEventListenerFor<QORNConversionStageEvent> {
///     void Handle(QORNConversionStageEvent& stage) override { ... }
///   };
template <class E>
class QORNEventListenerFor : public QORNEventListener {
 public:
  /// Called with each event that is an `E`, as HandleEvent would be.
  virtual void Handle(E& event) = 0;

  /// Calls Handle when `event` is an `E`; otherwise does nothing.
  void HandleEvent(QORNEvent& event) override {
    if (E* typed = dynamic_cast<E*>(&event)) Handle(*typed);
  }
};

/// A list of listeners, and the process-wide current bus.
class QORMCOMMON_API QORNEventBus {
 public:
  /// Stamps `event` if it IsTimed() (the clock, then the calendar time), then
  /// calls HandleEvent on every listener in list order. O(listeners); never
  /// allocates; catches nothing: a listener's exception ends the delivery,
  /// leaves the list as it is, and reaches the firer.
  ///
  /// While a listener handles the event it may act on any bus:
  ///  - a listener added to this bus receives this event, after all others;
  ///  - a listener removed before its turn does not receive it;
  ///  - a listener that removes itself, or whose node is otherwise freed,
  ///    ends nothing: delivery goes on with the next listener still listed;
  ///  - a nested Fire is complete before this delivery goes on;
  ///  - switching the current bus does not affect this delivery;
  ///  - destroying this bus, or assigning another to it, ends this delivery
  ///    once the running listener returns.
  /// The same holds for changes made while the delivery is suspended inside
  /// a listener. A derived bus that changes its own nodes meanwhile follows
  /// \ref deriving "docs/deriving-a-bus.md". A delivery keeps a small record on
  /// the stack of its thread or fiber until it ends: a fiber suspended for good
  /// inside a delivery must keep its stack.
  virtual void Send(QORNEvent& event);

  /// Appends `listener` (borrowed). Null, and a listener already listed,
  /// are ignored. O(1) amortised on the original bus and a
  /// QORNIndexedEventBus, O(listeners) on other buses. Throws std::bad_alloc,
  /// leaving the list unchanged, when the node cannot be allocated.
  virtual void AddListener(QORNEventListener* listener);

  /// Unlinks and frees the node that holds `listener`, if any; the listener
  /// is not touched. O(1) where AddListener is, O(listeners) elsewhere.
  /// Never throws and never allocates, also inside a delivery.
  virtual void RemoveListener(QORNEventListener* listener);

  /// Frees every node, and makes the original bus current if this one was.
  /// Registrations' places on this bus are dropped: they end without touching
  /// it. O(its listeners and places).
  virtual ~QORNEventBus();

  /// Gives this bus nodes of its own for the listeners of `bus`, in order,
  /// and frees its former nodes, dropping registrations' places there (the
  /// new nodes are nobody's registration). A QORNIndexedEventBus takes each
  /// listener once, at its first place. O(listeners of both). Throws
  /// std::bad_alloc, leaving this bus unchanged.
  QORNEventBus& operator=(const QORNEventBus& bus);

  /// The number of nodes in this bus's list, for diagnostics. O(1) on the
  /// original bus and a QORNIndexedEventBus, O(listeners) elsewhere.
  std::size_t GetListenerCount() const noexcept;

  /// Sends `event` on the current bus, through its virtual Send.
  static void Fire(QORNEvent& event);

  /// The current bus.
  static QORNEventBus& GetEventBus();

  /// Calls `bus`'s AddListener with each listener of the current bus, in
  /// order, then makes `bus` (borrowed) current; the former bus keeps its
  /// list. Copies of a registration's place are that registration's too.
  /// Null and the current bus are ignored. O(listeners of both buses) when
  /// `bus` keeps this class's AddListener (followed, not called); otherwise
  /// one call per listener. Throws std::bad_alloc with the current bus
  /// unchanged (`bus` keeps what was copied). If `bus`'s own AddListener
  /// destroys or assigns to it, the copy stops and the current bus stays.
  static void RegisterEventBus(QORNEventBus* bus);

  /// Makes the original bus current again. Nothing is copied or removed.
  static void UseOriginalBus();

 protected:
  /// One node of a bus's listener list.
  struct EventListenerList {
    QORNEventListener* listener;  ///< Borrowed, never null.
    EventListenerList* next;      ///< The next node, or null at the end.
  };

  /// An empty bus. Only derived classes construct buses.
  QORNEventBus();

  /// Unlinks and frees the first node, if any; the listener is not touched.
  /// O(1). Never throws and never allocates.
  void RemoveFirstNode();

  /// Frees the node `node` points to and sets `node` to null; null is
  /// ignored. Unlinks nothing: the derived bus relinks its list itself,
  /// before or after. O(1). Never throws and never allocates. While a
  /// delivery along this bus is in progress the node is kept out of the heap
  /// until no delivery can reach it; its fields are the library's from this
  /// call on. What a derived bus may do with its nodes during deliveries:
  /// \ref deriving "docs/deriving-a-bus.md".
  void RemoveNode(EventListenerList*& node);

  /// The first node of the list, or null when the list is empty.
  EventListenerList* _pFirstNode;

  /// The original bus: the library's own, constant-initialised, current until
  /// a host registers another.
  static QORNEventBus _eventBus;

  /// The current bus: &_eventBus or a bus given to RegisterEventBus. Never
  /// null, never a destroyed bus.
  static QORNEventBus* _pEventBus;

  // Implementation details -------------------------------------------------

 private:
  /// Tracks deliveries in progress so that freeing a node never leaves one
  /// standing on freed memory. Internal to the library.
  friend struct qormcommon::internal::Delivery;

  QORNEventBus(const QORNEventBus&) = delete;

  /// Used only to constant-initialise the original bus.
  struct ConstantTag {};
  constexpr explicit QORNEventBus(ConstantTag) : _pFirstNode(nullptr) {}
};

/// A bus whose list only the library changes: the one for hosts to derive
/// from. It hides the list and the node operations from its derived classes,
/// so the library can keep an index of the list (outside the object, as for
/// the original bus): AddListener, RemoveListener in any order, a
/// registration made or ended, and GetListenerCount cost O(1) amortised.
/// Delivery and its rules are those of every bus. The index costs about 32
/// to 64 bytes per listener beside the 16-byte node. A derived class may
/// override Send, AddListener and RemoveListener, calling this class's or
/// not. The constructor throws std::bad_alloc if the index cannot be made.
class QORMCOMMON_API QORNIndexedEventBus : public QORNEventBus {
 public:
  ~QORNIndexedEventBus() override;

 protected:
  QORNIndexedEventBus();

 private:
  // The list is the library's alone on this bus.
  using QORNEventBus::_pFirstNode;
  using QORNEventBus::EventListenerList;
  using QORNEventBus::RemoveFirstNode;
  using QORNEventBus::RemoveNode;
};

#endif  // QORMCOMMON_EVENTBUS_H_
