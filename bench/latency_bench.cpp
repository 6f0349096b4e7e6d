// Request-to-answer latency: the current-time request (49) and its answer,
// one at a time, against qorsim over loopback. The library in its default
// pumped mode (the host's thread calls Pump) and with callbacks on the
// reader thread (the host waits on a condition variable) is compared, in the
// same run, with a raw socket that sends the same request bytes and reads
// until the answer's frame is complete. The raw client pays the same
// simulator and kernel costs, so the ratio shows what the library adds:
// encoding, the reader thread's hand-off, decoding and the callback.
//
// Usage: qor_latency_bench [ROUND_TRIPS]   (default 20000 per client)
// Prints, each on a line of its own (microseconds):
//   raw_p50_us N, raw_p99_us N
//   pumped_p50_us N, pumped_p99_us N
//   reader_thread_p50_us N, reader_thread_p99_us N
//   thread_hand_off_p50_us N          one condition-variable wake-up, for scale
//   ratio_p50_to_raw R                 pumped p50 / raw p50 (the default mode)
//   reader_thread_ratio_p50_to_raw R
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/simulator_process.h"
#include "client/QorSocketAPI.h"

namespace qor {
namespace {

constexpr int64_t DefaultRoundTrips = 20000;
constexpr int Blocks = 10;  // the clients take turns, a block each
constexpr int WarmUp = 200;
constexpr int StartTimeoutMs = 10000;
constexpr int AnswerTimeoutMs = 10000;
constexpr std::string_view RequestFields{
    "49\0"
    "1\0",
    5};

using TClock = std::chrono::steady_clock;
using TSamples = std::vector<double>;  // microseconds

double MicrosSince(TClock::time_point Start) {
  return std::chrono::duration<double, std::micro>(TClock::now() - Start).count();
}

// ---------------------------------------------------------------- raw client

std::string Framed(std::string_view Fields) {
  const auto Size = static_cast<uint32_t>(Fields.size());
  std::string Out = {static_cast<char>(Size >> 24), static_cast<char>((Size >> 16) & 0xFF),
                     static_cast<char>((Size >> 8) & 0xFF), static_cast<char>(Size & 0xFF)};
  return Out.append(Fields);
}

// A client that frames and reads with no library: the floor of a round trip.
class TRawClient {
 public:
  ~TRawClient() {
    if (FSocket >= 0) ::close(FSocket);
  }

  bool Open(int Port, int32_t ClientId) {
    FSocket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (FSocket < 0) return false;
    int One = 1;  // as the library's socket
    ::setsockopt(FSocket, IPPROTO_TCP, TCP_NODELAY, &One, sizeof One);
    sockaddr_in Address{};
    Address.sin_family = AF_INET;
    Address.sin_port = htons(static_cast<uint16_t>(Port));
    Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(FSocket, reinterpret_cast<sockaddr*>(&Address), sizeof Address) != 0)
      return false;
    std::string Reply;
    if (!Send(std::string("API\0", 4) + Framed("v100..199")) || !ReadMessage(Reply)) return false;
    const std::string StartApi = std::string(
                                     "71\0"
                                     "2\0",
                                     5) +
                                 std::to_string(ClientId) + std::string("\0\0", 2);
    if (!Send(Framed(StartApi))) return false;
    // The session is open once the next valid id (9) has come.
    while (ReadMessage(Reply))
      if (Reply.rfind(std::string("9\0", 2), 0) == 0) return true;
    return false;
  }

  // One request and its answer; false when the answer did not come.
  bool RoundTrip(const std::string& Request) {
    if (!Send(Request)) return false;
    std::string Answer;
    while (ReadMessage(Answer))
      if (Answer.rfind(std::string("49\0", 3), 0) == 0) return true;
    return false;
  }

 private:
  bool Send(const std::string& Bytes) {
    size_t Sent = 0;
    while (Sent < Bytes.size()) {
      const ssize_t Count = ::send(FSocket, Bytes.data() + Sent, Bytes.size() - Sent, MSG_NOSIGNAL);
      if (Count <= 0) return false;
      Sent += static_cast<size_t>(Count);
    }
    return true;
  }

  // The next message's fields, reading as much as the socket holds.
  bool ReadMessage(std::string& Fields) {
    for (;;) {
      if (FIn.size() - FStart >= 4) {
        const auto* Head = reinterpret_cast<const unsigned char*>(FIn.data() + FStart);
        const uint32_t Length = (uint32_t{Head[0]} << 24) | (uint32_t{Head[1]} << 16) |
                                (uint32_t{Head[2]} << 8) | uint32_t{Head[3]};
        if (FIn.size() - FStart >= 4 + size_t{Length}) {
          Fields.assign(FIn, FStart + 4, Length);
          FStart += 4 + size_t{Length};
          if (FStart == FIn.size()) {
            FIn.clear();
            FStart = 0;
          }
          return true;
        }
      }
      pollfd Poll{FSocket, POLLIN, 0};
      if (::poll(&Poll, 1, AnswerTimeoutMs) <= 0) return false;
      char Chunk[4096];
      const ssize_t Count = ::recv(FSocket, Chunk, sizeof Chunk, 0);
      if (Count <= 0) return false;
      FIn.append(Chunk, static_cast<size_t>(Count));
    }
  }

  int FSocket = -1;
  std::string FIn;
  size_t FStart = 0;
};

// ---------------------------------------------------------------- library

// The library as a host uses it: callbacks assigned, connected, waiting for
// the session to be ready; then one clock request at a time.
class TLibraryClient {
 public:
  explicit TLibraryClient(bool ReaderThread) : FReaderThread(ReaderThread) {}

  bool Open(int Port, int32_t ClientId) {
    FSocket.SetTWSHostAddress("127.0.0.1");
    FSocket.SetTWSPort(Port);
    FSocket.SetClientID(ClientId);
    FSocket.SetCallbacksOnReaderThread(FReaderThread);
    FSocket.OnCurrentTime = [this](TQorSocket*, TDateTime) {
      if (FReaderThread) {
        {
          std::lock_guard<std::mutex> Guard(FMutex);
          ++FAnswers;
        }
        FAnswered.notify_one();
      } else {
        ++FAnswers;
      }
    };
    FSocket.OnError = [](TQorSocket*, int32_t Id, const TQorErrorData& Error) {
      std::fprintf(stderr, "latency_bench: library error %d (id %d): %s\n", Error.CodeMsgPair.Code,
                   Id, Error.CodeMsgPair.Msg.c_str());
    };
    FSocket.SetConnected(true);
    return FSocket.WaitForOrderIds(StartTimeoutMs);
  }

  bool RoundTrip() {
    if (FReaderThread) {
      std::unique_lock<std::mutex> Lock(FMutex);
      const int64_t Before = FAnswers;
      Lock.unlock();
      FSocket.GetCurrentTWSTime();
      Lock.lock();
      return FAnswered.wait_for(Lock, std::chrono::milliseconds(AnswerTimeoutMs),
                                [&] { return FAnswers > Before; });
    }
    const int64_t Before = FAnswers;
    FSocket.GetCurrentTWSTime();
    const auto Deadline = TClock::now() + std::chrono::milliseconds(AnswerTimeoutMs);
    while (FAnswers == Before && TClock::now() < Deadline) FSocket.Pump(AnswerTimeoutMs);
    return FAnswers > Before;
  }

  void Close() { FSocket.SetConnected(false); }

 private:
  const bool FReaderThread;
  TQorSocket FSocket;
  std::mutex FMutex;
  std::condition_variable FAnswered;
  int64_t FAnswers = 0;
};

// ---------------------------------------------------------------- hand-off

// One thread waking another through a condition variable and being woken
// back: twice the cost of the hand-off the library makes from its reader
// thread to the thread that runs callbacks. Measured beside the clients as
// the unit their difference is counted in.
class THandOff {
 public:
  THandOff()
      : FPartner([this] {
          std::unique_lock<std::mutex> Lock(FMutex);
          for (;;) {
            FChanged.wait(Lock, [&] { return FTurn % 2 == 1 || FStop; });
            if (FStop) return;
            ++FTurn;
            FChanged.notify_all();
          }
        }) {}
  ~THandOff() {
    {
      std::lock_guard<std::mutex> Guard(FMutex);
      FStop = true;
    }
    FChanged.notify_all();
    FPartner.join();
  }

  bool RoundTrip() {
    std::unique_lock<std::mutex> Lock(FMutex);
    ++FTurn;
    FChanged.notify_all();
    return FChanged.wait_for(Lock, std::chrono::milliseconds(AnswerTimeoutMs),
                             [&] { return FTurn % 2 == 0; });
  }

 private:
  std::mutex FMutex;
  std::condition_variable FChanged;
  int64_t FTurn = 0;
  bool FStop = false;
  std::thread FPartner;
};

// ---------------------------------------------------------------- figures

double Percentile(TSamples Samples, double Fraction) {
  if (Samples.empty()) return 0;
  const auto At = static_cast<size_t>(Fraction * static_cast<double>(Samples.size() - 1));
  std::nth_element(Samples.begin(), Samples.begin() + static_cast<std::ptrdiff_t>(At),
                   Samples.end());
  return Samples[At];
}

template <typename TRoundTrip>
bool Measure(const char* Name, int64_t Count, TSamples& Into, TRoundTrip&& RoundTrip) {
  for (int64_t I = 0; I < Count; ++I) {
    const TClock::time_point Start = TClock::now();
    if (!RoundTrip()) {
      std::fprintf(stderr, "latency_bench: %s: no answer within %d ms\n", Name, AnswerTimeoutMs);
      return false;
    }
    Into.push_back(MicrosSince(Start));
  }
  return true;
}

int Run(int argc, char** argv) {
  const int64_t RoundTrips = argc > 1 ? std::atoll(argv[1]) : DefaultRoundTrips;
  if (RoundTrips < Blocks) {
    std::fprintf(stderr, "usage: qor_latency_bench [ROUND_TRIPS]   (at least %d)\n", Blocks);
    return 2;
  }
  bench::TSimulator Simulator;
  // Round trips back to back, far past the workstation's 50 messages a second.
  if (!Simulator.Start({"--no-limits"}, "latency_bench")) return 1;

  TRawClient Raw;
  TLibraryClient Pumped(false);
  TLibraryClient ReaderThread(true);
  if (!Raw.Open(Simulator.Port(), 1) || !Pumped.Open(Simulator.Port(), 2) ||
      !ReaderThread.Open(Simulator.Port(), 3)) {
    std::fprintf(stderr, "latency_bench: a client could not open its session\n");
    return 1;
  }
  const std::string Request = Framed(RequestFields);
  auto RawTrip = [&] { return Raw.RoundTrip(Request); };
  auto PumpedTrip = [&] { return Pumped.RoundTrip(); };
  auto ReaderTrip = [&] { return ReaderThread.RoundTrip(); };
  THandOff HandOff;
  auto HandOffTrip = [&] { return HandOff.RoundTrip(); };

  TSamples Discarded;
  if (!Measure("raw", WarmUp, Discarded, RawTrip) ||
      !Measure("pumped", WarmUp, Discarded, PumpedTrip) ||
      !Measure("reader thread", WarmUp, Discarded, ReaderTrip) ||
      !Measure("hand-off", WarmUp, Discarded, HandOffTrip))
    return 1;
  // The clients take turns in blocks, so a change in the machine's load
  // falls on all of them alike.
  TSamples RawSamples;
  TSamples PumpedSamples;
  TSamples ReaderSamples;
  TSamples HandOffSamples;
  const int64_t PerBlock = RoundTrips / Blocks;
  for (int Block = 0; Block < Blocks; ++Block)
    if (!Measure("raw", PerBlock, RawSamples, RawTrip) ||
        !Measure("pumped", PerBlock, PumpedSamples, PumpedTrip) ||
        !Measure("reader thread", PerBlock, ReaderSamples, ReaderTrip) ||
        !Measure("hand-off", PerBlock, HandOffSamples, HandOffTrip))
      return 1;
  Pumped.Close();
  ReaderThread.Close();
  Simulator.Stop();

  const double RawP50 = Percentile(RawSamples, 0.50);
  const double PumpedP50 = Percentile(PumpedSamples, 0.50);
  const double ReaderP50 = Percentile(ReaderSamples, 0.50);
  std::fprintf(stderr, "latency_bench: %lld round trips of request 49 per client\n",
               static_cast<long long>(PerBlock * Blocks));
  std::printf("raw_p50_us %.1f\n", RawP50);
  std::printf("raw_p99_us %.1f\n", Percentile(RawSamples, 0.99));
  std::printf("pumped_p50_us %.1f\n", PumpedP50);
  std::printf("pumped_p99_us %.1f\n", Percentile(PumpedSamples, 0.99));
  std::printf("reader_thread_p50_us %.1f\n", ReaderP50);
  std::printf("reader_thread_p99_us %.1f\n", Percentile(ReaderSamples, 0.99));
  std::printf("thread_hand_off_p50_us %.1f\n", Percentile(HandOffSamples, 0.50) / 2);
  std::printf("ratio_p50_to_raw %.2f\n", PumpedP50 / RawP50);
  std::printf("reader_thread_ratio_p50_to_raw %.2f\n", ReaderP50 / RawP50);
  return 0;
}

}  // namespace
}  // namespace qor

int main(int argc, char** argv) { return qor::Run(argc, argv); }
