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

// A result by name: "ok" for 0, "failed" for QORN_FAIL's 1, "failed
// (result N)" for any other code.
std::string ResultName(int32_t code);

// A stage's percent as the log and the bar both show it: whole, rounded
// down (so 100 means done), within 0 to 100.
int WholePercent(double percent);

// How much of a field Echo shows: a data field, or a name the user gave.
constexpr std::size_t kFieldShown = 40;
constexpr std::size_t kNameShown = 200;

// `text` made safe to print: the one road by which input reaches a message or
// the log. A control byte (below 0x20, and 0x7f), a C1 control written in
// UTF-8 and a byte that is no part of valid UTF-8 are written as a backslash
// and three octal digits (ESC as \033, BEL as \007), the backslash itself
// as two, so that what is shown reads back unambiguously. A character that
// shows nothing or turns the text around it (Unicode's default-ignorable
// code points, which hold the bidi controls, the zero-width characters, the
// soft hyphen, the variation selectors, the tag characters and a byte-order
// mark; and U+061C, U+2028, U+2029; docs/demo.md lists them) is written
// \uXXXX, or \UXXXXXXXX past U+FFFF, such as \u202E for a right-to-left
// override and \U000E0041 for a tag letter A. Longer than `shown`
// bytes of input, the text is cut at a character boundary and followed by "..."
// and its full length. A non-zero `quote` goes before and after the shown text:
// '7x', 'a\033[2J', '0000000000000000000000000000000000000000...' (1000000
// bytes).
std::string Echo(std::string_view text, std::size_t shown = kFieldShown,
                 char quote = '\'');

// Echo between single quotes, the way messages quote a field or a name.
inline std::string Quote(std::string_view text,
                         std::size_t shown = kFieldShown) {
  return Echo(text, shown, '\'');
}

// Echo without quotes, for the log's fields.
inline std::string Plain(std::string_view text,
                         std::size_t shown = kFieldShown) {
  return Echo(text, shown, '\0');
}

// The length in bytes of the UTF-8 character that starts `text`, 0 when
// `text` does not start with a valid one (an invalid, overlong or surrogate
// sequence, or one cut short).
std::size_t Utf8Length(std::string_view text);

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
