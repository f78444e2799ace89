/*
 * Turns a sequence of calls into JSON text in one buffer. Each value first passes through
 * BeforeValue, which decides on a comma from the flag a key leaves behind and the stack of open
 * containers. Strings and closing brackets check whether the buffer is due for the file; numbers
 * and booleans do not, so the caller must end with Flush to hand over the rest.
 */
#include "JsonWriter.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "OutputFile.h"
#include "Text.h"

namespace qorn_demo {

namespace {

constexpr char kHex[] = "0123456789abcdef";

// The replacement character U+FFFD in UTF-8.
constexpr char kReplacement[] = "\xEF\xBF\xBD";

}  // namespace

void JsonWriter::BeforeValue() {
  // A value after a key gets no comma, since the key has already passed through here: in
  // {"a":1,"b":2} the comma comes from writing "b", not 2.
  if (_afterKey) {
    _afterKey = false;
    return;
  }
  if (!_filled.empty()) {
    if (_filled.back()) {
      _buffer += ',';
    }
    _filled.back() = true;
  }
}

void JsonWriter::Open(char bracket) {
  // Must run before the push, so that the comma and the filled mark go to the enclosing container,
  // not the new one.
  BeforeValue();
  _buffer += bracket;
  _filled.push_back(false);
}

void JsonWriter::Close(char bracket) {
  _buffer += bracket;
  _filled.pop_back();
  MaybeFlush();
}

void JsonWriter::Key(std::string_view name) {
  String(name);
  _buffer += ':';
  _afterKey = true;
}

void JsonWriter::String(std::string_view text) {
  BeforeValue();
  _buffer += '"';
  std::size_t i = 0;
  while (i < text.size()) {
    // Plain runs go in whole: most texts need no escape at all.
    std::size_t run = i;
    while (run < text.size()) {
      unsigned char c = static_cast<unsigned char>(text[run]);
      if (c < 0x20 || c == '"' || c == '\\' || c >= 0x80) {
        break;
      }
      ++run;
    }
    _buffer.append(text.data() + i, run - i);
    i = run;
    if (i == text.size()) {
      break;
    }
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      std::size_t length = Utf8Length(text.substr(i));
      if (length == 0) {
        _buffer += kReplacement;
        // Only one byte is skipped, so the next one is examined afresh and may start a valid
        // sequence.
        ++i;
      } else {
        _buffer.append(text.data() + i, length);
        i += length;
      }
      continue;
    }
    _buffer += '\\';
    switch (c) {
      case '"':
        _buffer += '"';
        break;
      case '\\':
        _buffer += '\\';
        break;
      case '\n':
        _buffer += 'n';
        break;
      case '\t':
        _buffer += 't';
        break;
      case '\r':
        _buffer += 'r';
        break;
      default:
        _buffer += "u00";
        _buffer += kHex[c >> 4];
        _buffer += kHex[c & 0xF];
        break;
    }
    ++i;
  }
  _buffer += '"';
  MaybeFlush();
}

void JsonWriter::Number(int64_t number) {
  BeforeValue();
  char digits[24];
  _buffer.append(digits,
                 std::to_chars(digits, digits + sizeof digits, number).ptr);
}

void JsonWriter::Number(uint64_t number) {
  BeforeValue();
  char digits[24];
  _buffer.append(digits,
                 std::to_chars(digits, digits + sizeof digits, number).ptr);
}

void JsonWriter::Number(double number) {
  BeforeValue();
  if (!std::isfinite(number)) {
    _buffer += "null";
    return;
  }
  char digits[32];
  int length = std::snprintf(digits, sizeof digits, "%.6g", number);
  _buffer.append(digits, static_cast<std::size_t>(length));
}

void JsonWriter::Microseconds(int64_t nanoseconds) {
  BeforeValue();
  // The sign goes out first because the division would lose it for small values: -5 gives 0 and
  // 005, written -0.005.
  if (nanoseconds < 0) {
    _buffer += '-';
    nanoseconds = -nanoseconds;
  }
  char digits[24];
  _buffer.append(
      digits,
      std::to_chars(digits, digits + sizeof digits, nanoseconds / 1000).ptr);
  int64_t fraction = nanoseconds % 1000;
  _buffer += '.';
  _buffer += static_cast<char>('0' + fraction / 100);
  _buffer += static_cast<char>('0' + fraction / 10 % 10);
  _buffer += static_cast<char>('0' + fraction % 10);
}

void JsonWriter::Bool(bool value) {
  BeforeValue();
  _buffer += value ? "true" : "false";
}

bool JsonWriter::Flush() {
  bool written = _file.Write(_buffer);
  _buffer.clear();
  return written;
}

}  // namespace qorn_demo
