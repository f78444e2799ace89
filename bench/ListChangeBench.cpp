// What changing a list costs, against the peers, at 1,000, 10,000 and
// 100,000 listeners: connecting them all, disconnecting them all in the
// order they were connected, in reverse and in a random order, one
// disconnect-and-connect again in a full list, and one emission to a list
// that such changes have churned. Then two costs of the bus's own: listeners
// that free their own nodes in O(1) through RemoveNode (one-shot listeners),
// inside a delivery and outside one, and RegisterEventBus copying a long
// list.
//
// Two buses of the library's: "bus", a host's bus that writes its nodes
// itself (it builds its lists so), whose AddListener and RemoveListener
// walk the list, so that connecting N listeners costs O(N²); and
// "bus_indexed", a QORNIndexedEventBus, whose list the library indexes, as
// it does the original bus's: O(1) per change, as the peers. Beside the
// changes, an ignored duplicate connect, a registration made and ended, a
// bus destroyed beside many registrations, and the heap each listener
// holds.
//
// Times are measured around the changes only (manual time); building the
// lists they start from is not counted.
#include <benchmark/benchmark.h>

#include <sigc++/sigc++.h>
#include <algorithm>
#include <boost/signals2/signal.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include <malloc.h>

#include "QORMCommon/QORMCommon.h"
#include "support/CountingHeap.h"

namespace {

class ChangeEvent : public QORNEvent {
 public:
  ChangeEvent() : QORNEvent("ChangeEvent", QORM_LEVEL_DEBUG) {}
  QORNEvent* Clone() const override { return new ChangeEvent(*this); }
};

// Counts what it receives, so that every emission row can check that each
// listener was reached.
class Counter : public QORNEventListener {
 public:
  void HandleEvent(QORNEvent&) override { ++calls; }
  long calls = 0;
};

constexpr std::size_t kMaxListeners = 100000;

// Listener i of every row; they never move.
std::vector<Counter>& Counters() {
  static std::vector<Counter> counters(kMaxListeners);
  return counters;
}

// 0 .. count - 1, shuffled the same way every run.
std::vector<std::size_t> RandomOrder(std::size_t count) {
  std::vector<std::size_t> order(count);
  for (std::size_t i = 0; i < count; ++i) order[i] = i;
  std::mt19937_64 random(20261225);
  std::shuffle(order.begin(), order.end(), random);
  return order;
}

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// A host's bus. Its lists to start from are built here directly, one node
// allocated after the other as AddListener would, since AddListener would
// take O(N²) to build them; assignment then copies them in O(N).
class BenchBus : public QORNEventBus {
 public:
  BenchBus() = default;
  BenchBus& operator=(const BenchBus& bus) {
    QORNEventBus::operator=(bus);
    return *this;
  }

  // A bus holding the first `count` counters, in order, built once.
  static const BenchBus& Holding(std::size_t count) {
    static std::map<std::size_t, std::unique_ptr<BenchBus>> built;
    std::unique_ptr<BenchBus>& bus = built[count];
    if (!bus) {
      bus.reset(new BenchBus);
      EventListenerList** link = &bus->_pFirstNode;
      for (std::size_t i = 0; i < count; ++i) {
        *link = new EventListenerList{&Counters()[i], nullptr};
        link = &(*link)->next;
      }
    }
    return *bus;
  }

  // For one-shot listeners: frees the node that `*_oneShot` leads to, in
  // O(1), as a bus that keeps its one-shot listeners' links does.
  void FreeOneShot() {
    EventListenerList* node = *_oneShot;
    *_oneShot = node->next;
    RemoveNode(node);
  }
  // The link to the node after the first `count` ones.
  void OneShotsAfter(std::size_t count) {
    _oneShot = &_pFirstNode;
    for (std::size_t i = 0; i < count; ++i) _oneShot = &(*_oneShot)->next;
  }

 private:
  EventListenerList** _oneShot = nullptr;
};

// --- The three implementations, behind one face ----------------------------

struct Bus {
  static constexpr const char* kName = "bus";
  BenchBus bus;
  void Fill(std::size_t count) { bus = BenchBus::Holding(count); }
  void Connect(std::size_t i) { bus.AddListener(&Counters()[i]); }
  void Disconnect(std::size_t i) { bus.RemoveListener(&Counters()[i]); }
  void Emit(ChangeEvent& event) { bus.Send(event); }
};

class IndexedBus : public QORNIndexedEventBus {};

struct Indexed {
  static constexpr const char* kName = "bus_indexed";
  IndexedBus bus;
  void Fill(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) Connect(i);
  }
  void Connect(std::size_t i) { bus.AddListener(&Counters()[i]); }
  void Disconnect(std::size_t i) { bus.RemoveListener(&Counters()[i]); }
  void Emit(ChangeEvent& event) { bus.Send(event); }
};

struct Boost {
  static constexpr const char* kName = "boost_signals2";
  using Connection = boost::signals2::connection;
  boost::signals2::signal<void(QORNEvent&)> signal;
  std::vector<Connection> connections;
  void Fill(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) Connect(i);
  }
  void Connect(std::size_t i) {
    if (connections.size() <= i) connections.resize(i + 1);
    Counter* counter = &Counters()[i];
    connections[i] = signal.connect(
        [counter](QORNEvent& event) { counter->HandleEvent(event); });
  }
  void Disconnect(std::size_t i) { connections[i].disconnect(); }
  void Emit(ChangeEvent& event) { signal(event); }
};

struct Sigc {
  static constexpr const char* kName = "sigc3";
  using Connection = sigc::connection;
  sigc::signal<void(QORNEvent&)> signal;
  std::vector<Connection> connections;
  void Fill(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) Connect(i);
  }
  void Connect(std::size_t i) {
    if (connections.size() <= i) connections.resize(i + 1);
    Counter* counter = &Counters()[i];
    connections[i] = signal.connect(
        [counter](QORNEvent& event) { counter->HandleEvent(event); });
  }
  void Disconnect(std::size_t i) { connections[i].disconnect(); }
  void Emit(ChangeEvent& event) { signal.emit(event); }
};

enum class Change { kConnect, kInsertion, kReverse, kRandom };

// Connects `count` listeners to an empty list, or disconnects all of them
// in the chosen order from a full one; ns/op is the whole batch.
template <typename Impl, Change change>
void Batch(benchmark::State& state) {
  const std::size_t count = static_cast<std::size_t>(state.range(0));
  const std::vector<std::size_t> random = RandomOrder(count);
  for (auto _ : state) {
    Impl impl;
    if (change != Change::kConnect) impl.Fill(count);
    const Clock::time_point start = Clock::now();
    for (std::size_t k = 0; k < count; ++k) {
      switch (change) {
        case Change::kConnect:
          impl.Connect(k);
          break;
        case Change::kInsertion:
          impl.Disconnect(k);
          break;
        case Change::kReverse:
          impl.Disconnect(count - 1 - k);
          break;
        case Change::kRandom:
          impl.Disconnect(random[k]);
          break;
      }
    }
    state.SetIterationTime(Seconds(start));
  }
  state.counters["listeners"] = static_cast<double>(count);
}

// Times `change` on one listener of a full list, picked at random each time.
template <typename Impl, typename Change>
void ChangeAtRandom(benchmark::State& state, Change change) {
  const std::size_t count = static_cast<std::size_t>(state.range(0));
  const std::vector<std::size_t> random = RandomOrder(count);
  Impl impl;
  impl.Fill(count);
  std::size_t next = 0;
  for (auto _ : state) {
    const std::size_t i = random[next++ % count];
    const Clock::time_point start = Clock::now();
    change(impl, i);
    state.SetIterationTime(Seconds(start));
  }
  state.counters["listeners"] = static_cast<double>(count);
}

// One listener disconnected and connected again in a full list.
template <typename Impl>
void Reconnect(benchmark::State& state) {
  ChangeAtRandom<Impl>(state, [](Impl& impl, std::size_t i) {
    impl.Disconnect(i);
    impl.Connect(i);
  });
}

// One emission to a list of which a tenth was disconnected and connected
// again at random, so that its order no longer follows the heap's.
template <typename Impl>
void EmitChurned(benchmark::State& state) {
  const std::size_t count = static_cast<std::size_t>(state.range(0));
  const std::vector<std::size_t> random = RandomOrder(count);
  Impl impl;
  impl.Fill(count);
  for (std::size_t k = 0; k < count / 10; ++k) impl.Disconnect(random[k]);
  for (std::size_t k = 0; k < count / 10; ++k) impl.Connect(random[k]);
  std::vector<Counter>& counters = Counters();
  for (std::size_t i = 0; i < count; ++i) counters[i].calls = 0;
  ChangeEvent event;
  long emissions = 0;
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    impl.Emit(event);
    state.SetIterationTime(Seconds(start));
    ++emissions;
  }
  for (std::size_t i = 0; i < count; ++i) {
    if (counters[i].calls != emissions) {
      state.SkipWithError("a listener missed emissions");
      return;
    }
  }
  state.counters["listeners"] = static_cast<double>(count);
}

// A listener already in a full list connected again. The bus ignores it;
// the peers have no such rule, and are not measured.
template <typename Impl>
void Duplicate(benchmark::State& state) {
  ChangeAtRandom<Impl>(state,
                       [](Impl& impl, std::size_t i) { impl.Connect(i); });
}

// The heap that `count` connected listeners hold, per listener: the live
// bytes the allocator reports, its own overhead included.
template <typename Impl>
void Memory(benchmark::State& state) {
  const std::size_t count = static_cast<std::size_t>(state.range(0));
  double perListener = 0;
  for (auto _ : state) {
    const std::size_t before = mallinfo2().uordblks;
    {
      Impl impl;
      const Clock::time_point start = Clock::now();
      for (std::size_t i = 0; i < count; ++i) impl.Connect(i);
      state.SetIterationTime(Seconds(start));
      perListener = static_cast<double>(mallinfo2().uordblks - before) /
                    static_cast<double>(count);
    }
  }
  state.counters["bytes_per_listener"] = perListener;
  state.counters["listeners"] = static_cast<double>(count);
}

// One registration made and ended beside `count` listeners; for the peers, a
// connect and a disconnect. Also the bytes a registration requests, and
// those it holds, each with its node and its share of the tables.
template <typename Impl>
void Registration(benchmark::State& state) {
  const std::size_t count = static_cast<std::size_t>(state.range(0));
  Impl impl;
  impl.Fill(count);
  Counter extra;
  impl.Register(extra);  // tables sized
  const std::size_t madeBytes = qormtest::heap::ThreadBytes();
  const std::size_t madeBlocks = qormtest::heap::ThreadAllocations();
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    impl.Register(extra);
    state.SetIterationTime(Seconds(start));
  }
  const double made = static_cast<double>(state.iterations());
  state.counters["bytes_requested_per_made_and_ended"] =
      static_cast<double>(qormtest::heap::ThreadBytes() - madeBytes) / made;
  state.counters["blocks_per_made_and_ended"] =
      static_cast<double>(qormtest::heap::ThreadAllocations() - madeBlocks) /
      made;
  // Memory: `count` registrations of listeners of their own at once.
  std::vector<Counter> listeners(count);
  const std::size_t bytes = qormtest::heap::ThreadBytes();
  const std::size_t live = mallinfo2().uordblks;
  impl.Hold(listeners);
  state.counters["bytes_requested_per_registration"] =
      static_cast<double>(qormtest::heap::ThreadBytes() - bytes) /
      static_cast<double>(count);
  state.counters["bytes_held_per_registration"] =
      static_cast<double>(mallinfo2().uordblks - live) /
      static_cast<double>(count);
  impl.Release();
  state.counters["listeners"] = static_cast<double>(count);
}

struct IndexedRegistrations : Indexed {
  std::vector<QORNListenerRegistration> held;
  void Register(Counter& listener) {
    const QORNListenerRegistration registration(bus, listener);
  }
  void Hold(std::vector<Counter>& listeners) {
    held.reserve(listeners.size());
    for (Counter& listener : listeners) held.emplace_back(bus, listener);
  }
  void Release() { held.clear(); }
};

template <typename Peer>
struct PeerRegistrations : Peer {
  std::vector<typename Peer::Connection> held;
  void Register(Counter& listener) {
    this->signal
        .connect([&listener](QORNEvent& event) { listener.HandleEvent(event); })
        .disconnect();
  }
  void Hold(std::vector<Counter>& listeners) {
    held.reserve(listeners.size());
    for (Counter& listener : listeners) {
      held.push_back(this->signal.connect(
          [&listener](QORNEvent& event) { listener.HandleEvent(event); }));
    }
  }
  void Release() {
    for (auto& connection : held) connection.disconnect();
    held.clear();
  }
};

// A bus with one listener made and destroyed while `count` registrations
// hold places on the original bus.
void DestroyBesideRegistrations(benchmark::State& state) {
  const std::size_t count = static_cast<std::size_t>(state.range(0));
  std::vector<Counter> listeners(count);
  std::vector<QORNListenerRegistration> held;
  held.reserve(count);
  for (Counter& listener : listeners)
    held.emplace_back(QORNEventBus::GetEventBus(), listener);
  Counter one;
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    {
      IndexedBus bus;
      bus.AddListener(&one);
    }
    state.SetIterationTime(Seconds(start));
  }
  state.counters["registrations"] = static_cast<double>(count);
}

// --- One-shot listeners and copies -----------------------------------------

constexpr std::size_t kStable = 20000;
constexpr std::size_t kOneShots = 20000;

// Frees its own node through the bus, in O(1), when it receives an event.
class OneShot : public QORNEventListener {
 public:
  void HandleEvent(QORNEvent&) override { bus->FreeOneShot(); }
  BenchBus* bus = nullptr;
};

// kOneShots one-shot listeners behind kStable others, on a bus built once.
const BenchBus& OneShotBus(std::vector<OneShot>& oneShots, BenchBus& owner) {
  static BenchBus built;
  static bool done = false;
  if (!done) {
    built = BenchBus::Holding(kStable);
    for (OneShot& oneShot : oneShots) built.AddListener(&oneShot);
    done = true;
  }
  for (OneShot& oneShot : oneShots) oneShot.bus = &owner;
  return built;
}

// ns/op is per one-shot listener: with `inside`, one delivery during which
// each frees itself (the stable listeners' deliveries included, a few ns
// each); without, the same frees with no delivery in progress.
template <bool inside>
void OneShots(benchmark::State& state) {
  static std::vector<OneShot> oneShots(kOneShots);
  BenchBus bus;
  const BenchBus& prototype = OneShotBus(oneShots, bus);
  ChangeEvent event;
  for (auto _ : state) {
    bus = prototype;
    bus.OneShotsAfter(kStable);
    const Clock::time_point start = Clock::now();
    if (inside) {
      bus.Send(event);
    } else {
      for (std::size_t i = 0; i < kOneShots; ++i) bus.FreeOneShot();
    }
    state.SetIterationTime(Seconds(start) / kOneShots);
  }
  state.counters["listeners"] = static_cast<double>(kStable + kOneShots);
}

// RegisterEventBus from a current bus of N listeners to an empty bus.
void RegisterEventBusCopy(benchmark::State& state) {
  const std::size_t count = static_cast<std::size_t>(state.range(0));
  QORNEventBus& original = QORNEventBus::GetEventBus();
  for (auto _ : state) {
    original = BenchBus::Holding(count);
    BenchBus bus;
    const Clock::time_point start = Clock::now();
    QORNEventBus::RegisterEventBus(&bus);
    state.SetIterationTime(Seconds(start));
    QORNEventBus::UseOriginalBus();
    original = BenchBus::Holding(0);
  }
  state.counters["listeners"] = static_cast<double>(count);
}

// --- Registration ----------------------------------------------------------
//
// Row names are "change/<table>/<implementation>/<listeners>", read by
// bench/report.py; bench/run runs them once, in the ordinary build.

void ChangeSizes(benchmark::internal::Benchmark* b) {
  b->Arg(1000)->Arg(10000)->Arg(100000)->UseManualTime()->Unit(
      benchmark::kMicrosecond);
}

#define QORM_BENCH_CHANGES(Impl)                                        \
  BENCHMARK_TEMPLATE(Batch, Impl, Change::kConnect)                     \
      ->Name(std::string("change/connect/") + Impl::kName)              \
      ->Apply(ChangeSizes);                                             \
  BENCHMARK_TEMPLATE(Batch, Impl, Change::kInsertion)                   \
      ->Name(std::string("change/disconnect_insertion/") + Impl::kName) \
      ->Apply(ChangeSizes);                                             \
  BENCHMARK_TEMPLATE(Batch, Impl, Change::kReverse)                     \
      ->Name(std::string("change/disconnect_reverse/") + Impl::kName)   \
      ->Apply(ChangeSizes);                                             \
  BENCHMARK_TEMPLATE(Batch, Impl, Change::kRandom)                      \
      ->Name(std::string("change/disconnect_random/") + Impl::kName)    \
      ->Apply(ChangeSizes);                                             \
  BENCHMARK_TEMPLATE(Reconnect, Impl)                                   \
      ->Name(std::string("change/reconnect/") + Impl::kName)            \
      ->Apply(ChangeSizes);                                             \
  BENCHMARK_TEMPLATE(EmitChurned, Impl)                                 \
      ->Name(std::string("change/emit_churned/") + Impl::kName)         \
      ->Apply(ChangeSizes);

QORM_BENCH_CHANGES(Bus)
QORM_BENCH_CHANGES(Indexed)
QORM_BENCH_CHANGES(Boost)
QORM_BENCH_CHANGES(Sigc)

#define QORM_BENCH_MORE(Impl, Registrations)                    \
  BENCHMARK_TEMPLATE(Duplicate, Impl)                           \
      ->Name(std::string("change/duplicate/") + Impl::kName)    \
      ->Apply(ChangeSizes);                                     \
  BENCHMARK_TEMPLATE(Memory, Impl)                              \
      ->Name(std::string("change/memory/") + Impl::kName)       \
      ->Apply(ChangeSizes)                                      \
      ->Iterations(1);                                          \
  BENCHMARK_TEMPLATE(Registration, Registrations)               \
      ->Name(std::string("change/registration/") + Impl::kName) \
      ->Apply(ChangeSizes);

QORM_BENCH_MORE(Indexed, IndexedRegistrations)
QORM_BENCH_MORE(Boost, PeerRegistrations<Boost>)
QORM_BENCH_MORE(Sigc, PeerRegistrations<Sigc>)
BENCHMARK_TEMPLATE(Duplicate, Bus)
    ->Name("change/duplicate/bus")
    ->Apply(ChangeSizes);
BENCHMARK(DestroyBesideRegistrations)
    ->Name("change/destroy_bus_beside_registrations/bus_indexed")
    ->Arg(0)
    ->Arg(100000)
    ->UseManualTime()
    ->Unit(benchmark::kNanosecond);

BENCHMARK_TEMPLATE(OneShots, true)
    ->Name("change/one_shot_inside_delivery/bus/40000")
    ->UseManualTime()
    ->Iterations(3);
BENCHMARK_TEMPLATE(OneShots, false)
    ->Name("change/one_shot_outside_delivery/bus/40000")
    ->UseManualTime()
    ->Iterations(3);
BENCHMARK(RegisterEventBusCopy)
    ->Name("change/RegisterEventBus/bus")
    ->Arg(50000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace
