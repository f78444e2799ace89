// The limit of a delivery: a hand-written singly linked list of listener
// pointers and a walk that makes one virtual call per node that holds a
// listener (as Send passes over one that holds none), unrolled eight
// steps at a time as Send is. It lives in a shared library of its own, built
// with the library's flags, since a call from one loaded object into another
// costs more on some processors than a call within one; a rolled walk there
// and in the benchmark binary is shown for information.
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

// The same, unrolled: the limit that Send is measured against.
__attribute__((visibility("default"))) void HandSendUnrolledInLibrary(
    const HandNode* first, QORNEvent& event);

}  // namespace qormbench

#endif  // QORMCOMMON_BENCH_HANDLIST_H_
