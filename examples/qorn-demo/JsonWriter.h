// A small streaming JSON writer: values go out as they are given, through a
// buffer that is handed to an OutputFile whenever it fills, so that a
// document of any length takes a buffer's worth of memory.
#ifndef QORN_DEMO_JSONWRITER_H_
#define QORN_DEMO_JSONWRITER_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qorn_demo {

class OutputFile;

// The caller gives a well-formed sequence (a Key before each member's value,
// every container ended); the writer puts in the commas and the colons. A
// string is written as JSON requires: quotes, backslashes and control
// characters escaped, and each byte that is no part of valid UTF-8 replaced
// by U+FFFD, so that any input gives a valid document.
class JsonWriter {
 public:
  explicit JsonWriter(OutputFile& file) : _file(file) {}
  JsonWriter(const JsonWriter&) = delete;
  JsonWriter& operator=(const JsonWriter&) = delete;

  void BeginObject() { Open('{'); }
  void EndObject() { Close('}'); }
  void BeginArray() { Open('['); }
  void EndArray() { Close(']'); }

  // The name of the next member of the object being written.
  void Key(std::string_view name);

  void String(std::string_view text);
  void Number(int64_t number);
  void Number(uint64_t number);
  void Number(int32_t number) { Number(static_cast<int64_t>(number)); }
  // A finite number with up to six significant digits; NaN and the
  // infinities, which JSON cannot hold, are written as null.
  void Number(double number);
  // `nanoseconds` / 1000, exactly, with three decimals: "12.345".
  void Microseconds(int64_t nanoseconds);
  void Bool(bool value);

  // Starts a new line between values, which keeps the document readable
  // line by line and costs a byte.
  void NewLine() { _buffer += '\n'; }

  // Hands the buffer to the file. Returns false once a write has failed.
  bool Flush();

 private:
  void BeforeValue();
  void Open(char bracket);
  void Close(char bracket);
  void MaybeFlush() {
    if (_buffer.size() >= kFlushAt) {
      Flush();
    }
  }

  static constexpr std::size_t kFlushAt = 1 << 16;
  OutputFile& _file;
  std::string _buffer;
  // Per open container: whether a value is already in it.
  std::vector<bool> _filled;
  bool _afterKey = false;
};

}  // namespace qorn_demo

#endif  // QORN_DEMO_JSONWRITER_H_
