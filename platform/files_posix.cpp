#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/files.h"

namespace qor::platform {

namespace {

std::string Because(const char* What, const std::string& Filename, int Error) {
  return std::string(What) + Filename + ": " + std::strerror(Error);
}

// A write past the process's file-size limit raises SIGXFSZ, whose default
// action ends the process, and fails with EFBIG. A save must only fail: for
// the write the signal is blocked in the saving thread alone (the kernel
// sends it to the thread that wrote), and the one a failed write raised is
// taken back before the mask is restored. The host's handlers stay as they
// are, which ignoring the signal process-wide would not leave them.
class TFileSizeSignalGuard {
 public:
  TFileSizeSignalGuard() {
    sigemptyset(&FSignal);
    sigaddset(&FSignal, SIGXFSZ);
    sigset_t Old;
    if (::pthread_sigmask(SIG_BLOCK, &FSignal, &Old) != 0) return;
    FUnblock = sigismember(&Old, SIGXFSZ) == 0;
    sigset_t Pending;
    FWasPending = ::sigpending(&Pending) != 0 || sigismember(&Pending, SIGXFSZ) == 1;
  }
  ~TFileSizeSignalGuard() {
    const int Saved = errno;  // the failed write's reason
    if (FUnblock) ::pthread_sigmask(SIG_UNBLOCK, &FSignal, nullptr);
    errno = Saved;
  }
  TFileSizeSignalGuard(const TFileSizeSignalGuard&) = delete;
  TFileSizeSignalGuard& operator=(const TFileSizeSignalGuard&) = delete;

  // After a write failed with EFBIG: discards the signal it raised, unless
  // one was pending before (that one is not ours to take). errno is kept.
  void DiscardRaised() {
    if (FWasPending) return;
    const int Saved = errno;
    const timespec Now{0, 0};
    while (::sigtimedwait(&FSignal, nullptr, &Now) < 0 && errno == EINTR) {
    }
    errno = Saved;
  }

 private:
  sigset_t FSignal;
  bool FUnblock = false;
  bool FWasPending = true;  // also when the mask could not be set: then nothing is taken
};

bool WriteAll(int Fd, const uint8_t* Data, size_t Size) {
  TFileSizeSignalGuard Guard;
  while (Size > 0) {
    const ssize_t Put = ::write(Fd, Data, Size);
    if (Put < 0 && errno == EINTR) continue;
    if (Put < 0 && errno == EFBIG) Guard.DiscardRaised();
    if (Put <= 0) return false;
    Data += Put;
    Size -= static_cast<size_t>(Put);
  }
  return true;
}

// A temporary file is left alone while it is this recent: its writer may not
// hold its lock yet. Where the file system has no locks, for much longer.
constexpr time_t StaleAfterSeconds = 60;
constexpr time_t StaleWithoutLocksSeconds = 24 * 60 * 60;

// The folder Filename is in, as a path to open.
std::string FolderOf(const std::string& Filename) {
  const size_t Slash = Filename.rfind('/');
  if (Slash == std::string::npos) return ".";
  return Slash == 0 ? "/" : Filename.substr(0, Slash);
}

// Removes the temporary files that saves into Folder left behind when their
// process ended mid-save. A writer holds an exclusive lock on its file until
// the file is renamed, and locks end with their process (kill -9 too): a
// file whose shared lock can be had has no writer. Best effort: whatever
// cannot be checked is left.
void RemoveStaleTemporaries(const std::string& Folder) {
  DIR* Dir = ::opendir(Folder.c_str());
  if (!Dir) return;
  const int DirFd = ::dirfd(Dir);
  const time_t Now = std::time(nullptr);
  const uid_t User = ::geteuid();
  while (const dirent* Entry = ::readdir(Dir)) {
    if (!IsTemporaryName(Entry->d_name)) continue;
    if (Entry->d_type != DT_REG && Entry->d_type != DT_UNKNOWN) continue;
    const int Fd =
        ::openat(DirFd, Entry->d_name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (Fd < 0) continue;
    struct stat Info {};
    bool Stale = ::fstat(Fd, &Info) == 0 && S_ISREG(Info.st_mode) && Info.st_uid == User &&
                 Now - Info.st_mtime >= StaleAfterSeconds;
    if (Stale && ::flock(Fd, LOCK_SH | LOCK_NB) != 0)
      Stale =
          errno != EWOULDBLOCK && errno != EINTR && Now - Info.st_mtime >= StaleWithoutLocksSeconds;
    // The name must still be the file that was checked.
    struct stat Named {};
    if (Stale && ::fstatat(DirFd, Entry->d_name, &Named, AT_SYMLINK_NOFOLLOW) == 0 &&
        Named.st_dev == Info.st_dev && Named.st_ino == Info.st_ino)
      ::unlinkat(DirFd, Entry->d_name, 0);
    ::close(Fd);
  }
  ::closedir(Dir);
}

}  // namespace

// ---- reading

// Opened with O_NONBLOCK, since an ordinary open of a FIFO waits for a
// writer (and one of a device may wait or act); the flag is cleared once the
// file is known to be regular, so reads wait as usual.
bool TReadableFile::Open(const std::string& Filename, std::string& Reason) {
  Close();
  const int Fd = ::open(Filename.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (Fd < 0) {
    Reason = Because("cannot open ", Filename, errno);
    return false;
  }
  struct stat Info {};
  if (::fstat(Fd, &Info) != 0 || !S_ISREG(Info.st_mode)) {
    Reason = Filename + " is not a regular file";
    ::close(Fd);
    return false;
  }
  const int Flags = ::fcntl(Fd, F_GETFL);
  if (Flags < 0 || ::fcntl(Fd, F_SETFL, Flags & ~O_NONBLOCK) != 0) {
    Reason = Because("cannot read ", Filename, errno);
    ::close(Fd);
    return false;
  }
  FHandle = Fd;
  FSize = static_cast<uint64_t>(Info.st_size);
  FName = Filename;
  return true;
}

void TReadableFile::Close() {
  if (FHandle == InvalidHandle) return;
  ::close(static_cast<int>(FHandle));
  FHandle = InvalidHandle;
}

bool TReadableFile::ReadUpTo(uint8_t* Data, size_t Count, size_t& Got, std::string& Reason) {
  Got = 0;
  while (Got < Count) {
    const ssize_t Read = ::read(static_cast<int>(FHandle), Data + Got, Count - Got);
    if (Read < 0 && errno == EINTR) continue;
    if (Read < 0) {
      Reason = Because("cannot read ", FName, errno);
      return false;
    }
    if (Read == 0) break;
    Got += static_cast<size_t>(Read);
  }
  return true;
}

// ---- saving

bool ReplaceFileAtomically(const std::string& Filename, const uint8_t* Data, size_t Size,
                           std::string& Reason) {
  // Before the new temporary file takes room: what killed saves left.
  RemoveStaleTemporaries(FolderOf(Filename));
  // The temporary file sits beside the target so that the rename stays on
  // one file system and replaces the old file in one step.
  std::string Temporary = Filename + std::string(TemporaryMark) + "XXXXXX";
  const int Fd = ::mkostemp(Temporary.data(), O_CLOEXEC);
  if (Fd < 0) {
    Reason = Because("cannot create a file beside ", Filename, errno);
    return false;
  }
  // Held until the rename: the file is in use. Should the file system have
  // no locks, the age rule of RemoveStaleTemporaries still protects it.
  ::flock(Fd, LOCK_EX | LOCK_NB);
  struct stat Old {};
  const mode_t Mode = ::stat(Filename.c_str(), &Old) == 0 ? (Old.st_mode & 07777) : 0644;
  bool Ok = ::fchmod(Fd, Mode) == 0 && WriteAll(Fd, Data, Size) && ::fsync(Fd) == 0;
  int Error = Ok ? 0 : errno;
  if (Ok && ::rename(Temporary.c_str(), Filename.c_str()) != 0) {
    Error = errno;
    Ok = false;
  }
  // fsync has flushed the bytes: a close after the rename has nothing left
  // to report about them.
  ::close(Fd);
  if (Ok) return true;
  ::unlink(Temporary.c_str());
  Reason = Because("cannot write ", Filename, Error);
  return false;
}

}  // namespace qor::platform
