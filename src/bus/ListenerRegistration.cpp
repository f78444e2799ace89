#include "QORMCommon/ListenerRegistration.h"

#include "bus/Registrations.h"
#include "bus/ThreadCheck.h"

using qormcommon::internal::Registrations;
using qormcommon::internal::ThreadCheck;

inline namespace QORN_1_2 {

QORNListenerRegistration::QORNListenerRegistration(QORNEventBus& bus,
                                                   QORNEventListener& listener)
    : _pRegistration(nullptr) {
  const ThreadCheck::Inside inside(ThreadCheck::kMakeRegistration);
  _pRegistration = Registrations::Begin(bus, listener);
}

void QORNListenerRegistration::Reset() noexcept {
  if (_pRegistration == nullptr) return;
  const ThreadCheck::Inside inside(ThreadCheck::kEndRegistration);
  // Cleared before the buses are called, so that a derived bus that calls
  // back into this registration from RemoveListener finds it ended.
  qormcommon::internal::Registration* const registration = _pRegistration;
  _pRegistration = nullptr;
  Registrations::End(registration);
}

bool QORNListenerRegistration::IsActive() const noexcept {
  const ThreadCheck::Inside inside(ThreadCheck::kIsActive);
  return Registrations::Holds(_pRegistration);
}

}  // namespace QORN_1_2
