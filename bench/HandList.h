// The limit of a delivery: a hand-written singly linked list of listener
// pointers and a walk that makes one virtual call per node. It lives in a
// shared library of its own as well as in the benchmark binary, since a call
// from one loaded object into another costs more on some processors than a
// call within one.
#ifndef QORMCOMMON_BENCH_HANDLIST_H_
#define QORMCOMMON_BENCH_HANDLIST_H_

#include "QORMCommon/EventBus.h"

namespace qormbench {

struct HandNode {
  QORNEventListener* listener;
  HandNode* next;
};

// HandleEvent on the listener of every node from `first` on; in
// libqorm_bench_handlist.
__attribute__((visibility("default"))) void HandSendInLibrary(
    const HandNode* first, QORNEvent& event);

}  // namespace qormbench

#endif  // QORMCOMMON_BENCH_HANDLIST_H_
