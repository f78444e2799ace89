#include "QORMCommon/EventBus.h"

#include "bus/Delivery.h"
#include "bus/Lists.h"
#include "bus/Registrations.h"
#include "platform/Platform.h"

using qormcommon::internal::Delivery;
using qormcommon::internal::Lists;
using qormcommon::internal::Registrations;
using Node = Delivery::Node;

QORNEventBus::QORNEventBus() : _pFirstNode(nullptr) {}

// The original bus is destroyed at the library's teardown, and code that runs
// after it (from the static destructors of a library finalised after this
// one) may still fire or change listeners on it: the reset of _pFirstNode
// leaves it an empty list instead of one of freed nodes. The build keeps
// these stores, which an optimiser may drop as ones into an ending object.
QORNEventBus::~QORNEventBus() {
  Lists::Clear(*this);
  if (_pEventBus == this) _pEventBus = &_eventBus;
}

QORNEventBus& QORNEventBus::operator=(const QORNEventBus& bus) {
  if (this == &bus) return *this;
  Lists::Assign(*this, bus);
  return *this;
}

namespace {

// Whether the bus stamps `event`: its IsTimed() answer. Where the compiler can
// read the event's IsTimed slot (GCC's bound member function extension, on
// the Itanium C++ ABI), an event that keeps the base's IsTimed, which answers
// false and does nothing else, is not asked at all: that saves an indirect
// call on every untimed delivery and changes nothing a listener or the event
// can see. A slot that only looks different (an executable's canonical
// address of the base's function, say) falls back to the call.
inline bool IsTimed(QORNEvent& event) {
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpmf-conversions"
#pragma GCC diagnostic ignored "-Wpedantic"
  using IsTimedFunction = bool (*)(QORNEvent*);
  const IsTimedFunction slot =
      reinterpret_cast<IsTimedFunction>(event.*(&QORNEvent::IsTimed));
  const IsTimedFunction base =
      reinterpret_cast<IsTimedFunction>(&QORNEvent::IsTimed);
#pragma GCC diagnostic pop
  return slot != base && slot(&event);
#else
  return event.IsTimed();
#endif
}

}  // namespace

void QORNEventBus::Send(QORNEvent& event) {
  if (IsTimed(event)) {
    const int32_t clock = qormcommon::platform::ElapsedClock();
    event.SetClock(clock);
    const int64_t time = qormcommon::platform::CalendarTime();
    event.SetTime(time);
  }
  Delivery::Walk(&_pFirstNode, [&event](Node* node) {
    QORNEventListener* const listener = node->listener;
    if (listener != nullptr) listener->HandleEvent(event);
  });
}

void QORNEventBus::AddListener(QORNEventListener* listener) {
  Lists::Add(*this, listener);
}

void QORNEventBus::RemoveListener(QORNEventListener* listener) {
  Lists::Remove(*this, listener);
}

void QORNEventBus::RemoveFirstNode() { Lists::RemoveFirst(*this); }

void QORNEventBus::RemoveNode(EventListenerList*& node) {
  Lists::RemoveNode(*this, node);
}

void QORNEventBus::Fire(QORNEvent& event) { _pEventBus->Send(event); }

QORNEventBus& QORNEventBus::GetEventBus() { return *_pEventBus; }

void QORNEventBus::RegisterEventBus(QORNEventBus* bus) {
  if (bus == nullptr || bus == _pEventBus) return;
  // Registrations' places follow their listeners into the new bus. A bus
  // that its own AddListener destroyed or assigned to meanwhile is left
  // alone, and the current bus stays.
  if (_pEventBus != nullptr && !Registrations::Copy(*_pEventBus, *bus)) return;
  _pEventBus = bus;
}

QORNIndexedEventBus::QORNIndexedEventBus() { Lists::Index(*this); }

QORNIndexedEventBus::~QORNIndexedEventBus() {
  Lists::Clear(*this);
  Lists::Unindex(*this);
}

void QORNEventBus::UseOriginalBus() { _pEventBus = &_eventBus; }
