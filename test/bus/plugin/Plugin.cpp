// A module that a host loads and unloads at run time, with one listener of
// its own on the bus current when it is loaded. Built once for each way of
// holding the listener, chosen by QORM_PLUGIN_HOLDS:
//  - QORM_PLUGIN_STATIC: a static registration, for the module's lifetime;
//  - QORM_PLUGIN_MEMBER: a registration that is a member of an object the
//    module allocates when loaded and frees when unloaded, listener and all;
//  - QORM_PLUGIN_BY_HAND: added by hand when loaded and left there.
// The build that takes 1.1.0's header-only registration (test/bus/plugin/
// v1_1_0) holds it statically, and so does the one that exports its inline
// members as that build does.
#include "QORMCommon/EventBus.h"
#include "QORMCommon/ListenerRegistration.h"

#include <utility>

#define QORM_PLUGIN_STATIC 1
#define QORM_PLUGIN_MEMBER 2
#define QORM_PLUGIN_BY_HAND 3

#define QORM_PLUGIN_API extern "C" __attribute__((visibility("default")))

namespace {

class CountingListener : public QORNEventListener {
 public:
  void HandleEvent(QORNEvent& /*event*/) override { ++calls; }
  int calls = 0;
};

#if QORM_PLUGIN_HOLDS == QORM_PLUGIN_MEMBER
struct Module {
  CountingListener listener;
  QORNListenerRegistration registration{listener};
};

struct Owner {
  Module* module = new Module();
  ~Owner() { delete module; }
};
Owner g_owner;

CountingListener& Listener() { return g_owner.module->listener; }
#else
CountingListener g_listener;
CountingListener& Listener() { return g_listener; }
#if QORM_PLUGIN_HOLDS == QORM_PLUGIN_STATIC
// Defined after its listener, so destroyed before it.
QORNListenerRegistration g_registration(g_listener);
#else
struct AddedByHand {
  AddedByHand() { QORNEventBus::GetEventBus().AddListener(&g_listener); }
};
AddedByHand g_addedByHand;
#endif
#endif

}  // namespace

// The module's listener, for the host to look for on its buses.
QORM_PLUGIN_API QORNEventListener* QormPluginListener() { return &Listener(); }

// Events the listener has received.
QORM_PLUGIN_API int QormPluginCalls() { return Listener().calls; }

// Moves registrations between objects that have a neighbour after them: the
// moves touch nothing but the registrations, and the place moves with them.
// A move bound to a definition of another layout (one built against another
// header) would write past the registration. Answers 1 when all is well.
QORM_PLUGIN_API int QormPluginMovesKeepNeighbours() {
  struct Guarded {
    QORNListenerRegistration registration;
    unsigned long long neighbour;
  };
  CountingListener listener;
  Guarded first{QORNListenerRegistration(QORNEventBus::GetEventBus(), listener),
                0x1111111111111111u};
  Guarded second{QORNListenerRegistration(), 0x2222222222222222u};
  second.registration = std::move(first.registration);
  const bool moved =
      second.registration.IsActive() && !first.registration.IsActive();
  second.registration.Reset();
  return moved && !second.registration.IsActive() &&
                 first.neighbour == 0x1111111111111111u &&
                 second.neighbour == 0x2222222222222222u
             ? 1
             : 0;
}
