// What one delivery costs: the bus's Send and Fire against a hand-written
// listener list (the limit), against Boost.Signals2 and libsigc++ 3, the cost
// of stamping a timed event, and the static fire helpers. The costs of
// changing a list are in ListChangeBench.cpp.
//
// Every receiver adds the payload of the event it receives to a counter of its
// own, and the payload changes from one event to the next. After each run the
// counters are checked against the payloads sent: a delivery that went missing
// or was optimised away ends the run with an error instead of a figure.
//
// Counters in the output: "receivers" (deliveries per operation, 0 for rows
// without listeners) and "allocs_per_op" (heap blocks allocated per operation,
// the library's included; see test/support/CountingHeap.h).
#include <benchmark/benchmark.h>
#include <time.h>

#include <sigc++/sigc++.h>
#include <array>
#include <boost/signals2/signal.hpp>
#include <cstddef>
#include <cstdint>
#include <ctime>

#include "HandList.h"
#include "QORMCommon/QORMCommon.h"
#include "support/CountingHeap.h"

// The library's platform layer, linked into this binary as well (the library
// keeps its symbols hidden), so that its two readings can be timed alone.
#include "platform/Platform.h"

namespace {

constexpr int kMaxReceivers = 1024;

// An untimed event: IsTimed stays the base's, which answers false.
class PayloadEvent : public QORNEvent {
 public:
  PayloadEvent() : QORNEvent("PayloadEvent", QORM_LEVEL_DEBUG) {}
  QORNEvent* Clone() const override { return new PayloadEvent(*this); }

  int64_t payload = 0;
};

// A timed event: a task event, which the bus stamps before delivery.
class TimedPayloadEvent : public QORNStartTaskEvent {
 public:
  TimedPayloadEvent()
      : QORNStartTaskEvent("TimedPayloadEvent", nullptr, QORM_LEVEL_DEBUG) {}
  QORNEvent* Clone() const override { return new TimedPayloadEvent(*this); }

  int64_t payload = 0;
};

// The receiver of every delivery row. The bus and the hand-written list reach
// it through HandleEvent; the peer signals call Add from their slots, so each
// delivery does the same work wherever it comes from.
template <typename Event>
class Receiver : public QORNEventListener {
 public:
  void HandleEvent(QORNEvent& event) override {
    Add(static_cast<Event&>(event));
  }
  void Add(const Event& event) { _total += event.payload; }

  int64_t Total() const { return _total; }
  void Reset() { _total = 0; }

 private:
  int64_t _total = 0;
};

// One pool of receivers per event type, shared by every row.
template <typename Event>
std::array<Receiver<Event>, kMaxReceivers>& Receivers() {
  static std::array<Receiver<Event>, kMaxReceivers> receivers;
  return receivers;
}

// Builds the next event of a run: a new payload each time, written to memory
// before the delivery starts.
class PayloadSource {
 public:
  template <typename Event>
  void Next(Event& event) {
    ++_next;
    event.payload = _next;
    _sum += _next;
    benchmark::DoNotOptimize(event);
  }
  int64_t Sum() const { return _sum; }

 private:
  int64_t _next = 0;
  int64_t _sum = 0;
};

// The counters "receivers" and "allocs_per_op", and the check that each of
// the first `count` receivers saw every payload.
template <typename Event>
class RunRecord {
 public:
  RunRecord(benchmark::State& state, int count) : _state(state), _count(count) {
    for (auto& receiver : Receivers<Event>()) receiver.Reset();
  }

  void StartCounting() {
    _allocationsBefore = qormtest::heap::ThreadAllocations();
  }

  void Finish(const PayloadSource& source) {
    const std::size_t allocations =
        qormtest::heap::ThreadAllocations() - _allocationsBefore;
    for (int i = 0; i < _count; ++i) {
      if (Receivers<Event>()[static_cast<std::size_t>(i)].Total() !=
          source.Sum()) {
        _state.SkipWithError("a receiver missed payloads");
        return;
      }
    }
    _state.counters["receivers"] = static_cast<double>(_count);
    _state.counters["allocs_per_op"] = benchmark::Counter(
        static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
  }

 private:
  benchmark::State& _state;
  int _count;
  std::size_t _allocationsBefore = 0;
};

int ReceiverCount(const benchmark::State& state) {
  return static_cast<int>(state.range(0));
}

// --- 1. The limit: a hand-written singly linked list -----------------------

using qormbench::HandNode;

// Nodes allocated one by one in order, as the bus allocates its own.
class HandList {
 public:
  HandList() = default;
  HandList(const HandList&) = delete;
  HandList& operator=(const HandList&) = delete;
  ~HandList() {
    while (_first != nullptr) {
      HandNode* next = _first->next;
      delete _first;
      _first = next;
    }
  }

  void Append(QORNEventListener* listener) {
    HandNode** link = &_first;
    while (*link != nullptr) link = &(*link)->next;
    *link = new HandNode{listener, nullptr};
  }

  const HandNode* First() const { return _first; }

 private:
  HandNode* _first = nullptr;
};

// One virtual call per node that holds a listener, and nothing else; kept out
// of line, since Send is a call too.
[[gnu::noinline]] void HandSend(const HandNode* first, QORNEvent& event) {
  for (const HandNode* node = first; node != nullptr; node = node->next) {
    if (node->listener != nullptr) node->listener->HandleEvent(event);
  }
}

using HandSendFunction = void (*)(const HandNode*, QORNEvent&);

// `send` is HandSend, in this binary like the benchmark's listeners, or
// HandSendInLibrary, in a shared library of its own like the bus's Send.
template <HandSendFunction send>
void HandWrittenList(benchmark::State& state) {
  const int count = ReceiverCount(state);
  RunRecord<PayloadEvent> record(state, count);
  HandList list;
  for (int i = 0; i < count; ++i) {
    list.Append(&Receivers<PayloadEvent>()[static_cast<std::size_t>(i)]);
  }
  PayloadEvent event;
  PayloadSource source;
  record.StartCounting();
  for (auto _ : state) {
    source.Next(event);
    send(list.First(), event);
    benchmark::ClobberMemory();
  }
  record.Finish(source);
}

// --- 2. The bus: Send and Fire, untimed and timed --------------------------

// The first `count` receivers on the current bus for the life of a run.
template <typename Event>
class BusRegistration {
 public:
  explicit BusRegistration(int count) : _count(count) {
    for (int i = 0; i < _count; ++i) {
      QORNEventBus::GetEventBus().AddListener(
          &Receivers<Event>()[static_cast<std::size_t>(i)]);
    }
  }
  BusRegistration(const BusRegistration&) = delete;
  BusRegistration& operator=(const BusRegistration&) = delete;
  ~BusRegistration() {
    for (int i = 0; i < _count; ++i) {
      QORNEventBus::GetEventBus().RemoveListener(
          &Receivers<Event>()[static_cast<std::size_t>(i)]);
    }
  }

 private:
  int _count;
};

template <typename Event>
void BusSend(benchmark::State& state) {
  const int count = ReceiverCount(state);
  RunRecord<Event> record(state, count);
  BusRegistration<Event> registration(count);
  QORNEventBus& bus = QORNEventBus::GetEventBus();
  Event event;
  PayloadSource source;
  record.StartCounting();
  for (auto _ : state) {
    source.Next(event);
    bus.Send(event);
    benchmark::ClobberMemory();
  }
  record.Finish(source);
}

template <typename Event>
void BusFire(benchmark::State& state) {
  const int count = ReceiverCount(state);
  RunRecord<Event> record(state, count);
  BusRegistration<Event> registration(count);
  Event event;
  PayloadSource source;
  record.StartCounting();
  for (auto _ : state) {
    source.Next(event);
    QORNEventBus::Fire(event);
    benchmark::ClobberMemory();
  }
  record.Finish(source);
}

// --- 3. Peers: the same receivers behind Boost.Signals2 and libsigc++ 3 ----

void BoostSignals2(benchmark::State& state) {
  const int count = ReceiverCount(state);
  RunRecord<PayloadEvent> record(state, count);
  boost::signals2::signal<void(const PayloadEvent&)> signal;
  for (int i = 0; i < count; ++i) {
    Receiver<PayloadEvent>* receiver =
        &Receivers<PayloadEvent>()[static_cast<std::size_t>(i)];
    signal.connect(
        [receiver](const PayloadEvent& event) { receiver->Add(event); });
  }
  PayloadEvent event;
  PayloadSource source;
  record.StartCounting();
  for (auto _ : state) {
    source.Next(event);
    signal(event);
    benchmark::ClobberMemory();
  }
  record.Finish(source);
}

void Sigc3(benchmark::State& state) {
  const int count = ReceiverCount(state);
  RunRecord<PayloadEvent> record(state, count);
  sigc::signal<void(const PayloadEvent&)> signal;
  for (int i = 0; i < count; ++i) {
    Receiver<PayloadEvent>* receiver =
        &Receivers<PayloadEvent>()[static_cast<std::size_t>(i)];
    signal.connect(
        [receiver](const PayloadEvent& event) { receiver->Add(event); });
  }
  PayloadEvent event;
  PayloadSource source;
  record.StartCounting();
  for (auto _ : state) {
    source.Next(event);
    signal.emit(event);
    benchmark::ClobberMemory();
  }
  record.Finish(source);
}

// --- 4. Stamping alone -----------------------------------------------------

// The two readings a timed event needs, straight from the C library: the
// boot-time clock the elapsed clock is derived from, and the calendar time.
void RawClockReads(benchmark::State& state) {
  for (auto _ : state) {
    struct timespec now;
    clock_gettime(CLOCK_BOOTTIME, &now);
    benchmark::DoNotOptimize(now);
    std::time_t calendar = std::time(nullptr);
    benchmark::DoNotOptimize(calendar);
  }
  state.counters["receivers"] = 0;
}

// The same two readings through the library's platform layer.
void PlatformReadings(benchmark::State& state) {
  for (auto _ : state) {
    int32_t elapsed = qormcommon::platform::ElapsedClock();
    benchmark::DoNotOptimize(elapsed);
    int64_t calendar = qormcommon::platform::CalendarTime();
    benchmark::DoNotOptimize(calendar);
  }
  state.counters["receivers"] = 0;
}

// --- 5. The static fire helpers, each to 8 listeners -----------------------

constexpr int kHelperListeners = 8;

// Reads the end-task result (the payload of a task end) and, for an
// end-translate event, accepts the mapping, as a recorder of mappings does.
class EndTaskReceiver : public QORNEventListener {
 public:
  void AcceptMappings(bool accepts) { _acceptsMapping = accepts; }

  void HandleEvent(QORNEvent& event) override {
    auto& end = static_cast<QORNEndTaskEvent&>(event);
    _total += end.GetEndTaskResult().GetResult();
    if (_acceptsMapping) {
      static_cast<QORNEndTranslateEntityEvent&>(event).SetMappingSuccess(true);
    }
  }

  int64_t Total() const { return _total; }

 private:
  bool _acceptsMapping = false;
  int64_t _total = 0;
};

class HelperListeners {
 public:
  explicit HelperListeners(bool acceptMappings) {
    for (auto& receiver : _receivers) {
      receiver.AcceptMappings(acceptMappings);
      QORNEventBus::GetEventBus().AddListener(&receiver);
    }
  }
  HelperListeners(const HelperListeners&) = delete;
  HelperListeners& operator=(const HelperListeners&) = delete;
  ~HelperListeners() {
    for (auto& receiver : _receivers) {
      QORNEventBus::GetEventBus().RemoveListener(&receiver);
    }
  }

  bool AllSaw(int64_t sum) const {
    for (const auto& receiver : _receivers) {
      if (receiver.Total() != sum) return false;
    }
    return true;
  }

 private:
  std::array<EndTaskReceiver, kHelperListeners> _receivers;
};

// Result codes 0..3 in turn, so the payload changes from one event to the
// next.
class ResultSource {
 public:
  QORNResult Next() {
    const int32_t code = static_cast<int32_t>(_events++ & 3);
    _sum += code;
    return QORNResult(code);
  }
  int64_t Sum() const { return _sum; }

 private:
  int64_t _events = 0;
  int64_t _sum = 0;
};

void FinishHelper(benchmark::State& state, const HelperListeners& listeners,
                  const ResultSource& results, bool allAccepted,
                  std::size_t allocationsBefore) {
  const std::size_t allocations =
      qormtest::heap::ThreadAllocations() - allocationsBefore;
  if (!listeners.AllSaw(results.Sum())) {
    state.SkipWithError("a listener missed events");
    return;
  }
  if (!allAccepted) {
    state.SkipWithError("Fire did not return the accepted mapping");
    return;
  }
  state.counters["receivers"] = kHelperListeners;
  state.counters["allocs_per_op"] = benchmark::Counter(
      static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
}

void EndTaskFire(benchmark::State& state) {
  HelperListeners listeners(false);
  ResultSource results;
  const std::size_t before = qormtest::heap::ThreadAllocations();
  for (auto _ : state) {
    QORNEndTaskEvent::Fire(results.Next(), "Load", "model.csv", QORM_LEVEL_INFO,
                           false);
    benchmark::ClobberMemory();
  }
  FinishHelper(state, listeners, results, true, before);
}

void EndTranslateFireOneTarget(benchmark::State& state) {
  HelperListeners listeners(true);
  ResultSource results;
  const QORNIdentifier source(7, "Part", "P-7");
  const QORNIdentifier target(70, "Solid", "S-70");
  bool allAccepted = true;
  const std::size_t before = qormtest::heap::ThreadAllocations();
  for (auto _ : state) {
    const bool accepted =
        QORNEndTranslateEntityEvent::Fire(results.Next(), source, target);
    allAccepted = allAccepted && accepted;
    benchmark::ClobberMemory();
  }
  FinishHelper(state, listeners, results, allAccepted, before);
}

void EndTranslateFireEightTargets(benchmark::State& state) {
  HelperListeners listeners(true);
  ResultSource results;
  const QORNIdentifier source(7, "Part", "P-7");
  QORNIdentifiers targets(8);
  for (int32_t i = 0; i < 8; ++i) {
    targets.Set(i,
                QORNIdentifier(static_cast<uint64_t>(70 + i), "Solid", "S-7x"));
  }
  const QORNIdentifiers& constTargets = targets;
  bool allAccepted = true;
  const std::size_t before = qormtest::heap::ThreadAllocations();
  for (auto _ : state) {
    const bool accepted =
        QORNEndTranslateEntityEvent::Fire(results.Next(), source, constTargets);
    allAccepted = allAccepted && accepted;
    benchmark::ClobberMemory();
  }
  FinishHelper(state, listeners, results, allAccepted, before);
}

// --- Registration ----------------------------------------------------------
//
// Row names are "<group>/<row>/<receivers>"; bench/report.py reads them.

void DeliverySizes(benchmark::internal::Benchmark* b) {
  b->Arg(1)->Arg(8)->Arg(64)->Arg(1024);
}

// Send to no listener at all: the difference between the timed and the
// untimed row is what stamping costs inside Send.
void SendSizes(benchmark::internal::Benchmark* b) {
  b->Arg(0)->Arg(1)->Arg(8)->Arg(64)->Arg(1024);
}

BENCHMARK_TEMPLATE(HandWrittenList, qormbench::HandSendUnrolledInLibrary)
    ->Name("limit/unrolled_in_library")
    ->Apply(DeliverySizes);
BENCHMARK_TEMPLATE(HandWrittenList, HandSend)
    ->Name("limit/hand_list")
    ->Apply(DeliverySizes);
BENCHMARK_TEMPLATE(HandWrittenList, qormbench::HandSendInLibrary)
    ->Name("limit/hand_list_in_library")
    ->Apply(DeliverySizes);
BENCHMARK_TEMPLATE(BusSend, PayloadEvent)
    ->Name("bus/Send_untimed")
    ->Apply(SendSizes);
BENCHMARK_TEMPLATE(BusSend, TimedPayloadEvent)
    ->Name("bus/Send_timed")
    ->Apply(SendSizes);
BENCHMARK_TEMPLATE(BusFire, PayloadEvent)
    ->Name("bus/Fire_untimed")
    ->Apply(DeliverySizes);
BENCHMARK_TEMPLATE(BusFire, TimedPayloadEvent)
    ->Name("bus/Fire_timed")
    ->Apply(DeliverySizes);
BENCHMARK(BoostSignals2)->Name("peer/boost_signals2")->Apply(DeliverySizes);
BENCHMARK(Sigc3)->Name("peer/sigc3")->Apply(DeliverySizes);
BENCHMARK(RawClockReads)->Name("stamp/raw_clock_reads");
BENCHMARK(PlatformReadings)->Name("stamp/platform_readings");
BENCHMARK(EndTaskFire)->Name("helper/EndTask_Fire/8");
BENCHMARK(EndTranslateFireOneTarget)
    ->Name("helper/EndTranslateEntity_Fire_1_target/8");
BENCHMARK(EndTranslateFireEightTargets)
    ->Name("helper/EndTranslateEntity_Fire_8_targets/8");

}  // namespace

BENCHMARK_MAIN();
