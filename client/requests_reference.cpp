// Requests for reference data: option chain parameters, fundamental data,
// matching symbols, depth exchanges, SMART components, soft dollar tiers and
// market rules.
#include <string>
#include <string_view>

#include "client/QorSocketAPI.h"
#include "client/session_link.h"
#include "model/QorOrder.h"

namespace qor {

namespace {

// A request without a version field that old servers refuse: its message id,
// the first server version that takes it and the refusal's text. Refusals
// report under id -1; the not-connected guard under the id each method names.
constexpr TQorRequestRule SecDefOptParams{
    78, 0, 104, " Orders with security definiton option requests not supported."};
constexpr TQorRequestRule MatchingSymbols{81, 0, 108,
                                          "  It does not support matching symbols requests."};
constexpr TQorRequestRule MktDepthExchanges{
    82, 0, 112, "  It does not support market depth exchanges requests."};
constexpr TQorRequestRule SmartComponents{83, 0, 114,
                                          "  It does not support smart components request."};
constexpr TQorRequestRule SoftDollarTiers{79, 0, 106, " SoftDollarTiers requests not supported."};
constexpr TQorRequestRule MarketRule{91, 0, 126, "  It does not support market rule requests."};

// Fundamental data: versioned requests, refused below server version 40
// under their request id.
constexpr int32_t MsgReqFundamentalData = 52;
// Written right after the message id, ahead of the request id; the StartRequest methods write no
// such number themselves.
constexpr int32_t ReqFundamentalDataVersion = 2;
constexpr int32_t MsgCancelFundamentalData = 53;
constexpr int32_t CancelFundamentalDataVersion = 1;
constexpr int32_t FundamentalDataServer = 40;
// Gates a single field, not the whole request: a server at 40 to 67 still gets the request, but
// without the contract id.
constexpr int32_t FundamentalContractIdServer = 68;
constexpr int32_t FundamentalOptionsServer = 70;  // an options text, always empty
constexpr std::string_view FundamentalRefusal = " Fundamental data not supported.";

}  // namespace

// Runs in two passes if the connection is still being set up: the first only hands a closure to
// Hold, and running that closure enters this method again from the top, so the state and version
// checks apply to the server known by then.
void TQorSocket::RequestSecDefOptParams(int32_t DataId, const std::string& UnderlyingSymbol,
                                        const std::string& FutFopExchange,
                                        TQorSecurityType UnderlyingSecType,
                                        int32_t UnderlyingConId) {
  // Taken before FConnecting is read, so that the check, the field writes and the send all happen
  // under one lock and another locked request cannot mix its fields into FOutStream.
  TLock Lock(*this);
  if (FConnecting) {
    // [=] copies the strings behind the reference parameters, so the closure stays valid after the
    // caller's arguments are gone; capturing by reference would leave it dangling. The socket
    // itself is captured as a pointer and must outlive the closure.
    return Hold(DataId, [=, this] {
      RequestSecDefOptParams(DataId, UnderlyingSymbol, FutFopExchange, UnderlyingSecType,
                             UnderlyingConId);
    });
  }
  if (!StartRequest(SecDefOptParams, -1)) return;
  // Fields go out without names, so their order is the message format; moving or dropping a write
  // shifts the meaning of those after it.
  FOutStream.WriteInt(DataId);
  FOutStream.WriteText(UnderlyingSymbol);
  FOutStream.WriteText(FutFopExchange);
  FOutStream.WriteText(WireText(SecurityTypeTexts, UnderlyingSecType));
  FOutStream.WriteInt(UnderlyingConId);
  SendMessage(-1);
}

void TQorSocket::GetFundamentalData(int32_t DataId, const TQorOrder& Order,
                                    const std::string& ReportType) {
  TLock Lock(*this);
  if (FConnecting)
    return Hold(DataId, [=, this] { GetFundamentalData(DataId, Order, ReportType); });
  // CanSend is tested first and short-circuits the version test. Both come before the first write,
  // so a refused request leaves no partial message in FOutStream.
  if (!CanSend(DataId) || !ServerSupports(FundamentalDataServer, DataId, FundamentalRefusal))
    return;
  FOutStream.WriteInt(MsgReqFundamentalData);
  FOutStream.WriteInt(ReqFundamentalDataVersion);
  FOutStream.WriteInt(DataId);
  // Optional fields depend on the server version: 67 gets neither the contract id nor the closing
  // options text, 69 gets the contract id only, and 70 gets both.
  if (FServerVersion >= FundamentalContractIdServer) FOutStream.WriteInt(Order.ContractId());
  FOutStream.WriteText(Order.Symbol());
  FOutStream.WriteText(WireText(SecurityTypeTexts, Order.SecurityType()));
  FOutStream.WriteText(Order.Exchange());
  FOutStream.WriteText(Order.PrimaryExchange());
  FOutStream.WriteText(Order.Currency());
  FOutStream.WriteText(Order.LocalSymbol());
  FOutStream.WriteText(ReportType);
  // An empty text is still a field, so it must be written for servers that expect it and left out
  // for older ones.
  if (FServerVersion >= FundamentalOptionsServer) FOutStream.WriteText({});
  SendMessage(DataId);
}

// Names the request by DataId alone, so the caller must pass the id given to GetFundamentalData.
void TQorSocket::CancelFundamentalData(int32_t DataId) {
  TLock Lock(*this);
  if (FConnecting) return Hold(DataId, [=, this] { CancelFundamentalData(DataId); });
  if (!CanSend(DataId) || !ServerSupports(FundamentalDataServer, DataId, FundamentalRefusal))
    return;
  FOutStream.WriteInt(MsgCancelFundamentalData);
  FOutStream.WriteInt(CancelFundamentalDataVersion);
  FOutStream.WriteInt(DataId);
  SendMessage(DataId);
}

void TQorSocket::RequestMatchingSymbols(int32_t DataId, const std::string& Pattern) {
  TLock Lock(*this);
  if (FConnecting) return Hold(DataId, [=, this] { RequestMatchingSymbols(DataId, Pattern); });
  // The guard gets DataId here, while the send below uses -1.
  if (!StartRequest(MatchingSymbols, DataId)) return;
  FOutStream.WriteInt(DataId);
  FOutStream.WriteText(Pattern);
  SendMessage(-1);
}

void TQorSocket::RequestMktDepthExchanges() {
  TLock Lock(*this);
  // The request has no id of its own, so it is held under -1, and the closure needs nothing but
  // the socket.
  if (FConnecting) return Hold(-1, [this] { RequestMktDepthExchanges(); });
  // No fields follow: what StartRequest has begun is already the complete message.
  if (!StartRequest(MktDepthExchanges, -1)) return;
  SendMessage(-1);
}

void TQorSocket::RequestSmartComponents(int32_t DataId, const std::string& bboExchange) {
  TLock Lock(*this);
  if (FConnecting) return Hold(DataId, [=, this] { RequestSmartComponents(DataId, bboExchange); });
  if (!StartRequest(SmartComponents, DataId)) return;
  FOutStream.WriteInt(DataId);
  FOutStream.WriteText(bboExchange);
  SendMessage(-1);
}

void TQorSocket::RequestSoftDollarTiers(int32_t DataId) {
  TLock Lock(*this);
  if (FConnecting) return Hold(DataId, [=, this] { RequestSoftDollarTiers(DataId); });
  // DataId serves for holding and as the only field written here; the guard and the send use -1.
  if (!StartRequest(SoftDollarTiers, -1)) return;
  FOutStream.WriteInt(DataId);
  SendMessage(-1);
}

void TQorSocket::RequestMarketRule(int32_t MarketRuleId) {
  TLock Lock(*this);
  // The market rule id doubles as the request id: it labels the held call and the guard, and is
  // also the one field sent.
  if (FConnecting) return Hold(MarketRuleId, [=, this] { RequestMarketRule(MarketRuleId); });
  if (!StartRequest(MarketRule, MarketRuleId)) return;
  FOutStream.WriteInt(MarketRuleId);
  SendMessage(-1);
}

}  // namespace qor
