/// \file
/// QORNResult: the library's status code.
///
/// A result holds one signed 32-bit code: 0 is success, every other code is
/// failure. The library itself only produces 0 and 1. Results are small values
/// that are passed and returned by copy; nothing in the library keeps a
/// reference to a caller's result.
///
/// Thread safety: a result is a plain value with no synchronisation. The shared
/// results QORN_OK and QORN_FAIL are ordinary modifiable objects; a host that
/// writes to them from several threads serialises those writes itself.
#ifndef QORMCOMMON_RESULT_H_
#define QORMCOMMON_RESULT_H_

#include <cstdint>

#include "QORMCommon/Export.h"

/// A status code: 0 is success, anything else failure.
class QORMCOMMON_API QORNResult {
 public:
  /// A failure: code 1.
  QORNResult();

  /// Stores `result` unchanged; any non-zero value counts as failure.
  QORNResult(int32_t result);  // NOLINT(google-explicit-constructor)

  /// Copies the code of `result`.
  QORNResult(const QORNResult& result);

  /// Not virtual. Sets the code to 1, so a destroyed result reads as failure.
  ~QORNResult();

  /// Copies the code of `result`; assigning a result to itself changes nothing.
  const QORNResult& operator=(const QORNResult& result);

  /// The stored code.
  int32_t GetResult() noexcept;

  /// The same for a constant result.
  int32_t GetResult() const noexcept {
    return const_cast<QORNResult*>(this)->GetResult();
  }

  /// True exactly when the code is 0.
  bool IsOk() noexcept;

  /// The same for a constant result.
  bool IsOk() const noexcept { return const_cast<QORNResult*>(this)->IsOk(); }

  /// The shared success (code 0) and failure (code 1) results. Both hold their
  /// codes from the moment the library is loaded, before any code runs.
  ///@{
  static QORNResult QORN_OK;
  static QORNResult QORN_FAIL;
  ///@}

  // Implementation details -------------------------------------------------

 private:
  /// Used only to constant-initialise QORN_OK and QORN_FAIL.
  struct ConstantTag {};
  constexpr QORNResult(int32_t result, ConstantTag) : _result(result) {}

  int32_t _result;
};

#endif  // QORMCOMMON_RESULT_H_
