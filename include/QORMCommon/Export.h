/// \file
/// QORMCommon export macro.
///
/// Every public class of the library carries QORMCOMMON_API. While the library
/// itself is being built (QORMCOMMON_BUILDING is defined by its build), the
/// classes are exported; a module that includes the headers imports them. On
/// ELF platforms the library is built with hidden visibility by default, so
/// only the classes marked here appear in its dynamic symbol table.
#ifndef QORMCOMMON_EXPORT_H_
#define QORMCOMMON_EXPORT_H_

#if defined(_WIN32) || defined(__CYGWIN__)
#if defined(QORMCOMMON_BUILDING)
#define QORMCOMMON_API __declspec(dllexport)
#else
#define QORMCOMMON_API __declspec(dllimport)
#endif
#elif defined(__GNUC__) || defined(__clang__)
#define QORMCOMMON_API __attribute__((visibility("default")))
#else
#define QORMCOMMON_API
#endif

// QORMCOMMON_NODISCARD marks what a caller must not drop: a registration,
// which would end in the statement that made it, and a clone, which the
// caller owns. The compiler then warns at `QORNListenerRegistration{l};` and
// at a Clone() whose result is ignored. Empty before C++17, which lacks the
// attribute.
#if defined(__has_cpp_attribute) && \
    (__cplusplus >= 201703L || (defined(_MSVC_LANG) && _MSVC_LANG >= 201703L))
#if __has_cpp_attribute(nodiscard)
#define QORMCOMMON_NODISCARD [[nodiscard]]
#endif
#endif
#ifndef QORMCOMMON_NODISCARD
#define QORMCOMMON_NODISCARD
#endif

#endif  // QORMCOMMON_EXPORT_H_
