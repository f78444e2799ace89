// A delivery along a derived bus that frees nodes through RemoveNode while
// the delivery is under way: runs of any length around the delivering node,
// freed in any order and relinked before or after; listeners appended
// meanwhile; a bus that keeps its newest listener first. Every listener that
// the delivery has not passed receives the event once, in list order, and
// none twice. And a build with assertions stops two threads that deliver at
// once, since all buses share the bookkeeping of deliveries.
#include <gtest/gtest.h>

#include <QORMCommon/EventBus.h>

#include <atomic>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/PlainEvent.h"
#include "support/RelinkingBus.h"

namespace {

using qormtest::FreeOrder;
using qormtest::PlainEvent;
using qormtest::RelinkingBus;

using Log = std::vector<int>;

class Numbered : public QORNEventListener {
 public:
  void HandleEvent(QORNEvent&) override {
    log->push_back(id);
    if (onEvent) {
      const std::function<void()> action = onEvent;
      onEvent = nullptr;
      action();
    }
  }
  int id = 0;
  Log* log = nullptr;
  std::function<void()> onEvent;
};

constexpr int kListeners = 24;

// kListeners listeners numbered 0 .., logging into one log.
struct Pool {
  Pool() {
    for (int i = 0; i < kListeners; ++i) {
      listeners[i].id = i;
      listeners[i].log = &log;
    }
  }
  Numbered& operator[](int i) { return listeners[i]; }
  Numbered listeners[kListeners];
  Log log;
};

constexpr FreeOrder kOrders[] = {
    FreeOrder::kFrontToBack, FreeOrder::kBackToFront, FreeOrder::kOddThenEven,
    FreeOrder::kMiddleOut, FreeOrder::kShuffled};
const char* const kOrderNames[] = {"front to back", "back to front",
                                   "odd then even", "middle out", "shuffled"};

std::string Shown(const Log& log) {
  std::ostringstream text;
  for (int id : log) text << id << ' ';
  return text.str();
}

// Every run [first, first + length) of a list of kListeners, freed by each
// listener `actor` in every order, relinked past before or after: the
// listeners up to the actor, then those after it outside the run, each once.
TEST(DeliveryBookkeeping, RunsFreedInAnyOrderAroundAnyListener) {
  int cases = 0;
  int wrong = 0;
  for (int actor = 0; actor < kListeners; ++actor) {
    for (int first = 0; first < kListeners; ++first) {
      for (int length = 1; first + length <= kListeners; ++length) {
        for (int order = 0; order < 5; ++order) {
          for (bool relinkFirst : {true, false}) {
            Pool pool;
            RelinkingBus bus;
            for (Numbered& listener : pool.listeners)
              bus.AddListener(&listener);
            pool[actor].onEvent = [&] {
              bus.FreeRun(&pool[first], length, kOrders[order], relinkFirst,
                          static_cast<std::uint32_t>(first * 31 + length));
            };
            PlainEvent event("e", QORM_LEVEL_INFO);
            bus.Send(event);
            Log expected;
            for (int i = 0; i < kListeners; ++i) {
              if (i <= actor || i < first || i >= first + length)
                expected.push_back(i);
            }
            ++cases;
            if (pool.log == expected) continue;
            if (++wrong <= 5) {
              ADD_FAILURE()
                  << "listener " << actor << " frees " << length << " from "
                  << first << ", " << kOrderNames[order]
                  << (relinkFirst ? ", relinked first" : ", relinked after")
                  << ": got " << Shown(pool.log) << "expected "
                  << Shown(expected);
            }
          }
        }
      }
    }
  }
  EXPECT_EQ(wrong, 0) << "of " << cases << " cases";
}

// Listeners appended while the delivering node and others are freed
// through RemoveNode receive the event after all others, in the order they
// were added, whatever address the allocator gives their nodes.
TEST(DeliveryBookkeeping, ListenersAppendedDuringTheDeliveryReceiveIt) {
  struct Case {
    const char* name;
    std::function<void(RelinkingBus&, Pool&)> act;  // by the last listener
    Log tail;                                       // what follows 0 .. 7
  };
  const Case cases[] = {
      {"removes itself, adds 8, frees the first, adds 9, frees six more",
       [](RelinkingBus& bus, Pool& pool) {
         bus.RemoveListener(&pool[7]);
         bus.AddListener(&pool[8]);
         bus.FreeRun(nullptr, 1, FreeOrder::kFrontToBack, false);
         bus.AddListener(&pool[9]);
         bus.FreeRun(nullptr, 6, FreeOrder::kFrontToBack, false);
       },
       {8, 9}},
      {"clears the list back to front and adds the others back",
       [](RelinkingBus& bus, Pool& pool) {
         bus.FreeRun(nullptr, kListeners, FreeOrder::kBackToFront, false);
         for (int i = 0; i < 7; ++i) bus.AddListener(&pool[i]);
       },
       {0, 1, 2, 3, 4, 5, 6}},
      {"clears the list front to back, relinking first, and adds the others back",
       [](RelinkingBus& bus, Pool& pool) {
         bus.FreeRun(nullptr, kListeners, FreeOrder::kFrontToBack, true);
         for (int i = 0; i < 7; ++i) bus.AddListener(&pool[i]);
       },
       {0, 1, 2, 3, 4, 5, 6}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    Pool pool;
    RelinkingBus bus;
    for (int i = 0; i < 8; ++i) bus.AddListener(&pool[i]);
    pool[7].onEvent = [&] { test.act(bus, pool); };
    PlainEvent event("e", QORM_LEVEL_INFO);
    bus.Send(event);
    Log expected{0, 1, 2, 3, 4, 5, 6, 7};
    expected.insert(expected.end(), test.tail.begin(), test.tail.end());
    EXPECT_EQ(pool.log, expected);
  }
}

// A bus that puts each new listener first: its last listener frees the
// last nodes through RemoveNode and adds one, which goes first, among the
// listeners passed. Nobody receives the event twice, and the new one not
// at all.
TEST(DeliveryBookkeeping, ANewestFirstBusDeliversNobodyTwice) {
  for (int freed : {1, 7, 8, 12, 19}) {
    for (int order = 0; order < 5; ++order) {
      for (bool relinkFirst : {true, false}) {
        SCOPED_TRACE(std::to_string(freed) + " freed, " + kOrderNames[order] +
                     (relinkFirst ? ", relinked first" : ", relinked after"));
        Pool pool;
        RelinkingBus bus;
        // Listed 19, 18, .. 0.
        for (int i = 0; i < 20; ++i) bus.AddNewestFirst(&pool[i]);
        pool[0].onEvent = [&] {
          bus.FreeRun(&pool[freed - 1], freed, kOrders[order], relinkFirst, 7);
          bus.AddNewestFirst(&pool[20]);
        };
        PlainEvent event("e", QORM_LEVEL_INFO);
        bus.Send(event);
        Log expected;
        for (int i = 19; i >= 0; --i) expected.push_back(i);
        EXPECT_EQ(pool.log, expected);
      }
    }
  }
}

// Two threads sending on buses of their own at the same time: a build with
// assertions stops with a message naming the rule instead of corrupting the
// records that all deliveries share. A release build has no such check on
// its delivery path.
TEST(DeliveryBookkeepingDeathTest, TwoThreadsDeliveringAtOnceStop) {
#if defined(NDEBUG)
  GTEST_SKIP() << "built without assertions";
#elif defined(QORM_TEST_EMULATOR_RUNS_NO_THREADS)
  GTEST_SKIP() << "under qemu-user a second thread of the program never runs";
#else
  // The default ("fast") style forks without executing the test binary
  // again, which also works under qemu-user; the two threads start in the
  // child.
  const auto deliverOnTwoThreads = [] {
    Pool minePool, theirPool;  // a log for each thread
    RelinkingBus mine, theirs;
    for (int i = 0; i < 8; ++i) {
      mine.AddListener(&minePool[i]);
      theirs.AddListener(&theirPool[i]);
    }
    std::atomic<bool> stop{false};
    std::thread other([&] {
      PlainEvent event("e", QORM_LEVEL_INFO);
      for (long i = 0; !stop.load(); ++i) {
        theirs.Send(event);
        if (i % 1024 == 0) theirPool.log.clear();
      }
    });
    // Well past the moment the two meet, even on a loaded machine.
    PlainEvent event("e", QORM_LEVEL_INFO);
    for (long i = 0; i < 200000000L; ++i) {
      mine.Send(event);
      if (i % 1024 == 0) minePool.log.clear();
    }
    stop = true;
    other.join();
  };
  EXPECT_DEATH(deliverOnTwoThreads(), "one thread at a time");
#endif
}

}  // namespace
