// A scripted client for the simulator's tests: one session on one end of a
// socket pair, the test on the other end speaking the client's side with the
// simulator's own codec. Every read is bounded.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "sim/session.h"
#include "sim/universe.h"

namespace qorsim::simtest {

using TFieldList = std::vector<std::string>;
using TMessages = std::vector<TFieldList>;

constexpr int WaitMs = 5000;       // bound of every read
constexpr int MaxMessages = 5000;  // bound of every search through the stream
// Update paces: no step during a test, or many.
constexpr double NoSteps = 0.0001;
constexpr double QuickSteps = 50;
constexpr int32_t OurClientId = 7;

// One simulator session on one end of a socket pair; the test holds the
// other end and speaks the client's side.
class TSimLink {
 public:
  ~TSimLink() {
    if (FSocket >= 0) ::close(FSocket);
    if (FThread.joinable()) FThread.join();
  }

  // Handshake offering versions 100 to MaxVersion, then start-API; skips
  // the managed accounts and next id that follow.
  bool Open(int32_t MaxVersion, double Speed, uint64_t Seed = 1, int32_t ClientId = OurClientId) {
    FOptions.Speed = Speed;
    FOptions.Seed = Seed;
    FShared = std::make_unique<TShared>(FOptions);
    RegisterCoreRequests(FTable);
    RegisterMarketDataRequests(FTable);
    RegisterOrderRequests(FTable);
    RegisterAccountRequests(FTable);
    RegisterReferenceRequests(FTable);
    RegisterNewsRequests(FTable);
    RegisterHistoryRequests(FTable);
    int Pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, Pair) != 0) return false;
    FSocket = Pair[0];
    FThread = std::thread([this, Peer = Pair[1]] {
      TSession Session(Peer, 1, *FShared, FTable);
      Session.Run();
    });
    const std::string Range = "v100.." + std::to_string(MaxVersion);
    if (!Write(std::string("API\0", 4) + Framed(Range))) return false;
    const auto Reply = Read();
    if (!Reply || Reply->empty()) return false;
    FVersion = std::stoi(Reply->front());
    TWriter StartApi;
    StartApi.Int(71).Int(2).Int(ClientId).Empty();
    Send(StartApi);
    const auto Accounts = Read();
    const auto NextId = Read();
    return Accounts && NextId && Accounts->front() == "15" && NextId->front() == "9";
  }

  int32_t Version() const { return FVersion; }
  // The session's settings, changed before Open.
  TOptions& Options() { return FOptions; }
  // Sets the clock the session's limits read, in milliseconds; from the
  // first call, made before Open, it moves only when the test moves it.
  void SetClock(int64_t Millis) {
    if (!FManualClock) {
      FManualClock = true;
      FOptions.Clock = [this] { return FNow.load(); };
    }
    FNow = Millis;
  }

  void Send(const TWriter& Message) { Write(Framed(Message.Fields())); }
  void Send(const TFieldList& Fields) {
    TWriter Message;
    for (const auto& Field : Fields) Message.Text(Field);
    Send(Message);
  }

  // The next message, or nothing when none comes within the bound.
  std::optional<TFieldList> Read() {
    while (FIn.size() < 4 || FIn.size() < 4 + BigEndian32(FIn.data()))
      if (!Fill()) return std::nullopt;
    const size_t Length = BigEndian32(FIn.data());
    TFieldList Fields = SplitFields(std::string_view(FIn).substr(4, Length));
    FIn.erase(0, 4 + Length);
    return Fields;
  }

  // True when the session ends the stream before anything more arrives.
  bool EndsHere() {
    if (!FIn.empty()) return false;
    pollfd Poll{FSocket, POLLIN, 0};
    if (::poll(&Poll, 1, WaitMs) <= 0) return false;
    char Byte = 0;
    return ::recv(FSocket, &Byte, 1, 0) == 0;
  }

  // Asks for the clock and returns every message that came before its
  // answer: with no update steps, all that the earlier requests produced.
  TMessages UntilMarker() {
    Send(TWriter().Int(49).Int(1));
    TMessages Before;
    for (int I = 0; I < MaxMessages; ++I) {
      const auto Message = Read();
      if (!Message) {
        ADD_FAILURE() << "no answer to the clock request";
        break;
      }
      if (Message->front() == "49") break;
      Before.push_back(*Message);
    }
    return Before;
  }

  // Sends a request and returns what it produced.
  TMessages Ask(const TFieldList& Request) {
    Send(Request);
    return UntilMarker();
  }

 private:
  bool Write(const std::string& Bytes) {
    return ::send(FSocket, Bytes.data(), Bytes.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(Bytes.size());
  }
  bool Fill() {
    pollfd Poll{FSocket, POLLIN, 0};
    if (::poll(&Poll, 1, WaitMs) <= 0) return false;
    char Buffer[8192];
    const ssize_t Got = ::recv(FSocket, Buffer, sizeof Buffer, 0);
    if (Got <= 0) return false;
    FIn.append(Buffer, static_cast<size_t>(Got));
    return true;
  }

  TOptions FOptions;
  bool FManualClock = false;
  std::atomic<int64_t> FNow{0};
  std::unique_ptr<TShared> FShared;
  TRequestTable FTable;
  int FSocket = -1;
  std::thread FThread;
  std::string FIn;
  int32_t FVersion = 0;
};

inline int64_t IdOf(const TFieldList& M) { return M.empty() ? -999 : std::stoll(M.front()); }

inline std::vector<int64_t> Ids(const TMessages& Messages) {
  std::vector<int64_t> Result;
  for (const auto& M : Messages) Result.push_back(IdOf(M));
  return Result;
}

// Reads until Count messages that Wanted accepts have come and returns
// them; a message that Forbidden accepts, or a stream that goes quiet, fails
// the test.
template <typename TWanted, typename TForbidden>
TMessages Collect(TSimLink& Link, int Count, TWanted Wanted, TForbidden Forbidden) {
  TMessages Found;
  for (int I = 0; I < MaxMessages && static_cast<int>(Found.size()) < Count; ++I) {
    const auto Message = Link.Read();
    if (!Message) {
      ADD_FAILURE() << "the stream went quiet";
      break;
    }
    if (Forbidden(*Message)) ADD_FAILURE() << "unexpected message " << Message->front();
    if (Wanted(*Message)) Found.push_back(*Message);
  }
  EXPECT_EQ(static_cast<int>(Found.size()), Count);
  return Found;
}

// The one message of an answer; an empty one (which reads as zeros) and a
// failure when there is not exactly one.
inline TFieldList Only(const TMessages& Got) {
  EXPECT_EQ(Got.size(), 1u);
  return Got.size() == 1 ? Got.front() : TFieldList();
}

// The contract id that contract details give a stock, asked and read at
// the link's version.
inline int64_t StockContractId(TSimLink& Link, const std::string& Symbol) {
  const int32_t Sv = Link.Version();
  TFieldList Request = {"9", "8",     "1", "0", Symbol, "STK", "",  "0.00", "",
                        "",  "SMART", "",  "",  "",     "",    "0", "",     ""};
  if (Sv >= 176) Request.push_back("");  // issuer id
  const auto Got = Link.Ask(Request);
  EXPECT_EQ(Got.size(), 2u);
  // It follows the trading class: twelve fields after the message id, one
  // more with the version below 164 and one more with the last trade date
  // from 182.
  const size_t At = 12 + (Sv < 164 ? 1 : 0) + (Sv >= 182 ? 1 : 0);
  return Got.empty() || Got[0].size() <= At ? 0 : std::stoll(Got[0][At]);
}

// The option of IBM's chain at the middle strike, the one nearest the
// stock's opening price under the seed.
inline const TInstrument& MiddleOption(uint64_t Seed, const std::string& Expiry,
                                       const std::string& Right) {
  std::vector<const TInstrument*> Row;
  for (const TInstrument& I : Universe(Seed))
    if (I.Symbol == "IBM" && I.SecType == "OPT" && I.LastTradeDate == Expiry && I.Right == Right)
      Row.push_back(&I);
  EXPECT_FALSE(Row.empty()) << Expiry << " " << Right;
  static const TInstrument None;
  return Row.empty() ? None : *Row[Row.size() / 2];
}

struct TError {
  int64_t Id = 0;
  int64_t Code = 0;
  std::string Text;
};

inline TError ReadError(int32_t Sv, const TFieldList& M) {
  TRequest R(M);
  TError E;
  EXPECT_EQ(R.Int(), 4);
  if (Sv < 194) R.Skip();
  E.Id = R.Int();
  E.Code = R.Int();
  E.Text = R.Text();
  return E;
}

}  // namespace qorsim::simtest
