// A module that a host loads and unloads at run time, with one listener of
// its own on the bus current when it is loaded. Built twice: with
// QORM_PLUGIN_HOLDS_REGISTRATION set, a static registration holds the
// listener's place for the module's lifetime; without it, the module adds the
// listener by hand when it is loaded and leaves it there when it is unloaded.
#include "QORMCommon/EventBus.h"
#include "QORMCommon/ListenerRegistration.h"

#define QORM_PLUGIN_API extern "C" __attribute__((visibility("default")))

namespace {

class CountingListener : public QORNEventListener {
 public:
  void HandleEvent(QORNEvent& /*event*/) override { ++calls; }
  int calls = 0;
};

CountingListener g_listener;

#if QORM_PLUGIN_HOLDS_REGISTRATION
// Defined after its listener, so destroyed before it.
QORNListenerRegistration g_registration(g_listener);
#else
struct AddedByHand {
  AddedByHand() { QORNEventBus::GetEventBus().AddListener(&g_listener); }
};
AddedByHand g_addedByHand;
#endif

}  // namespace

// The module's listener, for the host to look for on its buses.
QORM_PLUGIN_API QORNEventListener* QormPluginListener() { return &g_listener; }

// Events the listener has received.
QORM_PLUGIN_API int QormPluginCalls() { return g_listener.calls; }
