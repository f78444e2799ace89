// QORNEventListenerFor across the library boundary: a module's listener for
// QORNEndTaskEvent takes the library's end events, a derived class of the
// library's and one of the host's, and ignores the rest; the host's listener
// for the same class takes the module's own derived class.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "QORMCommon/EventBus.h"
#include "QORMCommon/Identifiers.h"
#include "QORMCommon/TaskEvents.h"
#include "QORMCommon/TranslateEntityEvents.h"
#include "support/OriginalBusTest.h"
#include "support/PlainEvent.h"

namespace {

class HostEndEvent : public QORNEndTaskEvent {
 public:
  HostEndEvent()
      : QORNEndTaskEvent(QORNResult(5), "HostTask", nullptr, QORM_LEVEL_INFO,
                         false) {}
  QORNEvent* Clone() const override { return new HostEndEvent(*this); }
};

class HostEndCounter : public QORNEventListenerFor<QORNEndTaskEvent> {
 public:
  void Handle(QORNEndTaskEvent& event) override {
    ++calls;
    lastResult = event.GetEndTaskResult().GetResult();
  }
  int calls = 0;
  int lastResult = -1;
};

template <typename Function>
Function Symbol(void* module, const char* name) {
  // POSIX lets a dlsym result be converted to a function pointer.
  return reinterpret_cast<Function>(dlsym(module, name));
}

using TypedListenerAcrossLibraries = qormtest::OriginalBusTest;

TEST_F(TypedListenerAcrossLibraries, TakesItsClassAndDerivedOnesOnly) {
  void* module = dlopen(QORM_PLUGIN_TYPED, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(nullptr, module) << dlerror();
  auto listener = Symbol<QORNEventListener* (*)()>(module, "QormTypedListener");
  auto calls = Symbol<int (*)()>(module, "QormTypedCalls");
  auto lastResult = Symbol<int (*)()>(module, "QormTypedLastResult");
  auto fire = Symbol<void (*)()>(module, "QormTypedFire");
  ASSERT_TRUE(listener && calls && lastResult && fire);

  HostEndCounter host;
  Original().AddListener(listener());
  Original().AddListener(&host);

  // Fired by the library, from the host.
  QORNStartTaskEvent::Fire("Task", nullptr, QORM_LEVEL_INFO);
  EXPECT_EQ(0, calls());
  QORNEndTaskEvent::Fire(QORNResult(3), "Task", nullptr, QORM_LEVEL_INFO, true);
  EXPECT_EQ(1, calls());
  EXPECT_EQ(3, lastResult());
  const QORNIdentifier source(1, "Part", "frame");
  QORNEndTranslateEntityEvent::Fire(QORNResult::QORN_FAIL, source, source);
  EXPECT_EQ(2, calls());
  EXPECT_EQ(1, lastResult());
  // The host's own classes.
  HostEndEvent hostEnd;
  QORNEventBus::Fire(hostEnd);
  EXPECT_EQ(3, calls());
  EXPECT_EQ(5, lastResult());
  qormtest::PlainEvent plain("plain", QORM_LEVEL_INFO);
  QORNEventBus::Fire(plain);
  EXPECT_EQ(3, calls());
  EXPECT_EQ(3, host.calls);

  // The module's own end class reaches both; its note neither.
  fire();
  EXPECT_EQ(4, calls());
  EXPECT_EQ(7, lastResult());
  EXPECT_EQ(4, host.calls);
  EXPECT_EQ(7, host.lastResult);

  Original().RemoveListener(listener());
  Original().RemoveListener(&host);
  EXPECT_EQ(0, dlclose(module));
}

}  // namespace
