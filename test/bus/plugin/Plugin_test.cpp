// A module loaded and unloaded at run time with a listener of its own, in the
// orders hosts use: the host switching to buses of its own after the load,
// once, twice, or back to the original bus and later to a former bus again;
// the module loaded while a host's bus is current, which ends before the
// module does (as at process exit); places the host made itself. Held by a
// registration, static or a member, the listener leaves every bus with the
// module, and the host fires on safely. Added by hand and left there, the
// bus keeps a pointer into memory that no longer belongs to any loaded
// object. The tests observe leftovers without calling through them.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <new>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "QORMCommon/EventBus.h"
#include "QORMCommon/ListenerRegistration.h"
#include "support/OriginalBusTest.h"
#include "support/PlainEvent.h"
#include "support/TestBus.h"

namespace {

using qormtest::PlainEvent;
using qormtest::TestBus;

class Counter : public QORNEventListener {
 public:
  void HandleEvent(QORNEvent& /*event*/) override { ++calls; }
  int calls = 0;
};

bool Holds(const QORNEventBus& bus, const QORNEventListener* listener) {
  const std::vector<QORNEventListener*> listeners = TestBus::ListenersOf(bus);
  return std::find(listeners.begin(), listeners.end(), listener) !=
         listeners.end();
}

// The file of the loaded object that `address` lies in, or "" when it lies
// in none.
std::string ObjectHolding(const void* address) {
  Dl_info info{};
  if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) return "";
  return info.dli_fname;
}

bool IsLoaded(const char* path) {
  void* const handle = dlopen(path, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  dlclose(handle);
  return true;
}

void FireOnce() {
  PlainEvent event("e", QORM_LEVEL_INFO);
  QORNEventBus::Fire(event);
}

// A module loaded for the object's lifetime, or until Unload().
class Module {
 public:
  explicit Module(const char* path, int scope = RTLD_LOCAL) : _path(path) {
    _handle = dlopen(path, RTLD_NOW | scope);
    EXPECT_NE(_handle, nullptr) << dlerror();
    if (_handle == nullptr) return;
    // POSIX lets a dlsym result be converted to a function pointer.
    const auto listenerOf = reinterpret_cast<QORNEventListener* (*)()>(
        dlsym(_handle, "QormPluginListener"));
    _callsOf = reinterpret_cast<int (*)()>(dlsym(_handle, "QormPluginCalls"));
    EXPECT_NE(listenerOf, nullptr);
    EXPECT_NE(_callsOf, nullptr);
    if (listenerOf != nullptr) listener = listenerOf();
  }
  ~Module() { Unload(); }
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  int Calls() const { return _callsOf != nullptr ? _callsOf() : -1; }

  // The module's QormPluginMovesKeepNeighbours(): 1 when moving its
  // registrations wrote nowhere else.
  int MovesKeepNeighbours() const {
    const auto moves = reinterpret_cast<int (*)()>(
        dlsym(_handle, "QormPluginMovesKeepNeighbours"));
    EXPECT_NE(moves, nullptr);
    return moves != nullptr ? moves() : -1;
  }

  void Unload() {
    if (_handle == nullptr) return;
    EXPECT_EQ(dlclose(_handle), 0) << dlerror();
    _handle = nullptr;
    _callsOf = nullptr;
    // Really unloaded, not kept resident: otherwise nothing here is tested.
    EXPECT_FALSE(IsLoaded(_path));
  }

  QORNEventListener* listener = nullptr;

 private:
  const char* _path;
  void* _handle = nullptr;
  int (*_callsOf)() = nullptr;
};

// A bus that counts every call of its own, made where a destroyed host bus
// stood: a registration that still speaks for the destroyed bus calls it.
class Tripwire : public QORNEventBus {
 public:
  explicit Tripwire(int& calls) : _calls(&calls) {}
  void Send(QORNEvent& /*event*/) override { ++*_calls; }
  void AddListener(QORNEventListener* /*listener*/) override { ++*_calls; }
  void RemoveListener(QORNEventListener* /*listener*/) override { ++*_calls; }

 private:
  int* _calls;
};

// The module's listener is on none of `buses` (each is left without it, so
// that firing is safe), and the host's listener receives the next event.
void ExpectGone(Counter& host, QORNEventListener* listener,
                std::initializer_list<QORNEventBus*> buses) {
  for (QORNEventBus* bus : buses) {
    EXPECT_FALSE(Holds(*bus, listener))
        << "left on "
        << (bus == &TestBus::Original() ? "the original bus" : "a host's bus");
    bus->RemoveListener(listener);
  }
  const int before = host.calls;
  FireOnce();
  EXPECT_EQ(host.calls, before + 1);
}

class PluginListener : public qormtest::OriginalBusTest {
 protected:
  void SetUp() override {
    OriginalBusTest::SetUp();
    Original().AddListener(&host);
  }

  Counter host;
};

// One row for each order a host meets, run with the module's static
// registration and with a member one.
struct Case {
  const char* name;
  void (*run)(Counter& host, const char* module);
};

void PrintTo(const Case& row, std::ostream* out) { *out << row.name; }

const Case kOrders[] = {
    // 1.1.0's promise, which the others build on.
    {"NoSwitch",
     [](Counter& host, const char* path) {
       Module module(path);
       FireOnce();
       EXPECT_EQ(module.Calls(), 1);
       QORNEventListener* const listener = module.listener;
       module.Unload();
       ExpectGone(host, listener, {&TestBus::Original()});
     }},
    {"SwitchedAfterTheLoad",
     [](Counter& host, const char* path) {
       TestBus h1;
       Module module(path);
       QORNEventBus::RegisterEventBus(&h1);
       FireOnce();
       EXPECT_EQ(module.Calls(), 1);
       QORNEventListener* const listener = module.listener;
       module.Unload();
       ExpectGone(host, listener, {&TestBus::Original(), &h1});
       QORNEventBus::UseOriginalBus();
     }},
    {"SwitchedTwice",
     [](Counter& host, const char* path) {
       TestBus h1;
       TestBus h2;
       Module module(path);
       QORNEventBus::RegisterEventBus(&h1);
       QORNEventBus::RegisterEventBus(&h2);
       QORNEventListener* const listener = module.listener;
       module.Unload();
       ExpectGone(host, listener, {&TestBus::Original(), &h1, &h2});
       QORNEventBus::UseOriginalBus();
     }},
    {"BackToTheOriginalThenTheFormerBusAgain",
     [](Counter& host, const char* path) {
       TestBus h1;
       Module module(path);
       QORNEventBus::RegisterEventBus(&h1);
       QORNEventBus::UseOriginalBus();
       QORNEventListener* const listener = module.listener;
       module.Unload();
       QORNEventBus::RegisterEventBus(&h1);
       ExpectGone(host, listener, {&TestBus::Original(), &h1});
       QORNEventBus::UseOriginalBus();
     }},
    // As at process exit, when the host's bus is a local of main or freed
    // with delete: the bus goes, then the module's registration ends.
    {"OnAHostBusDestroyedFirst",
     [](Counter& host, const char* path) {
       alignas(TestBus) alignas(Tripwire) unsigned char
           storage[sizeof(TestBus) > sizeof(Tripwire) ? sizeof(TestBus)
                                                      : sizeof(Tripwire)];
       TestBus* const bus = new (storage) TestBus();
       QORNEventBus::RegisterEventBus(bus);
       Module module(path);
       EXPECT_TRUE(Holds(*bus, module.listener));
       bus->~TestBus();
       EXPECT_EQ(&QORNEventBus::GetEventBus(), &TestBus::Original());
       int calls = 0;
       Tripwire* const tripwire = new (storage) Tripwire(calls);
       QORNEventListener* const listener = module.listener;
       module.Unload();
       EXPECT_EQ(calls, 0) << "the destroyed bus was called";
       tripwire->~Tripwire();
       ExpectGone(host, listener, {&TestBus::Original()});
     }},
    // The host removed the module's listener from the bus by hand and added
    // it again: that place is the host's, and stays.
    {"APlaceAddedByHandStays",
     [](Counter& host, const char* path) {
       Module module(path);
       QORNEventListener* const listener = module.listener;
       QORNEventBus& original = TestBus::Original();
       original.RemoveListener(listener);
       original.AddListener(listener);
       module.Unload();
       EXPECT_TRUE(Holds(original, listener));
       original.RemoveListener(listener);
       ExpectGone(host, listener, {});
     }},
    // H2 held the listener already (the host put it there): RegisterEventBus
    // made no copy there, so that place is the host's; the copy in H1 is the
    // registration's.
    {"ACopyRegisterEventBusDidNotMakeStays",
     [](Counter& host, const char* path) {
       TestBus h1;
       TestBus h2;
       Module module(path);
       QORNEventListener* const listener = module.listener;
       h2.AddListener(listener);
       QORNEventBus::RegisterEventBus(&h1);
       QORNEventBus::RegisterEventBus(&h2);
       module.Unload();
       EXPECT_TRUE(Holds(h2, listener));
       h2.RemoveListener(listener);
       ExpectGone(host, listener, {&TestBus::Original(), &h1});
       QORNEventBus::UseOriginalBus();
     }},
};

class PluginOrder
    : public PluginListener,
      public ::testing::WithParamInterface<std::tuple<Case, bool>> {};

TEST_P(PluginOrder, TheRegistrationLeavesEveryBusWithTheModule) {
  const Case& row = std::get<0>(GetParam());
  row.run(host,
          std::get<1>(GetParam()) ? QORM_PLUGIN_MEMBER : QORM_PLUGIN_STATIC);
  EXPECT_EQ(&QORNEventBus::GetEventBus(), &Original());
  EXPECT_EQ(TestBus::ListenersOf(Original()),
            std::vector<QORNEventListener*>{&host});
}

INSTANTIATE_TEST_SUITE_P(
    Orders, PluginOrder,
    ::testing::Combine(::testing::ValuesIn(kOrders), ::testing::Bool()),
    [](const ::testing::TestParamInfo<PluginOrder::ParamType>& row) {
      return std::string(std::get<0>(row.param).name) +
             (std::get<1>(row.param) ? "_Member" : "_Static");
    });

// A module built against 1.1.0's header-only registration, beside the
// library, a host and a module built now, all with registrations of their
// own. Loaded into the global scope, as hosts whose modules share symbols
// load them, it offers its registration's inline members to every module
// loaded after it; none of them is bound to this version's class of another
// layout (moving a registration would then write past it), nor the library's
// members to its. It keeps 1.1.0's promise: its listener leaves the bus it
// was registered on.
TEST_F(PluginListener, AModuleBuiltAgainstTheOldHeaderStillWorks) {
  Counter own;
  QORNListenerRegistration ownPlace(own);
  Module old(QORM_PLUGIN_V1_1_0, RTLD_GLOBAL);
  QORNEventListener* const listener = old.listener;
  EXPECT_EQ(ObjectHolding(listener), QORM_PLUGIN_V1_1_0);
  EXPECT_TRUE(Holds(Original(), listener));
  FireOnce();
  EXPECT_EQ(old.Calls(), 1);
  EXPECT_EQ(own.calls, 1);
  EXPECT_EQ(old.MovesKeepNeighbours(), 1);
  {
    Module current(QORM_PLUGIN_EXPORTED);
    EXPECT_EQ(current.MovesKeepNeighbours(), 1);
  }
  old.Unload();
  EXPECT_TRUE(ownPlace.IsActive());
  ExpectGone(host, listener, {&Original()});
  EXPECT_EQ(own.calls, 2);
  ownPlace.Reset();
  EXPECT_EQ(TestBus::ListenersOf(Original()),
            std::vector<QORNEventListener*>{&host});
}

// What a registration prevents: the bus still holds the module's listener
// after the module is gone, and the next Fire would call through it.
TEST_F(PluginListener, AddedByHandItIsLeftDanglingOnTheBus) {
  Module module(QORM_PLUGIN_BY_HAND);
  QORNEventListener* const listener = module.listener;
  EXPECT_EQ(ObjectHolding(listener), QORM_PLUGIN_BY_HAND);
  module.Unload();
  EXPECT_TRUE(Holds(Original(), listener));
  EXPECT_EQ(ObjectHolding(listener), "");

  // Removing compares pointers only and never touches the listener.
  Original().RemoveListener(listener);
}

}  // namespace
