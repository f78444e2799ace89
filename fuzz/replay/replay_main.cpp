// A main for the fuzz targets without libFuzzer: hands every file named on
// the command line, and every regular file in every directory named there,
// to LLVMFuzzerTestOneInput once, in name order.
//
//   qorm_fuzz_replay_<target> CORPUS_DIR_OR_FILE...
//
// A failed check in the target aborts, so the replay exits non-zero; so does
// a path that cannot be read, and a replay that found no input at all.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

namespace fs = std::filesystem;

bool Replay(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "replay: cannot read %s\n", file.string().c_str());
    return false;
  }
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
  std::printf("replay: %s (%zu bytes)\n", file.string().c_str(), bytes.size());
  std::fflush(stdout);
  // libFuzzer never passes a null pointer, also for an empty input.
  const uint8_t empty = 0;
  const auto* data =
      bytes.empty() ? &empty : reinterpret_cast<const uint8_t*>(bytes.data());
  LLVMFuzzerTestOneInput(data, bytes.size());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<fs::path> files;
  bool ok = true;
  for (int i = 1; i < argc; ++i) {
    const fs::path path(argv[i]);
    std::error_code error;
    if (fs::is_directory(path, error)) {
      for (const auto& entry : fs::directory_iterator(path, error)) {
        if (entry.is_regular_file(error)) files.push_back(entry.path());
      }
    } else if (fs::is_regular_file(path, error)) {
      files.push_back(path);
    } else {
      std::fprintf(stderr, "replay: no such file or directory: %s\n", argv[i]);
      ok = false;
    }
    if (error) {
      std::fprintf(stderr, "replay: %s: %s\n", argv[i],
                   error.message().c_str());
      ok = false;
    }
  }
  std::sort(files.begin(), files.end());

  size_t replayed = 0;
  for (const auto& file : files) {
    if (!Replay(file)) {
      ok = false;
      continue;
    }
    ++replayed;
  }
  if (replayed == 0) {
    std::fprintf(stderr, "replay: no inputs\n");
    return 1;
  }
  std::printf("replay: %zu inputs, all checks passed\n", replayed);
  return ok ? 0 : 1;
}
