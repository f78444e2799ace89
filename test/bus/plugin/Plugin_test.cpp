// A module loaded and unloaded at run time with a listener of its own. Held
// by a static registration, the listener leaves the bus with the module, and
// the host fires on safely. Added by hand and left there, the bus keeps a
// pointer into memory that no longer belongs to any loaded object; the test
// observes that without calling through it.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "QORMCommon/EventBus.h"
#include "QORMCommon/ListenerRegistration.h"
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
  void* const handle = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  dlclose(handle);
  return true;
}

// Loads the module at `path`, checks that its listener is on the current bus
// and receives an event, and unloads it. Returns the listener's address.
const QORNEventListener* LoadFireAndUnload(const char* path) {
  void* const module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  EXPECT_NE(module, nullptr) << dlerror();
  if (module == nullptr) return nullptr;
  using ListenerFunction = QORNEventListener* (*)();
  using CallsFunction = int (*)();
  // POSIX lets a dlsym result be converted to a function pointer.
  const auto listenerOf =
      reinterpret_cast<ListenerFunction>(dlsym(module, "QormPluginListener"));
  const auto callsOf =
      reinterpret_cast<CallsFunction>(dlsym(module, "QormPluginCalls"));
  EXPECT_NE(listenerOf, nullptr);
  EXPECT_NE(callsOf, nullptr);
  const QORNEventListener* listener = nullptr;
  if (listenerOf != nullptr && callsOf != nullptr) {
    listener = listenerOf();
    EXPECT_TRUE(Holds(QORNEventBus::GetEventBus(), listener));
    EXPECT_EQ(ObjectHolding(listener), path);
    PlainEvent event("loaded", QORM_LEVEL_INFO);
    QORNEventBus::Fire(event);
    EXPECT_EQ(callsOf(), 1);
  }
  EXPECT_EQ(dlclose(module), 0) << dlerror();
  // Really unloaded, not kept resident: otherwise nothing here is tested.
  EXPECT_FALSE(IsLoaded(path));
  return listener;
}

class PluginListener : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(&QORNEventBus::GetEventBus(), &TestBus::Original());
    QORNEventBus::GetEventBus().AddListener(&host);
  }
  void TearDown() override {
    QORNEventBus::GetEventBus().RemoveListener(&host);
  }

  Counter host;
};

TEST_F(PluginListener, HeldByAStaticRegistrationItLeavesWithTheModule) {
  const QORNEventListener* const listener =
      LoadFireAndUnload(QORM_PLUGIN_REGISTERED);
  ASSERT_NE(listener, nullptr);
  EXPECT_FALSE(Holds(QORNEventBus::GetEventBus(), listener));
  EXPECT_EQ(TestBus::ListenersOf(QORNEventBus::GetEventBus()),
            std::vector<QORNEventListener*>{&host});

  PlainEvent event("unloaded", QORM_LEVEL_INFO);
  QORNEventBus::Fire(event);
  EXPECT_EQ(host.calls, 2);
}

// What the registration prevents: the bus still holds the module's listener
// after the module is gone, and the next Fire would call through it.
TEST_F(PluginListener, AddedByHandItIsLeftDanglingOnTheBus) {
  const QORNEventListener* const listener =
      LoadFireAndUnload(QORM_PLUGIN_BY_HAND);
  ASSERT_NE(listener, nullptr);
  EXPECT_TRUE(Holds(QORNEventBus::GetEventBus(), listener));
  EXPECT_EQ(ObjectHolding(listener), "");

  // Removing compares pointers only and never touches the listener.
  QORNEventBus::GetEventBus().RemoveListener(
      const_cast<QORNEventListener*>(listener));
  EXPECT_EQ(host.calls, 1);
}

}  // namespace
