// Child processes for end-to-end tests: qorsim in the background, qorctl
// run to its end. Every wait is bounded.
//
// On Windows a program whose path does not end in ".exe" is taken for a
// program of the host system that Wine starts (the Linux qorsim): Wine gives
// the test no handle of it, so it runs under /bin/sh, which names its exit
// status in the output file and ends it when Kill makes its stop file.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qor::e2e {

class TProcess {
 public:
  // Starts Program with Args; its standard output and error are captured.
  // With ErrorFile, standard error goes to that file instead of a pipe, so a
  // long-lived process that logs much never blocks on a pipe nobody reads.
  TProcess(const std::string& Program, const std::vector<std::string>& Args,
           const std::string& ErrorFile = {});
  ~TProcess();
  TProcess(const TProcess&) = delete;
  TProcess& operator=(const TProcess&) = delete;

  // Reads standard error until a line contains Text; returns that line.
  std::string WaitForErrorLine(const std::string& Text, std::chrono::milliseconds Limit);
  // Reads standard output until it holds Text at or after From; returns
  // where, or npos when it does not within Limit or the output ended.
  size_t WaitForOutput(const std::string& Text, std::chrono::milliseconds Limit, size_t From = 0);
  // Asks the process to end, as Ctrl-C does (on Windows Ctrl-Break, which a
  // program started in a process group of its own receives: it catches
  // SIGBREAK as SIGINT). False when the system could not deliver it (Wine
  // without a console delivers no console events).
  bool Interrupt();
  // Waits for the end and returns the exit status (-1 when killed at the limit).
  int Wait(std::chrono::milliseconds Limit);
  const std::string& Output() const { return FOut; }
  const std::string& Errors() const { return FErr; }
  void Kill();

 private:
  // A process id or HANDLE, a descriptor or HANDLE: numbers here, so that no
  // system header reaches the tests. -1 is none on both systems.
  using TSystemHandle = intptr_t;

  void Drain(int TimeoutMs);
#ifdef _WIN32
  bool HostProgramExited();
  void KillHostProgram();
  bool FHostProgram = false;
  std::string FOutFile;
  std::string FStopFile;
  std::string FOwnErrorFile;
#endif

  TSystemHandle FPid = -1;
  std::string FErrorFile;
  TSystemHandle FOutPipe = -1;
  TSystemHandle FErrPipe = -1;
  std::string FOut;
  std::string FErr;
  bool FExited = false;
  int FStatus = -1;
};

// A simulator on a port the system picked, stopped with the test. Its log
// goes to a file of its own.
class TSim {
 public:
  explicit TSim(std::vector<std::string> Args = {});
  ~TSim();
  int Port() const { return FPort; }
  // What the simulator logged so far.
  std::string Log();
  // Waits until the log holds Text; false when it does not within Limit.
  bool WaitForLog(const std::string& Text, std::chrono::milliseconds Limit);

 private:
  std::string FLogFile;
  std::unique_ptr<TProcess> FProcess;
  int FPort = 0;
};

// A loopback port that refuses connections: bound, never listening, held
// until the end of the test so that no other program takes it meanwhile.
class TRefusingPort {
 public:
  TRefusingPort();
  ~TRefusingPort();
  TRefusingPort(const TRefusingPort&) = delete;
  TRefusingPort& operator=(const TRefusingPort&) = delete;
  int Port() const { return FPort; }

 private:
  intptr_t FSocket = -1;
  int FPort = 0;
};

// A path for a temporary file of this test process.
std::string TempPath(const std::string& Name);

}  // namespace qor::e2e
