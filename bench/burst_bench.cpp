// End-to-end throughput: qorsim sends a burst of tick prices over loopback
// right after start-API, then a current-time message as the end marker. The
// library's time from twsReady to OnCurrentTime is compared, in the same
// run, with a bare client that only receives the same bytes (hand-made
// handshake, recv in the 2048-byte reads the reader thread makes, nothing
// decoded but the length prefixes needed to see the end marker). Both sides
// are bounded by how fast qorsim writes the burst, so a ratio near 1 means
// the library keeps up with the peer.
//
// Usage: qor_burst_bench [TICKS]   (default 1000000)
// Prints, each on a line of its own:
//   ticks_per_second N            burst ticks / library time (best of 3 rounds)
//   raw_recv_bytes_per_second N
//   ratio_to_raw_recv R           library time / raw receive time
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/simulator_process.h"
#include "client/QorSocketAPI.h"

namespace qor {
namespace {

constexpr int64_t DefaultTicks = 1000000;
constexpr int32_t BurstServerVersion = 176;
constexpr int32_t TickPriceId = 1;
constexpr std::string_view EndMarkerId = "49";
constexpr size_t ReadChunk = 2048;
constexpr auto RunTimeout = std::chrono::seconds(120);
constexpr int RawReceiveTimeoutSeconds = 60;
constexpr int Rounds = 3;

using TClock = std::chrono::steady_clock;

struct TLibraryRun {
  bool Ok = false;
  double Seconds = 0;
  uint64_t TicksDelivered = 0;
};

// The library as a console host runs it: no invoker, callbacks on the
// reader thread.
TLibraryRun RunLibrary(int Port) {
  TQorSocket Socket;
  Socket.SetTWSHostAddress("127.0.0.1");
  Socket.SetTWSPort(Port);
  Socket.SetClientID(7);

  std::mutex Mutex;
  std::condition_variable Finished;
  bool Done = false;
  bool Failed = false;
  TClock::time_point Start;
  TClock::time_point End;
  uint64_t Ticks = 0;  // touched on the reader thread only, until Done

  Socket.OnConnectionState = [&](TQorSocket*, TQorConnection State) {
    if (State == twsReady) Start = TClock::now();
    if (State == twsFailed || State == twsClosed) {
      std::lock_guard<std::mutex> Guard(Mutex);
      if (!Done) Failed = true;
      Finished.notify_all();
    }
  };
  Socket.OnTickPrice = [&](TQorSocket*, int32_t, TQorTickType, double, const TQorTickAttrib&) {
    ++Ticks;
  };
  Socket.OnCurrentTime = [&](TQorSocket*, TDateTime) {
    End = TClock::now();
    std::lock_guard<std::mutex> Guard(Mutex);
    Done = true;
    Finished.notify_all();
  };
  Socket.OnError = [](TQorSocket*, int32_t Id, const TQorErrorData& Error) {
    std::fprintf(stderr, "burst_bench: library error %d (request %d): %s\n", Error.CodeMsgPair.Code,
                 Id, Error.CodeMsgPair.Msg.c_str());
  };

  // Decoding on the reader thread, as a host that asks for it gets.
  Socket.SetCallbacksOnReaderThread(true);
  Socket.SetConnected(true);
  TLibraryRun Run;
  {
    std::unique_lock<std::mutex> Wait(Mutex);
    Finished.wait_for(Wait, RunTimeout, [&] { return Done || Failed; });
    Run.Ok = Done;
  }
  Socket.SetConnected(false);
  if (Run.Ok) {
    Run.Seconds = std::chrono::duration<double>(End - Start).count();
    Run.TicksDelivered = Ticks;
  }
  return Run;
}

bool SendAll(int Fd, const std::string& Bytes) {
  size_t Sent = 0;
  while (Sent < Bytes.size()) {
    const ssize_t Count = ::send(Fd, Bytes.data() + Sent, Bytes.size() - Sent, MSG_NOSIGNAL);
    if (Count <= 0) return false;
    Sent += static_cast<size_t>(Count);
  }
  return true;
}

bool ReceiveExactly(int Fd, char* Into, size_t Size) {
  size_t Got = 0;
  while (Got < Size) {
    const ssize_t Count = ::recv(Fd, Into + Got, Size - Got, 0);
    if (Count <= 0) return false;
    Got += static_cast<size_t>(Count);
  }
  return true;
}

std::string BigEndian(uint32_t Value) {
  const char Bytes[4] = {static_cast<char>(Value >> 24), static_cast<char>((Value >> 16) & 0xFF),
                         static_cast<char>((Value >> 8) & 0xFF), static_cast<char>(Value & 0xFF)};
  return std::string(Bytes, 4);
}

std::string Framed(std::string_view Fields) {
  return BigEndian(static_cast<uint32_t>(Fields.size())).append(Fields);
}

// Follows the length prefixes across reads, keeping each message's first
// bytes, so the end marker can be recognised without decoding anything.
class TFrameWatcher {
 public:
  // Returns true once a whole message with the end marker's id has arrived.
  bool Feed(const char* Bytes, size_t Size) {
    for (size_t At = 0; At < Size;) {
      if (FHeaderGot < 4) {
        FHeader[FHeaderGot++] = Bytes[At++];
        if (FHeaderGot == 4) {
          FRemaining = (uint32_t{static_cast<unsigned char>(FHeader[0])} << 24) |
                       (uint32_t{static_cast<unsigned char>(FHeader[1])} << 16) |
                       (uint32_t{static_cast<unsigned char>(FHeader[2])} << 8) |
                       uint32_t{static_cast<unsigned char>(FHeader[3])};
          FIdGot = 0;
        }
        continue;
      }
      const size_t Take = std::min<size_t>(FRemaining, Size - At);
      for (size_t I = 0; I < Take && FIdGot < sizeof FId; ++I) FId[FIdGot++] = Bytes[At + I];
      At += Take;
      FRemaining -= static_cast<uint32_t>(Take);
      if (FRemaining == 0) {
        FHeaderGot = 0;
        if (FIdGot > EndMarkerId.size() &&
            std::string_view(FId, EndMarkerId.size()) == EndMarkerId &&
            FId[EndMarkerId.size()] == '\0')
          return true;
      }
    }
    return false;
  }

 private:
  char FHeader[4] = {};
  size_t FHeaderGot = 0;
  uint32_t FRemaining = 0;
  char FId[4] = {};
  size_t FIdGot = 0;
};

struct TRawRun {
  bool Ok = false;
  double Seconds = 0;
  uint64_t Bytes = 0;
};

// The same burst received by a client that does nothing with the bytes.
TRawRun RunRaw(int Port) {
  TRawRun Run;
  const int Fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (Fd < 0) return Run;
  timeval Timeout{RawReceiveTimeoutSeconds, 0};
  ::setsockopt(Fd, SOL_SOCKET, SO_RCVTIMEO, &Timeout, sizeof Timeout);
  sockaddr_in Address{};
  Address.sin_family = AF_INET;
  Address.sin_port = htons(static_cast<uint16_t>(Port));
  Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool Ok = ::connect(Fd, reinterpret_cast<sockaddr*>(&Address), sizeof Address) == 0;

  const std::string_view Range = "v100..199";
  Ok = Ok && SendAll(Fd, std::string("API\0", 4) + Framed(Range));
  char Prefix[4];
  Ok = Ok && ReceiveExactly(Fd, Prefix, sizeof Prefix);
  if (Ok) {
    const uint32_t Length = (uint32_t{static_cast<unsigned char>(Prefix[0])} << 24) |
                            (uint32_t{static_cast<unsigned char>(Prefix[1])} << 16) |
                            (uint32_t{static_cast<unsigned char>(Prefix[2])} << 8) |
                            uint32_t{static_cast<unsigned char>(Prefix[3])};
    std::string Reply(Length, '\0');
    Ok = Length < (1u << 16) && ReceiveExactly(Fd, Reply.data(), Length);
  }
  // start-API: id 71, version 2, client id, no optional capabilities.
  const TClock::time_point Start = TClock::now();
  Ok = Ok && SendAll(Fd, Framed(std::string_view("71\0"
                                                 "2\0"
                                                 "8\0"
                                                 "\0",
                                                 8)));
  TFrameWatcher Watcher;
  std::vector<char> Buffer(ReadChunk);
  bool Ended = false;
  while (Ok && !Ended) {
    const ssize_t Count = ::recv(Fd, Buffer.data(), Buffer.size(), 0);
    if (Count <= 0) break;
    Run.Bytes += static_cast<uint64_t>(Count);
    Ended = Watcher.Feed(Buffer.data(), static_cast<size_t>(Count));
  }
  Run.Seconds = std::chrono::duration<double>(TClock::now() - Start).count();
  Run.Ok = Ended;
  ::close(Fd);
  return Run;
}

int Run(int argc, char** argv) {
  const int64_t Ticks = argc > 1 ? std::atoll(argv[1]) : DefaultTicks;
  if (Ticks <= 0) {
    std::fprintf(stderr, "usage: qor_burst_bench [TICKS]\n");
    return 2;
  }
  bench::TSimulator Simulator;
  if (!Simulator.Start({"--burst", std::to_string(Ticks), "--server-version",
                        std::to_string(BurstServerVersion)},
                       "burst_bench"))
    return 1;

  // Alternating rounds, best of each side: the two clients share the
  // machine with the simulator, and whichever runs first must not be
  // favoured or penalised.
  TLibraryRun Library;
  TRawRun Raw;
  for (int Round = 0; Round < Rounds; ++Round) {
    const TLibraryRun LibraryRound = RunLibrary(Simulator.Port());
    if (!LibraryRound.Ok) {
      std::fprintf(stderr, "burst_bench: the library did not receive the end of the burst\n");
      return 1;
    }
    const TRawRun RawRound = RunRaw(Simulator.Port());
    if (!RawRound.Ok) {
      std::fprintf(stderr, "burst_bench: the raw client did not receive the end of the burst\n");
      return 1;
    }
    std::fprintf(stderr, "burst_bench: round %d: library %.3f s, raw receive %.3f s\n", Round + 1,
                 LibraryRound.Seconds, RawRound.Seconds);
    if (Round == 0 || LibraryRound.Seconds < Library.Seconds) Library = LibraryRound;
    if (Round == 0 || RawRound.Seconds < Raw.Seconds) Raw = RawRound;
  }
  Simulator.Stop();

  std::fprintf(stderr, "burst_bench: %lld ticks (%llu bytes) at server version %d\n",
               static_cast<long long>(Ticks), static_cast<unsigned long long>(Raw.Bytes),
               BurstServerVersion);
  if (Library.TicksDelivered == 0)
    std::fprintf(stderr,
                 "burst_bench: no OnTickPrice fired: the tick decoders are not built, the "
                 "ticks were skipped\n");
  else if (Library.TicksDelivered != static_cast<uint64_t>(Ticks))
    std::fprintf(stderr, "burst_bench: %llu OnTickPrice for %lld ticks (message id %d)\n",
                 static_cast<unsigned long long>(Library.TicksDelivered),
                 static_cast<long long>(Ticks), TickPriceId);

  std::printf("ticks_per_second %.0f\n", static_cast<double>(Ticks) / Library.Seconds);
  std::printf("raw_recv_bytes_per_second %.0f\n", static_cast<double>(Raw.Bytes) / Raw.Seconds);
  std::printf("ratio_to_raw_recv %.2f\n", Library.Seconds / Raw.Seconds);
  // Ticks that arrived but were not delivered are a fault, not a figure.
  const bool Lost =
      Library.TicksDelivered != 0 && Library.TicksDelivered != static_cast<uint64_t>(Ticks);
  return Lost ? 1 : 0;
}

}  // namespace
}  // namespace qor

int main(int argc, char** argv) { return qor::Run(argc, argv); }
