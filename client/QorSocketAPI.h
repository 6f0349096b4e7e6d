// TQorSocket: the client of the TWS socket API. A host creates one, sets
// host, port and client id, sets Connected to true, issues requests and
// receives everything through the callbacks of TQorSocketEvents.
//
// Threads: each connection has one reader thread that receives bytes. The
// bytes are processed (decoded, callbacks fired) on the host's thread when
// the host installs an invoker with SetMainThreadInvoker, otherwise on the
// reader thread. One recursive mutex serialises input processing with every
// public call, so requests may be issued from any thread and from inside
// callbacks.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "client/QorSocketAPI_events.h"
#include "client/wire.h"
#include "model/QorSocketAPI_const.h"
#include "transport/QorSocketAPI_tcpclient.h"

namespace qor {

// Runs Work on the host's event-loop thread. It may return before Work has
// run (a queued invocation); the component waits for Work itself, and Work
// checks on its own whether the component still exists.
using TQorMainThreadInvoker = std::function<void(std::function<void()> Work)>;

struct TQorAnchor;
struct TQorLink;

// The generic tick list of a market data request: each member's tick
// number followed by a comma ("100,233,"); empty for an empty set.
std::string GenericTickList(const TQorExMktDataSet& ExMarketData);
// Tag-value entries as one text: "tag=value;" for each, in order.
std::string TagValueListText(const TQorTagValueArray& List);

class TQorSocket : public TQorSocketEvents {
 public:
  TQorSocket();
  ~TQorSocket();
  TQorSocket(const TQorSocket&) = delete;
  TQorSocket& operator=(const TQorSocket&) = delete;

  // ---- session
  bool Connected() const;
  void SetConnected(bool Value);

  int32_t ClientID() const;
  void SetClientID(int32_t Value);
  std::string TWSHostAddress() const;
  void SetTWSHostAddress(const std::string& Value);
  int32_t TWSPort() const;
  void SetTWSPort(int32_t Value);
  bool v100plusAPICalls() const;
  void Setv100plusAPICalls(bool Value);
  int32_t ClientMaxVerOverride() const;
  void SetClientMaxVerOverride(int32_t Value);
  std::string ConnectionOptions() const;
  void SetConnectionOptions(const std::string& Value);
  std::string OptionalCapabilities() const;
  void SetOptionalCapabilities(const std::string& Value);
  int32_t ReserveIDs() const;
  void SetReserveIDs(int32_t Value);
  bool SmartDepthMarketData() const;
  void SetSmartDepthMarketData(bool Value);
  bool StoredHistoricalData() const;
  void SetStoredHistoricalData(bool Value);
  // Minutes added to error times; 65535 stores the host's own UTC offset.
  int32_t ErrorTimeOffset() const;
  void SetErrorTimeOffset(int32_t Value);

  std::string ConnectAtServerTime() const;
  int32_t ServerVersion() const;
  // Highest protocol version offered in the handshake.
  int32_t MaxClientVersion() const;

  // The order that order-based requests use when they are given none.
  TQorOrder& DefOrder();
  void SetDefOrder(const TQorOrder& Value);

  // ---- requests: market data. An order passed by pointer may be null:
  // DefOrder is used then.
  void GetMarketData(int32_t DataId, const TQorOrder* Order, const TQorExMktDataSet& ExMarketData);
  void GetMarketData(int32_t DataId, const TQorOrder* Order, const std::string& ExMarketDataString);
  void GetMarketData(int32_t DataId, const std::string& Symbol, const std::string& Local,
                     const std::string& Exchange, const std::string& Expiry, const std::string& Currency,
                     const std::string& PrimaryExchange, TQorSecurityType SecurityType, TQorRight Right,
                     double Strike, const TQorComboLegArray& ComboLegs, const std::string& TradingClass,
                     const TQorExMktDataSet& ExMarketData, const std::string& Multiplier);
  void GetMarketSnapShot(int32_t DataId, const std::string& Symbol, const std::string& Local,
                         const std::string& Exchange, const std::string& Expiry, const std::string& Currency,
                         const std::string& PrimaryExchange, TQorSecurityType SecurityType, TQorRight Right,
                         double Strike);
  void CancelMarketData(int32_t DataId);
  void RequestMarketDataType(TQorMarketDataType DataType);
  void GetMarketDepth(int32_t DataId, const std::string& Symbol, const std::string& Local,
                      const std::string& Exchange, const std::string& PrimaryExchange, const std::string& Expiry,
                      const std::string& Currency, const std::string& TradingClass,
                      const std::string& MktDataOptions, const std::string& Multiplier,
                      TQorSecurityType SecurityType, TQorRight Right, double Strike, int32_t nRows,
                      int32_t ConId);
  void GetMarketDepth(int32_t DataId, const std::string& Symbol, const std::string& Local,
                      const std::string& Exchange, const std::string& PrimaryExchange, const std::string& Expiry,
                      const std::string& Currency, TQorSecurityType SecurityType, TQorRight Right, double Strike,
                      int32_t nRows, const std::string& Multiplier);
  void GetMarketDepth(int32_t DataId, const TQorOrder* Order, int32_t nRows);
  void CancelMarketDepth(int32_t DataId);
  void GetTickByTickData(int32_t DataId, const TQorContract& Contract, TQorTickDataType TickType,
                         int32_t NumberOfTicks, bool IgnoreSize);
  void CancelTickByTickData(int32_t DataId);
  void GetImpliedVolatility(int32_t DataID, const TQorOrder& Order, double OptionPrice, double UnderPrice);
  void GetOptionPrice(int32_t DataID, const TQorOrder& Order, double Volatility, double UnderPrice);
  void CancelImpliedVolatility(int32_t DataId);
  void CancelOptionPrice(int32_t DataId);

  // ---- requests: account, clock and lists
  void GetManagedAccts();
  void GetCurrentTWSTime();
  void GetCurrentTimeInMillis();

  // Where received bytes are processed; see TQorMainThreadInvoker. Takes
  // effect for the next batch of received bytes.
  void SetMainThreadInvoker(TQorMainThreadInvoker Invoker);

  // Processes bytes as if the peer had sent them, without a socket: for
  // replaying a recorded stream, for tests and for fuzzing. StartReplay
  // ends any connection and begins a session at the given server version,
  // framed as v100plusAPICalls says; requests made during it report "not
  // connected". ReplayInput from inside a callback of the same session is
  // ignored.
  void StartReplay(int32_t ServerVersion);
  void ReplayInput(const void* Bytes, size_t Size);

 private:
  friend struct TQorLink;
  class TLock;

  // session
  void ProcessInput();
  void CheckHandshakeReply();
  enum class THandshakeVerdict { Wait, Accepted, Refused };
  THandshakeVerdict ParseHandshakeReply(TQorFieldReader Reply, bool Framed);
  void StartApi();
  void RequestIds(int32_t Count);
  void SendMessage(int32_t Id);
  // The common request guards: 504 without a socket, 503 with ExtraText
  // when the server version is below MinVersion. Both report under Id.
  bool CanSend(int32_t Id);
  bool ServerSupports(int32_t MinVersion, int32_t Id, std::string_view ExtraText);
  void WriteContractFields(const TQorContract& Contract, bool OmitIncludeExpired);
  void WriteOrderContractFields(const TQorOrder& Order);
  void WriteTagValueList(const TQorTagValueArray& List);
  void SendMarketDataRequest(int32_t DataId, const TQorOrder* Order, std::string_view GenericTicks,
                             bool Snapshot);
  void SendOptionCalculation(int32_t MessageId, int32_t DataID, const TQorOrder& Order, double Value,
                             double UnderPrice);
  void ReportError(int32_t Id, const TQorCodeMsgPair& Pair, std::string_view ExtraText = {});
  void SetConnectionState(TQorConnection State);
  void TransportDisconnected();
  void TransportError(int32_t Code);
  void StopLink();
  void ReapReaders(bool All);
  void RunReader(std::shared_ptr<TQorLink> Link);
  void HandOff(const std::shared_ptr<TQorLink>& Link);
  void ReaderEnded(const std::shared_ptr<TQorLink>& Link, int32_t ReceiveError);

  // decoding
  // A branch of the decoding pass: reads one message's fields after its id
  // and acts on them. Returns false when the message has not fully arrived.
  using TDecodeBranch = bool (TQorSocket::*)(TQorFieldReader& In);
  static TDecodeBranch BranchFor(int32_t MessageId);
  bool DecodeMessages();
  bool DecodeNotBuilt(TQorFieldReader& In);
  bool DecodeError(TQorFieldReader& In);
  bool DecodeNextValidId(TQorFieldReader& In);
  bool DecodeManagedAccounts(TQorFieldReader& In);
  bool DecodeCurrentTime(TQorFieldReader& In);
  bool DecodeCurrentTimeInMillis(TQorFieldReader& In);
  bool DecodeTickPrice(TQorFieldReader& In);
  bool DecodeTickSize(TQorFieldReader& In);
  bool DecodeTickOptionComputation(TQorFieldReader& In);
  bool DecodeTickGeneric(TQorFieldReader& In);
  bool DecodeTickString(TQorFieldReader& In);
  bool DecodeTickEFP(TQorFieldReader& In);
  bool DecodeSnapshotEnd(TQorFieldReader& In);
  bool DecodeMarketDataType(TQorFieldReader& In);
  bool DecodeTickReqParams(TQorFieldReader& In);
  bool DecodeNewsTick(TQorFieldReader& In);
  bool DecodeRerouteMktData(TQorFieldReader& In);
  bool DecodeRerouteMktDepth(TQorFieldReader& In);
  bool DecodeTickByTick(TQorFieldReader& In);
  // A reused buffer for a text handed to a callback: no allocation per
  // message once it has grown.
  const std::string& Scratch(size_t Slot, std::string_view Text);

  std::shared_ptr<TQorAnchor> FAnchor;
  std::unique_ptr<TQorTCPClient> FSocket;
  std::shared_ptr<TQorLink> FLink;  // the current connection, or a replay
  std::vector<std::pair<std::shared_ptr<TQorLink>, std::thread>> FReaders;
  TQorMainThreadInvoker FInvoker;

  bool FConnected = false;
  bool FConnecting = false;
  int32_t FClientID = 0;
  int32_t FNextTempID = 0;
  int32_t FReserveIds = 0;
  std::unique_ptr<TQorOrder> FDefaultOrder;
  TQorOutBuffer FOutStream{2048};
  TQorInBuffer* FInStream = nullptr;  // the current link's buffer
  std::string FConnectAtServerTime;
  int32_t FServerVersion = 0;
  bool FClientv100plus = true;
  int32_t FClientMaxVerOverride = 0;
  std::string FConnectionOptions;
  std::string FOptionalCapabilities;
  bool FSmartDepthMarketData = false;
  bool FStoredHistoricalData = false;
  int32_t FErrorTimeOffset = 0;
  TQorErrorData FErrorData;
  int32_t FMsgVersion = 0;   // version field of the message being decoded
  bool FProcessing = false;  // input processing runs; replayed bytes wait
  TQorTickAttrib FTickAttrib;
  TQorTickData FTickData;
  std::string FScratchText[4];
};

}  // namespace qor
