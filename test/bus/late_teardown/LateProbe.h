// A library that a host loads after QORMCommon and that uses the library from
// its own static destructor, once QORMCommon's static objects are destroyed.
#ifndef QORMCOMMON_TEST_BUS_LATE_TEARDOWN_LATEPROBE_H_
#define QORMCOMMON_TEST_BUS_LATE_TEARDOWN_LATEPROBE_H_

#if defined(__GNUC__)
#define QORM_LATE_PROBE_API __attribute__((visibility("default")))
#else
#define QORM_LATE_PROBE_API
#endif

// Adds two listeners of this library to the current bus and leaves them
// there; returns how many events they have received so far.
QORM_LATE_PROBE_API int AddLateListeners();

// Events the listeners have received so far.
QORM_LATE_PROBE_API int LateListenerCalls();

#endif  // QORMCOMMON_TEST_BUS_LATE_TEARDOWN_LATEPROBE_H_
