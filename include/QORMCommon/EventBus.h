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
  /// or fiber that runs it: a node freed meanwhile, on any bus, is returned
  /// to the heap at once. While one listener runs, the record also keeps
  /// what each node that RemoveNode frees on this bus led to, and each node
  /// freed otherwise that lies on the delivery's way (see RemoveNode); past
  /// eight such nodes the remover allocates room, returned when that
  /// listener's turn ends, and AddListener on this bus lets the record
  /// forget them. The record stays registered until its
  /// delivery ends, so a fiber suspended for good inside a delivery must
  /// keep its stack; freeing that stack is like destroying a bus in use.
  virtual void Send(QORNEvent& event);

  /// Appends `listener`. Null, and a listener already in the list, are
  /// ignored. If the node cannot be allocated, std::bad_alloc is thrown and the
  /// list is unchanged.
  virtual void AddListener(QORNEventListener* listener);

  /// Unlinks and frees the node that holds `listener`, if there is one. The
  /// listener itself is not touched.
  virtual void RemoveListener(QORNEventListener* listener);

  /// Frees every node. If this bus is current, the original bus becomes
  /// current again, so the current bus is never a destroyed one. The places
  /// registrations held on it are dropped: they end without touching it.
  virtual ~QORNEventBus();

  /// Gives this bus nodes of its own for the listeners of `bus`, in the same
  /// order, and frees its former nodes, dropping the places registrations
  /// held there; the new nodes are nobody's registration. Self-assignment
  /// changes nothing. If an allocation fails, std::bad_alloc is thrown and
  /// this bus is unchanged.
  QORNEventBus& operator=(const QORNEventBus& bus);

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
  /// the listeners copied so far.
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
  /// the bus is in progress may take the address of one freed during the
  /// same listener's turn: the delivery then goes on with what the freed
  /// node led to, as if the new one were that node.
  ///
  /// While a delivery along this bus is in progress this may need room to
  /// remember the node (beyond eight during one listener's turn): if that
  /// cannot be allocated, std::bad_alloc is thrown, and the node is neither
  /// freed nor `node` changed. RemoveFirstNode and RemoveListener likewise.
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

#endif  // QORMCOMMON_EVENTBUS_H_
