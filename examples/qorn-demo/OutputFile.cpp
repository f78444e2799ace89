#include "OutputFile.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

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

bool SameFile(const struct stat& file, int fd) {
  struct stat other;
  return fstat(fd, &other) == 0 && other.st_dev == file.st_dev &&
         other.st_ino == file.st_ino;
}

mode_t DefaultMode() {
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

}  // namespace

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
  auto fail = [&](const char* what) {
    error = path + ": " + what + ": " + std::strerror(errno);
    return false;
  };

  struct stat status;
  bool exists = stat(path.c_str(), &status) == 0;
  if (!exists && errno != ENOENT) {
    return fail("cannot create");
  }
  if (path == "-" || (exists && SameFile(status, STDOUT_FILENO))) {
    _file = stdout;
    _standardOutput = true;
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
    std::setvbuf(_file, nullptr, _IOFBF, kBufferSize);
    return true;
  }
  if (exists && access(path.c_str(), W_OK) != 0) {
    return fail("cannot write");
  }

  if (!FollowLinks(path, _finalPath)) {
    return fail("cannot create");
  }
  _temporaryPath = _finalPath + ".XXXXXX";
  int fd = CreateTemporary(_temporaryPath, _slot);
  if (fd < 0) {
    _temporaryPath.clear();
    return fail("cannot create");
  }
  if (exists) {
    // Owner first: changing it may clear the set-id bits the mode restores.
    // Only root, or an owner changing to a group of its own, may keep the
    // owner; for anyone else the file becomes theirs, as any rewrite does.
    (void)!fchown(fd, status.st_uid, status.st_gid);
    fchmod(fd, status.st_mode & 07777);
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
  if (std::fwrite(data, 1, size, _file) != size) {
    _writeError = errno != 0 ? errno : EIO;
    return false;
  }
  return true;
}

bool OutputFile::Commit(std::string& error) {
  if (_file == nullptr) {
    error = _path + ": not open";
    return false;
  }
  if (std::fflush(_file) != 0 && _writeError == 0) {
    _writeError = errno != 0 ? errno : EIO;
  }
  if (!_temporaryPath.empty() && _writeError == 0 &&
      fsync(fileno(_file)) != 0) {
    _writeError = errno;
  }
  if (_standardOutput) {
    _file = nullptr;
    _writeError = 0;
  } else {
    std::FILE* file = _file;
    _file = nullptr;
    if (std::fclose(file) != 0 && _writeError == 0) {
      _writeError = errno;
    }
  }
  if (!_temporaryPath.empty()) {
    if (_writeError == 0 &&
        std::rename(_temporaryPath.c_str(), _finalPath.c_str()) != 0) {
      _writeError = errno;
    }
    if (_writeError != 0) {
      unlink(_temporaryPath.c_str());
    } else {
      // The new name is durable once the directory is synced too.
      int directory =
          open(DirectoryOf(_finalPath).c_str(), O_RDONLY | O_CLOEXEC);
      if (directory >= 0) {
        fsync(directory);
        close(directory);
      }
    }
    ReleaseSlot(_slot);
    _temporaryPath.clear();
  }
  if (_writeError != 0) {
    error = _path + ": cannot write: " + std::strerror(_writeError);
    return false;
  }
  return true;
}

void OutputFile::Discard() {
  if (_file != nullptr && !_standardOutput) {
    std::fclose(_file);
  }
  _file = nullptr;
  if (!_temporaryPath.empty()) {
    unlink(_temporaryPath.c_str());
    ReleaseSlot(_slot);
    _temporaryPath.clear();
  }
}

}  // namespace qorn_demo
