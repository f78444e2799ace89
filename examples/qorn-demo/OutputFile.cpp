#include "OutputFile.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#if defined(__linux__)
#include <linux/fs.h>
#include <sys/ioctl.h>
#endif

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <random>
#include <string_view>
#include <utility>

#include "Text.h"

namespace qorn_demo {

namespace {

// Large enough that a million-line table goes out in a few hundred writes.
constexpr std::size_t kBufferSize = 1 << 16;

// The temporary files and backups the signal handler removes, each by its
// name in its directory. A slot's name is complete before the slot is
// marked used, and the slot is freed before the name is reused; the handler
// reads nothing else.
// A backup made by renaming the old file away (where no hard link can be
// made) is `moved`: the handler renames it back to `original` instead.
constexpr int kSlots = 8;
struct Slot {
  volatile std::sig_atomic_t used;
  int directory;
  char name[NAME_MAX + 1];
  bool moved;
  char original[NAME_MAX + 1];
};
Slot slots[kSlots];

// Every signal whose default action ends the program, but those that a
// fault of the program itself raises (SIGSEGV, SIGBUS, SIGILL, SIGFPE,
// SIGTRAP), which are left to the debugger and the sanitizers; and the
// real-time signals, below. SIGPIPE too: it still ends the program, as by
// default, but a table being written to a file beside a closed pipe leaves
// no temporary behind. SIGXFSZ is ignored instead (InstallSignalCleanup).
constexpr int kCleanupSignals[] = {
    SIGINT,    SIGTERM, SIGHUP,    SIGQUIT, SIGPIPE, SIGALRM, SIGUSR1,
    SIGUSR2,   SIGXCPU, SIGVTALRM, SIGPROF, SIGABRT, SIGSYS,
#ifdef SIGPOLL
    SIGPOLL,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGEMT
    SIGEMT,
#endif
#ifdef SIGLOST
    SIGLOST,
#endif
};

// Calls `each` with every cleanup signal, the real-time ones included.
template <typename Each>
void ForEachCleanupSignal(Each each) {
  for (int signalNumber : kCleanupSignals) {
    each(signalNumber);
  }
#if defined(SIGRTMIN) && defined(SIGRTMAX)
  for (int signalNumber = SIGRTMIN; signalNumber <= SIGRTMAX; ++signalNumber) {
    each(signalNumber);
  }
#endif
}

// The cleanup signals as a set: what the handler runs with blocked, and
// what SignalBlock blocks.
sigset_t CleanupSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  ForEachCleanupSignal(
      [&set](int signalNumber) { sigaddset(&set, signalNumber); });
  return set;
}

extern "C" void RemoveTemporariesAndDie(int signalNumber) {
  for (Slot& slot : slots) {
    if (slot.used != 0) {
      if (slot.moved) {
        renameat(slot.directory, slot.name, slot.directory, slot.original);
      } else {
        unlinkat(slot.directory, slot.name, 0);
      }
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

// Random letters and digits for unique names, from a generator seeded once.
void FillRandom(char* text, std::size_t count) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  static std::mt19937_64 generator = [] {
    std::random_device device;
    std::seed_seq seed{device(), device(), static_cast<unsigned>(getpid()),
                       static_cast<unsigned>(time(nullptr))};
    return std::mt19937_64(seed);
  }();
  std::uniform_int_distribution<std::size_t> pick(0, sizeof kAlphabet - 2);
  for (std::size_t i = 0; i < count; ++i) {
    text[i] = kAlphabet[pick(generator)];
  }
}

// Makes a new name from `pattern` (ending in XXXXXX) in `directory` and
// records it in a free slot, whose index goes to `slotIndex`, with
// `make(name)` creating the file: it returns a descriptor or 0 on success,
// -1 with errno set on failure. Names already taken (EEXIST) are tried
// again with other letters. Returns what `make` returned, and the name in
// `pattern`. With an `original`, the new name is a backup that `make`
// renamed away from it, which a signal puts back.
template <typename Make>
int MakeUnique(int directory, std::string& pattern, int& slotIndex, Make make,
               const std::string* original = nullptr) {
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
  if (pattern.size() > NAME_MAX ||
      (original != nullptr && original->size() > NAME_MAX)) {
    errno = ENAMETOOLONG;
    return -1;
  }
  std::memcpy(slot->name, pattern.c_str(), pattern.size() + 1);
  slot->directory = directory;
  slot->moved = original != nullptr;
  if (original != nullptr) {
    std::memcpy(slot->original, original->c_str(), original->size() + 1);
  }
  int result = -1;
  for (int attempt = 0; attempt < 100; ++attempt) {
    FillRandom(slot->name + pattern.size() - 6, 6);
    result = make(slot->name);
    if (result >= 0 || errno != EEXIST) {
      break;
    }
  }
  if (result < 0) {
    return -1;
  }
  pattern.assign(slot->name);
  slot->used = 1;
  slotIndex = static_cast<int>(slot - slots);
  return result;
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

std::string BaseNameOf(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// FINAL.XXXXXX in the final file's directory, or .qorn-demo.XXXXXX when the
// final name is too long for its directory to take the suffix, or the whole
// path would pass PATH_MAX.
std::string TemporaryPattern(const std::string& finalPath, int directory) {
  constexpr char kSuffix[] = ".XXXXXX";
  constexpr std::size_t kSuffixLength = sizeof kSuffix - 1;
  long nameMax = fpathconf(directory, _PC_NAME_MAX);
  if (nameMax <= 0) {
    nameMax = NAME_MAX;
  }
  std::string name = BaseNameOf(finalPath);
  if (name.size() + kSuffixLength > static_cast<std::size_t>(nameMax) ||
      finalPath.size() + kSuffixLength >= PATH_MAX) {
    return std::string(".qorn-demo") + kSuffix;
  }
  return name + kSuffix;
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

// The directory, held for naming the files in it. One the demo may write
// but not read is held by its path alone, where the system can; it then
// cannot be synced, which costs only durability.
int OpenDirectory(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
#if defined(O_PATH)
  if (fd < 0 && errno == EACCES) {
    fd = open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  }
#endif
  return fd;
}

// The file's append-only and immutable flags (chattr +a, +i), either of
// which makes a rename over it fail; 0 where the system has neither or
// will not say.
int DescriptorFlags(int fd) {
#if defined(FS_IOC_GETFLAGS)
  int flags = 0;
  return ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0
             ? flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)
             : 0;
#else
  (void)fd;
  return 0;
#endif
}

int FileFlags(int directory, const std::string& name) {
  int fd = openat(directory, name.c_str(),
                  O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    return 0;
  }
  int flags = DescriptorFlags(fd);
  close(fd);
  return flags;
}

// The same flags of a held directory, which forbid removing or renaming
// anything in it (+a), or making anything (+i). A directory held by its
// path alone (O_PATH) does not say: 0.
int DirectoryFlags(int directory) { return DescriptorFlags(directory); }

// Renames `from` to `to` in `directory` unless `to` exists (EEXIST).
int RenameNoReplace(int directory, const char* from, const char* to) {
#if defined(RENAME_NOREPLACE)
  if (renameat2(directory, from, directory, to, RENAME_NOREPLACE) == 0) {
    return 0;
  }
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
    return -1;
  }
#endif
  // A file system that cannot say: checked first, which leaves a moment.
  struct stat status;
  if (fstatat(directory, to, &status, AT_SYMLINK_NOFOLLOW) == 0) {
    errno = EEXIST;
    return -1;
  }
  return renameat(directory, from, directory, to);
}

// A hard link refused for what the file system or the file is, rather than
// for anything a rename would not meet too.
bool LinkRefused(int reason) {
  return reason == EPERM || reason == EMLINK || reason == ENOSPC ||
         reason == EDQUOT || reason == ENOTSUP || reason == EOPNOTSUPP;
}

bool SameAs(int fd, const struct stat& status) {
  struct stat other;
  return fstat(fd, &other) == 0 && other.st_dev == status.st_dev &&
         other.st_ino == status.st_ino;
}

bool IsNull(const struct stat& status) {
  struct stat null;
  return S_ISCHR(status.st_mode) && stat("/dev/null", &null) == 0 &&
         S_ISCHR(null.st_mode) && null.st_rdev == status.st_rdev;
}

FileIdentity Existing(const struct stat& status) {
  FileIdentity identity;
  identity.kind = FileIdentity::kExisting;
  identity.device = status.st_dev;
  identity.inode = status.st_ino;
  identity.regular = S_ISREG(status.st_mode);
  return identity;
}

}  // namespace

FileIdentity IdentifyOutput(const std::string& path) {
  FileIdentity identity;
  struct stat status;
  if (path == "-") {
    identity.kind = FileIdentity::kStandardOutput;
    return identity;
  }
  if (stat(path.c_str(), &status) == 0) {
    // /dev/null first: standard output may well be it too.
    identity = Existing(status);
    identity.kind =
        IsNull(status)                  ? FileIdentity::kNull
        : SameAs(STDOUT_FILENO, status) ? FileIdentity::kStandardOutput
        : SameAs(STDERR_FILENO, status) ? FileIdentity::kStandardError
                                        : FileIdentity::kExisting;
    return identity;
  }
  std::string followed;
  struct stat directory;
  if (errno == ENOENT && FollowLinks(path, followed) &&
      stat(DirectoryOf(followed).c_str(), &directory) == 0) {
    identity = Existing(directory);
    identity.kind = FileIdentity::kNew;
    identity.regular = false;
    identity.name = BaseNameOf(followed);
  }
  return identity;
}

FileIdentity IdentifyInput(const std::string& path) {
  struct stat status;
  bool known = path == "-" ? fstat(STDIN_FILENO, &status) == 0
                           : stat(path.c_str(), &status) == 0;
  if (!known) {
    return FileIdentity();
  }
  FileIdentity identity = Existing(status);
  if (IsNull(status)) {
    identity.kind = FileIdentity::kNull;
  }
  return identity;
}

bool SameFile(const FileIdentity& a, const FileIdentity& b) {
  if (a.kind != b.kind) {
    return false;
  }
  switch (a.kind) {
    case FileIdentity::kUnknown:
    case FileIdentity::kNull:
      return false;
    case FileIdentity::kStandardOutput:
    case FileIdentity::kStandardError:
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
  ForEachCleanupSignal([&action](int signalNumber) {
    struct sigaction previous;
    // A signal the caller ignores (nohup, a background job) stays ignored.
    if (sigaction(signalNumber, nullptr, &previous) == 0 &&
        previous.sa_handler == SIG_IGN) {
      return;
    }
    sigaction(signalNumber, &action, nullptr);
  });
  signal(SIGXFSZ, SIG_IGN);
}

OutputFile::~OutputFile() { Discard(); }

void OutputFile::NoteLeftBehind(const std::string& name, const char* what,
                                int reason) {
  std::string folder = DirectoryOf(_path);
  std::string shown = folder == "." && _path.find('/') == std::string::npos
                          ? name
                          : folder + (folder == "/" ? "" : "/") + name;
  _leftBehind += (_leftBehind.empty() ? "" : ", ") + Quote(shown, kNameShown) +
                 " (" + what + ": " + std::strerror(reason) + ")";
}

std::string LeftBehind(const std::vector<OutputFile*>& outputs) {
  std::string left;
  for (OutputFile* output : outputs) {
    output->Discard();
    if (!output->_leftBehind.empty()) {
      left += (left.empty() ? "" : ", ") + output->_leftBehind;
      output->_leftBehind.clear();
    }
  }
  return left.empty() ? left : "; left behind: " + left;
}

std::string OutputFile::Failure(const char* what, int reason) const {
  return Plain(_path, kNameShown) + ": " + what + ": " + std::strerror(reason);
}

bool OutputFile::Open(const std::string& path, std::string& error) {
  Discard();
  _path = path;
  _finalName.clear();
  _writeError = 0;
  _standardStream = false;
  _terminal = false;
  _finished = false;
  _renamed = false;
  auto fail = [&](const char* what) {
    error = Failure(what, errno);
    return false;
  };

  struct stat status;
  bool exists = stat(path.c_str(), &status) == 0;
  if (!exists && errno != ENOENT) {
    return fail("cannot create");
  }
  FileIdentity identity = IdentifyOutput(path);
  if (identity.kind == FileIdentity::kStandardOutput ||
      identity.kind == FileIdentity::kStandardError) {
    // Written through, like '-': renaming over the file would lose what the
    // stream has written to it and writes after.
    bool output = identity.kind == FileIdentity::kStandardOutput;
    _file = output ? stdout : stderr;
    _standardStream = true;
    _terminal = isatty(output ? STDOUT_FILENO : STDERR_FILENO) != 0;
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

  std::string finalPath;
  if (!FollowLinks(path, finalPath)) {
    return fail("cannot create");
  }
  _directory = OpenDirectory(DirectoryOf(finalPath));
  if (_directory < 0) {
    return fail("cannot create");
  }
  if (DirectoryFlags(_directory) != 0) {
    // Its temporary could be made but never renamed nor removed.
    Discard();
    error = Plain(path, kNameShown) +
            ": cannot create: its folder is append-only or immutable (see "
            "lsattr -d)";
    return false;
  }
  _finalName = BaseNameOf(finalPath);
  _temporaryName = TemporaryPattern(finalPath, _directory);
  int directory = _directory;
  int fd = MakeUnique(
      directory, _temporaryName, _slot, [directory](const char* name) {
        return openat(directory, name,
                      O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
      });
  if (fd < 0) {
    _temporaryName.clear();
    int reason = errno;
    Discard();
    errno = reason;
    return fail("cannot create");
  }
  struct stat made;
  if (fstat(fd, &made) == 0) {
    _temporaryDevice = made.st_dev;
    _temporaryInode = made.st_ino;
  }
  if (exists) {
    // Owner first: changing it may clear the set-id bits the mode restores.
    // Only root, or an owner changing to a group of its own, may keep the
    // owner; for anyone else the file becomes theirs, as any rewrite does.
    // An ACL the directory's default gave the temporary goes, unless the
    // file had one: the ACL comes last, as it sets the group bits of the
    // mode to its mask.
    (void)!fchown(fd, status.st_uid, status.st_gid);
    if (getxattr(finalPath.c_str(), "system.posix_acl_access", nullptr, 0) <
        0) {
      fremovexattr(fd, "system.posix_acl_access");
    }
    fchmod(fd, status.st_mode & 07777);
    if (!CopyAttributes(finalPath, fd)) {
      int reason = errno;
      close(fd);
      Discard();
      errno = reason;
      return fail("cannot keep its ACL or extended attributes");
    }
  }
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
  if (!_temporaryName.empty() && _writeError == 0 &&
      fsync(fileno(_file)) != 0) {
    _writeError = errno;
  }
  if (_standardStream) {
    // Standard output and standard error stay open; their failures are
    // checked with the rest of what goes there.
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
    error = Failure("cannot write", _writeError);
    Discard();
    return false;
  }
  _finished = true;
  return true;
}

void OutputFile::Discard() {
  if (_file != nullptr && !_standardStream) {
    std::fclose(_file);
  }
  _file = nullptr;
  _finished = false;
  if (!_temporaryName.empty()) {
    if (unlinkat(_directory, _temporaryName.c_str(), 0) != 0 &&
        errno != ENOENT) {
      NoteLeftBehind(_temporaryName, "cannot remove", errno);
    }
    ReleaseSlot(_slot);
    _temporaryName.clear();
  }
  if (!_backupName.empty()) {
    // A backup renamed away from the file goes back to its name; one that
    // is a hard link goes.
    if (_backupMoved) {
      if (RenameNoReplace(_directory, _backupName.c_str(),
                          _finalName.c_str()) != 0) {
        NoteLeftBehind(_backupName, "cannot put back the old file", errno);
      }
    } else if (unlinkat(_directory, _backupName.c_str(), 0) != 0 &&
               errno != ENOENT) {
      NoteLeftBehind(_backupName, "cannot remove", errno);
    }
    ReleaseSlot(_backupSlot);
    _backupName.clear();
    _backupMoved = false;
  }
  if (_directory >= 0) {
    close(_directory);
    _directory = -1;
  }
}

bool OutputFile::Prepare(bool keepBackup, std::string& error) {
  if (!_finished) {
    error = Plain(_path, kNameShown) + ": not finished";
    return false;
  }
  if (_temporaryName.empty()) {
    return true;  // written directly
  }
  const char* what = "cannot replace";
  struct stat directory;
  if (fstat(_directory, &directory) != 0 || directory.st_nlink == 0) {
    error = Plain(_path, kNameShown) + ": " + what +
            ": its directory has been removed";
    return false;
  }
  if (DirectoryFlags(_directory) != 0) {
    error = Plain(_path, kNameShown) + ": " + what +
            ": its folder is append-only or immutable (see lsattr -d)";
    return false;
  }
  struct stat temporary;
  if (fstatat(_directory, _temporaryName.c_str(), &temporary,
              AT_SYMLINK_NOFOLLOW) != 0 ||
      temporary.st_dev != _temporaryDevice ||
      temporary.st_ino != _temporaryInode) {
    error = Plain(_path, kNameShown) + ": " + what +
            ": its temporary file has been removed or replaced";
    return false;
  }
  struct stat target;
  if (fstatat(_directory, _finalName.c_str(), &target, AT_SYMLINK_NOFOLLOW) !=
      0) {
    if (errno == ENOENT) {
      return true;  // nothing to replace, nothing to keep
    }
    error = Failure(what, errno);
    return false;
  }
  if (S_ISDIR(target.st_mode)) {
    error = Failure(what, EISDIR);
    return false;
  }
  // In a sticky directory (such as /tmp) only the file's owner, the
  // directory's and a privileged process may replace a file.
  uid_t self = geteuid();
  if ((directory.st_mode & S_ISVTX) != 0 && self != 0 &&
      target.st_uid != self && directory.st_uid != self) {
    error = Plain(_path, kNameShown) + ": " + what +
            ": another user's file in a sticky directory";
    return false;
  }
  if (FileFlags(_directory, _finalName) != 0) {
    error = Plain(_path, kNameShown) + ": " + what +
            ": the file is append-only or immutable (see lsattr)";
    return false;
  }
  if (!keepBackup) {
    return true;  // the only rename: it replaces the file or it does not
  }
  int directoryFd = _directory;
  const std::string& finalName = _finalName;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string backup = TemporaryPattern(_finalName, _directory);
    if (MakeUnique(directoryFd, backup, _backupSlot,
                   [directoryFd, &finalName](const char* name) {
                     return linkat(directoryFd, finalName.c_str(), directoryFd,
                                   name, 0);
                   }) >= 0) {
      _backupName = backup;
      return true;
    }
    int reason = errno;
    if (reason == ENOENT) {
      // A concurrent rename replaced the file between the look and the
      // link: the new one is kept, or there is none left to keep.
      if (fstatat(_directory, _finalName.c_str(), &target,
                  AT_SYMLINK_NOFOLLOW) != 0 &&
          errno == ENOENT) {
        return true;
      }
      continue;
    }
    if (!LinkRefused(reason)) {
      error = Failure("cannot keep a backup of it", reason);
      return false;
    }
    // No hard link here (exFAT, a file at its link limit, protected hard
    // links, no room for a name): the old file itself becomes the backup,
    // renamed away until the commit, and put back if the run fails.
    backup = TemporaryPattern(_finalName, _directory);
    if (MakeUnique(
            directoryFd, backup, _backupSlot,
            [directoryFd, &finalName](const char* name) {
              return RenameNoReplace(directoryFd, finalName.c_str(), name);
            },
            &_finalName) < 0) {
      if (errno == ENOENT) {
        return true;  // renamed away by another run meanwhile
      }
      error = Failure("cannot keep a backup of it", errno);
      return false;
    }
    _backupName = backup;
    _backupMoved = true;
    return true;
  }
  error = Failure("cannot keep a backup of it", EAGAIN);
  return false;
}

bool PrepareCommit(const std::vector<OutputFile*>& outputs,
                   std::string& error) {
  // With one rename only, no backup is needed: the rename is the commit.
  std::size_t renames = 0;
  for (OutputFile* output : outputs) {
    renames += output->_temporaryName.empty() ? 0u : 1u;
  }
  for (OutputFile* output : outputs) {
    if (!output->Prepare(renames > 1, error)) {
      error += "; no file was replaced";
      error += LeftBehind(outputs);
      return false;
    }
  }
  return true;
}

bool SameFinalFile(const OutputFile& a, const OutputFile& b) {
  if (a._temporaryName.empty() || b._temporaryName.empty()) {
    return false;
  }
  struct stat first;
  struct stat second;
  if (fstat(a._directory, &first) != 0 || fstat(b._directory, &second) != 0 ||
      first.st_dev != second.st_dev || first.st_ino != second.st_ino) {
    return false;
  }
  // A's temporary is A's final name and a random suffix: where B's final
  // name with the same suffix names a file, the file system takes the two
  // final names for one (it ignores their case, or folds them otherwise).
  // Its inode number is no proof either way: a FUSE file system may number
  // a file anew for each name it is looked up by.
  for (const OutputFile* one : {&a, &b}) {
    const OutputFile* other = one == &a ? &b : &a;
    const std::string& temporary = one->_temporaryName;
    if (temporary.size() <= one->_finalName.size() ||
        temporary.compare(0, one->_finalName.size(), one->_finalName) != 0) {
      continue;  // a short temporary of a long name: no suffix to try
    }
    std::string probe =
        other->_finalName + temporary.substr(one->_finalName.size());
    struct stat status;
    if (probe.size() <= NAME_MAX &&
        fstatat(one->_directory, probe.c_str(), &status, AT_SYMLINK_NOFOLLOW) ==
            0 &&
        status.st_dev == one->_temporaryDevice) {
      return true;
    }
  }
  return false;
}

bool CommitOutputs(const std::vector<OutputFile*>& outputs,
                   std::string& error) {
  sigset_t set = CleanupSignalSet();
  sigprocmask(SIG_BLOCK, &set, nullptr);
  std::size_t failed = outputs.size();
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    OutputFile& output = *outputs[i];
    if (output._temporaryName.empty()) {
      continue;
    }
    if (renameat(output._directory, output._temporaryName.c_str(),
                 output._directory, output._finalName.c_str()) != 0) {
      error = output.Failure("cannot replace", errno);
      failed = i;
      break;
    }
    output._renamed = true;
    output._temporaryName.clear();
    ReleaseSlot(output._slot);
  }
  if (failed < outputs.size()) {
    // Every file renamed over goes back: its backup is the old file itself.
    std::string notRestored;
    for (std::size_t j = 0; j < failed; ++j) {
      OutputFile& output = *outputs[j];
      if (!output._renamed) {
        continue;
      }
      int restored =
          output._backupName.empty()
              ? unlinkat(output._directory, output._finalName.c_str(), 0)
              : renameat(output._directory, output._backupName.c_str(),
                         output._directory, output._finalName.c_str());
      if (restored == 0) {
        output._backupName.clear();
        output._backupMoved = false;
        ReleaseSlot(output._backupSlot);
      } else {
        notRestored += (notRestored.empty() ? "" : ", ") +
                       Plain(output._path, kNameShown) + " (the old file is " +
                       Plain(output._backupName, kNameShown) + ")";
        output._backupName.clear();  // kept, for the user to put back
        output._backupMoved = false;
        ReleaseSlot(output._backupSlot);
      }
    }
    error += notRestored.empty()
                 ? "; the files replaced before it were put back, so no file "
                   "was replaced"
                 : "; and could not put back " + notRestored;
  }
  // One sync per directory, after all the renames, makes them durable
  // together; the backups go before it, in the same sync.
  std::vector<std::pair<dev_t, ino_t>> synced;
  for (OutputFile* output : outputs) {
    if (output->_directory < 0) {
      continue;
    }
    if (failed == outputs.size() && !output->_backupName.empty()) {
      unlinkat(output->_directory, output->_backupName.c_str(), 0);
      output->_backupName.clear();
      output->_backupMoved = false;
      ReleaseSlot(output->_backupSlot);
    }
  }
  for (OutputFile* output : outputs) {
    struct stat directory;
    if (output->_directory < 0 || fstat(output->_directory, &directory) != 0) {
      continue;
    }
    std::pair<dev_t, ino_t> key(directory.st_dev, directory.st_ino);
    if (std::find(synced.begin(), synced.end(), key) == synced.end()) {
      fsync(output->_directory);
      synced.push_back(key);
    }
  }
  for (OutputFile* output : outputs) {
    output->_finished = false;
    output->Discard();  // what is left of a failed commit, and the directory
  }
  return failed == outputs.size();
}

}  // namespace qorn_demo
