// qorsim for the benchmarks: started on a port the system picks, its log
// drained so it never blocks on a full pipe, and killed (by its pid) when
// this ends.
#pragma once

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

extern char** environ;

namespace qor::bench {

class TSimulator {
 public:
  TSimulator() = default;
  TSimulator(const TSimulator&) = delete;
  TSimulator& operator=(const TSimulator&) = delete;
  ~TSimulator() { Stop(); }

  // Starts qorsim with --port 0 and Options, and waits (at most
  // StartTimeoutMs) for its "listening on 127.0.0.1:PORT" line. Who names
  // the benchmark in a failure message.
  bool Start(std::vector<std::string> Options, const char* Who) {
    constexpr int StartTimeoutMs = 10000;
    int Pipe[2];
    if (::pipe(Pipe) != 0) return false;
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_adddup2(&Actions, Pipe[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&Actions, Pipe[0]);
    std::vector<std::string> Args = {QORSIM_PATH, "--port", "0"};
    Args.insert(Args.end(), Options.begin(), Options.end());
    std::vector<char*> Argv;
    for (std::string& Arg : Args) Argv.push_back(Arg.data());
    Argv.push_back(nullptr);
    const int Spawned = posix_spawn(&FPid, QORSIM_PATH, &Actions, nullptr, Argv.data(), environ);
    posix_spawn_file_actions_destroy(&Actions);
    ::close(Pipe[1]);
    if (Spawned != 0) {
      ::close(Pipe[0]);
      FPid = -1;
      return false;
    }
    FLog = Pipe[0];
    std::string Seen;
    const auto Deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(StartTimeoutMs);
    while (FPort == 0 && std::chrono::steady_clock::now() < Deadline) {
      pollfd Poll{FLog, POLLIN, 0};
      if (::poll(&Poll, 1, 100) <= 0) continue;
      char Chunk[512];
      const ssize_t Read = ::read(FLog, Chunk, sizeof Chunk);
      if (Read <= 0) break;
      Seen.append(Chunk, static_cast<size_t>(Read));
      const std::string_view Marker = "listening on 127.0.0.1:";
      const size_t At = Seen.find(Marker);
      if (At != std::string::npos && Seen.find(',', At) != std::string::npos)
        FPort = std::atoi(Seen.c_str() + At + Marker.size());
    }
    if (FPort == 0) {
      std::fprintf(stderr, "%s: qorsim did not start: %s\n", Who, Seen.c_str());
      return false;
    }
    // qorsim logs every connection and request.
    FDrain = std::thread([Fd = FLog] {
      char Chunk[4096];
      while (::read(Fd, Chunk, sizeof Chunk) > 0) {
      }
    });
    return true;
  }

  int Port() const { return FPort; }

  void Stop() {
    if (FPid > 0) {
      ::kill(FPid, SIGTERM);
      int Status = 0;
      ::waitpid(FPid, &Status, 0);
      FPid = -1;
    }
    if (FDrain.joinable()) FDrain.join();
    if (FLog >= 0) ::close(FLog);
    FLog = -1;
  }

 private:
  pid_t FPid = -1;
  int FLog = -1;
  int FPort = 0;
  std::thread FDrain;
};

}  // namespace qor::bench
