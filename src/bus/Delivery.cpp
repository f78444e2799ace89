#include "bus/Delivery.h"

constinit QORNDelivery* QORNDelivery::active = nullptr;

void QORNDelivery::NodeFreed(const QORNEventBus* bus, Node* node, Node** link) {
  for (QORNDelivery* walk = active; walk != nullptr; walk = walk->outer) {
    if (walk->bus != bus) continue;
    if (!walk->freed) {
      if (walk->current == node) {
        walk->freed = true;
        walk->link = link;
      }
    } else if (walk->link == &node->next) {
      // The link this walk resumes from lies in the node being freed.
      walk->link = link;
    }
  }
}

void QORNDelivery::BusCleared(const QORNEventBus* bus) {
  for (QORNDelivery* walk = active; walk != nullptr; walk = walk->outer) {
    if (walk->bus != bus) continue;
    walk->freed = true;
    walk->link = nullptr;
  }
}
