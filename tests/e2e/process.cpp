#include "process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace qor::e2e {

TProcess::TProcess(const std::string& Program, const std::vector<std::string>& Args) {
  int Out[2];
  int Err[2];
  if (::pipe2(Out, O_CLOEXEC) != 0 || ::pipe2(Err, O_CLOEXEC) != 0) return;
  posix_spawn_file_actions_t Actions;
  posix_spawn_file_actions_init(&Actions);
  posix_spawn_file_actions_adddup2(&Actions, Out[1], 1);
  posix_spawn_file_actions_adddup2(&Actions, Err[1], 2);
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
    const size_t At = FErr.find(Text);
    if (At != std::string::npos) {
      const size_t LineEnd = FErr.find('\n', At);
      if (LineEnd != std::string::npos) {
        const size_t LineStart = FErr.rfind('\n', At);
        return FErr.substr(LineStart == std::string::npos ? 0 : LineStart + 1,
                           LineEnd - (LineStart == std::string::npos ? 0 : LineStart + 1));
      }
    }
    if (FErrPipe < 0) break;
    Drain(50);
  }
  return {};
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
  Args.insert(Args.begin(), {"--port", "0"});
  FProcess = std::make_unique<TProcess>(QORSIM_PATH, Args);
  const std::string Line = FProcess->WaitForErrorLine("listening on", std::chrono::seconds(10));
  const size_t Colon = Line.rfind(':', Line.find(", server version"));
  if (Colon != std::string::npos) FPort = std::stoi(Line.substr(Colon + 1));
}

std::string TSim::Log() {
  FProcess->WaitForErrorLine("\x01", std::chrono::milliseconds(200));  // collect what is there
  return FProcess->Errors();
}

std::string TempPath(const std::string& Name) {
  return ::testing::TempDir() + "qor_e2e_" + std::to_string(::getpid()) + "_" + Name;
}

}  // namespace qor::e2e
