#include "process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>

extern char** environ;

namespace qor::e2e {

TProcess::TProcess(const std::string& Program, const std::vector<std::string>& Args,
                   const std::string& ErrorFile)
    : FErrorFile(ErrorFile) {
  int Out[2];
  int Err[2];
  if (::pipe2(Out, O_CLOEXEC) != 0 || ::pipe2(Err, O_CLOEXEC) != 0) return;
  posix_spawn_file_actions_t Actions;
  posix_spawn_file_actions_init(&Actions);
  posix_spawn_file_actions_adddup2(&Actions, Out[1], 1);
  if (ErrorFile.empty())
    posix_spawn_file_actions_adddup2(&Actions, Err[1], 2);
  else
    posix_spawn_file_actions_addopen(&Actions, 2, ErrorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
  std::vector<char*> Argv;
  Argv.push_back(const_cast<char*>(Program.c_str()));
  for (const std::string& Arg : Args) Argv.push_back(const_cast<char*>(Arg.c_str()));
  Argv.push_back(nullptr);
  if (posix_spawn(&FPid, Program.c_str(), &Actions, nullptr, Argv.data(), environ) != 0) FPid = -1;
  posix_spawn_file_actions_destroy(&Actions);
  ::close(Out[1]);
  ::close(Err[1]);
  FOutPipe = Out[0];
  FErrPipe = Err[0];
  if (!ErrorFile.empty()) {
    ::close(FErrPipe);
    FErrPipe = -1;
  }
}

TProcess::~TProcess() {
  Kill();
  if (FOutPipe >= 0) ::close(FOutPipe);
  if (FErrPipe >= 0) ::close(FErrPipe);
}

void TProcess::Drain(int TimeoutMs) {
  pollfd Polls[2] = {{FOutPipe, POLLIN, 0}, {FErrPipe, POLLIN, 0}};
  if (::poll(Polls, 2, TimeoutMs) <= 0) return;
  char Buffer[65536];
  for (int I = 0; I < 2; ++I) {
    if (!(Polls[I].revents & (POLLIN | POLLHUP))) continue;
    const ssize_t Got = ::read(Polls[I].fd, Buffer, sizeof Buffer);
    if (Got > 0) (I == 0 ? FOut : FErr).append(Buffer, static_cast<size_t>(Got));
    if (Got <= 0) {
      ::close(Polls[I].fd);
      (I == 0 ? FOutPipe : FErrPipe) = -1;
    }
  }
}

std::string TProcess::WaitForErrorLine(const std::string& Text, std::chrono::milliseconds Limit) {
  const auto End = std::chrono::steady_clock::now() + Limit;
  while (std::chrono::steady_clock::now() < End) {
    if (!FErrorFile.empty()) {
      std::ifstream File(FErrorFile);
      FErr.assign(std::istreambuf_iterator<char>(File), std::istreambuf_iterator<char>());
    }
    const size_t At = FErr.find(Text);
    if (At != std::string::npos) {
      const size_t LineEnd = FErr.find('\n', At);
      if (LineEnd != std::string::npos) {
        const size_t LineStart = FErr.rfind('\n', At);
        return FErr.substr(LineStart == std::string::npos ? 0 : LineStart + 1,
                           LineEnd - (LineStart == std::string::npos ? 0 : LineStart + 1));
      }
    }
    if (!FErrorFile.empty()) {
      ::usleep(20000);
      continue;
    }
    if (FErrPipe < 0) break;
    Drain(50);
  }
  return {};
}

size_t TProcess::WaitForOutput(const std::string& Text, std::chrono::milliseconds Limit,
                               size_t From) {
  const auto End = std::chrono::steady_clock::now() + Limit;
  for (;;) {
    const size_t At = FOut.find(Text, From);
    if (At != std::string::npos || FOutPipe < 0 || std::chrono::steady_clock::now() >= End)
      return At;
    Drain(50);
  }
}

void TProcess::Interrupt() {
  if (FPid > 0 && !FExited) ::kill(FPid, SIGINT);
}

int TProcess::Wait(std::chrono::milliseconds Limit) {
  const auto End = std::chrono::steady_clock::now() + Limit;
  while (!FExited && FPid > 0) {
    int Status = 0;
    const pid_t Done = ::waitpid(FPid, &Status, WNOHANG);
    if (Done == FPid) {
      FExited = true;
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
  return FStatus;
}

void TProcess::Kill() {
  if (FPid <= 0 || FExited) return;
  ::kill(FPid, SIGKILL);
  int Status = 0;
  ::waitpid(FPid, &Status, 0);
  FExited = true;
  FStatus = -1;
}

TSim::TSim(std::vector<std::string> Args) {
  static int Count = 0;
  FLogFile = TempPath("qorsim_" + std::to_string(++Count) + ".log");
  Args.insert(Args.begin(), {"--port", "0"});
  FProcess = std::make_unique<TProcess>(QORSIM_PATH, Args, FLogFile);
  const std::string Line = FProcess->WaitForErrorLine("listening on", std::chrono::seconds(30));
  const size_t Colon = Line.rfind(':', Line.find(", server version"));
  if (Colon != std::string::npos) FPort = std::stoi(Line.substr(Colon + 1));
}

TSim::~TSim() {
  FProcess.reset();
  std::remove(FLogFile.c_str());
}

std::string TSim::Log() {
  FProcess->WaitForErrorLine("\x01", std::chrono::milliseconds(200));  // collect what is there
  return FProcess->Errors();
}

bool TSim::WaitForLog(const std::string& Text, std::chrono::milliseconds Limit) {
  return !FProcess->WaitForErrorLine(Text, Limit).empty();
}

TRefusingPort::TRefusingPort() {
  FSocket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in Address{};
  Address.sin_family = AF_INET;
  Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t Length = sizeof Address;
  if (FSocket >= 0 && ::bind(FSocket, reinterpret_cast<sockaddr*>(&Address), Length) == 0 &&
      ::getsockname(FSocket, reinterpret_cast<sockaddr*>(&Address), &Length) == 0)
    FPort = ntohs(Address.sin_port);
}

TRefusingPort::~TRefusingPort() {
  if (FSocket >= 0) ::close(FSocket);
}

std::string TempPath(const std::string& Name) {
  return ::testing::TempDir() + "qor_e2e_" + std::to_string(::getpid()) + "_" + Name;
}

}  // namespace qor::e2e
