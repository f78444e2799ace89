#include "OutputFile.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string_view>

#include "Text.h"

namespace qorn_demo {

namespace {

// Large enough that a million-line table goes out in a few hundred writes.
constexpr std::size_t kBufferSize = 1 << 16;

// The temporary files the signal handler removes. A slot's name is complete
// before the slot is marked used, and the slot is freed before the name is
// reused; the handler reads nothing else.
constexpr int kSlots = 8;
struct Slot {
  volatile std::sig_atomic_t used;
  char path[PATH_MAX];
};
Slot slots[kSlots];

// SIGPIPE too: it still ends the program, as by default, but a table being
// written to a file beside a closed pipe leaves no temporary behind.
constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// kCleanupSignals as a set: what the handler runs with blocked, and what
// SignalBlock blocks.
sigset_t CleanupSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int signalNumber : kCleanupSignals) {
    sigaddset(&set, signalNumber);
  }
  return set;
}

extern "C" void RemoveTemporariesAndDie(int signalNumber) {
  for (Slot& slot : slots) {
    if (slot.used != 0) {
      unlink(slot.path);
    }
  }
  // Ends the program the way the signal would have: raised again with the
  // default action, the signal (blocked while its handler runs) is delivered
  // as soon as the handler returns.
  signal(signalNumber, SIG_DFL);
  raise(signalNumber);
}

// Blocks the cleanup signals for the scope, so that a temporary file is
// never on disk without a slot naming it.
class SignalBlock {
 public:
  SignalBlock() {
    sigset_t set = CleanupSignalSet();
    sigprocmask(SIG_BLOCK, &set, &_saved);
  }
  ~SignalBlock() { sigprocmask(SIG_SETMASK, &_saved, nullptr); }
  SignalBlock(const SignalBlock&) = delete;
  SignalBlock& operator=(const SignalBlock&) = delete;

 private:
  sigset_t _saved;
};

// Creates a unique temporary file from `pattern` (ending in XXXXXX) and
// records it in a slot, whose index goes to `slotIndex`. Returns the
// descriptor, or -1 with errno set (and `slotIndex` untouched).
int CreateTemporary(std::string& pattern, int& slotIndex) {
  SignalBlock block;
  Slot* slot = nullptr;
  for (Slot& candidate : slots) {
    if (candidate.used == 0) {
      slot = &candidate;
      break;
    }
  }
  if (slot == nullptr) {
    errno = EMFILE;
    return -1;
  }
  if (pattern.size() >= PATH_MAX) {
    errno = ENAMETOOLONG;
    return -1;
  }
  // mkstemp makes the name in the free slot itself: the handler reads the
  // slot only once it is marked used.
  std::memcpy(slot->path, pattern.c_str(), pattern.size() + 1);
  int fd = mkstemp(slot->path);
  if (fd < 0) {
    return -1;
  }
  pattern.assign(slot->path);
  slot->used = 1;
  slotIndex = static_cast<int>(slot - slots);
  return fd;
}

void ReleaseSlot(int& slotIndex) {
  if (slotIndex >= 0) {
    slots[slotIndex].used = 0;
    slotIndex = -1;
  }
}

std::string DirectoryOf(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) {
    return ".";
  }
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Follows `path` through symbolic links to the name of the file they lead
// to, which need not exist. Returns false with errno set on a loop.
bool FollowLinks(const std::string& path, std::string& followed) {
  followed = path;
  for (int hop = 0; hop < 40; ++hop) {
    struct stat status;
    if (lstat(followed.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
      return true;
    }
    char target[PATH_MAX];
    ssize_t length = readlink(followed.c_str(), target, sizeof target);
    if (length < 0) {
      return false;
    }
    if (static_cast<std::size_t>(length) == sizeof target) {
      errno = ENAMETOOLONG;
      return false;
    }
    std::string link(target, static_cast<std::size_t>(length));
    followed = link[0] == '/' ? link : DirectoryOf(followed) + "/" + link;
  }
  errno = ELOOP;
  return false;
}

mode_t DefaultMode() {
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

std::string BaseNameOf(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// FINAL.XXXXXX, or DIRECTORY/.qorn-demo.XXXXXX when the final name is too
// long for its directory to take the suffix.
std::string TemporaryPattern(const std::string& finalPath) {
  constexpr char kSuffix[] = ".XXXXXX";
  std::string directory = DirectoryOf(finalPath);
  long nameMax = pathconf(directory.c_str(), _PC_NAME_MAX);
  if (nameMax <= 0) {
    nameMax = NAME_MAX;
  }
  if (BaseNameOf(finalPath).size() + sizeof kSuffix - 1 >
      static_cast<std::size_t>(nameMax)) {
    return (directory == "/" ? "" : directory) + "/.qorn-demo" + kSuffix;
  }
  return finalPath + kSuffix;
}

// The extended attributes that may be left behind when they cannot be
// copied: those only a privileged process or the security module sets.
// Losing a user attribute or the ACL fails the run instead.
bool MayBeLost(std::string_view name) {
  return name.compare(0, 5, "user.") != 0 &&
         name.compare(0, 17, "system.posix_acl_") != 0;
}

// Copies the extended attributes of `from`, its ACL among them, to `fd`.
// Returns false with errno set when one that matters cannot be copied.
bool CopyAttributes(const std::string& from, int fd) {
  ssize_t size = listxattr(from.c_str(), nullptr, 0);
  if (size < 0) {
    return errno == ENOTSUP;  // the file system keeps none
  }
  std::string names(static_cast<std::size_t>(size), '\0');
  size = listxattr(from.c_str(), &names[0], names.size());
  if (size < 0) {
    return false;
  }
  names.resize(static_cast<std::size_t>(size));
  std::string value;
  for (std::size_t start = 0; start < names.size();) {
    std::size_t end = names.find('\0', start);
    if (end == std::string::npos) {
      end = names.size();
    }
    std::string name = names.substr(start, end - start);
    start = end + 1;
    if (name.empty()) {
      continue;
    }
    ssize_t length = getxattr(from.c_str(), name.c_str(), nullptr, 0);
    bool copied = length >= 0;
    if (copied) {
      value.resize(static_cast<std::size_t>(length));
      length = getxattr(from.c_str(), name.c_str(), &value[0], value.size());
      copied =
          length >= 0 && fsetxattr(fd, name.c_str(), value.data(),
                                   static_cast<std::size_t>(length), 0) == 0;
    }
    if (!copied && !MayBeLost(name)) {
      return false;
    }
  }
  return true;
}

bool IsStandardOutput(const struct stat& status) {
  struct stat output;
  return fstat(STDOUT_FILENO, &output) == 0 && output.st_dev == status.st_dev &&
         output.st_ino == status.st_ino;
}

FileIdentity Existing(const struct stat& status) {
  FileIdentity identity;
  identity.kind = FileIdentity::kExisting;
  identity.device = status.st_dev;
  identity.inode = status.st_ino;
  return identity;
}

}  // namespace

FileIdentity IdentifyOutput(const std::string& path) {
  FileIdentity identity;
  struct stat status;
  if (path == "-" ||
      (stat(path.c_str(), &status) == 0 && IsStandardOutput(status))) {
    identity.kind = FileIdentity::kStandardOutput;
    return identity;
  }
  if (stat(path.c_str(), &status) == 0) {
    return Existing(status);
  }
  std::string followed;
  struct stat directory;
  if (errno == ENOENT && FollowLinks(path, followed) &&
      stat(DirectoryOf(followed).c_str(), &directory) == 0) {
    identity = Existing(directory);
    identity.kind = FileIdentity::kNew;
    identity.name = BaseNameOf(followed);
  }
  return identity;
}

FileIdentity IdentifyInput(const std::string& path) {
  struct stat status;
  if (path == "-") {
    if (fstat(STDIN_FILENO, &status) == 0 && S_ISREG(status.st_mode)) {
      return Existing(status);
    }
    FileIdentity identity;
    identity.kind = FileIdentity::kStandardInput;
    return identity;
  }
  return stat(path.c_str(), &status) == 0 ? Existing(status) : FileIdentity();
}

bool SameFile(const FileIdentity& a, const FileIdentity& b) {
  if (a.kind != b.kind) {
    return false;
  }
  switch (a.kind) {
    case FileIdentity::kUnknown:
    case FileIdentity::kStandardInput:
      return false;
    case FileIdentity::kStandardOutput:
      return true;
    case FileIdentity::kExisting:
      return a.device == b.device && a.inode == b.inode;
    case FileIdentity::kNew:
      return a.device == b.device && a.inode == b.inode && a.name == b.name;
  }
  return false;
}

void InstallSignalCleanup() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = RemoveTemporariesAndDie;
  action.sa_mask = CleanupSignalSet();
  for (int signalNumber : kCleanupSignals) {
    struct sigaction previous;
    // A signal the caller ignores (nohup, a background job) stays ignored.
    if (sigaction(signalNumber, nullptr, &previous) == 0 &&
        previous.sa_handler == SIG_IGN) {
      continue;
    }
    sigaction(signalNumber, &action, nullptr);
  }
}

OutputFile::~OutputFile() { Discard(); }

bool OutputFile::Open(const std::string& path, std::string& error) {
  Discard();
  _path = path;
  _finalPath.clear();
  _temporaryPath.clear();
  _writeError = 0;
  _standardOutput = false;
  _terminal = false;
  _finished = false;
  auto fail = [&](const char* what) {
    error = Plain(path, kNameShown) + ": " + what + ": " + std::strerror(errno);
    return false;
  };

  struct stat status;
  bool exists = stat(path.c_str(), &status) == 0;
  if (!exists && errno != ENOENT) {
    return fail("cannot create");
  }
  if (IdentifyOutput(path).kind == FileIdentity::kStandardOutput) {
    _file = stdout;
    _standardOutput = true;
    _terminal = isatty(STDOUT_FILENO) != 0;
    return true;
  }
  if (exists && !S_ISREG(status.st_mode)) {
    int fd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0 || (_file = fdopen(fd, "wb")) == nullptr) {
      int reason = errno;
      if (fd >= 0) {
        close(fd);
      }
      errno = reason;
      return fail("cannot open");
    }
    _terminal = isatty(fd) != 0;
    std::setvbuf(_file, nullptr, _IOFBF, kBufferSize);
    return true;
  }
  if (exists && access(path.c_str(), W_OK) != 0) {
    return fail("cannot write");
  }

  if (!FollowLinks(path, _finalPath)) {
    return fail("cannot create");
  }
  _temporaryPath = TemporaryPattern(_finalPath);
  int fd = CreateTemporary(_temporaryPath, _slot);
  if (fd < 0) {
    _temporaryPath.clear();
    return fail("cannot create");
  }
  if (exists) {
    // Owner first: changing it may clear the set-id bits the mode restores.
    // Only root, or an owner changing to a group of its own, may keep the
    // owner; for anyone else the file becomes theirs, as any rewrite does.
    // The ACL comes last, as it sets the group bits of the mode to its mask.
    (void)!fchown(fd, status.st_uid, status.st_gid);
    fchmod(fd, status.st_mode & 07777);
    if (!CopyAttributes(_finalPath, fd)) {
      int reason = errno;
      close(fd);
      Discard();
      errno = reason;
      return fail("cannot keep its ACL or extended attributes");
    }
  } else {
    fchmod(fd, DefaultMode());
  }
  fcntl(fd, F_SETFD, FD_CLOEXEC);
  _file = fdopen(fd, "wb");
  if (_file == nullptr) {
    int reason = errno;
    close(fd);
    Discard();
    errno = reason;
    return fail("cannot create");
  }
  std::setvbuf(_file, nullptr, _IOFBF, kBufferSize);
  return true;
}

bool OutputFile::Write(const char* data, std::size_t size) {
  if (_file == nullptr || _writeError != 0) {
    return false;
  }
  if (_terminal) {
    // Data shown on a terminal is read, not processed: its control bytes
    // are shown escaped, line by line, rather than obeyed.
    std::string_view text(data, size);
    std::string shown;
    for (std::size_t start = 0; start < text.size();) {
      std::size_t end = std::min(text.find('\n', start), text.size());
      shown += Plain(text.substr(start, end - start), std::string_view::npos);
      if (end < text.size()) {
        shown += '\n';
      }
      start = end + 1;
    }
    return WriteBytes(shown.data(), shown.size());
  }
  return WriteBytes(data, size);
}

bool OutputFile::WriteBytes(const char* data, std::size_t size) {
  if (std::fwrite(data, 1, size, _file) != size) {
    _writeError = errno != 0 ? errno : EIO;
    return false;
  }
  return true;
}

bool OutputFile::Finish(std::string& error) {
  if (_file == nullptr) {
    error = Plain(_path, kNameShown) + ": not open";
    return false;
  }
  errno = 0;
  if (std::fflush(_file) != 0 && _writeError == 0) {
    _writeError = errno != 0 ? errno : EIO;
  }
  if (!_temporaryPath.empty() && _writeError == 0 &&
      fsync(fileno(_file)) != 0) {
    _writeError = errno;
  }
  if (_standardOutput) {
    // Standard output stays open; its failures are checked with the rest of
    // what goes there.
    _file = nullptr;
    _writeError = 0;
  } else {
    std::FILE* file = _file;
    _file = nullptr;
    if (std::fclose(file) != 0 && _writeError == 0) {
      _writeError = errno;
    }
  }
  if (_writeError != 0) {
    error = Plain(_path, kNameShown) +
            ": cannot write: " + std::strerror(_writeError);
    Discard();
    return false;
  }
  _finished = true;
  return true;
}

bool OutputFile::Rename(std::string& error) {
  if (!_finished) {
    error = Plain(_path, kNameShown) + ": not finished";
    return false;
  }
  _finished = false;
  if (_temporaryPath.empty()) {
    return true;
  }
  int reason =
      std::rename(_temporaryPath.c_str(), _finalPath.c_str()) == 0 ? 0 : errno;
  if (reason != 0) {
    unlink(_temporaryPath.c_str());
  } else {
    // The new name is durable once the directory is synced too.
    int directory = open(DirectoryOf(_finalPath).c_str(), O_RDONLY | O_CLOEXEC);
    if (directory >= 0) {
      fsync(directory);
      close(directory);
    }
  }
  ReleaseSlot(_slot);
  _temporaryPath.clear();
  if (reason != 0) {
    error =
        Plain(_path, kNameShown) + ": cannot replace: " + std::strerror(reason);
    return false;
  }
  return true;
}

void OutputFile::Discard() {
  if (_file != nullptr && !_standardOutput) {
    std::fclose(_file);
  }
  _file = nullptr;
  _finished = false;
  if (!_temporaryPath.empty()) {
    unlink(_temporaryPath.c_str());
    ReleaseSlot(_slot);
    _temporaryPath.clear();
  }
}

bool CommitOutputs(const std::vector<OutputFile*>& outputs,
                   std::string& error) {
  sigset_t set = CleanupSignalSet();
  sigprocmask(SIG_BLOCK, &set, nullptr);
  std::string replaced;
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    OutputFile& output = *outputs[i];
    if (!output.Rename(error)) {
      if (!replaced.empty()) {
        error += " (already replaced: " + replaced + ")";
      }
      // The temporaries not renamed yet go, as in any failed run.
      for (std::size_t j = i + 1; j < outputs.size(); ++j) {
        outputs[j]->Discard();
      }
      return false;
    }
    if (!output._finalPath.empty()) {
      replaced +=
          (replaced.empty() ? "" : ", ") + Plain(output._path, kNameShown);
    }
  }
  return true;
}

}  // namespace qorn_demo
