// GetListenerCount follows the list through every change to it.
#include <gtest/gtest.h>

#include <cstddef>

#include "QORMCommon/EventBus.h"
#include "support/PlainEvent.h"
#include "support/TestBus.h"

namespace {

// The first test changes a local bus's list directly and checks the count after each step or small
// group of steps; the second changes it from inside HandleEvent, while Send is still running.
// Silent's empty handler makes its instances mere distinct addresses to add and remove.
class Silent : public QORNEventListener {
 public:
  void HandleEvent(QORNEvent& /*event*/) override {}
};

TEST(QORNEventBusGetListenerCount, CountsTheListThroughAddsAndRemovals) {
  qormtest::TestBus bus;
  Silent a, b, c, never;
  // Calling through a const reference makes the test compile only if GetListenerCount is const.
  const QORNEventBus& constant = bus;
  EXPECT_EQ(0u, constant.GetListenerCount());

  bus.AddListener(&a);
  EXPECT_EQ(1u, constant.GetListenerCount());
  bus.AddListener(&b);
  bus.AddListener(&c);
  EXPECT_EQ(3u, constant.GetListenerCount());
  // Ignored: a listener already held, null, one never added.
  bus.AddListener(&b);
  bus.AddListener(nullptr);
  bus.RemoveListener(&never);
  EXPECT_EQ(3u, constant.GetListenerCount());

  bus.RemoveListener(&b);
  EXPECT_EQ(2u, constant.GetListenerCount());
  // b is already gone, so a repeated removal must leave the count at 2.
  bus.RemoveListener(&b);
  EXPECT_EQ(2u, constant.GetListenerCount());
  // The list is now a, c in order of adding, so this drops a and leaves c for the next removal.
  bus.RemoveFirstNode();
  EXPECT_EQ(1u, constant.GetListenerCount());
  bus.RemoveListener(&c);
  EXPECT_EQ(0u, constant.GetListenerCount());
  // On an empty list the unsigned count must stay 0, not wrap.
  bus.RemoveFirstNode();
  EXPECT_EQ(0u, constant.GetListenerCount());
}

TEST(QORNEventBusGetListenerCount, CountsWhatAListenerAddsDuringDelivery) {
  qormtest::TestBus bus;
  Silent late;
  struct Adder : QORNEventListener {
    qormtest::TestBus* bus = nullptr;
    Silent* late = nullptr;
    std::size_t seen = 0;
    void HandleEvent(QORNEvent& /*event*/) override {
      bus->AddListener(late);
      // Read before Send returns: adder plus late gives 2.
      seen = bus->GetListenerCount();
    }
  } adder;
  adder.bus = &bus;
  adder.late = &late;
  bus.AddListener(&adder);
  qormtest::PlainEvent event;
  bus.Send(event);
  EXPECT_EQ(2u, adder.seen);
  bus.RemoveListener(&late);
  bus.RemoveListener(&adder);
  EXPECT_EQ(0u, bus.GetListenerCount());
}

}  // namespace
