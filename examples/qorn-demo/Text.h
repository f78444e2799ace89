// Small text helpers shared by the host's displays.
#ifndef QORN_DEMO_TEXT_H_
#define QORN_DEMO_TEXT_H_

#include <QORMCommon/Identifiers.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qorn_demo {

void AppendNumber(std::string& text, uint64_t number);

// The identifier as "id,type,representation".
void AppendIdentifier(std::string& text, const QORNIdentifier& identifier);

// A stage's percent as the log and the bar both show it: whole, rounded
// down (so 100 means done), within 0 to 100.
int WholePercent(double percent);

// `text` as a message quotes it: whole when short, otherwise its start
// followed by "..." and the full length, e.g. 'abc...' (1048576 bytes).
std::string Quote(std::string_view text);

// The columns `text` takes on a terminal, counting each UTF-8 character as
// one column.
std::size_t Columns(const std::string& text);

// `text` cut to at most `columns` columns, at a character boundary.
std::string CutToColumns(const std::string& text, std::size_t columns);

#if defined(__GNUC__)
std::string Format(const char* format, ...)
    __attribute__((format(printf, 1, 2)));
#else
std::string Format(const char* format, ...);
#endif

}  // namespace qorn_demo

#endif  // QORN_DEMO_TEXT_H_
