// The library's static objects, all constant-initialised: they hold their
// values from the moment the library is loaded, before any code runs.
//
// They are defined together, in this order, because objects in one file are
// destroyed in the reverse order of their definition, while the order across
// files is unspecified. At unload the original bus goes first (its nodes are
// freed; listeners are not touched), then QORN_FAIL, then QORN_OK. Their
// destructors leave them usable for code that runs after the teardown: an
// empty original bus, still current, and results that both read failure.
#include "QORMCommon/EventBus.h"
#include "QORMCommon/Result.h"

constinit QORNResult QORNResult::QORN_OK{0, QORNResult::ConstantTag{}};
constinit QORNResult QORNResult::QORN_FAIL{1, QORNResult::ConstantTag{}};

constinit QORNEventBus QORNEventBus::_eventBus{QORNEventBus::ConstantTag{}};
constinit QORNEventBus* QORNEventBus::_pEventBus = &QORNEventBus::_eventBus;
