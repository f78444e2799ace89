// Small text helpers shared by the host's displays.
#ifndef QORN_DEMO_TEXT_H_
#define QORN_DEMO_TEXT_H_

#include <QORMCommon/Identifiers.h>

#include <cstdint>
#include <string>

namespace qorn_demo {

void AppendNumber(std::string& text, uint64_t number);

// The identifier as "id,type,representation".
void AppendIdentifier(std::string& text, const QORNIdentifier& identifier);

#if defined(__GNUC__)
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
#else
std::string Format(const char* format, ...);
#endif

}  // namespace qorn_demo

#endif  // QORN_DEMO_TEXT_H_
