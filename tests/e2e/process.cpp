/*
 * Starts child processes, collects what they print and ends them, with one implementation for each
 * system and the text searches shared by both. The constructor leaves the process in FPid and the
 * read ends of its pipes in FOutPipe and FErrPipe. Nothing reads in the background: Drain moves
 * pipe data into FOut and FErr, and it runs inside the waiting calls, so a pipe is emptied only
 * while a test waits. Once FExited is set, Kill and Interrupt do nothing. The simulator wrapper
 * builds on this and learns its port from the log file.
 */
#include "process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

#include "platform/sockets.h"

#ifdef _WIN32
#include <windows.h>

#include <mutex>
#else
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;
#endif

namespace qor::e2e {

namespace {

// A file that cannot be opened reads as empty, so callers that poll simply look again later.
std::string ReadFile(const std::string& Path) {
  std::ifstream File(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(File), std::istreambuf_iterator<char>());
}

}  // namespace

#ifdef _WIN32

namespace {

// Text as the program meant it: Windows' C runtime writes each line break
// as CR LF.
void AppendText(std::string& To, const char* Data, size_t Size) {
  // Starts one byte back, because a CR that ended the last chunk may belong to an LF that starts
  // this one: "a\r" and then "\nb" give "a\nb". A CR that is last for now stays until the next
  // chunk decides.
  const size_t From = To.empty() ? 0 : To.size() - 1;
  To.append(Data, Size);
  size_t Kept = From;
  for (size_t At = From; At < To.size(); ++At)
    if (!(To[At] == '\r' && At + 1 < To.size() && To[At + 1] == '\n')) To[Kept++] = To[At];
  To.resize(Kept);
}

std::wstring Wide(const std::string& Text) {
  // The first call only measures. The length is passed explicitly, so no terminator is counted,
  // and empty text gives 0 and skips the second call.
  const int Size =
      ::MultiByteToWideChar(CP_UTF8, 0, Text.data(), static_cast<int>(Text.size()), nullptr, 0);
  std::wstring Result(static_cast<size_t>(std::max(Size, 0)), L'\0');
  if (Size > 0)
    ::MultiByteToWideChar(CP_UTF8, 0, Text.data(), static_cast<int>(Text.size()), Result.data(),
                          Size);
  return Result;
}

// One argument as the C runtime's command line parser (and Wine's, for a
// host program) reads it back.
std::wstring Quoted(const std::wstring& Argument) {
  // An empty argument must get quotes or it would vanish from the command line. Backslashes alone
  // need none: they are literal unless a quote follows.
  if (!Argument.empty() && Argument.find_first_of(L" \t\n\v\"") == std::wstring::npos)
    return Argument;
  std::wstring Result = L"\"";
  // No end condition here: backslashes at the very end still need their own treatment, so the loop
  // leaves from inside.
  for (auto It = Argument.begin();; ++It) {
    size_t Backslashes = 0;
    while (It != Argument.end() && *It == L'\\') {
      ++It;
      ++Backslashes;
    }
    if (It == Argument.end()) {
      Result.append(Backslashes * 2, L'\\');
      break;
    }
    if (*It == L'"') {
      // Doubled for the backslashes themselves, plus one to escape the quote: one backslash and a
      // quote become three backslashes and a quote.
      Result.append(Backslashes * 2 + 1, L'\\');
    } else {
      Result.append(Backslashes, L'\\');
    }
    Result += *It;
  }
  return Result + L"\"";
}

std::wstring CommandLine(const std::vector<std::string>& Arguments) {
  std::wstring Result;
  for (const std::string& Argument : Arguments) {
    // Empty only before the first argument, since even an empty argument adds its two quotes.
    if (!Result.empty()) Result += L' ';
    Result += Quoted(Wide(Argument));
  }
  return Result;
}

bool IsWindowsProgram(const std::string& Program) {
  // Also keeps the subtraction below from wrapping around for a shorter name.
  if (Program.size() < 4) return false;
  std::string Extension = Program.substr(Program.size() - 4);
  for (char& C : Extension) C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
  return Extension == ".exe";
}

HANDLE OpenForChild(const std::string& Path, DWORD Access, DWORD Disposition) {
  // The handle is inheritable from the start. Sharing everything lets the test read the file while
  // the child still writes to it. Failure gives INVALID_HANDLE_VALUE, not nullptr, and callers
  // test for that.
  SECURITY_ATTRIBUTES Inherited{sizeof Inherited, nullptr, TRUE};
  return ::CreateFileW(Wide(Path).c_str(), Access,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &Inherited,
                       Disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Every child inherits the handles that are inheritable while it is made:
// the pipes' child ends are, only during one CreateProcessW at a time.
std::mutex StartMutex;

// Starts the command with the given standard handles (closed here). Process
// is its handle, nullptr for a host program (Wine gives none).
bool Start(std::wstring Command, HANDLE Out, HANDLE Err, DWORD Flags, HANDLE& Process) {
  Process = nullptr;
  // The child finds the end of its input at once instead of reading from the test's console.
  HANDLE In = OpenForChild("NUL", GENERIC_READ, OPEN_EXISTING);
  STARTUPINFOW Startup{};
  Startup.cb = sizeof Startup;
  Startup.dwFlags = STARTF_USESTDHANDLES;
  Startup.hStdInput = In;
  Startup.hStdOutput = Out;
  Startup.hStdError = Err;
  PROCESS_INFORMATION Info{};
  BOOL Started = FALSE;
  {
    // Held until the handles are closed again. A second child started meanwhile would inherit this
    // one's write ends, and its pipes would then not read as ended until that other child was gone
    // too.
    std::lock_guard<std::mutex> Guard(StartMutex);
    for (HANDLE Handle : {Out, Err})
      ::SetHandleInformation(Handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    // Command is taken by value because CreateProcessW may write into the buffer it is given.
    Started = ::CreateProcessW(nullptr, Command.data(), nullptr, nullptr, TRUE, Flags, nullptr,
                               nullptr, &Startup, &Info);
    // Closed after a failed start too. If this process kept a write end, Drain would never see the
    // pipe break and the last loop of Wait would not finish.
    for (HANDLE Handle : {In, Out, Err})
      if (Handle != INVALID_HANDLE_VALUE && Handle != nullptr) ::CloseHandle(Handle);
  }
  if (!Started) return false;
  if (Info.hThread != nullptr) ::CloseHandle(Info.hThread);
  Process = Info.hProcess;
  return true;
}

// The number after Marker at the start of a line of Text, and Text without
// such lines.
bool TakeMarker(std::string& Text, const std::string& Marker, long long& Number) {
  bool Found = false;
  size_t At = 0;
  while ((At = Text.find(Marker, At)) != std::string::npos) {
    if (At > 0 && Text[At - 1] != '\n') {
      At += Marker.size();
      continue;
    }
    const size_t End = Text.find('\n', At);
    if (End == std::string::npos) break;  // not whole yet
    // With "done\nqor-host-exit 3\n" this yields 3 and leaves "done\n" in Text. After the erase,
    // At already points at the next line.
    Number = std::atoll(Text.c_str() + At + Marker.size());
    Found = true;
    Text.erase(At, End + 1 - At);
  }
  return Found;
}

// The host system's path of a file (Wine's own call; empty elsewhere).
std::string HostPath(const std::string& Path) {
  using TUnixName = char*(CDECL*)(const wchar_t*);
  // Looked up at run time because only Wine exports the function; linking to it would keep the
  // tests from loading on Windows itself.
  const HMODULE Kernel = ::GetModuleHandleW(L"kernel32.dll");
  const auto UnixName = Kernel == nullptr
                            ? nullptr
                            : reinterpret_cast<TUnixName>(reinterpret_cast<void*>(
                                  ::GetProcAddress(Kernel, "wine_get_unix_file_name")));
  if (UnixName == nullptr) return {};
  char* Name = UnixName(Wide(Path).c_str());
  if (Name == nullptr) return {};
  // Copied before the buffer goes: Wine allocates it on the process heap and leaves the freeing to
  // the caller.
  std::string Result = Name;
  ::HeapFree(::GetProcessHeap(), 0, Name);
  return Result;
}

// Must match the text that the script below echoes, or the end of a host program is never noticed.
constexpr const char* ExitMarker = "qor-host-exit ";
// Runs "$@" with its standard error appended to the file $0, until it ends
// or the file $1 exists, then names its exit status.
constexpr const char* HostScript =
    R"(exec 2>>"$0"; stop="$1"; shift; "$@" & pid=$!; )"
    R"(while kill -0 $pid 2>/dev/null && [ ! -e "$stop" ]; do sleep 0.05; done; )"
    R"(kill -KILL $pid 2>/dev/null; wait $pid; echo "qor-host-exit $?")";

}  // namespace

TProcess::TProcess(const std::string& Program, const std::vector<std::string>& Args,
                   const std::string& ErrorFile)
    : FErrorFile(ErrorFile) {
  // Numbers the files of host programs, so that several of them in one test process do not share
  // any.
  static int Count = 0;
  std::vector<std::string> Command{Program};
  Command.insert(Command.end(), Args.begin(), Args.end());
  if (!IsWindowsProgram(Program)) {
    // Wine hands a host program files, not pipes, no handle of it, and our
    // own standard error: the shell sends the program's to the file. It
    // ends the program once the stop file exists: a kill started from here
    // would be one more host program, and Wine's start of one while our
    // output goes to a file loses what we write.
    FHostProgram = true;
    const std::string Name = "host_" + std::to_string(++Count);
    FOutFile = TempPath(Name + ".out");
    FStopFile = TempPath(Name + ".stop");
    // A stop file left from before would make the shell kill the new program at once.
    std::remove(FStopFile.c_str());
    // FOwnErrorFile marks a file made here, which the destructor removes; one named by the caller
    // stays.
    if (FErrorFile.empty()) FErrorFile = FOwnErrorFile = TempPath(Name + ".err");
    const std::string ErrorPath = HostPath(FErrorFile);
    const std::string StopPath = HostPath(FStopFile);
    // After -c and the script, the shell takes ErrorPath as $0 and StopPath as $1; its shift then
    // leaves the program and its arguments in "$@".
    Command.insert(Command.begin(), {"/bin/sh", "-c", HostScript, ErrorPath, StopPath});
    HANDLE Out = OpenForChild(FOutFile, GENERIC_WRITE, CREATE_ALWAYS);
    HANDLE Err = OpenForChild(FErrorFile, GENERIC_WRITE, CREATE_ALWAYS);
    // Without host paths the shell could not find its files, so nothing is started and FPid stays
    // -1, which Wait and Kill take as no process.
    if (ErrorPath.empty() || StopPath.empty()) {
      if (Out != INVALID_HANDLE_VALUE) ::CloseHandle(Out);
      if (Err != INVALID_HANDLE_VALUE) ::CloseHandle(Err);
      return;
    }
    if (Out == INVALID_HANDLE_VALUE || Err == INVALID_HANDLE_VALUE) {
      if (Out != INVALID_HANDLE_VALUE) ::CloseHandle(Out);
      if (Err != INVALID_HANDLE_VALUE) ::CloseHandle(Err);
      return;
    }
    HANDLE None = nullptr;
    if (Start(CommandLine(Command), Out, Err, 0, None)) FPid = 0;  // its id not read yet
    return;
  }
  HANDLE OutRead = nullptr, OutWrite = nullptr, ErrRead = nullptr, ErrWrite = nullptr;
  // Both ends start out not inheritable; Start changes that for the child's ends, under its lock.
  if (!::CreatePipe(&OutRead, &OutWrite, nullptr, 0)) return;
  if (ErrorFile.empty()) {
    if (!::CreatePipe(&ErrRead, &ErrWrite, nullptr, 0)) {
      ::CloseHandle(OutRead);
      ::CloseHandle(OutWrite);
      return;
    }
  } else {
    // ErrRead stays nullptr on this branch, so FErrPipe remains -1 and Drain leaves standard error
    // alone.
    ErrWrite = OpenForChild(ErrorFile, GENERIC_WRITE, CREATE_ALWAYS);
  }
  // Stored before the start is tried: if it fails, the write ends are closed all the same, and
  // Drain or the destructor closes these.
  FOutPipe = reinterpret_cast<TSystemHandle>(OutRead);
  if (ErrRead != nullptr) FErrPipe = reinterpret_cast<TSystemHandle>(ErrRead);
  // A group of its own: Ctrl-Break reaches it alone (Interrupt).
  HANDLE Process = nullptr;
  if (Start(CommandLine(Command), OutWrite, ErrWrite, CREATE_NEW_PROCESS_GROUP, Process) &&
      Process != nullptr)
    FPid = reinterpret_cast<TSystemHandle>(Process);
}

TProcess::~TProcess() {
  // Must come before the files are removed: the shell has to see the stop file and write the exit
  // marker first.
  Kill();
  if (FOutPipe != -1) ::CloseHandle(reinterpret_cast<HANDLE>(FOutPipe));
  if (FErrPipe != -1) ::CloseHandle(reinterpret_cast<HANDLE>(FErrPipe));
  if (FHostProgram) {
    std::remove(FOutFile.c_str());
    std::remove(FStopFile.c_str());
    if (!FOwnErrorFile.empty()) std::remove(FOwnErrorFile.c_str());
  } else if (FPid > 0) {
    ::CloseHandle(reinterpret_cast<HANDLE>(FPid));
  }
}

// Polls the pipes: a pipe without a writer reads as the end.
void TProcess::Drain(int TimeoutMs) {
  // Returns after the first pass that read something or closed a pipe, so the timeout is spent in
  // full only when nothing happens.
  const auto End = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
  for (;;) {
    bool Changed = false;
    for (int I = 0; I < 2; ++I) {
      TSystemHandle& Pipe = I == 0 ? FOutPipe : FErrPipe;
      if (Pipe == -1) continue;
      HANDLE Handle = reinterpret_cast<HANDLE>(Pipe);
      DWORD Available = 0;
      // Asked first because ReadFile on an empty pipe would block. The call fails once the writer
      // is gone and the data has been read, which is the end of the stream.
      if (!::PeekNamedPipe(Handle, nullptr, 0, nullptr, &Available, nullptr)) {
        ::CloseHandle(Handle);
        Pipe = -1;
        Changed = true;
        continue;
      }
      if (Available == 0) continue;
      char Buffer[65536];
      DWORD Got = 0;
      if (::ReadFile(Handle, Buffer, std::min<DWORD>(Available, sizeof Buffer), &Got, nullptr) &&
          Got > 0) {
        AppendText(I == 0 ? FOut : FErr, Buffer, Got);
        Changed = true;
      }
    }
    if (Changed || std::chrono::steady_clock::now() >= End) return;
    ::Sleep(5);
  }
}

// The output file holds the host program's output and the shell's markers.
bool TProcess::HostProgramExited() {
  if (FExited) return true;
  // The whole file is read each time, so FOut is replaced, not extended. Once the marker was
  // found, FOut stays as it is, without the marker's line.
  FOut = ReadFile(FOutFile);
  long long Number = 0;
  if (TakeMarker(FOut, ExitMarker, Number)) {
    FExited = true;
    FStatus = static_cast<int>(Number);
  }
  return FExited;
}

void TProcess::KillHostProgram() {
  // The file's existence is the whole signal. The shell looks for it every 0.05 seconds, kills the
  // program, waits for it and then echoes the marker.
  const HANDLE Stop = ::CreateFileW(Wide(FStopFile).c_str(), GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (Stop != INVALID_HANDLE_VALUE) ::CloseHandle(Stop);
  // The shell names the exit once the program is gone.
  const auto End = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!HostProgramExited() && std::chrono::steady_clock::now() < End) ::Sleep(10);
  // Set even if no marker came in time, so that the kill is not tried again. The -1 replaces the
  // 137 (128 + 9) by which a shell reports a killed program.
  FExited = true;
  FStatus = -1;
}

bool TProcess::Interrupt() {
  if (FPid <= 0 || FExited || FHostProgram) return false;
  // The child was started as the head of its own group, so its process id is also the group id
  // this call expects.
  return ::GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT,
                                    ::GetProcessId(reinterpret_cast<HANDLE>(FPid))) != 0;
}

int TProcess::Wait(std::chrono::milliseconds Limit) {
  const auto End = std::chrono::steady_clock::now() + Limit;
  if (FHostProgram) {
    // FPid is 0 for a started host program. After a failed start it is -1, the loop is skipped and
    // the initial status of -1 is returned.
    while (FPid >= 0 && !HostProgramExited()) {
      if (std::chrono::steady_clock::now() >= End) {
        Kill();
        return -1;
      }
      ::Sleep(10);
    }
    return FStatus;
  }
  // Looks at the process without blocking and drains between looks. A plain wait could last
  // forever, with the child stuck writing to a full pipe.
  while (!FExited && FPid > 0) {
    const HANDLE Process = reinterpret_cast<HANDLE>(FPid);
    if (::WaitForSingleObject(Process, 0) == WAIT_OBJECT_0) {
      DWORD Code = 0;
      FExited = true;
      FStatus = ::GetExitCodeProcess(Process, &Code) ? static_cast<int>(Code) : -1;
      break;
    }
    if (std::chrono::steady_clock::now() >= End) {
      Kill();
      return -1;
    }
    if (FOutPipe != -1 || FErrPipe != -1)
      Drain(20);
    else
      ::Sleep(10);
  }
  while (FOutPipe != -1 || FErrPipe != -1) Drain(100);
  return FStatus;
}

void TProcess::Kill() {
  if (FPid < 0 || FExited) return;
  if (FHostProgram) {
    KillHostProgram();
    return;
  }
  // The id 0 belongs to host programs, which have no handle to terminate.
  if (FPid == 0) return;
  const HANDLE Process = reinterpret_cast<HANDLE>(FPid);
  ::TerminateProcess(Process, 1);
  ::WaitForSingleObject(Process, 10000);
  FExited = true;
  FStatus = -1;
}

// The process id keeps test programs that run at the same time apart: in process 1234,
// "host_1.out" ends in qor_e2e_1234_host_1.out.
std::string TempPath(const std::string& Name) {
  return ::testing::TempDir() + "qor_e2e_" + std::to_string(::GetCurrentProcessId()) + "_" + Name;
}

#else

TProcess::TProcess(const std::string& Program, const std::vector<std::string>& Args,
                   const std::string& ErrorFile)
    : FErrorFile(ErrorFile) {
  int Out[2];
  int Err[2];
  // Close-on-exec keeps these descriptors out of the children. The copies that dup2 makes as 1 and
  // 2 do not carry the flag, so the child has just those.
  if (::pipe2(Out, O_CLOEXEC) != 0 || ::pipe2(Err, O_CLOEXEC) != 0) return;
  posix_spawn_file_actions_t Actions;
  posix_spawn_file_actions_init(&Actions);
  posix_spawn_file_actions_adddup2(&Actions, Out[1], 1);
  if (ErrorFile.empty())
    posix_spawn_file_actions_adddup2(&Actions, Err[1], 2);
  else
    posix_spawn_file_actions_addopen(&Actions, 2, ErrorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
  // Holds pointers into Program and Args, which outlive the call. The nullptr marks the end of the
  // list.
  std::vector<char*> Argv;
  Argv.push_back(const_cast<char*>(Program.c_str()));
  for (const std::string& Arg : Args) Argv.push_back(const_cast<char*>(Arg.c_str()));
  Argv.push_back(nullptr);
  pid_t Pid = -1;
  // Reports failure by its return value and may leave Pid unspecified then, hence the reset to -1.
  // The path is used as given, without a search of PATH.
  if (posix_spawn(&Pid, Program.c_str(), &Actions, nullptr, Argv.data(), environ) != 0) Pid = -1;
  FPid = Pid;
  posix_spawn_file_actions_destroy(&Actions);
  ::close(Out[1]);
  ::close(Err[1]);
  // The write ends had to be closed first: while this process held one, reading would never reach
  // the end.
  FOutPipe = Out[0];
  FErrPipe = Err[0];
  if (!ErrorFile.empty()) {
    ::close(Err[0]);
    FErrPipe = -1;
  }
}

TProcess::~TProcess() {
  Kill();
  if (FOutPipe >= 0) ::close(static_cast<int>(FOutPipe));
  if (FErrPipe >= 0) ::close(static_cast<int>(FErrPipe));
}

void TProcess::Drain(int TimeoutMs) {
  // poll skips a negative descriptor and reports no events for it, so a pipe already closed needs
  // no case of its own.
  pollfd Polls[2] = {{static_cast<int>(FOutPipe), POLLIN, 0},
                     {static_cast<int>(FErrPipe), POLLIN, 0}};
  if (::poll(Polls, 2, TimeoutMs) <= 0) return;
  char Buffer[65536];
  for (int I = 0; I < 2; ++I) {
    // When the writer is gone, POLLHUP may come without POLLIN. The read then returns 0, and the
    // pipe is closed and marked -1 below.
    if (!(Polls[I].revents & (POLLIN | POLLHUP))) continue;
    const ssize_t Got = ::read(Polls[I].fd, Buffer, sizeof Buffer);
    if (Got > 0) (I == 0 ? FOut : FErr).append(Buffer, static_cast<size_t>(Got));
    if (Got <= 0) {
      ::close(Polls[I].fd);
      (I == 0 ? FOutPipe : FErrPipe) = -1;
    }
  }
}

bool TProcess::Interrupt() {
  // After the exit was collected the system may give the id to another process, which must not get
  // the signal.
  if (FPid <= 0 || FExited) return false;
  return ::kill(static_cast<pid_t>(FPid), SIGINT) == 0;
}

int TProcess::Wait(std::chrono::milliseconds Limit) {
  const auto End = std::chrono::steady_clock::now() + Limit;
  while (!FExited && FPid > 0) {
    int Status = 0;
    // Returns 0 while the child runs, leaving the loop free to drain the pipes; a child blocked on
    // a full pipe would never end.
    const pid_t Done = ::waitpid(static_cast<pid_t>(FPid), &Status, WNOHANG);
    if (Done == FPid) {
      FExited = true;
      // A child ended by a signal has no exit status and counts as -1.
      FStatus = WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
      break;
    }
    if (std::chrono::steady_clock::now() >= End) {
      Kill();
      return -1;
    }
    if (FOutPipe >= 0 || FErrPipe >= 0)
      Drain(20);
    else
      ::usleep(10000);
  }
  while (FOutPipe >= 0 || FErrPipe >= 0) Drain(100);
  // Output can still sit in a pipe after the exit, which is why the loop above reads both to their
  // end first.
  return FStatus;
}

void TProcess::Kill() {
  if (FPid <= 0 || FExited) return;
  ::kill(static_cast<pid_t>(FPid), SIGKILL);
  // Collects the child, so that no zombie remains. SIGKILL cannot be caught, so this wait needs no
  // limit.
  int Status = 0;
  ::waitpid(static_cast<pid_t>(FPid), &Status, 0);
  FExited = true;
  FStatus = -1;
}

std::string TempPath(const std::string& Name) {
  return ::testing::TempDir() + "qor_e2e_" + std::to_string(::getpid()) + "_" + Name;
}

#endif

std::string TProcess::WaitForErrorLine(const std::string& Text, std::chrono::milliseconds Limit) {
  const auto End = std::chrono::steady_clock::now() + Limit;
  while (std::chrono::steady_clock::now() < End) {
    // The file is read anew from its start on each pass, so a line logged before the call matches
    // as well, and the first match wins.
    if (!FErrorFile.empty()) FErr = ReadFile(FErrorFile);
    const size_t At = FErr.find(Text);
    if (At != std::string::npos) {
      const size_t LineEnd = FErr.find('\n', At);
      // A line without its line break may still be growing, so it is not returned yet.
      if (LineEnd != std::string::npos) {
        // For "a\nlistening on x\n" the match is at 2, the break before it at 1 and the one after
        // it at 16, so 14 characters from 2 are returned.
        const size_t LineStart = FErr.rfind('\n', At);
        return FErr.substr(LineStart == std::string::npos ? 0 : LineStart + 1,
                           LineEnd - (LineStart == std::string::npos ? 0 : LineStart + 1));
      }
    }
    if (!FErrorFile.empty()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      continue;
    }
    // The pipe has ended and its text was just searched, so waiting longer cannot help.
    if (FErrPipe < 0) break;
    Drain(50);
  }
  return {};
}

size_t TProcess::WaitForOutput(const std::string& Text, std::chrono::milliseconds Limit,
                               size_t From) {
  const auto End = std::chrono::steady_clock::now() + Limit;
  for (;;) {
    // Searched before the end and the limit are checked, so text from the last drain is still
    // found. In the other two cases At is npos, as promised.
    const size_t At = FOut.find(Text, From);
    if (At != std::string::npos || FOutPipe < 0 || std::chrono::steady_clock::now() >= End)
      return At;
    Drain(50);
  }
}

TSim::TSim(std::vector<std::string> Args) {
  static int Count = 0;
  FLogFile = TempPath("qorsim_" + std::to_string(++Count) + ".log");
  // Port 0 lets the system choose a free port, so simulators running side by side do not collide.
  Args.insert(Args.begin(), {"--port", "0"});
#ifdef _WIN32
  // The simulator is a host program under Wine: the files it is given are
  // named by their host paths.
  for (std::string& Arg : Args)
    if (Arg.size() > 2 && Arg[1] == ':' && (Arg[2] == '\\' || Arg[2] == '/'))
      if (const std::string Host = HostPath(Arg); !Host.empty()) Arg = Host;
#endif
  FProcess = std::make_unique<TProcess>(QORSIM_PATH, Args, FLogFile);
  const std::string Line = FProcess->WaitForErrorLine("listening on", std::chrono::seconds(30));
  // Looks backwards from the version text for the colon before the port: "listening on host:4567,
  // server version 9" gives 4567, as stoi stops at the comma. If no line came in time, no colon is
  // found and FPort stays 0.
  const size_t Colon = Line.rfind(':', Line.find(", server version"));
  if (Colon != std::string::npos) FPort = std::stoi(Line.substr(Colon + 1));
}

TSim::~TSim() {
  // The simulator is ended before its log is removed, since it may write to the file until then.
  FProcess.reset();
  std::remove(FLogFile.c_str());
}

std::string TSim::Log() {
  // Called for its side effect: each pass rereads the log into the text Errors returns. Unless the
  // character turns up, this takes the full 200 ms.
  FProcess->WaitForErrorLine("\x01", std::chrono::milliseconds(200));  // collect what is there
  return FProcess->Errors();
}

bool TSim::WaitForLog(const std::string& Text, std::chrono::milliseconds Limit) {
  // An empty result means the limit passed. Text counts only once its line is complete, and
  // earlier lines count too.
  return !FProcess->WaitForErrorLine(Text, Limit).empty();
}

TRefusingPort::TRefusingPort() {
  const platform::TNativeSocket Socket = platform::OpenStreamSocket(AF_INET);
  if (Socket == platform::NoSocket) return;
  // Kept before the bind is tried, so that the destructor closes the socket even if that fails.
  FSocket = static_cast<intptr_t>(Socket);
  // The port is left at zero, so bind picks a free one and getsockname reads it back. FPort stays
  // 0 if either call fails.
  sockaddr_in Address{};
  Address.sin_family = AF_INET;
  Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  platform::TAddressLength Length = sizeof Address;
  if (::bind(Socket, reinterpret_cast<sockaddr*>(&Address), Length) == 0 &&
      ::getsockname(Socket, reinterpret_cast<sockaddr*>(&Address), &Length) == 0)
    FPort = ntohs(Address.sin_port);
}

TRefusingPort::~TRefusingPort() {
  if (FSocket != -1) platform::CloseSocket(static_cast<platform::TNativeSocket>(FSocket));
}

}  // namespace qor::e2e
