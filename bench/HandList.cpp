#include "HandList.h"

// Each walk does a delivery's whole work per node: a node may hold no
// listener, and is then passed over, as Send passes it over.
void qormbench::HandSendInLibrary(const HandNode* first, QORNEvent& event) {
  for (const HandNode* node = first; node != nullptr; node = node->next) {
    if (node->listener != nullptr) node->listener->HandleEvent(event);
  }
}

// Eight steps per turn of the loop, each with its own test for the end, as
// Send takes them: the same instructions per listener as the loop above,
// with fewer taken branches.
void qormbench::HandSendUnrolledInLibrary(const HandNode* node,
                                          QORNEvent& event) {
#define QORM_BENCH_STEP                                              \
  if (node == nullptr) return;                                       \
  if (node->listener != nullptr) node->listener->HandleEvent(event); \
  node = node->next;
  for (;;) {
    QORM_BENCH_STEP
    QORM_BENCH_STEP
    QORM_BENCH_STEP
    QORM_BENCH_STEP
    QORM_BENCH_STEP
    QORM_BENCH_STEP
    QORM_BENCH_STEP
    QORM_BENCH_STEP
  }
#undef QORM_BENCH_STEP
}
