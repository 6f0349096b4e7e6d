#pragma once

// What the stored history needs of the file system and differs between POSIX
// systems (files_posix.cpp) and Windows (files_windows.cpp): reading a
// regular file without ever waiting on a FIFO or a device, and saving bytes
// so that the target file is replaced in one step or not at all.
//
// File names are UTF-8 on every system. Failures come back as a reason in
// the system's own words ("cannot open a.data: No such file or directory");
// nothing here throws.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace qor::platform {

// A regular file open for reading. Moves, never copies; closes itself.
class TReadableFile {
 public:
  TReadableFile() = default;
  ~TReadableFile() { Close(); }
  TReadableFile(TReadableFile&& Other) noexcept
      : FHandle(std::exchange(Other.FHandle, InvalidHandle)),
        FSize(Other.FSize),
        FName(std::move(Other.FName)) {}
  TReadableFile& operator=(TReadableFile&& Other) noexcept {
    if (this != &Other) {
      Close();
      FHandle = std::exchange(Other.FHandle, InvalidHandle);
      FSize = Other.FSize;
      FName = std::move(Other.FName);
    }
    return *this;
  }
  TReadableFile(const TReadableFile&) = delete;
  TReadableFile& operator=(const TReadableFile&) = delete;

  // Opens Filename when it is a regular file; false with the reason
  // otherwise ("X is not a regular file" for a FIFO, device or folder). The
  // open never waits for a FIFO's writer nor acts on a device. On Windows
  // the file stays open to others, deletion and replacement included, so a
  // save may replace a file that is being read.
  bool Open(const std::string& Filename, std::string& Reason);
  void Close();
  bool IsOpen() const { return FHandle != InvalidHandle; }

  // The size at Open.
  uint64_t Size() const { return FSize; }

  // Reads up to Count bytes into Data, fewer only at the end of the file;
  // Got is the count read. False with the reason ("cannot read X: ...").
  bool ReadUpTo(uint8_t* Data, size_t Count, size_t& Got, std::string& Reason);

 private:
  // A file descriptor on POSIX systems, a HANDLE on Windows; -1 is neither.
  static constexpr intptr_t InvalidHandle = -1;
  intptr_t FHandle = InvalidHandle;
  uint64_t FSize = 0;
  std::string FName;
};

// Writes Size bytes to a temporary file beside Filename and then puts it in
// Filename's place in one step, so a failed save leaves the old file whole
// and a reader sees either the old or the new bytes. The temporary file is
// named Filename + TemporaryMark + six random letters or digits, flushed to the disk before it
// replaces the target, and removed when anything fails. False with the reason ("cannot write X:
// ...").
//
// Before writing, the temporary files that earlier saves into the same
// folder left behind (their process was killed mid-save) are removed: only
// regular files of that name pattern, unchanged for a minute and no longer
// held by their writer. A writer holds its temporary file until it replaced
// the target (POSIX: an flock lock; Windows: an open without sharing), so a
// concurrent save's file is never touched.
//
// POSIX: the new file gets the old file's permission bits (0644 for a new
// one), and a write past the process's file-size limit fails with "File too
// large" instead of ending the process by SIGXFSZ.
bool ReplaceFileAtomically(const std::string& Filename, const uint8_t* Data, size_t Size,
                           std::string& Reason);

// What a save's temporary file name holds between the target's name and the
// six random characters.
inline constexpr std::string_view TemporaryMark = ".qortmp.";
inline constexpr size_t TemporaryRandomSize = 6;

// True for a name ReplaceFileAtomically gives its temporary files: a target
// name, the mark, then exactly six letters or digits.
inline bool IsTemporaryName(std::string_view Name) {
  constexpr size_t Suffix = TemporaryMark.size() + TemporaryRandomSize;
  if (Name.size() <= Suffix) return false;
  const std::string_view Tail = Name.substr(Name.size() - Suffix);
  if (Tail.substr(0, TemporaryMark.size()) != TemporaryMark) return false;
  for (const char C : Tail.substr(TemporaryMark.size()))
    if (!((C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') || (C >= '0' && C <= '9'))) return false;
  return true;
}

}  // namespace qor::platform
