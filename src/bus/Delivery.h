// Bookkeeping for deliveries in progress.
//
// A walk over a bus's list (Send, and RegisterEventBus copying a list) takes
// a node's successor only after the node's listener has returned, and that
// listener may have freed the node meanwhile, the node before it, or the bus
// itself. So every walk keeps a record on its own stack, in a process-wide
// doubly linked chain that `_walks` starts: the node it is visiting and the
// link that led to it. Whoever frees a node first consults the records (one
// per walk in progress, a handful) and tells the walks concerned where to go
// on; the node itself is returned to the heap at once. Nothing is kept on
// account of a walk but its record, whatever is added and removed meanwhile,
// and no freed node is ever read again.
//
// Walks leave the chain in any order (fibers, threads taking turns), also
// when an exception unwinds them. Nothing is locked: like every list change,
// walks are serialised by the host. Nothing is allocated either.
//
// Where a walk goes on when its node is freed during the visit:
//  - RemoveListener and RemoveFirstNode know the link where the node stood,
//    which now holds what followed it: the walk resumes from that link.
//  - RemoveNode does not (the derived bus relinks its list itself, before or
//    after the call), and nothing may be read from the list at that moment,
//    which may still lead through nodes freed a moment ago. The walk keeps
//    the link that led it to the node, with the node's former successor as a
//    clue, and reads neither before its listener has returned, when the
//    derived bus has relinked its list: the link if it is still in the list,
//    else the link that now holds the clue (or a later one, each time the
//    clue itself is freed, or the first node appended once the clue has run
//    off the end of the list).
//  - A bus destroyed or assigned to ends every walk along it.
#ifndef QORMCOMMON_SRC_BUS_DELIVERY_H_
#define QORMCOMMON_SRC_BUS_DELIVERY_H_

#include <cstddef>

#include "QORMCommon/EventBus.h"

namespace qormcommon {
namespace internal {

struct Delivery {
  using Node = QORNEventBus::EventListenerList;

  // How many of the links a walk took it remembers: enough to find its way
  // back out of a run of that many nodes freed around it through RemoveNode.
  static constexpr std::size_t kPath = 8;

  // One walk in progress. `_path` holds the last links the walk took, the
  // one at `_step` (modulo kPath) leading to `_node`, the node it visits,
  // each earlier one to the node that the next one lies in; those below
  // `_floor` tell nothing. Once `_node` is freed or must not be read on
  // from, `_node` is null and the walk goes on from the link at `_step`;
  // with `_check` set, it first makes sure that link is still in the list,
  // and else goes on where `_clue` now stands. A null link without `_check`
  // ends the walk.
  class Record {
   public:
    explicit Record(Node** first) : _first(first), _next(_walks) {
      if (_next != nullptr) _next->_previous = this;
      _walks = this;
    }
    ~Record() {
      if (_previous != nullptr) {
        _previous->_next = _next;
      } else {
        _walks = _next;
      }
      if (_next != nullptr) _next->_previous = _previous;
    }
    Record(const Record&) = delete;
    Record& operator=(const Record&) = delete;

    Node**& Link() { return _path[_step % kPath]; }

    Node** _first;  // the head link of the bus walked; null once ended
    Node* _node = nullptr;
    Node** _path[kPath];
    std::size_t _step = 0;
    std::size_t _floor = 0;
    const Node* _clue = nullptr;  // compared, never read
    bool _check = false;
    Record* _previous = nullptr;
    Record* _next;
  };

  // Walks the list that `*first` starts, calling `visit` with each node; the
  // node is live during the call, and `visit` may change any list.
  template <typename Visit>
  static void Walk(Node** first, Visit visit) {
    Record record(first);
    std::size_t step = 0;
    Node** link = first;
    Node* node = *link;
    while (node != nullptr) {
      record._path[step % kPath] = link;
      record._step = step;
      record._node = node;
      visit(node);
      if (record._node != node) {
        link = Resume(record);
        if (link == nullptr) break;
        step = record._step;
      } else {
        ++step;
        link = &node->next;
      }
      node = *link;
    }
  }

  // After a visit during which the walk's node was freed or must not be
  // read on from: the link to take the next node from, or null to end.
  static Node** Resume(Record& record);

  // Frees `node`, which stood at `link` (now holding what followed it).
  static void Free(Node* node, Node** link);

  // Frees `node`, taken out of the list that `*first` starts by a derived bus
  // that relinks the list itself, before or after this call.
  static void FreeRelinked(Node** first, Node* node);

  // Tells the walks along the list that `*first` starts that `node` was
  // appended to it: a walk that lost its place at the end goes on with it.
  static void Appended(Node** first, const Node* node);

  // Frees `node` and every node after it, now.
  static void FreeChain(Node* node);

  // Frees every node of `bus`, whose list is about to be replaced or
  // destroyed, and ends every walk along it.
  static void Clear(QORNEventBus& bus);

  static Record* _walks;
};

}  // namespace internal
}  // namespace qormcommon

#endif  // QORMCOMMON_SRC_BUS_DELIVERY_H_
