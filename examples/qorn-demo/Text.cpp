#include "Text.h"

#include <charconv>
#include <cstdarg>
#include <cstdio>

namespace qorn_demo {

void AppendNumber(std::string& text, uint64_t number) {
  char digits[24];
  auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
  text.append(digits, end);
}

void AppendIdentifier(std::string& text, const QORNIdentifier& identifier) {
  AppendNumber(text, identifier._id);
  text += ',';
  text += identifier._type != nullptr ? identifier._type : "";
  text += ',';
  text +=
      identifier._representation != nullptr ? identifier._representation : "";
}

int WholePercent(double percent) {
  return percent <= 0.0     ? 0
         : percent >= 100.0 ? 100
                            : static_cast<int>(percent);
}

std::string Quote(std::string_view text) {
  constexpr std::size_t kShown = 40;
  if (text.size() <= kShown + 3) {
    return "'" + std::string(text) + "'";
  }
  std::size_t cut = kShown;
  // Back off to the start of a UTF-8 character.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) {
    --cut;
  }
  return "'" + std::string(text.substr(0, cut)) + "...' (" +
         std::to_string(text.size()) + " bytes)";
}

std::string Format(const char* format, ...) {
  char buffer[256];
  va_list arguments;
  va_start(arguments, format);
  va_list again;
  va_copy(again, arguments);
  int length = std::vsnprintf(buffer, sizeof buffer, format, arguments);
  va_end(arguments);
  std::string text;
  if (length >= 0 && static_cast<std::size_t>(length) < sizeof buffer) {
    text.assign(buffer, static_cast<std::size_t>(length));
  } else if (length >= 0) {
    // Long texts (a representation may be any length) take a second pass.
    text.resize(static_cast<std::size_t>(length) + 1);
    std::vsnprintf(&text[0], text.size(), format, again);
    text.resize(static_cast<std::size_t>(length));
  }
  va_end(again);
  return text;
}

}  // namespace qorn_demo
