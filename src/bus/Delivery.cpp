#include "bus/Delivery.h"

constinit QORNDelivery* QORNDelivery::active = nullptr;

void QORNDelivery::NodeFreed(const QORNEventBus* bus, Node* node, Node** link) {
  for (QORNDelivery* walk = active; walk != nullptr; walk = walk->outer) {
    if (walk->bus != bus) continue;
    bool standsOnNode;
    if (!walk->freed) {
      standsOnNode = walk->current == node;
    } else if (walk->resumeLink != nullptr) {
      standsOnNode = walk->resumeLink == &node->next;
    } else {
      standsOnNode = walk->resumeNode == node;
    }
    if (!standsOnNode) continue;
    walk->freed = true;
    if (link != nullptr) {
      walk->resumeLink = link;
    } else {
      walk->resumeLink = nullptr;
      walk->resumeNode = node->next;
    }
  }
}

void QORNDelivery::BusCleared(const QORNEventBus* bus) {
  for (QORNDelivery* walk = active; walk != nullptr; walk = walk->outer) {
    if (walk->bus != bus) continue;
    walk->freed = true;
    walk->resumeLink = nullptr;
    walk->resumeNode = nullptr;
  }
}
