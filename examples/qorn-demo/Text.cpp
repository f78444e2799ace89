#include "Text.h"

#include <charconv>
#include <cstdarg>
#include <cstdio>

namespace qorn_demo {

namespace {

bool IsContinuationByte(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

}  // namespace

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
  while (cut > 0 && IsContinuationByte(text[cut])) {
    --cut;
  }
  return "'" + std::string(text.substr(0, cut)) + "...' (" +
         std::to_string(text.size()) + " bytes)";
}

std::size_t Columns(const std::string& text) {
  std::size_t columns = 0;
  for (char c : text) {
    if (!IsContinuationByte(c)) {
      ++columns;
    }
  }
  return columns;
}

std::string CutToColumns(const std::string& text, std::size_t columns) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!IsContinuationByte(text[i]) && seen++ == columns) {
      return text.substr(0, i);
    }
  }
  return text;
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
