#include "QORMCommon/EventBus.h"

#include "bus/Delivery.h"
#include "bus/Lists.h"
#include "bus/Registrations.h"
#include "bus/ThreadCheck.h"
#include "common/VirtualSlot.h"
#include "platform/Platform.h"

using qormcommon::internal::Delivery;
using qormcommon::internal::Lists;
using qormcommon::internal::Registrations;
using qormcommon::internal::SlotFunction;
using qormcommon::internal::ThreadCheck;
using qormcommon::internal::VirtualFunction;
using Node = Delivery::Node;

QORNEventBus::QORNEventBus() : _pFirstNode(nullptr) {}

// The original bus is destroyed at the library's teardown, and code that runs
// after it (from the static destructors of a library finalised after this
// one) may still fire or change listeners on it: the reset of _pFirstNode
// leaves it an empty list instead of one of freed nodes. The build keeps
// these stores, which an optimiser may drop as ones into an ending object.
QORNEventBus::~QORNEventBus() {
  const ThreadCheck::Inside inside(ThreadCheck::kDestroyBus);
  Lists::Clear(*this);
  if (_pEventBus == this) _pEventBus = &_eventBus;
}

QORNEventBus& QORNEventBus::operator=(const QORNEventBus& bus) {
  if (this == &bus) return *this;
  const ThreadCheck::Inside inside(ThreadCheck::kAssignBus);
  Lists::Assign(*this, bus);
  return *this;
}

namespace {

// Whether the bus stamps `event`: its IsTimed() answer. An event that keeps
// the base's IsTimed, which answers false and does nothing else, is not
// asked at all where the compiler gives that function's address (GCC's bound
// member function extension): that saves an indirect call on every untimed
// delivery and changes nothing a listener or the event can see.
inline bool IsTimed(QORNEvent& event) {
#if defined(__GNUC__) && !defined(__clang__) && defined(__GXX_ABI_VERSION)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpmf-conversions"
#pragma GCC diagnostic ignored "-Wpedantic"
  const SlotFunction base = reinterpret_cast<SlotFunction>(&QORNEvent::IsTimed);
#pragma GCC diagnostic pop
  const SlotFunction slot = VirtualFunction(event, &QORNEvent::IsTimed);
  using IsTimedFunction = bool (*)(QORNEvent*);
  return slot != base && reinterpret_cast<IsTimedFunction>(slot)(&event);
#else
  return event.IsTimed();
#endif
}

// Send's walk with the thread check on: held for the whole walk, given back
// around each listener's call. A copy of the walk of its own, so that the
// unchecked one pays for no test per listener.
#if defined(__GNUC__)
[[gnu::noinline, gnu::cold]]
#endif
void SendChecked(Node** first, QORNEvent& event) {
  const ThreadCheck::Inside inside(ThreadCheck::kSend);
  Delivery::Walk(first, [&event](Node* node) {
    QORNEventListener* const listener = node->listener;
    if (listener == nullptr) return;
    const ThreadCheck::Outside outside;
    listener->HandleEvent(event);
  });
}

}  // namespace

void QORNEventBus::Send(QORNEvent& event) {
  if (IsTimed(event)) {
    const int32_t clock = qormcommon::platform::ElapsedClock();
    event.SetClock(clock);
    const int64_t time = qormcommon::platform::CalendarTime();
    event.SetTime(time);
  }
  // One test of the thread check per delivery; the checked walk is a copy.
  if (ThreadCheck::MayBeOn()) [[unlikely]] {
    SendChecked(&_pFirstNode, event);
    return;
  }
  Delivery::Walk(&_pFirstNode, [&event](Node* node) {
    QORNEventListener* const listener = node->listener;
    if (listener != nullptr) listener->HandleEvent(event);
  });
}

void QORNEventBus::AddListener(QORNEventListener* listener) {
  const ThreadCheck::Inside inside(ThreadCheck::kAddListener);
  Lists::Add(*this, listener);
}

void QORNEventBus::RemoveListener(QORNEventListener* listener) {
  const ThreadCheck::Inside inside(ThreadCheck::kRemoveListener);
  Lists::Remove(*this, listener);
}

void QORNEventBus::RemoveFirstNode() {
  const ThreadCheck::Inside inside(ThreadCheck::kRemoveFirstNode);
  Lists::RemoveFirst(*this);
}

void QORNEventBus::RemoveNode(EventListenerList*& node) {
  const ThreadCheck::Inside inside(ThreadCheck::kRemoveNode);
  Lists::RemoveNode(*this, node);
}

void QORNEventBus::Fire(QORNEvent& event) { _pEventBus->Send(event); }

QORNEventBus& QORNEventBus::GetEventBus() { return *_pEventBus; }

void QORNEventBus::RegisterEventBus(QORNEventBus* bus) {
  const ThreadCheck::Inside inside(ThreadCheck::kRegisterEventBus);
  if (bus == nullptr || bus == _pEventBus) return;
  // Registrations' places follow their listeners into the new bus. A bus
  // that its own AddListener destroyed or assigned to meanwhile is left
  // alone, and the current bus stays.
  if (_pEventBus != nullptr && !Registrations::Copy(*_pEventBus, *bus)) return;
  _pEventBus = bus;
}

QORNIndexedEventBus::QORNIndexedEventBus() {
  const ThreadCheck::Inside inside(ThreadCheck::kMakeIndexedBus);
  Lists::Index(*this);
}

QORNIndexedEventBus::~QORNIndexedEventBus() {
  const ThreadCheck::Inside inside(ThreadCheck::kDestroyBus);
  Lists::Clear(*this);
  Lists::Unindex(*this);
}

void QORNEventBus::UseOriginalBus() {
  const ThreadCheck::Inside inside(ThreadCheck::kUseOriginalBus);
  _pEventBus = &_eventBus;
}
