#include "QORMCommon/Result.h"

// QORN_OK and QORN_FAIL are defined with the original bus in
// bus/StaticObjects.cpp, which fixes the order in which they are destroyed.

QORNResult::QORNResult() : _result(1) {}

QORNResult::QORNResult(int32_t result) : _result(result) {}

QORNResult::QORNResult(const QORNResult& result) : _result(result._result) {}

// The reset outlives the object: code that runs after the library's teardown
// (a library finalised after this one, from its static destructors) still
// reads QORN_OK and QORN_FAIL, and must find failure. The build keeps this
// store, which an optimiser may drop as one into an ending object.
QORNResult::~QORNResult() { _result = 1; }

const QORNResult& QORNResult::operator=(const QORNResult& result) {
  if (this != &result) _result = result._result;
  return *this;
}

int32_t QORNResult::GetResult() noexcept { return _result; }

bool QORNResult::IsOk() noexcept { return _result == 0; }
