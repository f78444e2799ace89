/// \file
/// QORNEventBus and QORNEventListener: the road from firers to listeners.
///
/// A bus keeps a singly linked list of listeners and hands every event that it
/// sends to each of them in turn, synchronously, on the caller's thread, in the
/// order in which they were added. One bus is current for the whole process:
/// the library's own original bus from the moment the library is loaded, or a
/// bus of the host's (a class derived from QORNEventBus) installed with
/// RegisterEventBus. Fire() sends on the current bus.
///
/// Ownership: a bus owns the nodes of its list and nothing else. Listeners and
/// host buses are borrowed: the library never frees them. A host removes a
/// listener from every bus that holds it before destroying it.
///
/// Threads: nothing is locked. Firing, changing listener lists and switching
/// buses must be serialised by the host, since deliveries in progress (and
/// registrations' places, ListenerRegistration.h) are tracked process-wide:
/// all buses share that bookkeeping, so two threads that deliver at the same
/// time are unsafe even on two unrelated buses. Any interleaving that the
/// host serialises is safe, also one that suspends deliveries midway: fibers
/// that switch inside a listener, or threads that hand over to each other
/// from one. Deliveries may then end in any order, and a change made while a
/// delivery is suspended counts for it as if its own listener had made it.
/// docs/modules.md shows the safe pattern for threads.
///
/// The thread check. On, the library stops the process (std::abort) with a
/// message naming the two operations when a thread enters it while another
/// thread is inside, e.g. "AddListener on one thread met Send on another".
///  - On with the environment variable QORM_CHECK_THREADS=1, in any build of
///    the library; off with QORM_CHECK_THREADS=0. Otherwise on in a library
///    built without NDEBUG (a Debug build) or configured with the CMake
///    option QORM_THREAD_CHECK, off in an optimised one. The variable is read
///    once, at the first operation that looks.
///  - Inside means: in Send (its stamping aside, from its first look at the
///    list to its end, except while a listener runs), AddListener,
///    RemoveListener, RemoveFirstNode, RemoveNode, RegisterEventBus (except
///    while a derived bus's AddListener runs), UseOriginalBus, a bus's
///    destructor or assignment, and a QORNListenerRegistration's
///    construction, Reset, destruction and IsActive (except while the bus's
///    AddListener or RemoveListener that they call runs). Fire and the
///    static firing operations of the events reach Send. Nested calls on
///    one thread are one stay inside.
///  - Caught: two threads inside at the same moment, on any buses, whatever
///    their listeners do: two threads that send in loops are stopped within
///    milliseconds, and so is a list change, bus switch or registration on
///    one thread while another is between two listeners of a delivery.
///  - Not caught, because it looks exactly like threads that take turns,
///    which is allowed: calls on two threads that never meet inside, such as
///    one thread's calls made while every delivery of the other is inside a
///    listener. Two threads whose listeners run long are therefore caught
///    only when their steps between listeners happen to meet. Never stopped:
///    threads that hand over from inside a listener, and fibers on one
///    thread, in any order of ending. Fire and GetEventBus read the current
///    bus without looking (the Send that Fire calls looks), and nothing looks
///    at what listeners do themselves.
///  - Cost: off, one load and a predicted branch per operation (Send pays it
///    once per delivery and walks an unchecked copy of its loop); on, two
///    atomic operations per operation and per listener called.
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
  /// Stamps `event` if it IsTimed() (the clock first, then the calendar time),
  /// then calls HandleEvent on every listener in list order. Allocates nothing
  /// and catches nothing: an exception from a listener ends the delivery,
  /// leaves the list as it is, and reaches the firer. An event that keeps
  /// QORNEvent's IsTimed, which answers false, may be sent without being asked.
  ///
  /// While a listener handles the event it may act on any bus:
  ///  - A listener added to this bus receives this event, after all others.
  ///  - A listener removed before its turn does not receive it.
  ///  - A listener that removes itself (or whose node is otherwise freed, also
  ///    through RemoveFirstNode or RemoveNode) ends nothing: delivery goes on
  ///    with the next listener still in the list, including one added after
  ///    the removal at the end of the list. What a derived bus may do to its
  ///    list meanwhile, and what a delivery does where a derived bus goes
  ///    beyond that, is listed at RemoveNode.
  ///  - Firing again is allowed: the nested delivery is complete before this
  ///    one goes on.
  ///  - Switching the current bus does not affect this delivery.
  ///  - Assigning another bus to this one, or destroying this one, ends this
  ///    delivery once the running listener returns.
  ///
  /// The same holds for changes made while this delivery is suspended inside
  /// a listener (another fiber or thread taking its turn), and deliveries may
  /// end in any order.
  ///
  /// Threads: one delivery at a time in the whole process, on any bus. Two
  /// threads that send at once, even on buses that share nothing, corrupt
  /// the process-wide bookkeeping of deliveries; a host whose threads fire
  /// serialises every Fire and Send, and every list change and bus switch,
  /// with one mutex of its own (docs/modules.md). The thread check (at the
  /// top of this header) stops two threads that meet inside, on request.
  ///
  /// A delivery in progress costs a small record on the stack of the thread
  /// or fiber that runs it, and nothing on the heap: a node freed meanwhile,
  /// on any bus, is returned to the heap at once, except one that RemoveNode
  /// frees on this bus, which stays out of the heap, unread, until no
  /// delivery along this bus may reach it (see RemoveNode). The record stays
  /// registered until its delivery ends, so a fiber suspended for good
  /// inside a delivery must keep its stack; freeing that stack is like
  /// destroying a bus in use.
  virtual void Send(QORNEvent& event);

  /// Appends `listener`. Null, and a listener already in the list, are
  /// ignored. If the node cannot be allocated, std::bad_alloc is thrown and the
  /// list is unchanged.
  ///
  /// O(1) amortised on the original bus and on a QORNIndexedEventBus, which
  /// keep an index of their list; O(listeners) on any other bus, which may
  /// write its nodes itself and so keeps the walk of the list.
  virtual void AddListener(QORNEventListener* listener);

  /// Unlinks and frees the node that holds `listener`, if there is one. The
  /// listener itself is not touched. Never throws and never allocates, also
  /// inside a delivery. O(1) where AddListener is, O(listeners) elsewhere.
  virtual void RemoveListener(QORNEventListener* listener);

  /// Frees every node. If this bus is current, the original bus becomes
  /// current again, so the current bus is never a destroyed one. The places
  /// registrations held on it are dropped: they end without touching it.
  /// Costs O(its listeners and places), whatever other buses hold.
  virtual ~QORNEventBus();

  /// Gives this bus nodes of its own for the listeners of `bus`, in the same
  /// order, and frees its former nodes, dropping the places registrations
  /// held there; the new nodes are nobody's registration. Self-assignment
  /// changes nothing. If an allocation fails, std::bad_alloc is thrown and
  /// this bus is unchanged. A QORNIndexedEventBus takes each listener of
  /// `bus` once, at its first place, and no null.
  QORNEventBus& operator=(const QORNEventBus& bus);

  /// The number of listeners in this bus's list, counted node by node
  /// (O(listeners)); for diagnostics, such as a host that reports how many
  /// listeners a module left behind.
  std::size_t GetListenerCount() const noexcept;

  /// Sends `event` on the current bus, through its virtual Send.
  static void Fire(QORNEvent& event);

  /// The current bus.
  static QORNEventBus& GetEventBus();

  /// Makes `bus` current after calling its AddListener with each listener of
  /// the current bus, in order; the former bus keeps its list. A listener
  /// that `bus` did not hold, copied from a registration's place, is a place
  /// of that registration too (QORNListenerRegistration). Null, and the bus
  /// already current, are ignored. If an allocation fails the exception
  /// reaches the caller, the current bus stays as it was, and `bus` keeps
  /// the listeners copied so far. A derived AddListener that destroys `bus`,
  /// or assigns another bus to it, ends the copy: `bus` is not called again
  /// and the current bus stays as it was.
  ///
  /// Costs O(listeners of both buses + places copied) when `bus` keeps this
  /// class's AddListener, which is then not called but followed exactly; an
  /// AddListener of a derived bus is called for each listener.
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

  /// Unlinks and frees the first node, if any. The listener is not touched.
  /// Never throws and never allocates.
  void RemoveFirstNode();

  /// Frees the node that `node` points to and sets `node` to null. Unlinks
  /// nothing and reads no other node: the derived bus relinks its list
  /// itself, before or after this call. Null is ignored.
  ///
  /// What a derived bus may do with its list while deliveries are in
  /// progress (inside a listener, or while one is suspended):
  ///  - Unlink any nodes, one or a run of any length at once, and free them
  ///    through RemoveNode in any order, before or after relinking past
  ///    them. The list must be whole again (every link leading to a live
  ///    node or null) by the time the listener being delivered to returns.
  ///    Every listener still in the list that a delivery has not passed then
  ///    receives the event once, in list order, whatever the free order and
  ///    wherever the allocator puts nodes added meanwhile: a delivery
  ///    standing on a freed node goes on with what that node led to when it
  ///    was freed, and past it with what each freed node led to, up to the
  ///    first node not freed.
  ///  - Add listeners meanwhile, also after the delivering node is freed:
  ///    they receive the event after all others. A bus that then moves a
  ///    new node to the front (newest first) moves it among the listeners
  ///    passed: it does not receive the event, and nobody receives it twice.
  ///  - Move a live node elsewhere in its list: a delivery standing on it
  ///    moves with it and goes on after its new place; listeners it passed
  ///    over do not receive the event (so moving the delivering node to the
  ///    end ends the delivery once that listener returns).
  ///  - Unlink a node now and free it later, through RemoveNode, also inside
  ///    a delivery. Unlinking without freeing is best done while no delivery
  ///    is in progress: the library cannot see it, so a delivery standing on
  ///    the node, or reaching it through what a freed node led to, treats it
  ///    as still listed: it goes on along the node's `next` (a null `next`
  ///    ends it), which must then lead to a live node too.
  /// Nodes are only ever freed through RemoveListener, RemoveFirstNode,
  /// RemoveNode or the bus's destruction, allocated only through
  /// AddListener or assignment, and a node is in one list at most. A node
  /// that a derived bus allocates itself and links in while a delivery along
  /// the bus is in progress is a live node like any other, wherever the
  /// allocator puts it: no delivery takes it for a node freed before.
  ///
  /// Never throws and never allocates. While a delivery along this bus is
  /// in progress the node is not returned to the heap at once: it is kept,
  /// unread but for its `next`, until the last delivery along this bus whose
  /// listener was running returns from it, or until the next AddListener on
  /// this bus (which finds the list whole). So a freed address is never
  /// handed out again while a delivery might take it for the node. The
  /// node's fields are the library's from this call on: the derived bus
  /// must not read or write them.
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

/// A bus whose list only the library changes, for hosts to derive from.
///
/// It hides the list and the protected operations on nodes from every class
/// derived from it, so that the compiler holds them to AddListener,
/// RemoveListener and assignment. In exchange the library keeps an index of
/// its list, outside the object, as it does for the original bus: AddListener
/// (a listener already held included), RemoveListener in any order, a
/// registration made or ended (QORNListenerRegistration) cost O(1) amortised
/// instead of a walk of the list. Delivery, the order of listeners and the
/// rules at Send are those of every bus; Send is as fast. The index costs
/// about 32 to 64 bytes per listener beside the 16-byte node.
///
/// A derived class may override Send, AddListener and RemoveListener as on
/// any bus (calling this class's, or not). Construction allocates the
/// index's entry and may throw std::bad_alloc.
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
