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

#endif  // QORMCOMMON_EXPORT_H_
