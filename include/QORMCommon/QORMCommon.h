/// \file
/// QORMCommon: one include for the whole library.
///
/// Events (Event.h, TaskEvents.h, TranslateEntityEvents.h) are sent on the
/// current event bus (EventBus.h) to every registered listener, whose place
/// on a bus an object may hold (ListenerRegistration.h); results
/// (Result.h), entity identifiers (Identifiers.h), the timing probe
/// (TimingInfo.h) and a listener that records a run as a trace
/// (TraceRecorder.h) complete the interface.
#ifndef QORMCOMMON_QORMCOMMON_H_
#define QORMCOMMON_QORMCOMMON_H_

#include "QORMCommon/Event.h"
#include "QORMCommon/EventBus.h"
#include "QORMCommon/Export.h"
#include "QORMCommon/Identifiers.h"
#include "QORMCommon/ListenerRegistration.h"
#include "QORMCommon/Result.h"
#include "QORMCommon/TaskEvents.h"
#include "QORMCommon/TimingInfo.h"
#include "QORMCommon/TraceRecorder.h"
#include "QORMCommon/TranslateEntityEvents.h"
#include "QORMCommon/Version.h"

#endif  // QORMCOMMON_QORMCOMMON_H_
