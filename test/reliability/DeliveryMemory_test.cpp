// What a delivery in progress costs in memory: nothing but its own record,
// whatever is added and removed meanwhile, on any bus, in any thread, in a
// forked child, or while a fiber is left suspended inside a delivery. The
// counting heap sees the library's nodes come and go.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QORMCommon/QORMCommon.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "support/CountingHeap.h"
#include "support/Fiber.h"
#include "support/PlainEvent.h"
#include "support/RelinkingBus.h"

namespace {

using qormtest::PlainEvent;
using qormtest::RelinkingBus;

constexpr int kPairs = 100000;

class Listener : public QORNEventListener {
 public:
  void HandleEvent(QORNEvent&) override {
    if (onEvent) onEvent();
  }
  std::function<void()> onEvent;
};

// Each way a node can be taken out of a bus.
enum class Removal { kRemoveListener, kRemoveFirstNode, kRemoveNode };

// Adds and removes a listener kPairs times on `bus`, the chosen way; true
// when the heap holds no more blocks afterwards than before. RemoveNode on a
// bus with a delivery in progress keeps the last node it took out of the
// heap until that delivery's listener returns (or the bus's next
// AddListener), so there one block may stay: never more, whatever kPairs.
bool PairsLeaveNothing(RelinkingBus& bus, Removal removal, long kept = 0) {
  Listener passing;
  const long before = qormtest::heap::live.load();
  for (int i = 0; i < kPairs; ++i) {
    bus.AddListener(&passing);
    switch (removal) {
      case Removal::kRemoveListener:
        bus.RemoveListener(&passing);
        break;
      case Removal::kRemoveFirstNode:
        bus.RemoveFirst();
        break;
      case Removal::kRemoveNode:
        bus.RemoveWithRemoveNode(&passing, i % 2 == 0);
        break;
    }
  }
  return qormtest::heap::live.load() <= before + kept;
}

TEST(DeliveryMemory, RemovalsInsideALongDeliveryAreFreedAtOnce) {
  for (Removal removal : {Removal::kRemoveListener, Removal::kRemoveFirstNode,
                          Removal::kRemoveNode}) {
    SCOPED_TRACE(static_cast<int>(removal));
    for (bool sameBus : {true, false}) {
      SCOPED_TRACE(sameBus ? "on the delivering bus" : "on another bus");
      RelinkingBus delivering, other;
      Listener outer;
      // RemoveFirstNode takes the first node: on the delivering bus that is
      // the outer listener's, so it works on a bus of its own there too.
      RelinkingBus& target =
          sameBus && removal != Removal::kRemoveFirstNode ? delivering : other;
      bool leftNothing = false;
      const long kept = sameBus && removal == Removal::kRemoveNode ? 1 : 0;
      outer.onEvent = [&] {
        leftNothing = PairsLeaveNothing(target, removal, kept);
      };
      delivering.AddListener(&outer);
      PlainEvent event("e", QORM_LEVEL_INFO);
      delivering.Send(event);
      EXPECT_TRUE(leftNothing);
    }
  }
}

#if QORM_TEST_HAS_FIBERS
// A fiber left suspended inside a delivery, as a host may abandon one.
TEST(DeliveryMemory, RemovalsWhileAFiberIsSuspendedInADeliveryAreFreedAtOnce) {
  RelinkingBus fiberBus, hostBus;
  Listener suspending;
  suspending.onEvent = [] { qormtest::Fiber::Yield(); };
  fiberBus.AddListener(&suspending);
  qormtest::Fiber fiber([&] {
    PlainEvent event("e", QORM_LEVEL_INFO);
    fiberBus.Send(event);
  });
  ASSERT_TRUE(fiber.Resume());
  EXPECT_TRUE(PairsLeaveNothing(hostBus, Removal::kRemoveListener));
  EXPECT_TRUE(PairsLeaveNothing(fiberBus, Removal::kRemoveNode, 1));
  // The fiber's stack holds its delivery's record: let it end before both go.
  EXPECT_FALSE(fiber.Resume());
}
#endif

// A second thread suspended inside a delivery, until released.
class SuspendedThread {
 public:
  SuspendedThread() {
    _listener.onEvent = [this] {
      std::unique_lock<std::mutex> lock(_mutex);
      _inside = true;
      _changed.notify_all();
      _changed.wait(lock, [this] { return _released; });
    };
    _bus.AddListener(&_listener);
    _thread = std::thread([this] {
      PlainEvent event("e", QORM_LEVEL_INFO);
      _bus.Send(event);
    });
    std::unique_lock<std::mutex> lock(_mutex);
    _changed.wait(lock, [this] { return _inside; });
  }
  ~SuspendedThread() {
    {
      std::lock_guard<std::mutex> lock(_mutex);
      _released = true;
    }
    _changed.notify_all();
    _thread.join();
  }
  SuspendedThread(const SuspendedThread&) = delete;
  SuspendedThread& operator=(const SuspendedThread&) = delete;

 private:
  RelinkingBus _bus;
  Listener _listener;
  std::mutex _mutex;
  std::condition_variable _changed;
  bool _inside = false;
  bool _released = false;
  std::thread _thread;
};

TEST(DeliveryMemory, RemovalsWhileAnotherThreadIsInADeliveryAreFreedAtOnce) {
#if defined(QORM_TEST_EMULATOR_RUNS_NO_THREADS)
  GTEST_SKIP() << "under qemu-user a second thread of the program never runs";
#endif
  SuspendedThread suspended;
  RelinkingBus own;
  EXPECT_TRUE(PairsLeaveNothing(own, Removal::kRemoveListener));
  EXPECT_TRUE(PairsLeaveNothing(own, Removal::kRemoveNode));
}

// The child of a fork made while another thread was inside a delivery: that
// delivery never ends there.
TEST(DeliveryMemory, RemovalsInAChildForkedDuringADeliveryAreFreedAtOnce) {
#if defined(QORM_TEST_EMULATOR_RUNS_NO_THREADS)
  GTEST_SKIP() << "under qemu-user a second thread of the program never runs";
#endif
  SuspendedThread suspended;
  // The child answers through a pipe: its exit status may be a checker's
  // (valgrind's, for the thread the child inherits but does not run).
  int answer[2];
  ASSERT_EQ(pipe(answer), 0);
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    close(answer[0]);
    RelinkingBus own;
    const bool freed = PairsLeaveNothing(own, Removal::kRemoveListener) &&
                       PairsLeaveNothing(own, Removal::kRemoveNode);
    const char verdict = freed ? 'f' : 'h';
    _exit(write(answer[1], &verdict, 1) == 1 ? 0 : 1);
  }
  close(answer[1]);
  char verdict = 0;
  const ssize_t got = read(answer[0], &verdict, 1);
  close(answer[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_EQ(got, 1) << "the child gave no answer";
  EXPECT_EQ(verdict, 'f') << "the child's removals were held";
}

// Destroying a bus inside a delivery frees its own nodes and nothing else:
// what other buses removed meanwhile was freed already.
TEST(DeliveryMemory, ABusDestroyedInsideADeliveryFreesOnlyItsOwnNodes) {
  RelinkingBus delivering, busy;
  Listener outer, held[3];
  long freedByDestruction = -1;
  outer.onEvent = [&] {
    ASSERT_TRUE(PairsLeaveNothing(busy, Removal::kRemoveListener));
    std::unique_ptr<RelinkingBus> doomed(new RelinkingBus);
    for (Listener& listener : held) doomed->AddListener(&listener);
    const long before = qormtest::heap::live.load();
    doomed.reset();
    freedByDestruction = before - qormtest::heap::live.load();
  };
  delivering.AddListener(&outer);
  PlainEvent event("e", QORM_LEVEL_INFO);
  delivering.Send(event);
  EXPECT_EQ(freedByDestruction, 3 + 1);  // its three nodes and the bus itself
}

}  // namespace
