// The thread check: a thread that enters the library while another one is
// inside it stops the process with a message naming both operations when
// the check is on, and nothing stops when it is off. Built twice: with
// QORM_TEST_THREAD_CHECK 1, whose main sets QORM_CHECK_THREADS=1, and with
// 0, whose main sets QORM_CHECK_THREADS=0; in the Debug and the optimised
// build alike.
//
// To meet a thread inside the library at a moment of the test's choosing, a
// sender thread delivers in a loop, and the test freezes it wherever it
// happens to be (a signal whose handler waits until thawed) and acts while
// it stands still. Frozen between two listeners, the sender is inside its
// walk and holds the check; frozen inside a listener, it holds nothing. With
// the check off, the act runs to its end on buses and registrations of its
// own while the frozen walk waits, as if the sender had handed over a turn,
// and the sender goes on afterwards.
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <QORMCommon/EventBus.h>
#include <QORMCommon/ListenerRegistration.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "support/PlainEvent.h"
#include "support/TestBus.h"

#if defined(__has_include)
#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#endif
#endif
#if !defined(RUNNING_ON_VALGRIND)
#define RUNNING_ON_VALGRIND 0
#endif

namespace {

using qormtest::PlainEvent;
using qormtest::TestBus;
using Clock = std::chrono::steady_clock;

class Counter : public QORNEventListener {
 public:
  void HandleEvent(QORNEvent&) override { ++count; }
  long count = 0;
};

std::atomic<bool> g_frozen{false};
std::atomic<bool> g_thaw{false};

extern "C" void StandStill(int) {
  g_frozen.store(true);
  while (!g_thaw.load()) {
  }
  g_frozen.store(false);
}

// Freezes a thread that sends in a loop, and calls `act(i)` while it stands
// still, `times` times or until `limit` has passed; returns how often. The
// sender's bus holds four listeners.
int ActWhileASenderStandsStill(int times, Clock::duration limit,
                               const std::function<void(int)>& act) {
  struct sigaction action = {};
  action.sa_handler = &StandStill;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGUSR1, &action, nullptr);

  Counter listeners[4];
  TestBus busy;
  for (Counter& listener : listeners) busy.AddListener(&listener);
  std::atomic<bool> started{false}, stop{false};
  std::thread sender([&] {
    PlainEvent event("e", QORM_LEVEL_INFO);
    started = true;
    while (!stop.load(std::memory_order_relaxed)) busy.Send(event);
  });
  while (!started) {
  }
  const Clock::time_point end = Clock::now() + limit;
  int done = 0;
  for (; done < times && Clock::now() < end; ++done) {
    g_thaw = false;
    pthread_kill(sender.native_handle(), SIGUSR1);
    while (!g_frozen) {
    }
    act(done);
    g_thaw = true;
    while (g_frozen) {
    }
  }
  stop = true;
  sender.join();
  EXPECT_GT(listeners[3].count, 0) << "the sender delivered";
  return done;
}

// One kind of meeting: what the test does while the sender stands still,
// and the operation the message names for it.
struct Meeting {
  const char* name;
  const char* entering;
  // Makes what acts need, `times` of each, before the sender starts.
  std::function<void(int times)> prepare;
  std::function<void(int i)> act;
  // Checks, with the check off, that every act did its work.
  std::function<void(int times)> check;
};

struct Fixture {
  TestBus other;
  Counter listener;
  std::vector<std::unique_ptr<Counter>> registered;
  std::vector<QORNListenerRegistration> registrations;
};

std::vector<Meeting> Meetings(Fixture& f) {
  return {
      {"two walks", "Send", [&](int) { f.other.AddListener(&f.listener); },
       [&](int) {
         PlainEvent event("o", QORM_LEVEL_INFO);
         f.other.Send(event);
       },
       [&](int times) { EXPECT_EQ(f.listener.count, times); }},
      {"a walk and a list change", "AddListener", [&](int) {},
       [&](int) {
         f.other.AddListener(&f.listener);
         f.other.RemoveListener(&f.listener);
       },
       [&](int) { EXPECT_TRUE(TestBus::ListenersOf(f.other).empty()); }},
      {"a walk and a registration ended on another thread",
       "QORNListenerRegistration::Reset",
       [&](int times) {
         for (int i = 0; i < times; ++i) {
           f.registered.emplace_back(new Counter);
           f.registrations.emplace_back(f.other, *f.registered.back());
         }
       },
       [&](int i) { f.registrations[static_cast<std::size_t>(i)].Reset(); },
       [&](int times) {
         EXPECT_TRUE(TestBus::ListenersOf(f.other).empty());
         for (int i = 0; i < times; ++i) {
           EXPECT_FALSE(
               f.registrations[static_cast<std::size_t>(i)].IsActive());
         }
       }},
  };
}

// Why the threads of these tests cannot run here, or null.
const char* NoThreads() {
#if defined(QORM_TEST_EMULATOR_RUNS_NO_THREADS)
  return "the emulator these tests run under starts no second thread";
#else
  // Valgrind runs one thread at a time, at its own pace: a sender frozen by
  // the signal is met far too rarely for a bound of one second.
  return RUNNING_ON_VALGRIND != 0 ? "under valgrind" : nullptr;
#endif
}

#if QORM_TEST_THREAD_CHECK

// Each kind is stopped within a second, with a message that names the
// operation that entered and the walk it met.
TEST(ThreadCheckDeathTest, EachKindOfMeetingStopsWithinASecond) {
  if (NoThreads() != nullptr) GTEST_SKIP() << NoThreads();
  constexpr int kTimes = 1000;
  for (std::size_t kind = 0; kind < 3; ++kind) {
    Fixture fixture;
    const Meeting meeting = Meetings(fixture)[kind];
    SCOPED_TRACE(meeting.name);
    const std::string message = std::string(meeting.entering) +
                                " on one thread met Send on another.*" +
                                "one thread at a time";
    const Clock::time_point start = Clock::now();
    EXPECT_EXIT(
        {
          meeting.prepare(kTimes);
          ActWhileASenderStandsStill(kTimes, std::chrono::seconds(1),
                                     meeting.act);
        },
        testing::KilledBySignal(SIGABRT), message);
    std::printf("%s: stopped %.1f ms after the fork\n", meeting.name,
                std::chrono::duration<double, std::milli>(Clock::now() - start)
                    .count());
  }
}

// Two threads that really send at once, in tight loops, each on a bus of its
// own: the check stops them before they touch the shared records together.
TEST(ThreadCheckDeathTest, TwoThreadsSendingInLoopsStop) {
  if (NoThreads() != nullptr) GTEST_SKIP() << NoThreads();
  const auto sendOnTwoThreads = [] {
    Counter mine, theirs;
    TestBus myBus, theirBus;
    myBus.AddListener(&mine);
    theirBus.AddListener(&theirs);
    std::thread other([&] {
      PlainEvent event("t", QORM_LEVEL_INFO);
      for (;;) theirBus.Send(event);
    });
    PlainEvent event("m", QORM_LEVEL_INFO);
    const Clock::time_point end = Clock::now() + std::chrono::seconds(5);
    while (Clock::now() < end) {
      for (int i = 0; i < 1000; ++i) myBus.Send(event);
    }
    std::_Exit(0);  // not stopped
  };
  EXPECT_EXIT(sendOnTwoThreads(), testing::KilledBySignal(SIGABRT),
              "Send on one thread met Send on another");
}

#else

// With the check off nothing stops: every act runs while the sender stands
// still, inside its walk or in a listener, and does its work.
TEST(ThreadCheckDeathTest, NoMeetingStopsWithTheCheckOff) {
  if (NoThreads() != nullptr) GTEST_SKIP() << NoThreads();
  constexpr int kTimes = 200;
  for (std::size_t kind = 0; kind < 3; ++kind) {
    Fixture fixture;
    const Meeting meeting = Meetings(fixture)[kind];
    SCOPED_TRACE(meeting.name);
    EXPECT_EXIT(
        {
          meeting.prepare(kTimes);
          const int done = ActWhileASenderStandsStill(
              kTimes, std::chrono::seconds(60), meeting.act);
          meeting.check(done);
          std::fflush(nullptr);
          std::_Exit(done == kTimes && !testing::Test::HasFailure() ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
  }
}

#endif

}  // namespace

int main(int argc, char** argv) {
  setenv("QORM_CHECK_THREADS", QORM_TEST_THREAD_CHECK ? "1" : "0", 1);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
