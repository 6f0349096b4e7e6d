// Requests for account data, executions, contract details, order lists,
// financial-advisor configuration, profit and loss, news bulletins and the
// peer's clock.
#include <atomic>
#include <string>

#include "client/QorSocketAPI.h"
#include "client/session_link.h"
#include "model/QorOrder.h"

namespace qor {

namespace {

// Message id and version of the requests that carry a version field.
constexpr TQorRequestRule OpenOrdersClientHead{5, 1, 0, {}};
// Serves both GetAccountUpdates and CancelAccountUpdates: the message id is the same for the two,
// and the 1 or 0 written after the head tells them apart. Changing this rule changes both calls.
constexpr TQorRequestRule AccountUpdatesHead{6, 2, 0, {}};
constexpr TQorRequestRule ExecutionsHead{7, 3, 0, {}};
constexpr TQorRequestRule InstrumentSpecsHead{9, 8, 0, {}};
constexpr TQorRequestRule NewsBulletinsHead{12, 1, 0, {}};
constexpr TQorRequestRule CancelNewsBulletinsHead{13, 1, 0, {}};
constexpr TQorRequestRule ServerLogLevelHead{14, 1, 0, {}};
constexpr TQorRequestRule OpenOrdersAccountHead{16, 1, 0, {}};
constexpr TQorRequestRule ManagedAcctsHead{17, 1, 0, {}};
constexpr TQorRequestRule RequestFAHead{18, 1, 0, {}};
constexpr TQorRequestRule ReplaceFAHead{19, 1, 0, {}};
constexpr TQorRequestRule CurrentTimeHead{49, 1, 0, {}};

// Message ids of the requests without a version field.
constexpr int32_t MsgReqPnL = 92;
constexpr int32_t MsgCancelPnL = 93;
constexpr int32_t MsgReqPnLSingle = 94;
constexpr int32_t MsgCancelPnLSingle = 95;
constexpr int32_t MsgReqCompletedOrders = 99;
constexpr int32_t MsgReqUserInfo = 104;
constexpr int32_t MsgReqCurrentTimeInMillis = 105;

// Server versions from which fields and requests exist.
constexpr int32_t DataIdServer = 40;  // contract details carry the request id
// From this version on the executions request carries its own number, and SendExecutionsRequest
// returns that number instead of -1.
constexpr int32_t ExecutionIdServer = 42;
constexpr int32_t SecurityIdServer = 45;
constexpr int32_t TradingClassServer = 68;
constexpr int32_t LinkingServer = 70;          // primary exchange, joined to the exchange
constexpr int32_t PrimaryExchangeServer = 75;  // primary exchange as its own field
constexpr int32_t PnLServer = 127;
constexpr int32_t CompletedOrdersServer = 150;
constexpr int32_t ReplaceFAIdServer = 157;
constexpr int32_t UserInfoServer = 167;
constexpr int32_t InstrumentSpecsTailServer = 176;
constexpr int32_t FAProfilesGoneServer = 177;
constexpr int32_t CurrentTimeInMillisServer = 197;

// Shared by the four PnL requests, which are refused below the same server version.
constexpr std::string_view PnLRefusal = " It does not support PnL requests.";

// Execution requests are numbered across all sockets of the process; an
// atomic counter keeps two sockets on two threads from taking the same id.
std::atomic<int32_t> ExecutionRequestCounter{0};

// Contract details refuse, in this order, parameters an old server cannot
// take; each refusal reports under the request's id.
struct TContractRefusal {
  // The entry matters only when Uses is true: an order that leaves the parameter empty passes on a
  // server of any version.
  int32_t MinServer;
  // A plain function pointer is enough because the lambdas in the table capture nothing, and it
  // lets the table stay constexpr.
  bool (*Uses)(const TQorOrder& Order);
  std::string_view Text;
};

// GetInstrumentSpecs walks the table from the top and stops at the first refusal, so one call
// reports one of these texts at most. On server 60, an order with a trading class and a primary
// exchange passes the first entry (45), is refused by the second (68), and never reaches the third
// (70).
constexpr TContractRefusal ContractRefusals[] = {
    {SecurityIdServer,
     [](const TQorOrder& Order) {
       // Either of the two texts is enough to need the newer server, because they are written
       // together as a pair.
       return !Order.SecurityID().empty() || !Order.SecurityIDType().empty();
     },
     " secIdType and secId parameters not supported."},
    {TradingClassServer, [](const TQorOrder& Order) { return !Order.TradingClass().empty(); },
     " tradingClass parameters not supported."},
    {LinkingServer, [](const TQorOrder& Order) { return !Order.PrimaryExchange().empty(); },
     " primaryExchange parameters not supported."},
};

// Servers that know the primary exchange but have no field for it read it
// from the exchange text of a smart-routed contract.
std::string JoinedExchange(const TQorOrder& Order) {
  // With exchange "SMART" and primary exchange "NASDAQ" the result is "SMART:NASDAQ". With
  // exchange "NYSE", or without a primary exchange, the exchange text comes back unchanged.
  // GetInstrumentSpecs uses this for servers 70 to 74 only.
  const std::string& Exchange = Order.Exchange();
  if (Order.PrimaryExchange().empty() || (Exchange != "BEST" && Exchange != "SMART"))
    return Exchange;
  return Exchange + ":" + Order.PrimaryExchange();
}

// The numbers on the wire start one higher than the enumeration: the enumerator with value 0 is
// sent as 1. Reordering the enumerators would therefore change what the server is asked for.
int32_t FADataTypeNumber(TQorFADataType FADataType) { return static_cast<int32_t>(FADataType) + 1; }

}  // namespace

// ---------------------------------------------------------------- account

void TQorSocket::GetAccountUpdates(const std::string& AccountCode) {
  // The lock is taken before FConnecting is read, so the decision to hold the call or to send it
  // cannot be overtaken by another thread that changes the state under the same lock. The other
  // public requests here begin the same way.
  TLock Lock(*this);
  // The lambda captures by value, so it owns a copy of AccountCode and may run long after the
  // caller's string is gone. When it runs it enters this method again from the top, and the
  // connection checks are made then, not now.
  if (FConnecting) return Hold(-1, [=, this] { GetAccountUpdates(AccountCode); });
  if (!StartRequest(AccountUpdatesHead, -1)) return;
  FOutStream.WriteInt(1);  // subscribe
  FOutStream.WriteText(AccountCode);
  SendMessage(-1);
}

// Sends the same message as GetAccountUpdates with the flag set to 0.
void TQorSocket::CancelAccountUpdates() {
  TLock Lock(*this);
  if (FConnecting) return Hold(-1, [this] { CancelAccountUpdates(); });
  if (!StartRequest(AccountUpdatesHead, -1)) return;
  FOutStream.WriteInt(0);  // unsubscribe
  // The account field is still written, though empty, so that both forms of the message have the
  // same number of fields.
  FOutStream.WriteText({});
  SendMessage(-1);
}

// The head is the whole message; there are no fields to add between StartRequest and SendMessage.
void TQorSocket::GetManagedAccts() {
  TLock Lock(*this);
  if (FConnecting) return Hold(-1, [this] { GetManagedAccts(); });
  if (!StartRequest(ManagedAcctsHead, -1)) return;
  SendMessage(-1);
}

// ---------------------------------------------------------------- executions and order lists

int32_t TQorSocket::GetExecutions(const TQorExecutionFilter& Filter) {
  // Returns the number the request goes out with, or -1 when it was not sent or the server takes
  // no number. During a handshake the number is drawn at once and handed to the caller before the
  // request is written.
  TLock Lock(*this);
  if (FConnecting) {
    // Every server this component accepts numbers the request, so its
    // number can be told now.
    const int32_t RequestId = ExecutionRequestCounter.fetch_add(1) + 1;
    // What the held call returns is dropped, since the caller already has the number; passing
    // RequestId along makes the message carry that same number.
    Hold(-1, [=, this] { SendExecutionsRequest(Filter, RequestId); });
    return RequestId;
  }
  // 0 means that no number has been drawn yet. It cannot clash with a real one at the start: the
  // counter begins at 0 and 1 is added to what fetch_add returns, so the first number is 1.
  return SendExecutionsRequest(Filter, 0);
}

// Common end of the direct and the held path of GetExecutions. HeldId is the number already told
// to the caller, or 0 to have one drawn here.
int32_t TQorSocket::SendExecutionsRequest(const TQorExecutionFilter& Filter, int32_t HeldId) {
  if (!CanSend(-1)) return -1;
  // Comes after the CanSend check, so a refused call does not reach it. This is also why the head
  // is written separately here rather than through StartRequest: the step has to fall between the
  // check and the first write.
  OpenAcceptWindow();
  int32_t RequestId = -1;
  WriteRequestHead(ExecutionsHead);
  if (FServerVersion >= ExecutionIdServer) {
    // A new number is drawn only when none was held. Drawing one in the held case too would send a
    // number the caller never saw.
    RequestId = HeldId != 0 ? HeldId : ExecutionRequestCounter.fetch_add(1) + 1;
    FOutStream.WriteInt(RequestId);
  }
  // The filter fields carry no names on the wire, so their order is the format. A filter field
  // left empty is still written to keep the later ones in place.
  FOutStream.WriteInt(Filter.ClientId);
  FOutStream.WriteText(Filter.AccountCode);
  FOutStream.WriteText(FormatTwsDateTime(Filter.FromTime, Filter.TimeZone));
  FOutStream.WriteText(Filter.Symbol);
  FOutStream.WriteText(WireText(SecurityTypeTexts, Filter.SecurityType));
  FOutStream.WriteText(Filter.Exchange);
  FOutStream.WriteText(WireText(ActionTexts, Filter.Action));
  SendMessage(-1);
  return RequestId;
}

// Differs from GetOpenOrdersAccount only in the message id of its head; both open the accept
// window between the check and the write.
void TQorSocket::GetOpenOrdersClient() {
  TLock Lock(*this);
  if (FConnecting) return Hold(-1, [this] { GetOpenOrdersClient(); });
  if (!CanSend(-1)) return;
  OpenAcceptWindow();
  WriteRequestHead(OpenOrdersClientHead);
  SendMessage(-1);
}

void TQorSocket::GetOpenOrdersAccount() {
  TLock Lock(*this);
  if (FConnecting) return Hold(-1, [this] { GetOpenOrdersAccount(); });
  if (!CanSend(-1)) return;
  OpenAcceptWindow();
  WriteRequestHead(OpenOrdersAccountHead);
  SendMessage(-1);
}

// This message has no version field, so the id is written directly rather than through a request
// head.
void TQorSocket::RequestCompletedOrders(bool ApiOnly) {
  TLock Lock(*this);
  if (FConnecting) return Hold(-1, [=, this] { RequestCompletedOrders(ApiOnly); });
  if (!CanSend(-1)) return;
  // Stands before the first write, so a refused request leaves no half-written message in
  // FOutStream. Keep new checks above the writes in the other requests too.
  if (!ServerSupports(CompletedOrdersServer, -1, " completed orders request not supported."))
    return;
  FOutStream.WriteInt(MsgReqCompletedOrders);
  FOutStream.WriteBool(ApiOnly);
  SendMessage(-1);
}

// ---------------------------------------------------------------- contract details

void TQorSocket::GetInstrumentSpecs(int32_t DataId, const TQorOrder* OrderOrNull,
                                    bool IncludeExpired) {
  TLock Lock(*this);
  if (FConnecting) {
    // HeldOrder is called now, while the caller's pointer is still valid, and its result is stored
    // in the lambda. The later call gets the address of that stored order, so the caller may
    // change or free its own in the meantime.
    return Hold(DataId, [=, this, Order = HeldOrder(OrderOrNull)] {
      GetInstrumentSpecs(DataId, &Order, IncludeExpired);
    });
  }
  if (!CanSend(-1)) return;
  // A null pointer asks for the contract described by the component's default order.
  const TQorOrder& Order = OrderOrNull ? *OrderOrNull : *FDefaultOrder;
  // Uses is tested first, so ServerSupports is asked only about parameters the order really sets.
  for (const TContractRefusal& Refusal : ContractRefusals)
    if (Refusal.Uses(Order) && !ServerSupports(Refusal.MinServer, DataId, Refusal.Text)) return;

  WriteRequestHead(InstrumentSpecsHead);
  if (FServerVersion >= DataIdServer) FOutStream.WriteInt(DataId);
  FOutStream.WriteInt(Order.ContractId());
  FOutStream.WriteText(Order.Symbol());
  FOutStream.WriteText(WireText(SecurityTypeTexts, Order.SecurityType()));
  FOutStream.WriteText(Order.Expiry());
  FOutStream.WriteFloat(Order.Strike());
  FOutStream.WriteText(WireText(RightTexts, Order.Right()));
  FOutStream.WriteText(Order.Multiplier());
  // Server 80 gets "SMART" and "NASDAQ" as two fields, while server 72 gets the one field
  // "SMART:NASDAQ". The newer version must be tested first, because it satisfies the second
  // condition as well.
  if (FServerVersion >= PrimaryExchangeServer) {
    FOutStream.WriteText(Order.Exchange());
    FOutStream.WriteText(Order.PrimaryExchange());
  } else if (FServerVersion >= LinkingServer) {
    FOutStream.WriteText(JoinedExchange(Order));
  }
  FOutStream.WriteText(Order.Currency());
  FOutStream.WriteText(Order.LocalSymbol());
  if (FServerVersion >= TradingClassServer) FOutStream.WriteText(Order.TradingClass());
  FOutStream.WriteBool(IncludeExpired);
  if (FServerVersion >= SecurityIdServer) {
    FOutStream.WriteText(Order.SecurityIDType());
    FOutStream.WriteText(Order.SecurityID());
  }
  // Newer servers expect one more field at the end, which is sent empty.
  if (FServerVersion >= InstrumentSpecsTailServer) FOutStream.WriteText({});
  SendMessage(-1);
}

// ---------------------------------------------------------------- financial advisors

void TQorSocket::RequestFA(TQorFADataType FADataType) {
  TLock Lock(*this);
  if (FConnecting) return Hold(-1, [=, this] { RequestFA(FADataType); });
  if (!CanSend(-1)) return;
  // Older servers still get the request for profiles; from version 177 on it is refused here,
  // before anything is written.
  if (FServerVersion >= FAProfilesGoneServer && FADataType == faProfiles) {
    ReportError(-1, ErrFaProfileNotSupported);
    return;
  }
  WriteRequestHead(RequestFAHead);
  FOutStream.WriteInt(FADataTypeNumber(FADataType));
  SendMessage(-1);
}

// The XML text is passed on as given. Only servers from 157 on receive DataId, as the last field.
void TQorSocket::ReplaceFA(int32_t DataId, TQorFADataType FADataType, const std::string& XmlValue) {
  TLock Lock(*this);
  if (FConnecting) return Hold(DataId, [=, this] { ReplaceFA(DataId, FADataType, XmlValue); });
  if (!CanSend(-1)) return;
  if (FServerVersion >= FAProfilesGoneServer && FADataType == faProfiles) {
    ReportError(-1, ErrFaProfileNotSupported);
    return;
  }
  WriteRequestHead(ReplaceFAHead);
  FOutStream.WriteInt(FADataTypeNumber(FADataType));
  FOutStream.WriteText(XmlValue);
  if (FServerVersion >= ReplaceFAIdServer) FOutStream.WriteInt(DataId);
  SendMessage(-1);
}

// ---------------------------------------------------------------- profit and loss, user info

void TQorSocket::RequestPnL(int32_t DataId, const std::string& Account,
                            const std::string& ModelCode) {
  // RequestPnL and its relatives use two ids for errors: a missing connection is reported under
  // DataId, a server that is too old under -1. DataId is also handed to SendMessage, next to the
  // -1.
  TLock Lock(*this);
  if (FConnecting) return Hold(DataId, [=, this] { RequestPnL(DataId, Account, ModelCode); });
  if (!CanSend(DataId)) return;
  if (!ServerSupports(PnLServer, -1, PnLRefusal)) return;
  FOutStream.WriteInt(MsgReqPnL);
  FOutStream.WriteInt(DataId);
  FOutStream.WriteText(Account);
  FOutStream.WriteText(ModelCode);
  SendMessage(-1, DataId);
}

// The message holds nothing but DataId, so it must be the id the matching RequestPnL was given.
void TQorSocket::CancelPnL(int32_t DataId) {
  TLock Lock(*this);
  if (FConnecting) return Hold(DataId, [=, this] { CancelPnL(DataId); });
  if (!CanSend(DataId)) return;
  if (!ServerSupports(PnLServer, -1, PnLRefusal)) return;
  FOutStream.WriteInt(MsgCancelPnL);
  FOutStream.WriteInt(DataId);
  SendMessage(-1, DataId);
}

// Like RequestPnL with the contract id as an extra last field, which narrows the request to one
// position. It has its own message id, and so does its cancel.
void TQorSocket::RequestPnLSingle(int32_t DataId, const std::string& Account,
                                  const std::string& ModelCode, int32_t ConId) {
  TLock Lock(*this);
  if (FConnecting) {
    return Hold(DataId, [=, this] { RequestPnLSingle(DataId, Account, ModelCode, ConId); });
  }
  if (!CanSend(DataId)) return;
  if (!ServerSupports(PnLServer, -1, PnLRefusal)) return;
  FOutStream.WriteInt(MsgReqPnLSingle);
  FOutStream.WriteInt(DataId);
  FOutStream.WriteText(Account);
  FOutStream.WriteText(ModelCode);
  FOutStream.WriteInt(ConId);
  SendMessage(-1, DataId);
}

void TQorSocket::CancelPnLSingle(int32_t DataId) {
  TLock Lock(*this);
  if (FConnecting) return Hold(DataId, [=, this] { CancelPnLSingle(DataId); });
  if (!CanSend(DataId)) return;
  if (!ServerSupports(PnLServer, -1, PnLRefusal)) return;
  FOutStream.WriteInt(MsgCancelPnLSingle);
  FOutStream.WriteInt(DataId);
  SendMessage(-1, DataId);
}

// Follows the PnL requests: DataId for a missing connection, -1 for a server below 167.
void TQorSocket::RequestUserInfo(int32_t DataId) {
  TLock Lock(*this);
  if (FConnecting) return Hold(DataId, [=, this] { RequestUserInfo(DataId); });
  if (!CanSend(DataId)) return;
  if (!ServerSupports(UserInfoServer, -1, " It does not support user info requests.")) return;
  FOutStream.WriteInt(MsgReqUserInfo);
  FOutStream.WriteInt(DataId);
  SendMessage(-1);
}

// ---------------------------------------------------------------- clock, log level, bulletins

void TQorSocket::GetCurrentTWSTime() {
  TLock Lock(*this);
  if (FConnecting) return Hold(-1, [this] { GetCurrentTWSTime(); });
  if (!StartRequest(CurrentTimeHead, -1)) return;
  SendMessage(-1);
}

// A separate message from GetCurrentTWSTime, without a version field and refused below server 197;
// there is no fallback to the older request.
void TQorSocket::GetCurrentTimeInMillis() {
  TLock Lock(*this);
  if (FConnecting) return Hold(-1, [this] { GetCurrentTimeInMillis(); });
  if (!CanSend(-1)) return;
  if (!ServerSupports(CurrentTimeInMillisServer, -1,
                      " current time in millis requests not supported."))
    return;
  FOutStream.WriteInt(MsgReqCurrentTimeInMillis);
  SendMessage(-1);
}

// LogLevel is written as the number the caller gave.
void TQorSocket::SetServerLogLevel(int32_t LogLevel) {
  TLock Lock(*this);
  if (FConnecting) return Hold(-1, [=, this] { SetServerLogLevel(LogLevel); });
  if (!StartRequest(ServerLogLevelHead, -1)) return;
  FOutStream.WriteInt(LogLevel);
  SendMessage(-1);
}

void TQorSocket::GetNewsBulletins(bool AllMessages) {
  TLock Lock(*this);
  if (FConnecting) return Hold(-1, [=, this] { GetNewsBulletins(AllMessages); });
  if (!StartRequest(NewsBulletinsHead, -1)) return;
  FOutStream.WriteBool(AllMessages);
  SendMessage(-1);
}

// Unlike the account updates, bulletins are ended by a message id of their own, so no flag follows
// the head.
void TQorSocket::CancelNewsBulletins() {
  TLock Lock(*this);
  if (FConnecting) return Hold(-1, [this] { CancelNewsBulletins(); });
  if (!StartRequest(CancelNewsBulletinsHead, -1)) return;
  SendMessage(-1);
}

}  // namespace qor
