// A derived bus that frees nodes the way a host's bus may: through the
// protected RemoveNode, relinking its list itself, either before or after
// the node is freed, or past several nodes at once, or unlinking a node now
// and freeing it later. Shared by the
// reliability tests and the bus fuzzer.
#ifndef QORMCOMMON_TEST_SUPPORT_RELINKINGBUS_H_
#define QORMCOMMON_TEST_SUPPORT_RELINKINGBUS_H_

#include <QORMCommon/EventBus.h>

namespace qormtest {

class RelinkingBus : public QORNEventBus {
 public:
  // Takes `listener` out through RemoveNode: unlinking the node first when
  // `unlinkFirst`, otherwise freeing it first and relinking after. A
  // listener that is not in the list is ignored.
  void RemoveWithRemoveNode(QORNEventListener* listener, bool unlinkFirst) {
    EventListenerList** const link = LinkTo(listener);
    if (*link == nullptr) return;
    EventListenerList* node = *link;
    EventListenerList* next = node->next;
    if (unlinkFirst) *link = next;
    RemoveNode(node);
    *link = next;
  }

  // Takes out the run of up to `count` nodes that starts with `listener`'s:
  // relinks past the whole run, then frees its nodes through RemoveNode,
  // last first when `lastFirst`. A listener not in the list is ignored.
  void RemoveRunWithRemoveNode(QORNEventListener* listener, int count,
                               bool lastFirst) {
    Run run(LinkTo(listener), count);
    *run.link = run.after;
    run.Free(*this, lastFirst);
  }

  // Takes out the same run, but frees its nodes through RemoveNode while
  // they are still linked (last first when `lastFirst`), and only then
  // relinks past the run.
  void FreeRunThenRelink(QORNEventListener* listener, int count,
                         bool lastFirst) {
    Run run(LinkTo(listener), count);
    run.Free(*this, lastFirst);
    *run.link = run.after;
  }

  // Unlinks `listener`'s node now and keeps it, to be freed later with
  // FreeKept (or by the destructor). Ignored, and false, when the listener
  // is not in the list or kKept nodes are kept already.
  bool Unlink(QORNEventListener* listener) {
    EventListenerList** const link = LinkTo(listener);
    if (*link == nullptr || _keptCount == kKept) return false;
    _kept[_keptCount++] = *link;
    *link = (*link)->next;
    return true;
  }

  // Frees a node that Unlink kept, chosen by `index`, through RemoveNode.
  void FreeKept(int index) {
    if (_keptCount == 0) return;
    const int at = index % _keptCount;
    EventListenerList* node = _kept[at];
    _kept[at] = _kept[--_keptCount];
    RemoveNode(node);
  }

  RelinkingBus() = default;
  ~RelinkingBus() override {
    while (_keptCount > 0) FreeKept(0);
  }
  // Assigns the list only: the kept nodes stay this bus's own.
  RelinkingBus& operator=(const RelinkingBus& bus) {
    QORNEventBus::operator=(bus);
    return *this;
  }

  void RemoveFirst() { RemoveFirstNode(); }

 private:
  // The link that points at `listener`'s node; the last link, which points
  // at null, when the listener is not in the list.
  EventListenerList** LinkTo(QORNEventListener* listener) {
    EventListenerList** link = &_pFirstNode;
    while (*link != nullptr && (*link)->listener != listener)
      link = &(*link)->next;
    return link;
  }

  // Up to `count` nodes (at most 8) from the one `*link` leads to.
  struct Run {
    Run(EventListenerList** from, int count) : link(from), after(*from) {
      while (after != nullptr && length < count && length < 8) {
        nodes[length++] = after;
        after = after->next;
      }
    }
    // Frees the nodes through RemoveNode, last first when `lastFirst`.
    void Free(RelinkingBus& bus, bool lastFirst) {
      for (int i = 0; i < length; ++i)
        bus.RemoveNode(nodes[lastFirst ? length - 1 - i : i]);
    }
    EventListenerList** link;
    EventListenerList* after;
    EventListenerList* nodes[8] = {};
    int length = 0;
  };

  static constexpr int kKept = 4;
  EventListenerList* _kept[kKept] = {};
  int _keptCount = 0;
};

}  // namespace qormtest

#endif  // QORMCOMMON_TEST_SUPPORT_RELINKINGBUS_H_
