#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/windows_api.h"

namespace qor::platform {

namespace {

HANDLE AsHandle(intptr_t Value) { return reinterpret_cast<HANDLE>(Value); }

// ReadFile and WriteFile take a DWORD count.
constexpr size_t MaxTransfer = size_t{1} << 30;

bool ToWide(std::string_view Utf8, std::wstring& Wide) {
  Wide.clear();
  if (Utf8.empty()) return true;
  if (Utf8.size() > static_cast<size_t>(INT32_MAX)) return false;
  const int Length = static_cast<int>(Utf8.size());
  const int Count =
      ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, Utf8.data(), Length, nullptr, 0);
  if (Count <= 0) return false;
  Wide.resize(static_cast<size_t>(Count));
  return ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, Utf8.data(), Length, Wide.data(),
                               Count) == Count;
}

std::string ToUtf8(std::wstring_view Wide) {
  if (Wide.empty() || Wide.size() > static_cast<size_t>(INT32_MAX)) return {};
  const int Length = static_cast<int>(Wide.size());
  const int Count =
      ::WideCharToMultiByte(CP_UTF8, 0, Wide.data(), Length, nullptr, 0, nullptr, nullptr);
  if (Count <= 0) return {};
  std::string Utf8(static_cast<size_t>(Count), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, Wide.data(), Length, Utf8.data(), Count, nullptr, nullptr);
  return Utf8;
}

// The system's text for Error, as one clause: its ".\r\n" end trimmed.
std::string SystemReason(DWORD Error) {
  wchar_t* Text = nullptr;
  const DWORD Length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, Error, 0, reinterpret_cast<wchar_t*>(&Text), 0, nullptr);
  std::string Reason = Length > 0 ? ToUtf8(std::wstring_view(Text, Length)) : std::string();
  if (Text) ::LocalFree(Text);
  while (!Reason.empty() && std::strchr(".\r\n ", Reason.back())) Reason.pop_back();
  if (Reason.empty()) Reason = "system error " + std::to_string(Error);
  return Reason;
}

std::string Because(const char* What, const std::string& Filename, DWORD Error) {
  return std::string(What) + Filename + ": " + SystemReason(Error);
}

// 100-nanosecond ticks since 1601, the unit of FILETIME.
int64_t Ticks(const FILETIME& Time) {
  return static_cast<int64_t>((uint64_t{Time.dwHighDateTime} << 32) | Time.dwLowDateTime);
}
constexpr int64_t TicksPerSecond = 10'000'000;

// A temporary file is left alone while it is this recent: it may be
// between its creation and its writer's first write.
constexpr int64_t StaleAfterSeconds = 60;

// Six letters or digits. Uniqueness comes from the exclusive create, which
// is retried on a clash; these only make a clash unlikely.
std::wstring RandomSuffix() {
  static std::atomic<uint64_t> Counter{0};
  LARGE_INTEGER Now{};
  ::QueryPerformanceCounter(&Now);
  uint64_t X = static_cast<uint64_t>(Now.QuadPart) ^ (uint64_t{::GetCurrentProcessId()} << 40) ^
               (Counter.fetch_add(1, std::memory_order_relaxed) * 0x9E3779B97F4A7C15u);
  // splitmix64's finaliser
  X = (X ^ (X >> 30)) * 0xBF58476D1CE4E5B9u;
  X = (X ^ (X >> 27)) * 0x94D049BB133111EBu;
  X ^= X >> 31;
  constexpr std::wstring_view Alphabet =
      L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::wstring Suffix;
  for (size_t I = 0; I < TemporaryRandomSize; ++I) {
    Suffix += Alphabet[X % Alphabet.size()];
    X /= Alphabet.size();
  }
  return Suffix;
}

// What to put before a name in Target's folder: the folder with its
// separator, the drive of "C:name", or nothing.
std::wstring FolderPrefixOf(const std::wstring& Target) {
  const size_t Separator = Target.find_last_of(L"/\\");
  if (Separator != std::wstring::npos) return Target.substr(0, Separator + 1);
  if (Target.size() >= 2 && Target[1] == L':') return Target.substr(0, 2);
  return {};
}

// Removes the temporary files that saves into the folder left behind when
// their process ended mid-save. A writer keeps its file open without
// sharing it for anything but deletion until the file replaced its target,
// and handles close with their process (TerminateProcess too): a file that
// opens without sharing has no writer (where ReplaceFileW needs a writer's
// file closed, the age rule covers it). The file is deleted through that
// very handle, so what was checked is what goes. Best effort: whatever
// cannot be checked is left; what this user may not delete cannot be opened.
void RemoveStaleTemporaries(const std::wstring& FolderPrefix) {
  WIN32_FIND_DATAW Entry;
  const HANDLE Find = ::FindFirstFileExW((FolderPrefix + L"*").c_str(), FindExInfoBasic, &Entry,
                                         FindExSearchNameMatch, nullptr, 0);
  if (Find == INVALID_HANDLE_VALUE) return;
  FILETIME NowTime;
  ::GetSystemTimeAsFileTime(&NowTime);
  const int64_t Now = Ticks(NowTime);
  const auto OldEnough = [Now](const FILETIME& Written) {
    return Now - Ticks(Written) >= StaleAfterSeconds * TicksPerSecond;
  };
  constexpr DWORD NotAFile = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
  do {
    if ((Entry.dwFileAttributes & NotAFile) != 0 || !OldEnough(Entry.ftLastWriteTime)) continue;
    if (!IsTemporaryName(ToUtf8(Entry.cFileName))) continue;
    const HANDLE File =
        ::CreateFileW((FolderPrefix + Entry.cFileName).c_str(), DELETE | FILE_READ_ATTRIBUTES, 0,
                      nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (File == INVALID_HANDLE_VALUE) continue;  // held by its writer, or not ours to delete
    BY_HANDLE_FILE_INFORMATION Info;
    if (::GetFileInformationByHandle(File, &Info) && (Info.dwFileAttributes & NotAFile) == 0 &&
        OldEnough(Info.ftLastWriteTime)) {
      FILE_DISPOSITION_INFO Delete{};
      Delete.DeleteFile = TRUE;
      ::SetFileInformationByHandle(File, FileDispositionInfo, &Delete, sizeof Delete);
    }
    ::CloseHandle(File);
  } while (::FindNextFileW(Find, &Entry));
  ::FindClose(Find);
}

bool WriteAll(HANDLE File, const uint8_t* Data, size_t Size) {
  while (Size > 0) {
    DWORD Put = 0;
    if (!::WriteFile(File, Data, static_cast<DWORD>(std::min(Size, MaxTransfer)), &Put, nullptr))
      return false;
    if (Put == 0) {
      ::SetLastError(ERROR_WRITE_FAULT);
      return false;
    }
    Data += Put;
    Size -= Put;
  }
  return true;
}

#ifndef FILE_RENAME_FLAG_REPLACE_IF_EXISTS
#define FILE_RENAME_FLAG_REPLACE_IF_EXISTS 0x00000001
#endif
#ifndef FILE_RENAME_FLAG_POSIX_SEMANTICS
#define FILE_RENAME_FLAG_POSIX_SEMANTICS 0x00000002
#endif
// FileRenameInfoEx, which only headers for Windows 10 1607 and later name.
constexpr auto RenameInfoWithFlags = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);

// Target as the system's native calls take a path: \??\C:\dir\name,
// \??\UNC\server\share\name.
std::wstring NativePathOf(const std::wstring& Target) {
  const DWORD Size = ::GetFullPathNameW(Target.c_str(), 0, nullptr, nullptr);
  if (Size == 0) return {};
  std::wstring Full(Size, L'\0');
  const DWORD Length = ::GetFullPathNameW(Target.c_str(), Size, Full.data(), nullptr);
  if (Length == 0 || Length >= Size) return {};
  Full.resize(Length);
  if (Full.rfind(L"\\\\?\\", 0) == 0) return L"\\??\\" + Full.substr(4);
  if (Full.rfind(L"\\\\", 0) == 0) return L"\\??\\UNC\\" + Full.substr(2);
  return L"\\??\\" + Full;
}

// Puts the temporary file in the place of a target that others hold open,
// which MoveFileExW refuses (access denied). Since Windows 10 1607 a rename
// through the handle may ask for POSIX semantics, which replace such a file
// in one step. Where the system has none (older Windows, Wine), ReplaceFileW
// does the job: it moves the open target aside, which its readers' sharing
// allows, and the temporary file into its place. Either way the readers
// keep reading the old bytes. Closes the handle where ReplaceFileW needs
// the temporary file closed.
bool ReplaceOpenTarget(HANDLE& File, const std::wstring& Temporary, const std::wstring& Target) {
  const std::wstring Native = NativePathOf(Target);
  if (!Native.empty()) {
    std::vector<uint8_t> Buffer(sizeof(FILE_RENAME_INFO) + Native.size() * sizeof(wchar_t));
    auto* Rename = reinterpret_cast<FILE_RENAME_INFO*>(Buffer.data());
    const DWORD Flags = FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS;
    std::memcpy(Buffer.data(), &Flags, sizeof Flags);  // the Flags of FileRenameInfoEx
    Rename->RootDirectory = nullptr;
    Rename->FileNameLength = static_cast<DWORD>(Native.size() * sizeof(wchar_t));
    std::memcpy(Rename->FileName, Native.data(), Rename->FileNameLength);
    if (::SetFileInformationByHandle(File, RenameInfoWithFlags, Rename,
                                     static_cast<DWORD>(Buffer.size()))) {
      ::FlushFileBuffers(File);  // as MOVEFILE_WRITE_THROUGH would; the rename stands anyway
      return true;
    }
  }
  ::CloseHandle(File);
  File = INVALID_HANDLE_VALUE;
  return ::ReplaceFileW(Target.c_str(), Temporary.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS,
                        nullptr, nullptr) != FALSE;
}

}  // namespace

// ---- reading

bool TReadableFile::Open(const std::string& Filename, std::string& Reason) {
  Close();
  std::wstring Wide;
  if (!ToWide(Filename, Wide)) {
    Reason = Because("cannot open ", Filename, ERROR_NO_UNICODE_TRANSLATION);
    return false;
  }
  // Backup semantics lets a folder open too, so that it is refused as what
  // it is rather than with "Access is denied". Opening a pipe or a device
  // does not wait; the type check below refuses them.
  const HANDLE File = ::CreateFileW(Wide.c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (File == INVALID_HANDLE_VALUE) {
    Reason = Because("cannot open ", Filename, ::GetLastError());
    return false;
  }
  BY_HANDLE_FILE_INFORMATION Info;
  if (::GetFileType(File) != FILE_TYPE_DISK || !::GetFileInformationByHandle(File, &Info) ||
      (Info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    Reason = Filename + " is not a regular file";
    ::CloseHandle(File);
    return false;
  }
  FHandle = reinterpret_cast<intptr_t>(File);
  FSize = (uint64_t{Info.nFileSizeHigh} << 32) | Info.nFileSizeLow;
  FName = Filename;
  return true;
}

void TReadableFile::Close() {
  if (FHandle == InvalidHandle) return;
  ::CloseHandle(AsHandle(FHandle));
  FHandle = InvalidHandle;
}

bool TReadableFile::ReadUpTo(uint8_t* Data, size_t Count, size_t& Got, std::string& Reason) {
  Got = 0;
  while (Got < Count) {
    DWORD Read = 0;
    if (!::ReadFile(AsHandle(FHandle), Data + Got,
                    static_cast<DWORD>(std::min(Count - Got, MaxTransfer)), &Read, nullptr)) {
      Reason = Because("cannot read ", FName, ::GetLastError());
      return false;
    }
    if (Read == 0) break;
    Got += Read;
  }
  return true;
}

// ---- saving

bool ReplaceFileAtomically(const std::string& Filename, const uint8_t* Data, size_t Size,
                           std::string& Reason) {
  std::wstring Target;
  if (!ToWide(Filename, Target) || Target.empty()) {
    Reason = Because("cannot write ", Filename, ERROR_NO_UNICODE_TRANSLATION);
    return false;
  }
  // Before the new temporary file takes room: what killed saves left.
  RemoveStaleTemporaries(FolderPrefixOf(Target));
  // Beside the target, so that the move stays on one volume and replaces
  // the old file in one step. Shared for deletion only: the move needs
  // that, and any other open fails while the file is being written (the
  // sign RemoveStaleTemporaries reads).
  std::wstring Temporary;
  HANDLE File = INVALID_HANDLE_VALUE;
  DWORD Error = ERROR_FILE_EXISTS;
  for (int Attempt = 0; Attempt < 100 && File == INVALID_HANDLE_VALUE &&
                        (Error == ERROR_FILE_EXISTS || Error == ERROR_ALREADY_EXISTS);
       ++Attempt) {
    Temporary = Target + std::wstring(TemporaryMark.begin(), TemporaryMark.end()) + RandomSuffix();
    File = ::CreateFileW(Temporary.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_DELETE, nullptr,
                         CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (File == INVALID_HANDLE_VALUE) Error = ::GetLastError();
  }
  if (File == INVALID_HANDLE_VALUE) {
    Reason = Because("cannot create a file beside ", Filename, Error);
    return false;
  }
  bool Ok = WriteAll(File, Data, Size) && ::FlushFileBuffers(File);
  Error = Ok ? ERROR_SUCCESS : ::GetLastError();
  if (Ok && !::MoveFileExW(Temporary.c_str(), Target.c_str(),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    Error = ::GetLastError();
    Ok = Error == ERROR_ACCESS_DENIED && ReplaceOpenTarget(File, Temporary, Target);
  }
  if (File != INVALID_HANDLE_VALUE) ::CloseHandle(File);
  if (Ok) return true;
  ::DeleteFileW(Temporary.c_str());
  Reason = Because("cannot write ", Filename, Error);
  return false;
}

}  // namespace qor::platform
