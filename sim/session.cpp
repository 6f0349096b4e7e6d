#include "session.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <thread>

namespace qorsim {

namespace {

constexpr int32_t MinVersion = 100;
constexpr int32_t UnprefixedReplyVersion = 76;
constexpr int StreamIntervalMs = 250;
constexpr int HandshakeWaitMs = 10000;
constexpr size_t MaxRequest = 16 * 1024 * 1024;
// How long a link flap keeps the link down, at most.
constexpr std::chrono::milliseconds LinkDownFor{1000};
// How long a hang-up waits for the client to read the last message and go:
// closing with unread requests would reset the connection and could lose it.
constexpr int HangUpWaitMs = 2000;

constexpr int32_t ErrorMaxRate = 100;
constexpr int32_t ErrorLinkLost = 1100;
constexpr int32_t ErrorLinkRestoredDataLost = 1101;
constexpr int32_t ErrorLinkRestoredDataKept = 1102;

std::string ConnectionTime() {
  const std::time_t Now = std::time(nullptr);
  std::tm Utc{};
  gmtime_r(&Now, &Utc);
  char Text[32];
  std::strftime(Text, sizeof Text, "%Y%m%d %H:%M:%S GMT", &Utc);
  return Text;
}

// "v100..199" with connection options after it: the offered range.
bool ParseRange(const std::string& Text, int32_t& Low, int32_t& High) {
  return std::sscanf(Text.c_str(), "v%d..%d", &Low, &High) == 2;
}

}  // namespace

// ---------------------------------------------------------------- shared

TShared::TShared(const TOptions& Options) : FOptions(Options) {
  if (!Options.RecordFile.empty()) FRecord = std::fopen(Options.RecordFile.c_str(), "w");
}

TShared::~TShared() {
  if (FRecord) std::fclose(FRecord);
}

std::shared_ptr<void> TShared::ClientSlot(int32_t ClientId, std::type_index Type,
                                          const std::function<std::shared_ptr<void>()>& Make) {
  std::lock_guard<std::mutex> Guard(FMutex);
  auto& Slot = FClientSlots[{ClientId, Type}];
  if (!Slot) Slot = Make();
  return Slot;
}

bool TShared::ClaimClientId(int32_t ClientId) {
  std::lock_guard<std::mutex> Guard(FMutex);
  return FLiveClientIds.insert(ClientId).second;
}

void TShared::ReleaseClientId(int32_t ClientId) {
  std::lock_guard<std::mutex> Guard(FMutex);
  FLiveClientIds.erase(ClientId);
}

void TShared::ForAbsentClients(std::type_index Type,
                               const std::function<void(int32_t ClientId, void* State)>& Work) {
  std::lock_guard<std::mutex> Guard(FMutex);
  for (auto& [Key, Slot] : FClientSlots)
    if (Key.second == Type && Slot && FLiveClientIds.count(Key.first) == 0)
      Work(Key.first, Slot.get());
}

void TShared::AddConnection(int Socket) {
  std::lock_guard<std::mutex> Guard(FMutex);
  FConnections.insert(Socket);
}

void TShared::RemoveConnection(int Socket) {
  std::lock_guard<std::mutex> Guard(FMutex);
  FConnections.erase(Socket);
}

void TShared::DropConnections() {
  // Under the lock a session cannot close its socket, so no number here
  // belongs to a newer socket yet; each session sees its peer go and ends.
  std::lock_guard<std::mutex> Guard(FMutex);
  for (const int Socket : FConnections) ::shutdown(Socket, SHUT_RDWR);
}

void TShared::Log(const std::string& Line) {
  std::lock_guard<std::mutex> Guard(FMutex);
  std::fprintf(stderr, "qorsim: %s\n", Line.c_str());
}

void TShared::Record(const std::string& Line) {
  std::lock_guard<std::mutex> Guard(FMutex);
  if (!FRecord) return;
  std::fprintf(FRecord, "%s\n", Line.c_str());
  std::fflush(FRecord);
}

// ---------------------------------------------------------------- session

TSession::TSession(int Socket, int Number, TShared& Shared, const TRequestTable& Table)
    : FSocket(Socket),
      FNumber(Number),
      FShared(Shared),
      FTable(Table),
      FMarket(Shared.Options().Seed) {
  FShared.AddConnection(FSocket);
}

TSession::~TSession() {
  if (FClaimedClientId) FShared.ReleaseClientId(FClientId);
  FShared.RemoveConnection(FSocket);
  ::close(FSocket);
}

void TSession::Log(std::string_view Text) {
  // Built with append: g++ 12 warns falsely about "[" + std::string at -O3.
  std::string Line(1, '[');
  Line.append(std::to_string(FNumber)).append("] ").append(Text);
  FShared.Log(Line);
}

void TSession::Run() {
  Log("connected");
  const bool Started = Handshake();
  Flush();  // a refusal's error message, or the opening messages
  if (!Started) {
    Log("closed during handshake");
    return;
  }
  const int Interval =
      std::max(1, static_cast<int>(std::lround(StreamIntervalMs / Options().Speed)));
  auto NextStep = std::chrono::steady_clock::now() + std::chrono::milliseconds(Interval);
  auto NextFlap = FlapLink(std::chrono::steady_clock::now());
  while (FOpen) {
    const auto Now = std::chrono::steady_clock::now();
    if (Now >= NextFlap) {
      NextFlap = FlapLink(Now);
      Flush();
      continue;
    }
    if (Now >= NextStep) {
      FMarket.Step();
      if (!FLinkLost) StepStreams();  // nothing flows while the link is down
      Flush();
      NextStep = Now + std::chrono::milliseconds(Interval);
      continue;
    }
    const int Wait = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::min(NextStep, NextFlap) - Now)
            .count());
    std::vector<std::string> Fields;
    const TRead Result = ReadMessage(Fields, Wait);
    if (Result == TRead::Closed) break;
    if (Result == TRead::Timeout) continue;
    TRequest Request(std::move(Fields));
    FShared.Record(Request.Joined());
    if (!WithinRate()) break;
    Dispatch(Request);
    Flush();
    if (++FRequests == Options().StallAfter) {
      Log("fault: reading nothing for " + std::to_string(Options().StallMs) + " ms");
      std::this_thread::sleep_for(std::chrono::milliseconds(Options().StallMs));
    }
  }
  // Released before the log line, so whoever reads "closed" may reconnect
  // with the same client id.
  if (FClaimedClientId) FShared.ReleaseClientId(FClientId);
  FClaimedClientId = false;
  Log("closed");
}

bool TSession::Handshake() {
  // "API" and a NUL open the length-prefixed handshake; a short field
  // ended by a NUL is the old unprefixed one.
  while (FIn.size() < 4 && FIn.find('\0') == std::string::npos)
    if (!Fill(HandshakeWaitMs)) return false;
  if (FIn.compare(0, 4, std::string("API\0", 4)) != 0) {
    // The old unprefixed handshake: answer with a version no client of
    // ours accepts, as an old workstation would.
    FPrefixed = false;
    while (FIn.find('\0') == std::string::npos)
      if (!Fill(HandshakeWaitMs)) return false;
    const std::string First = FIn.substr(0, FIn.find('\0'));
    FShared.Record(First);
    Log("unprefixed handshake " + First + ", answering version " +
        std::to_string(UnprefixedReplyVersion));
    FIn.clear();
    Write(std::to_string(UnprefixedReplyVersion) + std::string(1, '\0') + ConnectionTime() +
          std::string(1, '\0'));
    // Nothing more is served; wait for the client to go.
    while (Fill(HandshakeWaitMs)) FIn.clear();
    return false;
  }
  while (FIn.size() < 8)
    if (!Fill(HandshakeWaitMs)) return false;
  if (FIn.compare(0, 4, std::string("API\0", 4)) != 0) return false;
  const uint32_t Length = BigEndian32(FIn.data() + 4);
  if (Length > MaxRequest) return false;
  while (FIn.size() < 8 + Length)
    if (!Fill(HandshakeWaitMs)) return false;
  const std::string Range = FIn.substr(8, Length);
  FIn.erase(0, 8 + Length);
  FShared.Record("API|" + Range);
  int32_t Low = 0;
  int32_t High = 0;
  const int32_t Own = Options().ServerVersion;
  if (!ParseRange(Range, Low, High) || High < MinVersion || Low > Own || High < Low) {
    // A range this workstation cannot serve: it hangs up without a reply.
    Log("refused handshake \"" + Range + "\"");
    return false;
  }
  FServerVersion = std::min(Own, High);
  Log("handshake \"" + Range + "\", server version " + std::to_string(FServerVersion));
  TWriter Reply;
  Reply.Int(FServerVersion).Text(ConnectionTime());
  Write(Framed(Reply.Fields()));

  // The first message must be start-API.
  std::vector<std::string> Fields;
  if (ReadMessage(Fields, HandshakeWaitMs) != TRead::Message) return false;
  TRequest StartApi(std::move(Fields));
  FShared.Record(StartApi.Joined());
  if (StartApi.Id() != 71) {
    Log("expected start-API, got message " + std::to_string(StartApi.Id()));
    return false;
  }
  StartApi.Skip(2);  // id, version
  FClientId = static_cast<int32_t>(StartApi.Int());
  if (!FShared.ClaimClientId(FClientId)) {
    Log("client id " + std::to_string(FClientId) + " is already connected");
    SendError(
        -1, 326,
        "Unable to connect as the client id is already in use. Retry with a unique client id.");
    return false;
  }
  FClaimedClientId = true;
  WithinRate();  // start-API is the first message the rate counts
  Log("start API, client id " + std::to_string(FClientId));
  AfterStartApi();
  return FOpen;
}

void TSession::AfterStartApi() {
  const TOptions& O = Options();
  Send(TWriter().Int(15).Int(1).Text(O.Accounts));
  // The next valid id moves past the ids this client id used on earlier
  // connections, as the workstation's does.
  auto& Ids = ClientState<TOrderIds>();
  if (Ids.Next < O.FirstOrderId) Ids.Next = O.FirstOrderId;
  Send(TWriter().Int(9).Int(1).Int(Ids.Next));
  if (O.BadLength && FOpen) {
    Log("fault: invalid length prefix");
    Write(std::string("\0\0\0\0", 4));
  }
  if (O.UnknownId != 0 && FOpen) {
    Log("fault: unknown message id " + std::to_string(O.UnknownId));
    Send(TWriter().Int(O.UnknownId).Int(1));
  }
  if (O.Malformed && FOpen) {
    Log("fault: malformed number");
    Send(TWriter().Int(9).Int(1).Raw("12x"));
  }
  if (O.Burst > 0 && FOpen) {
    Log("burst of " + std::to_string(O.Burst) + " tick prices");
    // Tick prices are written straight into one buffer to go out as fast as
    // the socket takes them.
    std::string Bytes;
    for (int64_t I = 0; I < O.Burst && FOpen; ++I) {
      TWriter Tick;
      Tick.Int(1)
          .Int(6)
          .Int(1)
          .Int(1 + I % 2)
          .Float(100 + static_cast<double>(I % 100) / 100)
          .Int(100)
          .Int(0);
      Bytes += Framed(Tick.Fields());
      if (Bytes.size() > 64 * 1024) {
        Write(Bytes);
        Bytes.clear();
      }
    }
    Write(Bytes);
    TWriter End;
    End.Int(O.BurstEndId).Int(1).Int(static_cast<int64_t>(std::time(nullptr)));
    Send(End);
  }
  if (!O.ScriptFile.empty() && FOpen) SendScript();
}

// Lines of fields separated by '|', or "sleep MS".
void TSession::SendScript() {
  std::ifstream Script(Options().ScriptFile);
  std::string Line;
  while (FOpen && std::getline(Script, Line)) {
    if (Line.empty() || Line[0] == '#') continue;
    if (Line.rfind("sleep ", 0) == 0) {
      Flush();  // what comes before the pause arrives before it
      std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(Line.c_str() + 6)));
      continue;
    }
    TWriter Message;
    size_t Start = 0;
    for (;;) {
      const size_t Bar = Line.find('|', Start);
      Message.Text(Line.substr(Start, Bar == std::string::npos ? std::string::npos : Bar - Start));
      if (Bar == std::string::npos) break;
      Start = Bar + 1;
    }
    Send(Message);
  }
}

void TSession::Dispatch(TRequest& Request) {
  const int32_t Id = Request.Id();
  const auto Handler = FTable.find(Id);
  if (Handler == FTable.end()) {
    Log("request " + std::to_string(Id) + " not served");
    SendError(-1, 321,
              "Error validating request: request message id " + std::to_string(Id) +
                  " is not served by this simulator");
    return;
  }
  Log("request " + Request.Joined());
  Handler->second(*this, Request);
}

bool TSession::WithinRate() {
  const TOptions& O = Options();
  if (O.NoLimits) return true;
  const int64_t Now = O.Clock();
  FMessages.Add(Now);
  const int64_t Count = FMessages.Count(Now);
  if (Count <= O.MaxRate) return true;
  Log("more than " + std::to_string(O.MaxRate) + " messages in a second, hanging up");
  SendError(-1, ErrorMaxRate,
            "Max rate of messages per second has been exceeded:max=" + std::to_string(O.MaxRate) +
                " rec=" + std::to_string(Count));
  Flush();
  // The error goes out before the end of the stream; what the client still
  // sends is read and dropped until it goes, or for a bounded while.
  ::shutdown(FSocket, SHUT_WR);
  const auto Until = std::chrono::steady_clock::now() + std::chrono::milliseconds(HangUpWaitMs);
  while (FOpen) {
    const auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(
        Until - std::chrono::steady_clock::now());
    if (Left.count() <= 0 || !Fill(static_cast<int>(Left.count()))) break;
    FIn.clear();
  }
  FOpen = false;
  return false;
}

std::chrono::steady_clock::time_point TSession::FlapLink(
    std::chrono::steady_clock::time_point Now) {
  using namespace std::chrono;
  const double Every = Options().LinkFlap;
  if (Every <= 0) return steady_clock::time_point::max();
  const milliseconds Period(std::max<int64_t>(1, std::llround(Every * 1000)));
  const milliseconds DownFor = std::min(LinkDownFor, Period / 2);
  const steady_clock::time_point Start = FShared.Started();
  // A new connection waits for the next flap of the simulator's schedule.
  if (FFlapNumber == 0) FFlapNumber = (Now - Start) / Period + 1;
  for (;;) {
    const auto LostAt = Start + Period * FFlapNumber;
    if (!FLinkLost) {
      if (Now < LostAt) return LostAt;
      Log("fault: link lost");
      SendError(-1, ErrorLinkLost, "Connectivity between IB and Trader Workstation has been lost.");
      FLinkLost = true;
    }
    const auto RestoredAt = LostAt + DownFor;
    if (Now < RestoredAt) return RestoredAt;
    // A connection's first restoration lost the data, its next kept it,
    // and so on.
    if (++FRestorations % 2 == 1) {
      // The subscriptions went with the link: the client makes them again.
      Log("fault: link restored, " + std::to_string(DropSubscriptions()) + " subscriptions lost");
      SendError(-1, ErrorLinkRestoredDataLost,
                "Connectivity between IB and Trader Workstation has been restored - data lost.");
    } else {
      SendError(-1, ErrorLinkRestoredDataKept,
                "Connectivity between IB and Trader Workstation has been restored - data "
                "maintained.");
    }
    Log("fault: link restored");
    FLinkLost = false;
    ++FFlapNumber;
  }
}

void TSession::SendError(int32_t Id, int32_t Code, std::string_view Text) {
  TWriter Message;
  Message.Int(4);
  if (FServerVersion < 194) Message.Int(2);
  Message.Int(Id).Int(Code).Text(Text);
  if (FServerVersion >= 166) Message.Empty();  // advanced reject JSON
  if (FServerVersion >= 194) {
    const auto Now = std::chrono::system_clock::now().time_since_epoch();
    Message.Int(std::chrono::duration_cast<std::chrono::milliseconds>(Now).count());
  }
  Send(Message);
}

void TSession::Send(const TWriter& Message) {
  if (!FOpen) return;
  FOut += Framed(Message.Fields());
  ++FSent;
  if (Options().CloseAfter >= 0 && FSent >= Options().CloseAfter) {
    Log("fault: closing after " + std::to_string(FSent) + " messages");
    Flush();
    ::shutdown(FSocket, SHUT_RDWR);
    FOpen = false;
  }
}

void TSession::Write(std::string_view Bytes) {
  FOut.append(Bytes);
  Flush();
}

void TSession::Flush() {
  const size_t Step = Options().Drip ? 1 : FOut.size();
  size_t Done = 0;
  while (FOpen && Done < FOut.size()) {
    const ssize_t Sent =
        ::send(FSocket, FOut.data() + Done, std::min(Step, FOut.size() - Done), MSG_NOSIGNAL);
    if (Sent <= 0) {
      FOpen = false;
      break;
    }
    Done += static_cast<size_t>(Sent);
  }
  FOut.clear();
}

bool TSession::Fill(int TimeoutMs) {
  pollfd Poll{FSocket, POLLIN, 0};
  if (::poll(&Poll, 1, TimeoutMs) <= 0) return false;
  char Buffer[8192];
  const ssize_t Got = ::recv(FSocket, Buffer, sizeof Buffer, 0);
  if (Got <= 0) {
    FOpen = false;
    return false;
  }
  FIn.append(Buffer, static_cast<size_t>(Got));
  return true;
}

TSession::TRead TSession::ReadMessage(std::vector<std::string>& Fields, int TimeoutMs) {
  for (;;) {
    if (FIn.size() >= 4) {
      const uint32_t Length = BigEndian32(FIn.data());
      if (Length == 0 || Length > MaxRequest) {
        Log("invalid request length " + std::to_string(Length));
        FOpen = false;
        return TRead::Closed;
      }
      if (FIn.size() >= 4 + Length) {
        Fields = SplitFields(std::string_view(FIn).substr(4, Length));
        FIn.erase(0, 4 + Length);
        return TRead::Message;
      }
    }
    if (!Fill(TimeoutMs)) return FOpen ? TRead::Timeout : TRead::Closed;
  }
}

void TSession::AddStream(int64_t Key, std::function<bool()> Step) {
  FStreams[Key] = std::move(Step);
}

void TSession::RemoveStream(int64_t Key) { FStreams.erase(Key); }

size_t TSession::DropSubscriptions() {
  // Quotes, account updates, depth, bulletins, bars kept up to date, scans,
  // real-time bars, profit and loss, tick-by-tick. Working orders are
  // streams too, but they live on the exchange.
  constexpr std::array<int32_t, 10> Families{1, 6, 10, 12, 20, 22, 50, 92, 94, 97};
  size_t Dropped = 0;
  for (auto It = FStreams.begin(); It != FStreams.end();) {
    const auto Family = static_cast<int32_t>(It->first >> 32);
    if (std::find(Families.begin(), Families.end(), Family) == Families.end()) {
      ++It;
      continue;
    }
    It = FStreams.erase(It);
    ++Dropped;
  }
  return Dropped;
}

void TSession::StepStreams() {
  for (auto It = FStreams.begin(); It != FStreams.end() && FOpen;) {
    // A step may add or remove streams: keep the key, look it up again.
    const int64_t Key = It->first;
    const bool Keep = It->second();
    It = FStreams.lower_bound(Key);
    if (It != FStreams.end() && It->first == Key) {
      if (!Keep)
        It = FStreams.erase(It);
      else
        ++It;
    }
  }
}

}  // namespace qorsim
