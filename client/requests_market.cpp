// Market data requests: quotes and snapshots, depth, tick-by-tick data,
// option calculations and the market data type.
#include <cmath>

#include "client/QorSocketAPI.h"
#include "client/session_link.h"
#include "model/QorOrder.h"

namespace qor {

namespace {

// Message ids of the requests.
constexpr int32_t MsgReqMktData = 1;
constexpr int32_t MsgCancelMktData = 2;
constexpr int32_t MsgReqMktDepth = 10;
constexpr int32_t MsgCancelMktDepth = 11;
constexpr int32_t MsgReqCalcImpliedVolat = 54;
constexpr int32_t MsgReqCalcOptionPrice = 55;
constexpr int32_t MsgCancelCalcImpliedVolat = 56;
constexpr int32_t MsgCancelCalcOptionPrice = 57;
constexpr int32_t MsgReqMarketDataType = 59;
constexpr int32_t MsgReqTickByTickData = 97;
constexpr int32_t MsgCancelTickByTickData = 98;

// Server versions from which fields and requests exist.
constexpr int32_t DeltaNeutralServer = 40;
// Serves twice in a quote request: below 47 a positive contract id is refused, and an id of 0
// leaves its field out of the message altogether.
constexpr int32_t ContractIdServer = 47;
constexpr int32_t ImpliedVolatilityServer = 49;
constexpr int32_t OptionPriceServer = 50;
constexpr int32_t MarketDataTypeServer = 55;
constexpr int32_t TradingClassServer = 68;
constexpr int32_t LinkingServer = 70;  // market-data options
constexpr int32_t RegulatorySnapshotServer = 114;
// Tick-by-tick requests and their cancels start at 137, but the tick count and ignore-size fields
// start at 140, so servers 137 to 139 take the shorter form of the request.
constexpr int32_t TickByTickServer = 137;
constexpr int32_t TickByTickIgnoreSizeServer = 140;
// The depth request and its cancel both test this value, because both messages gain the
// smart-depth flag at the same server version.
constexpr int32_t SmartDepthServer = 146;
constexpr int32_t DepthPrimaryExchangeServer = 149;

// The id has to be positive, while delta and price count with any non-zero value, negative ones
// included. An id of 0 with a delta of 0.5 and a price of 0 therefore gives true.
bool DeltaNeutralSet(const TQorOrder& Order) {
  // A NaN counts as set, as any value other than 0 does.
  return Order.DeltaNeutralContractId() > 0 || !(Order.DeltaNeutralContractDelta() == 0) ||
         !(Order.DeltaNeutralContractPrice() == 0);
}

}  // namespace

// The position of a number in GenericTickNumbers is taken as the enum value of its set member, so
// the table and TQorExMktData must keep the same order. With the members at positions 0 and 2 in
// the set, the result is those two numbers, each followed by a comma, the last one too. An empty
// set gives an empty text.
std::string GenericTickList(const TQorExMktDataSet& ExMarketData) {
  std::string List;
  for (size_t Member = 0; Member < GenericTickNumbers.size(); ++Member) {
    if (!ExMarketData.Contains(static_cast<TQorExMktData>(Member))) continue;
    List += std::to_string(GenericTickNumbers[Member]);
    List += ',';
  }
  return List;
}

// Joins the list into one text in list order, with a semicolon after the last entry as well: the
// pairs a, 1 and b, 2 become "a=1;b=2;". An empty list gives an empty text.
std::string TagValueListText(const TQorTagValueArray& List) {
  std::string Text;
  for (const TQorTagValue& Entry : List) {
    Text += Entry.Tag;
    Text += '=';
    Text += Entry.Value;
    Text += ';';
  }
  return Text;
}

// The peer tells fields apart by position, so this order is part of the protocol. The expiry flag
// comes last, which lets a request without it, such as tick-by-tick data, drop it and go straight
// on to its own fields.
void TQorSocket::WriteContractFields(const TQorContract& Contract, bool OmitIncludeExpired) {
  FOutStream.WriteInt(Contract.ContractId);
  FOutStream.WriteText(Contract.Symbol);
  FOutStream.WriteText(WireText(SecurityTypeTexts, Contract.SecurityType));
  FOutStream.WriteText(Contract.LastTradeDateOrContractMonth);
  FOutStream.WriteFloat(Contract.Strike);
  FOutStream.WriteText(WireText(RightTexts, Contract.Right));
  FOutStream.WriteText(Contract.Multiplier);
  FOutStream.WriteText(Contract.Exchange);
  FOutStream.WriteText(Contract.PrimaryExchange);
  FOutStream.WriteText(Contract.Currency);
  FOutStream.WriteText(Contract.LocalSymbol);
  FOutStream.WriteText(Contract.TradingClass);
  if (!OmitIncludeExpired) FOutStream.WriteBool(Contract.IncludeExpired);
}

// The contract of an order from its symbol to its local symbol, as quote and
// option calculation requests carry it.
void TQorSocket::WriteOrderContractFields(const TQorOrder& Order) {
  // The contract id and the trading class are left to the callers, which write them just before
  // and just after this block. They depend on the server version, and the callers do not share the
  // same conditions for the id.
  FOutStream.WriteText(Order.Symbol());
  FOutStream.WriteText(WireText(SecurityTypeTexts, Order.SecurityType()));
  FOutStream.WriteText(Order.Expiry());
  FOutStream.WriteFloat(Order.Strike());
  FOutStream.WriteText(WireText(RightTexts, Order.Right()));
  FOutStream.WriteText(Order.Multiplier());
  FOutStream.WriteText(Order.Exchange());
  FOutStream.WriteText(Order.PrimaryExchange());
  FOutStream.WriteText(Order.Currency());
  FOutStream.WriteText(Order.LocalSymbol());
}

void TQorSocket::WriteTagValueList(const TQorTagValueArray& List) {
  // The whole list takes a single field, unlike the counted tag and value pairs of the order
  // message. An empty list still writes an empty field, so the later fields keep their positions.
  FOutStream.WriteText(TagValueListText(List));
}

// ---------------------------------------------------------------- quotes

void TQorSocket::SendMarketDataRequest(int32_t DataId, const TQorOrder* OrderOrNull,
                                       std::string_view GenericTicks, bool Snapshot) {
  // The callers hold the lock and have dealt with a pending connection before they get here. This
  // check and the version checks below must all come before the first write, or a refusal would
  // leave half a message in the output buffer.
  if (!CanSend(DataId)) return;
  // A null pointer selects the session's default order. It is bound by reference, not copied, so
  // the lock must stay held until the last field is written.
  const TQorOrder& Order = OrderOrNull ? *OrderOrNull : *FDefaultOrder;
  // Worked out once, so that the version check and the flag written further down cannot disagree.
  const bool DeltaNeutral = DeltaNeutralSet(Order);
  if (DeltaNeutral &&
      !ServerSupports(DeltaNeutralServer, -1, " Combo Delta-neutral not supported."))
    return;
  // An attribute is refused only if the order uses it. An order with contract id 0 still goes to a
  // server below 47, just without the field.
  if (Order.ContractId() > 0 && !ServerSupports(ContractIdServer, -1, " ConId not supported."))
    return;
  if (!Order.TradingClass().empty() &&
      !ServerSupports(TradingClassServer, -1, " TradingClass not supported."))
    return;

  FOutStream.WriteInt(MsgReqMktData);
  FOutStream.WriteInt(11);
  FOutStream.WriteInt(DataId);
  // A field the server does not know is left out rather than sent blank, because an extra field
  // would shift all that follow. A positive id cannot be lost here: the check above has already
  // returned for it.
  if (FServerVersion >= ContractIdServer) FOutStream.WriteInt(Order.ContractId());
  WriteOrderContractFields(Order);
  if (FServerVersion >= TradingClassServer) FOutStream.WriteText(Order.TradingClass());
  // The leg count goes first so the reader knows how many groups of four fields follow. Legs
  // stored in an order of another security type are not sent.
  if (Order.SecurityType() == stBag) {
    const TQorComboLegArray& Legs = Order.ComboLegsList();
    FOutStream.WriteInt(static_cast<int32_t>(Legs.size()));
    for (const TQorComboLeg& Leg : Legs) {
      FOutStream.WriteInt(Leg.ContractId);
      FOutStream.WriteInt(Leg.Ratio);
      FOutStream.WriteText(WireText(ActionTexts, Leg.Action));
      FOutStream.WriteText(Leg.Exchange);
    }
  }
  if (FServerVersion >= DeltaNeutralServer) {
    // The flag tells the peer whether three more fields follow. After a 0 the generic tick text
    // comes next, so flag and fields must change together.
    FOutStream.WriteInt(DeltaNeutral ? 1 : 0);
    if (DeltaNeutral) {
      FOutStream.WriteInt(Order.DeltaNeutralContractId());
      FOutStream.WriteFloat(Order.DeltaNeutralContractDelta());
      FOutStream.WriteFloat(Order.DeltaNeutralContractPrice());
    }
  }
  FOutStream.WriteText(GenericTicks);
  FOutStream.WriteBool(Snapshot);
  // No caller has a value for this position, so from server 114 on it is filled with a constant 0.
  if (FServerVersion >= RegulatorySnapshotServer) FOutStream.WriteInt(0);
  // There is no check for these options above: a server below 70 gets the request without them and
  // no error is raised.
  if (FServerVersion >= LinkingServer) WriteTagValueList(Order.MktDataOptionsList());
  SendMessage(DataId);
}

void TQorSocket::GetMarketData(int32_t DataId, const TQorOrder* Order,
                               const TQorExMktDataSet& ExMarketData) {
  // Taken before FConnecting is read and kept until the message is sent, so the connection state
  // cannot change in between under the same lock and the fields of two messages do not mix.
  TLock Lock(*this);
  if (FConnecting) {
    // The closure keeps its own order, since the caller's pointer may be gone when it runs. It
    // then enters this same method again, which goes on to the sending branch once FConnecting is
    // false.
    return Hold(DataId,
                [=, this, Held = HeldOrder(Order)] { GetMarketData(DataId, &Held, ExMarketData); });
  }
  SendMarketDataRequest(DataId, Order, GenericTickList(ExMarketData), false);
}

void TQorSocket::GetMarketData(int32_t DataId, const TQorOrder* Order,
                               const std::string& ExMarketDataString) {
  TLock Lock(*this);
  if (FConnecting) {
    return Hold(DataId, [=, this, Held = HeldOrder(Order)] {
      GetMarketData(DataId, &Held, ExMarketDataString);
    });
  }
  // The tick text goes out exactly as the caller wrote it. The overload with a set is the one that
  // builds the comma-separated form.
  SendMarketDataRequest(DataId, Order, ExMarketDataString, false);
}

namespace {

// The contract of the field-by-field overloads, in a temporary order with
// every other field at its default.
TQorOrder ContractOrder(const std::string& Symbol, const std::string& Local,
                        const std::string& Exchange, const std::string& Expiry,
                        const std::string& Currency, const std::string& PrimaryExchange,
                        TQorSecurityType SecurityType, TQorRight Right, double Strike) {
  // Multiplier, trading class and combo legs are not covered here, so an overload that takes them
  // must add them to the returned order.
  TQorOrder Order;
  Order.SetSymbol(Symbol);
  Order.SetLocalSymbol(Local);
  Order.SetExchange(Exchange);
  Order.SetExpiry(Expiry);
  Order.SetCurrency(Currency);
  Order.SetPrimaryExchange(PrimaryExchange);
  Order.SetSecurityType(SecurityType);
  Order.SetRight(Right);
  Order.SetStrike(Strike);
  return Order;
}

}  // namespace

void TQorSocket::GetMarketData(int32_t DataId, const std::string& Symbol, const std::string& Local,
                               const std::string& Exchange, const std::string& Expiry,
                               const std::string& Currency, const std::string& PrimaryExchange,
                               TQorSecurityType SecurityType, TQorRight Right, double Strike,
                               const TQorComboLegArray& ComboLegs, const std::string& TradingClass,
                               const TQorExMktDataSet& ExMarketData,
                               const std::string& Multiplier) {
  // The order lives on this stack frame. Handing its address on works even while connecting,
  // because the overload below stores an order of its own in the held call.
  TQorOrder Order = ContractOrder(Symbol, Local, Exchange, Expiry, Currency, PrimaryExchange,
                                  SecurityType, Right, Strike);
  Order.SetMultiplier(Multiplier);
  Order.SetTradingClass(TradingClass);
  // The legs are added whatever the security type is, but they reach the wire only if SecurityType
  // is stBag.
  for (const TQorComboLeg& Leg : ComboLegs) Order.AddComboLeg(Leg);
  GetMarketData(DataId, &Order, ExMarketData);
}

void TQorSocket::GetMarketSnapShot(int32_t DataId, const std::string& Symbol,
                                   const std::string& Local, const std::string& Exchange,
                                   const std::string& Expiry, const std::string& Currency,
                                   const std::string& PrimaryExchange,
                                   TQorSecurityType SecurityType, TQorRight Right, double Strike) {
  const TQorOrder Order = ContractOrder(Symbol, Local, Exchange, Expiry, Currency, PrimaryExchange,
                                        SecurityType, Right, Strike);
  TLock Lock(*this);
  // The capture copies Order, so the address taken inside the closure is that of its own copy and
  // not of the local variable, which is gone by then.
  if (FConnecting)
    return Hold(DataId, [=, this] { SendMarketDataRequest(DataId, &Order, {}, true); });
  // A snapshot goes through the same message as a stream, with an empty tick list and the snapshot
  // flag set.
  SendMarketDataRequest(DataId, &Order, {}, true);
}

void TQorSocket::CancelMarketData(int32_t DataId) {
  TLock Lock(*this);
  if (FConnecting) return Hold(DataId, [=, this] { CancelMarketData(DataId); });
  // Nothing here checks that a request with this DataId was made; the id is passed on as given.
  if (!CanSend(DataId)) return;
  FOutStream.WriteInt(MsgCancelMktData);
  FOutStream.WriteInt(2);
  FOutStream.WriteInt(DataId);
  SendMessage(DataId);
}

void TQorSocket::RequestMarketDataType(TQorMarketDataType DataType) {
  TLock Lock(*this);
  if (FConnecting) return Hold(-1, [=, this] { RequestMarketDataType(DataType); });
  // This setting belongs to no single data request, so -1 stands in for the id. The order of the
  // two tests matters: the server version is looked at only after CanSend has agreed.
  if (!CanSend(-1) || !ServerSupports(MarketDataTypeServer, -1, {})) return;
  FOutStream.WriteInt(MsgReqMarketDataType);
  FOutStream.WriteInt(1);
  FOutStream.WriteInt(DataType);
  SendMessage(-1);
}

// ---------------------------------------------------------------- depth

void TQorSocket::GetMarketDepth(int32_t DataId, const std::string& Symbol, const std::string& Local,
                                const std::string& Exchange, const std::string& PrimaryExchange,
                                const std::string& Expiry, const std::string& Currency,
                                const std::string& TradingClass, const std::string& MktDataOptions,
                                const std::string& Multiplier, TQorSecurityType SecurityType,
                                TQorRight Right, double Strike, int32_t nRows, int32_t ConId) {
  TLock Lock(*this);
  if (FConnecting) {
    // All arguments are copied into the closure, strings included, since the references would not
    // outlive this call.
    return Hold(DataId, [=, this] {
      GetMarketDepth(DataId, Symbol, Local, Exchange, PrimaryExchange, Expiry, Currency,
                     TradingClass, MktDataOptions, Multiplier, SecurityType, Right, Strike, nRows,
                     ConId);
    });
  }
  if (!CanSend(DataId)) return;
  if (!TradingClass.empty() &&
      !ServerSupports(TradingClassServer, -1, " TradingClass not supported."))
    return;
  // The smart-depth flag is a setting of the session, not an argument. While it is on, a server
  // below 146 refuses any depth request, whatever the contract.
  if (FSmartDepthMarketData &&
      !ServerSupports(SmartDepthServer, -1, " SMART depth request not supported."))
    return;
  if (!PrimaryExchange.empty() &&
      !ServerSupports(DepthPrimaryExchangeServer, -1,
                      " PrimaryExchange parameter not needed in GetMktDepth."))
    return;

  FOutStream.WriteInt(MsgReqMktDepth);
  FOutStream.WriteInt(5);
  FOutStream.WriteInt(DataId);
  // The contract id shares its server version with the trading class but has no check of its own:
  // below 68 it is dropped and the contract is described by the other fields alone.
  if (FServerVersion >= TradingClassServer) FOutStream.WriteInt(ConId);
  FOutStream.WriteText(Symbol);
  FOutStream.WriteText(WireText(SecurityTypeTexts, SecurityType));
  FOutStream.WriteText(Expiry);
  FOutStream.WriteFloat(Strike);
  FOutStream.WriteText(WireText(RightTexts, Right));
  FOutStream.WriteText(Multiplier);
  FOutStream.WriteText(Exchange);
  if (FServerVersion >= DepthPrimaryExchangeServer) FOutStream.WriteText(PrimaryExchange);
  FOutStream.WriteText(Currency);
  FOutStream.WriteText(Local);
  if (FServerVersion >= TradingClassServer) FOutStream.WriteText(TradingClass);
  FOutStream.WriteInt(nRows);
  if (FServerVersion >= SmartDepthServer) FOutStream.WriteBool(FSmartDepthMarketData);
  // The options arrive as ready text in the "tag=value;" form and fill one field. Below server 70
  // they are left out without an error.
  if (FServerVersion >= LinkingServer) FOutStream.WriteText(MktDataOptions);
  SendMessage(DataId);
}

void TQorSocket::GetMarketDepth(int32_t DataId, const std::string& Symbol, const std::string& Local,
                                const std::string& Exchange, const std::string& PrimaryExchange,
                                const std::string& Expiry, const std::string& Currency,
                                TQorSecurityType SecurityType, TQorRight Right, double Strike,
                                int32_t nRows, const std::string& Multiplier) {
  // The two empty arguments are the trading class and the data options, and the 0 is the contract
  // id. The strings in the middle all have the same type, so a swapped pair would still compile;
  // check the order against the long overload when changing it.
  GetMarketDepth(DataId, Symbol, Local, Exchange, PrimaryExchange, Expiry, Currency, {}, {},
                 Multiplier, SecurityType, Right, Strike, nRows, 0);
}

void TQorSocket::GetMarketDepth(int32_t DataId, const TQorOrder* OrderOrNull, int32_t nRows) {
  TLock Lock(*this);
  if (FConnecting) {
    return Hold(DataId, [=, this, Order = HeldOrder(OrderOrNull)] {
      GetMarketDepth(DataId, &Order, nRows);
    });
  }
  const TQorOrder& Order = OrderOrNull ? *OrderOrNull : *FDefaultOrder;
  // The text is built under the same version condition that the long overload uses for writing it,
  // so older servers cost no formatting.
  const std::string Options = FServerVersion >= LinkingServer
                                  ? TagValueListText(Order.MktDataOptionsList())
                                  : std::string();
  // The long overload takes the lock again on this thread, so the lock has to allow nested entry.
  GetMarketDepth(DataId, Order.Symbol(), Order.LocalSymbol(), Order.Exchange(),
                 Order.PrimaryExchange(), Order.Expiry(), Order.Currency(), Order.TradingClass(),
                 Options, Order.Multiplier(), Order.SecurityType(), Order.Right(), Order.Strike(),
                 nRows, Order.ContractId());
}

void TQorSocket::CancelMarketDepth(int32_t DataId) {
  TLock Lock(*this);
  if (FConnecting) return Hold(DataId, [=, this] { CancelMarketDepth(DataId); });
  if (!CanSend(DataId)) return;
  FOutStream.WriteInt(MsgCancelMktDepth);
  FOutStream.WriteInt(1);
  FOutStream.WriteInt(DataId);
  // The flag is read when the cancel is sent, not remembered from the request. Changing the
  // setting in between makes the two messages carry different values.
  if (FServerVersion >= SmartDepthServer) FOutStream.WriteBool(FSmartDepthMarketData);
  SendMessage(DataId);
}

// ---------------------------------------------------------------- tick-by-tick

void TQorSocket::GetTickByTickData(int32_t DataId, const TQorContract& Contract,
                                   TQorTickDataType TickType, int32_t NumberOfTicks,
                                   bool IgnoreSize) {
  TLock Lock(*this);
  if (FConnecting) {
    return Hold(DataId, [=, this] {
      GetTickByTickData(DataId, Contract, TickType, NumberOfTicks, IgnoreSize);
    });
  }
  if (!CanSend(DataId)) return;
  if (!ServerSupports(TickByTickServer, DataId, " tick-by-tick data request not supported."))
    return;
  // The defaults, 0 ticks and no ignoring of sizes, pass on any tick-by-tick server. On server 138
  // a count of 0 is sent without the two fields, while a count of 10 is refused rather than lost.
  if ((NumberOfTicks != 0 || IgnoreSize) &&
      !ServerSupports(TickByTickIgnoreSizeServer, DataId,
                      " ignoreSize and numberOfTicks parameters not supported."))
    return;
  FOutStream.WriteInt(MsgReqTickByTickData);
  FOutStream.WriteInt(DataId);
  // True leaves out the expiry flag, so the tick type follows directly after the trading class.
  WriteContractFields(Contract, true);
  FOutStream.WriteText(WireText(TickByTickTypeTexts, TickType));
  if (FServerVersion >= TickByTickIgnoreSizeServer) {
    FOutStream.WriteInt(NumberOfTicks);
    FOutStream.WriteBool(IgnoreSize);
  }
  SendMessage(DataId);
}

void TQorSocket::CancelTickByTickData(int32_t DataId) {
  TLock Lock(*this);
  if (FConnecting) return Hold(DataId, [=, this] { CancelTickByTickData(DataId); });
  if (!CanSend(DataId)) return;
  if (!ServerSupports(TickByTickServer, DataId, " cancel tick-by-tick data not supported.")) return;
  FOutStream.WriteInt(MsgCancelTickByTickData);
  FOutStream.WriteInt(DataId);
  SendMessage(DataId);
}

// ---------------------------------------------------------------- option calculations

void TQorSocket::SendOptionCalculation(int32_t MessageId, int32_t DataID, const TQorOrder& Order,
                                       double Value, double UnderPrice) {
  // Both calculations share this layout. Value is the option price when a volatility is asked for
  // and the volatility when a price is asked for. No check is made here, so the callers must
  // finish theirs first.
  FOutStream.WriteInt(MessageId);
  FOutStream.WriteInt(2);
  FOutStream.WriteInt(DataID);
  // Written without a condition, because the callers already require server 49 or 50 and the field
  // exists from 47.
  FOutStream.WriteInt(Order.ContractId());
  WriteOrderContractFields(Order);
  if (FServerVersion >= TradingClassServer) FOutStream.WriteText(Order.TradingClass());
  FOutStream.WriteFloat(Value);
  FOutStream.WriteFloat(UnderPrice);
  if (MessageId == MsgReqCalcImpliedVolat && FServerVersion < LinkingServer)
    FOutStream.WriteText({});
  SendMessage(DataID);
}

void TQorSocket::GetImpliedVolatility(int32_t DataID, const TQorOrder& Order, double OptionPrice,
                                      double UnderPrice) {
  TLock Lock(*this);
  if (FConnecting) {
    // Capturing the Order reference by value copies the order itself, so the caller may change or
    // destroy it before the held call runs.
    return Hold(DataID,
                [=, this] { GetImpliedVolatility(DataID, Order, OptionPrice, UnderPrice); });
  }
  if (!CanSend(DataID)) return;
  if (!ServerSupports(ImpliedVolatilityServer, DataID,
                      " implied volatility requests not supported."))
    return;
  SendOptionCalculation(MsgReqCalcImpliedVolat, DataID, Order, OptionPrice, UnderPrice);
}

void TQorSocket::GetOptionPrice(int32_t DataID, const TQorOrder& Order, double Volatility,
                                double UnderPrice) {
  TLock Lock(*this);
  if (FConnecting) {
    return Hold(DataID, [=, this] { GetOptionPrice(DataID, Order, Volatility, UnderPrice); });
  }
  if (!CanSend(DataID)) return;
  if (!ServerSupports(OptionPriceServer, DataID, " calculate option price requests not supported."))
    return;
  SendOptionCalculation(MsgReqCalcOptionPrice, DataID, Order, Volatility, UnderPrice);
}

void TQorSocket::CancelImpliedVolatility(int32_t DataId) {
  TLock Lock(*this);
  if (FConnecting) return Hold(DataId, [=, this] { CancelImpliedVolatility(DataId); });
  if (!CanSend(DataId)) return;
  // Cancelling needs server 50, one more than the 49 that the request itself needs.
  if (!ServerSupports(OptionPriceServer, DataId, " calculate implied volatility not supported."))
    return;
  FOutStream.WriteInt(MsgCancelCalcImpliedVolat);
  FOutStream.WriteInt(1);
  FOutStream.WriteInt(DataId);
  SendMessage(DataId);
}

void TQorSocket::CancelOptionPrice(int32_t DataId) {
  TLock Lock(*this);
  if (FConnecting) return Hold(DataId, [=, this] { CancelOptionPrice(DataId); });
  if (!CanSend(DataId)) return;
  if (!ServerSupports(OptionPriceServer, DataId, " calculate option price not supported.")) return;
  FOutStream.WriteInt(MsgCancelCalcOptionPrice);
  FOutStream.WriteInt(1);
  FOutStream.WriteInt(DataId);
  SendMessage(DataId);
}

}  // namespace qor
