// Deliveries that interleave: two fibers on one thread, and two threads that
// take turns, each running a delivery that is suspended inside a listener
// while the other side runs. The host serialises everything, yet deliveries
// end in any order, and a list change made while a delivery is suspended
// counts for it as if its own listener had made it.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>

#include "QORMCommon/EventBus.h"
#include "support/Fiber.h"
#include "support/PlainEvent.h"
#include "support/Probe.h"
#include "support/TestBus.h"

namespace {

using qormtest::AddAll;
using qormtest::Log;
using qormtest::PlainEvent;
using qormtest::Probe;
using qormtest::TestBus;

#if QORM_TEST_HAS_FIBERS

using qormtest::Fiber;

// Two deliveries, each suspended in a listener, end in the order they
// started: not the reverse. While the second one is suspended, its own
// listener and the next are removed and another is appended; it goes on with
// that one. Afterwards, with both fiber stacks overwritten, the buses work
// as before.
TEST(InterleavedDeliveries,
     FibersEndingInTheOrderTheyStartedLeaveTheBusesSound) {
  Log log;
  Probe a("A", log), b("B", log), c("C", log), d("D", log), e("E", log),
      f("F", log), g("G", log);
  TestBus first, second;
  AddAll(first, {&a, &b, &c});
  AddAll(second, {&d, &e, &f});
  b.onEvent = [](QORNEvent&) { Fiber::Yield(); };
  e.onEvent = [](QORNEvent&) { Fiber::Yield(); };
  PlainEvent one("1", QORM_LEVEL_INFO), two("2", QORM_LEVEL_INFO);
  Fiber outer([&] { first.Send(one); });
  Fiber inner([&] { second.Send(two); });

  ASSERT_TRUE(outer.Resume());   // suspended in B
  ASSERT_TRUE(inner.Resume());   // suspended in E
  ASSERT_FALSE(outer.Resume());  // C, then the first delivery ends
  second.RemoveListener(&e);
  second.RemoveListener(&f);
  second.AddListener(&g);
  ASSERT_FALSE(inner.Resume());  // G, then the second delivery ends
  EXPECT_EQ(log, (Log{"A:1", "B:1", "D:2", "E:2", "C:1", "G:2"}));

  outer.FillStack(0x5a);
  inner.FillStack(0x5a);
  log.clear();
  b.onEvent = nullptr;
  first.RemoveListener(&a);
  second.RemoveListener(&d);
  first.Send(one);
  second.Send(two);
  EXPECT_EQ(log, (Log{"B:1", "C:1", "G:2"}));
}

// A delivery suspended on a node that its listener freed, whose bus is then
// destroyed, and its memory overwritten, before the delivery resumes: the
// delivery ends after that listener, and the freed node is returned to the
// heap with no look at the dead bus.
TEST(InterleavedDeliveries,
     BusDestroyedWhileADeliveryOnItsFreedNodeIsSuspended) {
  Log log;
  Probe a("A", log), b("B", log), d("D", log), e("E", log);
  TestBus first;
  AddAll(first, {&a, &b});
  alignas(TestBus) unsigned char storage[sizeof(TestBus)];
  TestBus* doomed = new (storage) TestBus;
  AddAll(*doomed, {&d, &e});
  a.onEvent = [](QORNEvent&) { Fiber::Yield(); };
  d.onEvent = [&](QORNEvent&) {
    doomed->RemoveListener(&d);
    Fiber::Yield();
  };
  PlainEvent one("1", QORM_LEVEL_INFO), two("2", QORM_LEVEL_INFO);
  Fiber outer([&] { first.Send(one); });
  Fiber inner([&] { doomed->Send(two); });

  ASSERT_TRUE(outer.Resume());   // suspended in A
  ASSERT_TRUE(inner.Resume());   // D removed itself, suspended
  ASSERT_FALSE(outer.Resume());  // B, then the first delivery ends
  doomed->~TestBus();
  std::memset(storage, 0x5a, sizeof storage);
  ASSERT_FALSE(inner.Resume());
  EXPECT_EQ(log, (Log{"A:1", "D:2", "B:1"}));

  log.clear();
  a.onEvent = nullptr;
  first.RemoveListener(&b);
  first.Send(one);
  EXPECT_EQ(log, (Log{"A:1"}));
}

#else

TEST(InterleavedDeliveries, Fibers) {
  GTEST_SKIP() << "no ucontext fibers on this platform";
}

#endif  // QORM_TEST_HAS_FIBERS

// Hands the turn from one thread to another: only the thread whose turn it
// is runs, so the host serialises every call, as it must.
class Turns {
 public:
  void Pass(int to, int self) {
    std::unique_lock<std::mutex> lock(_mutex);
    _turn = to;
    _changed.notify_all();
    _changed.wait(lock, [&] { return _turn == self; });
  }
  void Give(int to) {
    std::lock_guard<std::mutex> lock(_mutex);
    _turn = to;
    _changed.notify_all();
  }
  void Await(int self) {
    std::unique_lock<std::mutex> lock(_mutex);
    _changed.wait(lock, [&] { return _turn == self; });
  }

 private:
  std::mutex _mutex;
  std::condition_variable _changed;
  int _turn = 0;
};

// Overwrites a stretch of the calling thread's stack below its caller.
__attribute__((noinline)) void ScribbleOnStack() {
  volatile unsigned char block[16 * 1024];
  for (volatile unsigned char& byte : block) byte = 0x5a;
}

// Thread 1's delivery is suspended in B, which hands over to thread 2.
// Thread 2 removes B and C and appends E, then starts a delivery of its own
// that hands back in X. Thread 1's delivery goes on with D and E and ends
// first; thread 1 overwrites its stack and hands over; thread 2's delivery
// ends, and both buses are changed again.
TEST(InterleavedDeliveries, TwoThreadsTakingTurnsInTheMiddleOfDeliveries) {
#if defined(QORM_TEST_EMULATOR_RUNS_NO_THREADS)
  GTEST_SKIP() << "under qemu-user a second thread of the program never runs";
#endif
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    Log log;
    Probe a("A", log), b("B", log), c("C", log), d("D", log), e("E", log);
    Probe x("X", log), y("Y", log);
    TestBus first, second;
    AddAll(first, {&a, &b, &c, &d});
    AddAll(second, {&x, &y});
    Turns turns;
    b.onEvent = [&](QORNEvent&) { turns.Pass(2, 1); };
    x.onEvent = [&](QORNEvent&) { turns.Pass(1, 2); };
    Log afterwards;

    std::thread one([&] {
      turns.Await(1);
      PlainEvent event("1", QORM_LEVEL_INFO);
      first.Send(event);
      ScribbleOnStack();
      turns.Give(2);
    });
    std::thread two([&] {
      turns.Await(2);
      first.RemoveListener(&b);
      first.RemoveListener(&c);
      first.AddListener(&e);
      PlainEvent event("2", QORM_LEVEL_INFO);
      second.Send(event);
      first.RemoveListener(&a);
      second.RemoveListener(&x);
      PlainEvent again("3", QORM_LEVEL_INFO);
      first.Send(again);
      second.Send(again);
    });
    turns.Give(1);
    one.join();
    two.join();
    EXPECT_EQ(log, (Log{"A:1", "B:1", "X:2", "D:1", "E:1", "Y:2", "D:3", "E:3",
                        "Y:3"}));
    if (HasFailure()) break;
  }
}

}  // namespace
