// A derived bus that frees nodes the way a host's bus may: through the
// protected RemoveNode, relinking its list itself, either before or after
// the node is freed, or past a run of nodes at once freed in any order, or
// unlinking a node now and freeing it later; and one that keeps its newest
// listener first. Shared by the bus tests and the bus fuzzer.
#ifndef QORMCOMMON_TEST_SUPPORT_RELINKINGBUS_H_
#define QORMCOMMON_TEST_SUPPORT_RELINKINGBUS_H_

#include <QORMCommon/EventBus.h>

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace qormtest {

// The order in which a run's nodes are freed: by position in the run.
enum class FreeOrder {
  kFrontToBack,
  kBackToFront,
  kOddThenEven,  // the second, fourth, ... then the first, third, ...
  kMiddleOut,    // from the middle outwards, alternating sides
  kShuffled,     // a permutation drawn from a seed
};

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
    FreeRun(listener, count,
            lastFirst ? FreeOrder::kBackToFront : FreeOrder::kFrontToBack,
            true);
  }

  // Takes out the same run, but frees its nodes through RemoveNode while
  // they are still linked (last first when `lastFirst`), and only then
  // relinks past the run.
  void FreeRunThenRelink(QORNEventListener* listener, int count,
                         bool lastFirst) {
    FreeRun(listener, count,
            lastFirst ? FreeOrder::kBackToFront : FreeOrder::kFrontToBack,
            false);
  }

  // Takes out the run of up to `count` nodes that starts with `listener`'s
  // (null: with the first node), freeing them through RemoveNode in `order`
  // (`seed` draws kShuffled's), relinking past the run before the first is
  // freed when `relinkFirst`, else after the last. A listener not in the
  // list is ignored. Returns the listeners of the run, in list order.
  std::vector<QORNEventListener*> FreeRun(QORNEventListener* listener,
                                          int count, FreeOrder order,
                                          bool relinkFirst,
                                          std::uint32_t seed = 0) {
    EventListenerList** const link =
        listener == nullptr ? &_pFirstNode : LinkTo(listener);
    std::vector<EventListenerList*> nodes;
    EventListenerList* after = *link;
    while (after != nullptr && static_cast<int>(nodes.size()) < count) {
      nodes.push_back(after);
      after = after->next;
    }
    std::vector<QORNEventListener*> listeners;
    for (EventListenerList* node : nodes) listeners.push_back(node->listener);
    if (relinkFirst) *link = after;
    for (std::size_t at : Order(nodes.size(), order, seed)) {
      EventListenerList* node = nodes[at];
      RemoveNode(node);
    }
    *link = after;
    return listeners;
  }

  // Adds `listener` and, when it was not in the list yet, moves its node to
  // the front: the newest listener first.
  void AddNewestFirst(QORNEventListener* listener) {
    if (*LinkTo(listener) != nullptr) return;
    AddListener(listener);
    EventListenerList** const link = LinkTo(listener);
    EventListenerList* const node = *link;
    if (node == nullptr || link == &_pFirstNode) return;
    *link = node->next;
    node->next = _pFirstNode;
    _pFirstNode = node;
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

  // The positions 0 .. size - 1 in `order`.
  static std::vector<std::size_t> Order(std::size_t size, FreeOrder order,
                                        std::uint32_t seed) {
    std::vector<std::size_t> positions;
    switch (order) {
      case FreeOrder::kFrontToBack:
        for (std::size_t i = 0; i < size; ++i) positions.push_back(i);
        break;
      case FreeOrder::kBackToFront:
        for (std::size_t i = size; i > 0; --i) positions.push_back(i - 1);
        break;
      case FreeOrder::kOddThenEven:
        for (std::size_t i = 1; i < size; i += 2) positions.push_back(i);
        for (std::size_t i = 0; i < size; i += 2) positions.push_back(i);
        break;
      case FreeOrder::kMiddleOut:
        for (std::size_t i = 0; i < size; ++i) {
          const std::size_t step = (i + 1) / 2;
          positions.push_back(i % 2 == 0 ? size / 2 + step : size / 2 - step);
        }
        break;
      case FreeOrder::kShuffled:
        for (std::size_t i = 0; i < size; ++i) positions.push_back(i);
        for (std::size_t i = size; i > 1; --i) {
          seed = seed * 1664525u + 1013904223u;
          std::swap(positions[i - 1], positions[(seed >> 8) % i]);
        }
        break;
    }
    return positions;
  }

  static constexpr int kKept = 4;
  EventListenerList* _kept[kKept] = {};
  int _keptCount = 0;
};

}  // namespace qormtest

#endif  // QORMCOMMON_TEST_SUPPORT_RELINKINGBUS_H_
