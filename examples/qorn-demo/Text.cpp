#include "Text.h"

#include <charconv>
#include <cstdarg>
#include <cstdio>

namespace qorn_demo {

namespace {

bool IsContinuationByte(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The code point of the valid UTF-8 character of `length` bytes at `text`.
uint32_t CodePoint(const char* text, std::size_t length) {
  auto byte = [text](std::size_t i) {
    return static_cast<uint32_t>(static_cast<unsigned char>(text[i]));
  };
  if (length == 1) {
    return byte(0);
  }
  uint32_t point = byte(0) & (0x7Fu >> length);
  for (std::size_t i = 1; i < length; ++i) {
    point = (point << 6) | (byte(i) & 0x3F);
  }
  return point;
}

// Characters that show nothing, or turn the text around them: Unicode's
// default-ignorable code points (DerivedCoreProperties.txt, Unicode 15.1:
// the soft hyphen, the combining grapheme joiner, the fillers, the variation
// selectors, the zero-width characters and joiners, the bidi marks,
// embeddings, overrides and isolates, the invisible operators, the
// deprecated format characters, the byte-order mark, the shorthand format
// controls, the musical format controls, the tag characters and the
// unassigned rest of their plane's block), the Arabic letter mark, and the
// line and paragraph separators.
bool IsInvisible(uint32_t point) {
  struct Range {
    uint32_t first;
    uint32_t last;
  };
  static constexpr Range kRanges[] = {
      {0x00AD, 0x00AD},   {0x034F, 0x034F},   {0x061C, 0x061C},
      {0x115F, 0x1160},   {0x17B4, 0x17B5},   {0x180B, 0x180F},
      {0x200B, 0x200F},   {0x2028, 0x202E},   {0x2060, 0x206F},
      {0x3164, 0x3164},   {0xFE00, 0xFE0F},   {0xFEFF, 0xFEFF},
      {0xFFA0, 0xFFA0},   {0xFFF0, 0xFFF8},   {0x1BCA0, 0x1BCA3},
      {0x1D173, 0x1D17A}, {0xE0000, 0xE0FFF},
  };
  if (point < 0x00AD) {
    return false;  // the common case, ASCII, at once
  }
  for (const Range& range : kRanges) {
    if (point < range.first) {
      return false;
    }
    if (point <= range.last) {
      return true;
    }
  }
  return false;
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

std::string ResultName(int32_t code) {
  return code == 0   ? std::string("ok")
         : code == 1 ? std::string("failed")
                     : "failed (result " + std::to_string(code) + ")";
}

int WholePercent(double percent) {
  return percent <= 0.0     ? 0
         : percent >= 100.0 ? 100
                            : static_cast<int>(percent);
}

std::size_t Utf8Length(std::string_view text) {
  if (text.empty()) {
    return 0;
  }
  auto byte = [&text](std::size_t i) {
    return static_cast<unsigned char>(text[i]);
  };
  unsigned char lead = byte(0);
  if (lead < 0x80) {
    return 1;
  }
  std::size_t length;
  unsigned char low = 0x80;   // the second byte's range, which rules out
  unsigned char high = 0xBF;  // overlong forms, surrogates and > U+10FFFF
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    low = lead == 0xE0 ? 0xA0 : 0x80;
    high = lead == 0xED ? 0x9F : 0xBF;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    low = lead == 0xF0 ? 0x90 : 0x80;
    high = lead == 0xF4 ? 0x8F : 0xBF;
  } else {
    return 0;
  }
  if (text.size() < length || byte(1) < low || byte(1) > high) {
    return 0;
  }
  for (std::size_t i = 2; i < length; ++i) {
    if (!IsContinuationByte(text[i])) {
      return 0;
    }
  }
  return length;
}

std::string Echo(std::string_view text, std::size_t shown, char quote) {
  if (shown >= text.size() || text.size() - shown <= 3) {
    shown = text.size();  // "..." and the length would be no shorter
  }
  std::string echo;
  if (quote != '\0') {
    echo += quote;
  }
  std::size_t i = 0;
  while (i < text.size() && i < shown) {
    std::size_t length = Utf8Length(text.substr(i));
    unsigned char c = static_cast<unsigned char>(text[i]);
    bool control =
        length == 0 || c < 0x20 || c == 0x7F ||
        (c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0);
    if (control) {
      char octal[5] = {'\\', static_cast<char>('0' + (c >> 6)),
                       static_cast<char>('0' + ((c >> 3) & 7)),
                       static_cast<char>('0' + (c & 7)), '\0'};
      // A C1 control is escaped byte by byte, both of its bytes.
      echo += octal;
      ++i;
      continue;
    }
    if (length > 1 && IsInvisible(CodePoint(text.data() + i, length))) {
      uint32_t point = CodePoint(text.data() + i, length);
      echo +=
          point > 0xFFFF ? Format("\\U%08X", point) : Format("\\u%04X", point);
    } else if (c == '\\') {
      echo += "\\\\";
    } else if (i + length > shown && i > 0) {
      break;  // a character across the cut goes whole or not at all
    } else {
      echo.append(text.data() + i, length);
    }
    i += length;
  }
  if (i < text.size()) {
    echo += "...";
  }
  if (quote != '\0') {
    echo += quote;
  }
  if (i < text.size()) {
    echo += " (" + std::to_string(text.size()) + " bytes)";
  }
  return echo;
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
