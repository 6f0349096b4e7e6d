// One client connection of the simulator: the handshake, the request loop,
// streamed updates and fault injection. Each connection runs on its own
// thread and keeps its own state.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <typeindex>
#include <utility>

#include "codec.h"
#include "limits.h"
#include "market.h"
#include "options.h"

namespace qorsim {

class TSession;

// The next order id a connection hands out: the id request answers with it,
// and every order id the client uses moves it past that id.
struct TOrderIds {
  int32_t Next = 0;
};

using THandler = std::function<void(TSession& Session, TRequest& Request)>;
using TRequestTable = std::map<int32_t, THandler>;

// One function per request family adds its handlers to the table.
void RegisterCoreRequests(TRequestTable& Table);
void RegisterMarketDataRequests(TRequestTable& Table);
void RegisterOrderRequests(TRequestTable& Table);
void RegisterAccountRequests(TRequestTable& Table);
void RegisterReferenceRequests(TRequestTable& Table);
void RegisterNewsRequests(TRequestTable& Table);
void RegisterHistoryRequests(TRequestTable& Table);

class TShared;
// Orders live on the exchange, not on the connection: one step of the
// resting orders of every client id that has no connection now, against
// Market, a walk of the whole simulator. Fills are booked for the client to
// find in its lists when it comes back.
void WorkAbsentOrders(TShared& Shared, TMarket& Market);

// Streams of every family share one table per connection: the request's
// message id in the high half keeps depth 7 apart from quotes 7.
inline int64_t StreamKey(int32_t Family, int32_t Id) {
  return (int64_t{Family} << 32) | static_cast<uint32_t>(Id);
}

// What all connections share: the options, the log and the record file.
class TShared {
 public:
  explicit TShared(const TOptions& Options);
  ~TShared();
  const TOptions& Options() const { return FOptions; }
  void Log(const std::string& Line);
  void Record(const std::string& Line);
  bool RecordOpen() const { return FRecord != nullptr; }

  // State of a client id that outlives its connections (its orders, fills
  // and ids), created on first use.
  std::shared_ptr<void> ClientSlot(int32_t ClientId, std::type_index Type,
                                   const std::function<std::shared_ptr<void>()>& Make);
  // One connection per client id at a time, as the workstation allows.
  bool ClaimClientId(int32_t ClientId);
  void ReleaseClientId(int32_t ClientId);
  // Runs Work on the state of Type of each client id with no connection now.
  // It holds the lock that hands client ids out, so no connection takes the
  // id, and its state, meanwhile; Work must not log.
  void ForAbsentClients(std::type_index Type,
                        const std::function<void(int32_t ClientId, void* State)>& Work);

  // The sockets of the live connections, so that a restart can drop them.
  void AddConnection(int Socket);
  void RemoveConnection(int Socket);
  void DropConnections();
  // When the simulator started, on the steady clock: link flaps count from it.
  std::chrono::steady_clock::time_point Started() const { return FStarted; }

 private:
  const TOptions& FOptions;
  std::map<std::pair<int32_t, std::type_index>, std::shared_ptr<void>> FClientSlots;
  std::set<int32_t> FLiveClientIds;
  std::set<int> FConnections;
  const std::chrono::steady_clock::time_point FStarted = std::chrono::steady_clock::now();
  std::mutex FMutex;
  std::FILE* FRecord = nullptr;
};

class TSession {
 public:
  TSession(int Socket, int Number, TShared& Shared, const TRequestTable& Table);
  ~TSession();
  TSession(const TSession&) = delete;
  TSession& operator=(const TSession&) = delete;

  void Run();

  int32_t ServerVersion() const { return FServerVersion; }
  int32_t ClientId() const { return FClientId; }
  const TOptions& Options() const { return FShared.Options(); }
  TMarket& Market() { return FMarket; }
  void Log(std::string_view Text);

  // Queues one message, applying the fault options. Queued messages go out
  // together once the request or update that made them is served, so an
  // answer of several messages reaches the client in one segment.
  void Send(const TWriter& Message);
  // An error message laid out for the negotiated server version.
  void SendError(int32_t Id, int32_t Code, std::string_view Text);

  // A stream is stepped at every update until its step returns false.
  void AddStream(int64_t Key, std::function<bool()> Step);
  void RemoveStream(int64_t Key);
  // Ends every subscription's stream (the link lost the data); returns how
  // many there were.
  size_t DropSubscriptions();
  bool HasStream(int64_t Key) const { return FStreams.count(Key) != 0; }

  // State of this connection's client id, kept across its connections.
  template <typename T>
  T& ClientState() {
    auto& Slot = FClientStates[std::type_index(typeid(T))];
    if (!Slot)
      Slot = FShared.ClientSlot(FClientId, std::type_index(typeid(T)),
                                [] { return std::shared_ptr<void>(std::make_shared<T>()); });
    return *static_cast<T*>(Slot.get());
  }

  // Per-family state, created on first use, gone with the connection.
  template <typename T>
  T& State() {
    auto& Slot = FStates[std::type_index(typeid(T))];
    if (!Slot) Slot = std::make_shared<T>();
    return *static_cast<T*>(Slot.get());
  }

 private:
  enum class TRead { Message, Timeout, Closed };
  bool Handshake();
  void AfterStartApi();
  void SendScript();
  TRead ReadMessage(std::vector<std::string>& Fields, int TimeoutMs);
  bool Fill(int TimeoutMs);
  // Queues bytes that are not a whole message (handshake reply, faults,
  // bursts) and writes everything queued at once.
  void Write(std::string_view Bytes);
  void Flush();
  void Dispatch(TRequest& Request);
  void StepStreams();
  // Counts a message against the rate limit; false when it broke the limit,
  // after telling the client and hanging up.
  bool WithinRate();
  // The link flaps due by Now, and the next moment one is due.
  std::chrono::steady_clock::time_point FlapLink(std::chrono::steady_clock::time_point Now);

  int FSocket;
  int FNumber;
  TShared& FShared;
  const TRequestTable& FTable;
  TMarket FMarket;
  std::string FIn;
  std::string FOut;  // queued for the client, in order
  bool FOpen = true;
  bool FPrefixed = true;
  int32_t FServerVersion = 0;
  int32_t FClientId = 0;
  int64_t FSent = 0;
  int64_t FRequests = 0;  // read after start-API
  std::map<int64_t, std::function<bool()>> FStreams;
  std::map<std::type_index, std::shared_ptr<void>> FStates;
  std::map<std::type_index, std::shared_ptr<void>> FClientStates;
  bool FClaimedClientId = false;
  TWindow FMessages{MessageRateSpanMs};
  int64_t FFlapNumber = 0;  // of the flap now under way or next
  bool FLinkLost = false;
  int64_t FRestorations = 0;
};

}  // namespace qorsim
