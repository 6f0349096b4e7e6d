#include "json_events.h"

namespace qor {

// Records as nested objects, their fields under their own names.
using nlohmann::ordered_json;

void to_json(ordered_json& J, const TQorTickAttrib& R) {
  J = {{"CanAutoExecute", R.CanAutoExecute}, {"PastLimit", R.PastLimit}, {"PreOpen", R.PreOpen}};
}

void to_json(ordered_json& J, const TQorCodeMsgPair& R) {
  J = {{"Code", R.Code}, {"Msg", qorctl::JsonText(R.Msg)}};
}

void to_json(ordered_json& J, const TQorErrorData& R) {
  J = {{"CodeMsgPair", R.CodeMsgPair},
       {"AdvRejectJSON", qorctl::JsonText(R.AdvRejectJSON)},
       {"ErrTime", R.ErrTime}};
}

void to_json(ordered_json& J, const TQorHistoricalChartData& R) {
  J = {{"Date", qorctl::JsonText(R.Date)},
       {"Open", R.Open},
       {"High", R.High},
       {"Low", R.Low},
       {"Close", R.Close},
       {"WAP", R.WAP},
       {"Volume", R.Volume},
       {"TradeCount", R.TradeCount},
       {"HasGaps", R.HasGaps}};
}

void to_json(ordered_json& J, const TQorRealTimeData& R) {
  J = {{"DateTime", R.DateTime}, {"Open", R.Open},
       {"High", R.High},         {"Low", R.Low},
       {"Close", R.Close},       {"WAP", R.WAP},
       {"Volume", R.Volume},     {"TradeCount", R.TradeCount}};
}

void to_json(ordered_json& J, const TQorDeltaNeutralContract& R) {
  J = {{"ConId", R.ConId}, {"Delta", R.Delta}, {"Price", R.Price}};
}

void to_json(ordered_json& J, const TQorDepthMarketDataDescripItem& R) {
  J = {{"Exchange", qorctl::JsonText(R.Exchange)},
       {"SecurityType", EnumName(R.SecurityType)},
       {"ListingExchange", qorctl::JsonText(R.ListingExchange)},
       {"ServiceDataType", qorctl::JsonText(R.ServiceDataType)},
       {"AggGroup", R.AggGroup}};
}

void to_json(ordered_json& J, const TQorSymbolDerivativeSpecItem& R) {
  J = {{"ContractId", R.ContractId},
       {"Symbol", qorctl::JsonText(R.Symbol)},
       {"SecurityType", EnumName(R.SecurityType)},
       {"Currency", qorctl::JsonText(R.Currency)},
       {"PrimaryExchange", qorctl::JsonText(R.PrimaryExchange)},
       {"DerivativeSecCount", R.DerivativeSecCount},
       {"DerivativeSecTypes", qorctl::JsonText(R.DerivativeSecTypes)},
       {"Description", qorctl::JsonText(R.Description)},
       {"IssuerID", qorctl::JsonText(R.IssuerID)}};
}

void to_json(ordered_json& J, const TQorTickData& R) {
  J = {{"TickType", EnumName(R.TickType)},
       {"Time", R.Time},
       {"PastLimit", R.PastLimit},
       {"Unreported", R.Unreported},
       {"Price", R.Price},
       {"Size", R.Size},
       {"Exchange", qorctl::JsonText(R.Exchange)},
       {"SpecialConditions", qorctl::JsonText(R.SpecialConditions)},
       {"BidPrice", R.BidPrice},
       {"AskPrice", R.AskPrice},
       {"BidSize", R.BidSize},
       {"AskSize", R.AskSize},
       {"BidPastLow", R.BidPastLow},
       {"AskPastHigh", R.AskPastHigh},
       {"MidPoint", R.MidPoint}};
}

void to_json(ordered_json& J, const TQorHistoricalSession& R) {
  J = {{"StartDateTime", qorctl::JsonText(R.StartDateTime)},
       {"EndDateTime", qorctl::JsonText(R.EndDateTime)},
       {"RefDate", qorctl::JsonText(R.RefDate)}};
}

void to_json(ordered_json& J, const TQorCommissionFeesReport& R) {
  J = {{"ExecID", qorctl::JsonText(R.ExecID)},
       {"CommissionAndFees", R.CommissionAndFees},
       {"Currency", qorctl::JsonText(R.Currency)},
       {"RealizedPNL", R.RealizedPNL},
       {"Yield", R.Yield},
       {"YieldRedemptionDate", R.YieldRedemptionDate}};
}

void to_json(ordered_json& J, const TQorExecution& R) {
  J = {{"ExecutionId", qorctl::JsonText(R.ExecutionId)},
       {"Time", qorctl::JsonText(R.Time)},
       {"AcctNumber", qorctl::JsonText(R.AcctNumber)},
       {"Exchange", qorctl::JsonText(R.Exchange)},
       {"Side", EnumName(R.Side)},
       {"Volume", R.Volume},
       {"Price", R.Price},
       {"PermId", R.PermId},
       {"Liquidation", R.Liquidation},
       {"CumulativeQty", R.CumulativeQty},
       {"AveragePrice", R.AveragePrice},
       {"OrderRef", qorctl::JsonText(R.OrderRef)},
       {"EVRule", qorctl::JsonText(R.EVRule)},
       {"EVMultiplier", R.EVMultiplier},
       {"ModelCode", qorctl::JsonText(R.ModelCode)},
       {"LastLiquidity", R.LastLiquidity},
       {"PendingPriceRevision", R.PendingPriceRevision},
       {"Submitter", qorctl::JsonText(R.Submitter)}};
}

void to_json(ordered_json& J, const TQorOrderQueryResult& R) {
  auto T = [](const std::string& Text) { return qorctl::JsonText(Text); };
  J = {{"Status", T(R.Status)},
       {"InitMarginAfter", T(R.InitMarginAfter)},
       {"MaintMarginAfter", T(R.MaintMarginAfter)},
       {"EquityWithLoanAfter", T(R.EquityWithLoanAfter)},
       {"InitMarginBefore", T(R.InitMarginBefore)},
       {"MaintMarginBefore", T(R.MaintMarginBefore)},
       {"EquityWithLoanBefore", T(R.EquityWithLoanBefore)},
       {"InitMarginChange", T(R.InitMarginChange)},
       {"MaintMarginChange", T(R.MaintMarginChange)},
       {"EquityWithLoanChange", T(R.EquityWithLoanChange)},
       {"CommissionAndFees", R.CommissionAndFees},
       {"MinCommissionAndFees", R.MinCommissionAndFees},
       {"MaxCommissionAndFees", R.MaxCommissionAndFees},
       {"CommissionAndFeesCurrency", T(R.CommissionAndFeesCurrency)},
       {"MarginCurrency", T(R.MarginCurrency)},
       {"SuggestedSize", R.SuggestedSize},
       {"RejectReason", T(R.RejectReason)},
       {"WarningText", T(R.WarningText)},
       {"CompletedTime", T(R.CompletedTime)},
       {"CompletedStatus", T(R.CompletedStatus)}};
}

// An order: its ids, contract, terms and fill state, under the order's own
// property names.
ordered_json OrderJson(const TQorOrder* Order) {
  if (Order == nullptr) return nullptr;
  const TQorOrder& O = *Order;
  auto T = [](const std::string& Text) { return qorctl::JsonText(Text); };
  ordered_json J = {
      {"TempId", O.TempId()},
      {"ClientId", O.ClientId()},
      {"PermId", O.PermId()},
      {"ParentId", O.ParentId()},
      {"ContractId", O.ContractId()},
      {"Symbol", T(O.Symbol())},
      {"SecurityType", EnumName(O.SecurityType())},
      {"Expiry", T(O.Expiry())},
      {"Strike", O.Strike()},
      {"Right", EnumName(O.Right())},
      {"Multiplier", T(O.Multiplier())},
      {"Exchange", T(O.Exchange())},
      {"PrimaryExchange", T(O.PrimaryExchange())},
      {"Currency", T(O.Currency())},
      {"LocalSymbol", T(O.LocalSymbol())},
      {"TradingClass", T(O.TradingClass())},
      {"Action", EnumName(O.Action())},
      {"OrderType", EnumName(O.OrderType())},
      {"Quantity", O.Quantity()},
      {"Price", O.Price()},
      {"AuxPrice", O.AuxPrice()},
      {"TimeInForce", EnumName(O.TimeInForce())},
      {"Account", T(O.Account())},
      {"OrderRef", T(O.OrderRef())},
      {"Transmit", O.Transmit()},
      {"Filled", O.Filled()},
      {"Remaining", O.Remaining()},
      {"FillPrice", O.FillPrice()},
      {"LatestFillQty", O.LatestFillQty()},
      {"LatestFillPrice", O.LatestFillPrice()},
      {"Completed", O.Completed()},
      {"WhyHeld", T(O.WhyHeld())},
      {"Verified", O.Verified()},
  };
  ordered_json Executions = ordered_json::array();
  for (const TQorExecution& Execution : O.ExecutionsList()) Executions.push_back(Execution);
  J["Executions"] = Executions;
  if (O.Verified()) J["QueryResult"] = O.GetQueryResult();
  return J;
}

}  // namespace qor

namespace qorctl {

using nlohmann::ordered_json;
using namespace qor;

std::string JsonText(const std::string& Bytes) {
  std::string Out;
  Out.reserve(Bytes.size());
  size_t I = 0;
  while (I < Bytes.size()) {
    const auto Lead = static_cast<unsigned char>(Bytes[I]);
    size_t Length = Lead < 0x80           ? 1
                    : (Lead >> 5) == 0x6  ? 2
                    : (Lead >> 4) == 0xE  ? 3
                    : (Lead >> 3) == 0x1E ? 4
                                          : 0;
    bool Valid = Length > 0 && I + Length <= Bytes.size();
    for (size_t K = 1; Valid && K < Length; ++K)
      Valid = (static_cast<unsigned char>(Bytes[I + K]) & 0xC0) == 0x80;
    // Overlong forms and surrogates are not valid UTF-8 either.
    if (Valid && Length == 2) Valid = Lead >= 0xC2;
    if (Valid && Length == 3) {
      const auto Next = static_cast<unsigned char>(Bytes[I + 1]);
      Valid = !(Lead == 0xE0 && Next < 0xA0) && !(Lead == 0xED && Next >= 0xA0);
    }
    if (Valid && Length == 4) {
      const auto Next = static_cast<unsigned char>(Bytes[I + 1]);
      Valid = Lead <= 0xF4 && !(Lead == 0xF0 && Next < 0x90) && !(Lead == 0xF4 && Next >= 0x90);
    }
    if (Valid) {
      Out.append(Bytes, I, Length);
      I += Length;
    } else {
      Out += static_cast<char>(0xC0 | (Lead >> 6));
      Out += static_cast<char>(0x80 | (Lead & 0x3F));
      ++I;
    }
  }
  return Out;
}

namespace {

ordered_json Event(const char* Name) { return ordered_json{{"event", Name}}; }

}  // namespace

// Callbacks whose arguments are scans or collection entries print once
// those collections exist in the library; every other callback is here.
void AttachJsonEvents(TQorSocket& S, TEmit Emit) {
  auto T = [](const std::string& Text) { return JsonText(Text); };
  // Callbacks of the same shape share one builder.
  auto Notice = [=](const char* Name) { return [=](TQorSocket*) { Emit(Event(Name)); }; };
  auto IdEvent = [=](const char* Name, const char* Key) {
    return [=](TQorSocket*, int32_t Id) {
      auto E = Event(Name);
      E[Key] = Id;
      Emit(E);
    };
  };
  auto OrderEvent = [=](const char* Name) {
    return [=](TQorSocket*, TQorOrder* Order) {
      auto E = Event(Name);
      E["Order"] = OrderJson(Order);
      Emit(E);
    };
  };
  S.OnOpenOrder = OrderEvent("OpenOrder");
  S.OnExecution = OrderEvent("Execution");
  S.OnVerifiedOrder = OrderEvent("VerifiedOrder");
  S.OnCompletedOrders = OrderEvent("CompletedOrders");
  S.OnOrderStatus = [=](TQorSocket*, TQorOrder* Order, TQorOrderState Status) {
    auto E = Event("OrderStatus");
    E["Order"] = OrderJson(Order);
    E["Status"] = EnumName(Status);
    Emit(E);
  };
  S.OnAccountTime = [=](TQorSocket*, const std::string& TimeStamp) {
    auto E = Event("AccountTime");
    E["TimeStamp"] = T(TimeStamp);
    Emit(E);
  };
  S.OnConnectionState = [=](TQorSocket*, TQorConnection State) {
    auto E = Event("ConnectionState");
    E["State"] = EnumName(State);
    Emit(E);
  };
  S.OnError = [=](TQorSocket*, int32_t TempId, const TQorErrorData& ErrorData) {
    auto E = Event("Error");
    E["TempId"] = TempId;
    E["ErrorData"] = ErrorData;
    Emit(E);
  };
  S.OnTickPrice = [=](TQorSocket*, int32_t DataId, TQorTickType TickType, double Price,
                      const TQorTickAttrib& TickAttrib) {
    auto E = Event("TickPrice");
    E["DataId"] = DataId;
    E["TickType"] = EnumName(TickType);
    E["Price"] = Price;
    E["TickAttrib"] = TickAttrib;
    Emit(E);
  };
  S.OnTickSize = [=](TQorSocket*, int32_t DataId, TQorTickType TickType, double Size) {
    auto E = Event("TickSize");
    E["DataId"] = DataId;
    E["TickType"] = EnumName(TickType);
    E["Size"] = Size;
    Emit(E);
  };
  S.OnEndOfStreamRead = nullptr;  // one per batch of bytes: noise, not data
  S.OnMarketDepth = [=](TQorSocket*, int32_t DataId, int32_t Index, int32_t Operation, int32_t Side,
                        double Size, double Price) {
    auto E = Event("MarketDepth");
    E["DataId"] = DataId;
    E["Index"] = Index;
    E["Operation"] = Operation;
    E["Side"] = Side;
    E["Size"] = Size;
    E["Price"] = Price;
    Emit(E);
  };
  S.OnMarketLevel2 = [=](TQorSocket*, int32_t DataId, int32_t Index, int32_t Operation,
                         int32_t Side, double Size, double Price, const std::string& MMId,
                         bool SmartDepth) {
    auto E = Event("MarketLevel2");
    E["DataId"] = DataId;
    E["Index"] = Index;
    E["Operation"] = Operation;
    E["Side"] = Side;
    E["Size"] = Size;
    E["Price"] = Price;
    E["MMId"] = T(MMId);
    E["SmartDepth"] = SmartDepth;
    Emit(E);
  };
  S.OnRebuildFromTWS = Notice("RebuildFromTWS");
  S.OnNewsBulletin = [=](TQorSocket*, int32_t MsgID, const std::string& Bulletin,
                         const std::string& NewsSource) {
    auto E = Event("NewsBulletin");
    E["MsgID"] = MsgID;
    E["Bulletin"] = T(Bulletin);
    E["NewsSource"] = T(NewsSource);
    Emit(E);
  };
  S.OnExchangeStatus = [=](TQorSocket*, int32_t MsgID, TQorExchangeStatus Status,
                           const std::string& Bulletin, const std::string& NewsSource) {
    auto E = Event("ExchangeStatus");
    E["MsgID"] = MsgID;
    E["Status"] = EnumName(Status);
    E["Bulletin"] = T(Bulletin);
    E["NewsSource"] = T(NewsSource);
    Emit(E);
  };
  S.OnManagedAccounts = [=](TQorSocket*, const std::string& Details) {
    auto E = Event("ManagedAccounts");
    E["Details"] = T(Details);
    Emit(E);
  };
  S.OnTickPriceAndSize = [=](TQorSocket*, int32_t DataId, TQorTickType TickType, double Price,
                             double Size) {
    auto E = Event("TickPriceAndSize");
    E["DataId"] = DataId;
    E["TickType"] = EnumName(TickType);
    E["Price"] = Price;
    E["Size"] = Size;
    Emit(E);
  };
  S.OnReceiveFADetail = [=](TQorSocket*, TQorFADataType FADataType, const std::string& XmlDetails) {
    auto E = Event("ReceiveFADetail");
    E["FADataType"] = EnumName(FADataType);
    E["XmlDetails"] = T(XmlDetails);
    Emit(E);
  };
  S.OnHistoricalData = [=](TQorSocket*, int32_t DataId, int32_t Item, int32_t Count,
                           const TQorHistoricalChartData& HistoricalChartDataElement) {
    auto E = Event("HistoricalData");
    E["DataId"] = DataId;
    E["Item"] = Item;
    E["Count"] = Count;
    E["HistoricalChartDataElement"] = HistoricalChartDataElement;
    Emit(E);
  };
  S.OnHistoricalDataUpdate = [=](TQorSocket*, int32_t DataId,
                                 const TQorHistoricalChartData& HistoricalChartDataElement) {
    auto E = Event("HistoricalDataUpdate");
    E["DataId"] = DataId;
    E["HistoricalChartDataElement"] = HistoricalChartDataElement;
    Emit(E);
  };
  S.OnScannerParam = [=](TQorSocket*, const std::string& Parameters) {
    auto E = Event("ScannerParam");
    E["Parameters"] = T(Parameters);
    Emit(E);
  };
  S.OnTickOptionComputation = [=](TQorSocket*, int32_t DataId, TQorTickType TickType,
                                  int32_t TickAttribute, double ImpliedVol, double Delta,
                                  double OptPrice, double pvDividend, double Gamma, double Vega,
                                  double Theta, double undPrice) {
    auto E = Event("TickOptionComputation");
    E["DataId"] = DataId;
    E["TickType"] = EnumName(TickType);
    E["TickAttribute"] = TickAttribute;
    E["ImpliedVol"] = ImpliedVol;
    E["Delta"] = Delta;
    E["OptPrice"] = OptPrice;
    E["pvDividend"] = pvDividend;
    E["Gamma"] = Gamma;
    E["Vega"] = Vega;
    E["Theta"] = Theta;
    E["undPrice"] = undPrice;
    Emit(E);
  };
  S.OnTickGeneric = [=](TQorSocket*, int32_t DataId, TQorTickType TickType, double Value) {
    auto E = Event("TickGeneric");
    E["DataId"] = DataId;
    E["TickType"] = EnumName(TickType);
    E["Value"] = Value;
    Emit(E);
  };
  S.OnTickString = [=](TQorSocket*, int32_t DataId, TQorTickType TickType,
                       const std::string& Value) {
    auto E = Event("TickString");
    E["DataId"] = DataId;
    E["TickType"] = EnumName(TickType);
    E["Value"] = T(Value);
    Emit(E);
  };
  S.OnTickEFP = [=](TQorSocket*, int32_t DataId, TQorTickType TickType, double BasisPoints,
                    double TotalDividends, double DividendImpact, double DividendsToExpiry,
                    int32_t HoldDays, const std::string& FutureExpiry,
                    const std::string& BasisPointsString) {
    auto E = Event("TickEFP");
    E["DataId"] = DataId;
    E["TickType"] = EnumName(TickType);
    E["BasisPoints"] = BasisPoints;
    E["TotalDividends"] = TotalDividends;
    E["DividendImpact"] = DividendImpact;
    E["DividendsToExpiry"] = DividendsToExpiry;
    E["HoldDays"] = HoldDays;
    E["FutureExpiry"] = T(FutureExpiry);
    E["BasisPointsString"] = T(BasisPointsString);
    Emit(E);
  };
  S.OnCurrentTime = [=](TQorSocket*, TDateTime DateTime) {
    auto E = Event("CurrentTime");
    E["DateTime"] = DateTime;
    Emit(E);
  };
  S.OnRealTimeData = [=](TQorSocket*, int32_t DataId, const TQorRealTimeData& RealTimeDataElement) {
    auto E = Event("RealTimeData");
    E["DataId"] = DataId;
    E["RealTimeDataElement"] = RealTimeDataElement;
    Emit(E);
  };
  S.OnFundamentalData = [=](TQorSocket*, int32_t DataID, const std::string& xmlStrData) {
    auto E = Event("FundamentalData");
    E["DataID"] = DataID;
    E["xmlStrData"] = T(xmlStrData);
    Emit(E);
  };
  S.OnInstrumentSpecDetailsReady = IdEvent("InstrumentSpecDetailsReady", "DataID");
  S.OnOpenOrderDetailsReady = Notice("OpenOrderDetailsReady");
  S.OnAccountDetailsReady = [=](TQorSocket*, const std::string& AccountName) {
    auto E = Event("AccountDetailsReady");
    E["AccountName"] = T(AccountName);
    Emit(E);
  };
  S.OnExecutionDetailsReady = IdEvent("ExecutionDetailsReady", "RequestID");
  S.OnSnapShotDataEnd = IdEvent("SnapShotDataEnd", "DataID");
  S.OnDeltaNeutralValidation = [=](TQorSocket*, int32_t DataID,
                                   const TQorDeltaNeutralContract& DeltaNeutralContract) {
    auto E = Event("DeltaNeutralValidation");
    E["DataID"] = DataID;
    E["DeltaNeutralContract"] = DeltaNeutralContract;
    Emit(E);
  };
  S.OnMarketDataType = [=](TQorSocket*, int32_t DataID, TQorMarketDataType MarketDataType) {
    auto E = Event("MarketDataType");
    E["DataID"] = DataID;
    E["MarketDataType"] = EnumName(MarketDataType);
    Emit(E);
  };
  S.OnCommissionFeesReport = [=](TQorSocket*, PTQorCommissionFeesReport CommissionFeesReport) {
    auto E = Event("CommissionFeesReport");
    E["CommissionFeesReport"] =
        CommissionFeesReport ? ordered_json(*CommissionFeesReport) : ordered_json();
    Emit(E);
  };
  S.OnSecurityDefinitionOptionalParameter =
      [=](TQorSocket*, int32_t DataId, const std::string& Exchange, int32_t UnderlyingConId,
          const std::string& tradingClass, const std::string& multiplier,
          const std::string& expirations, const std::string& strikes) {
        auto E = Event("SecurityDefinitionOptionalParameter");
        E["DataId"] = DataId;
        E["Exchange"] = T(Exchange);
        E["UnderlyingConId"] = UnderlyingConId;
        E["tradingClass"] = T(tradingClass);
        E["multiplier"] = T(multiplier);
        E["expirations"] = T(expirations);
        E["strikes"] = T(strikes);
        Emit(E);
      };
  S.OnSecurityDefinitionOptionalParameterEnd =
      IdEvent("SecurityDefinitionOptionalParameterEnd", "DataID");
  S.OnSoftDollarTiers = [=](TQorSocket*, int32_t DataID, int32_t Item, int32_t Count,
                            const std::string& Name, const std::string& Value,
                            const std::string& DisplayName) {
    auto E = Event("SoftDollarTiers");
    E["DataID"] = DataID;
    E["Item"] = Item;
    E["Count"] = Count;
    E["Name"] = T(Name);
    E["Value"] = T(Value);
    E["DisplayName"] = T(DisplayName);
    Emit(E);
  };
  S.OnDepthMarketDataDescripItem =
      [=](TQorSocket*, int32_t Item, int32_t Count,
          const TQorDepthMarketDataDescripItem& DepthMarketDataDescrip) {
        auto E = Event("DepthMarketDataDescripItem");
        E["Item"] = Item;
        E["Count"] = Count;
        E["DepthMarketDataDescrip"] = DepthMarketDataDescrip;
        Emit(E);
      };
  S.OnSymbolSample = [=](TQorSocket*, int32_t DataID, int32_t Item, int32_t Count,
                         const TQorSymbolDerivativeSpecItem& SymbolDerivative) {
    auto E = Event("SymbolSample");
    E["DataID"] = DataID;
    E["Item"] = Item;
    E["Count"] = Count;
    E["SymbolDerivative"] = SymbolDerivative;
    Emit(E);
  };
  S.OnNewsTick = [=](TQorSocket*, int32_t TickerID, TDateTime TimeStamp,
                     const std::string& ProviderCode, const std::string& ArticleId,
                     const std::string& Headline, const std::string& ExtraData) {
    auto E = Event("NewsTick");
    E["TickerID"] = TickerID;
    E["TimeStamp"] = TimeStamp;
    E["ProviderCode"] = T(ProviderCode);
    E["ArticleId"] = T(ArticleId);
    E["Headline"] = T(Headline);
    E["ExtraData"] = T(ExtraData);
    Emit(E);
  };
  S.OnNewsProvider = [=](TQorSocket*, int32_t Item, int32_t Count, const std::string& ProviderCode,
                         const std::string& ProviderName) {
    auto E = Event("NewsProvider");
    E["Item"] = Item;
    E["Count"] = Count;
    E["ProviderCode"] = T(ProviderCode);
    E["ProviderName"] = T(ProviderName);
    Emit(E);
  };
  S.OnNewsArticle = [=](TQorSocket*, int32_t DataId, int32_t ArticleType,
                        const std::string& ArticleText) {
    auto E = Event("NewsArticle");
    E["DataId"] = DataId;
    E["ArticleType"] = ArticleType;
    E["ArticleText"] = T(ArticleText);
    Emit(E);
  };
  S.OnHistoricalNews = [=](TQorSocket*, int32_t DataId, const std::string& Time,
                           const std::string& ProviderCode, const std::string& ArticleId,
                           const std::string& Headline) {
    auto E = Event("HistoricalNews");
    E["DataId"] = DataId;
    E["Time"] = T(Time);
    E["ProviderCode"] = T(ProviderCode);
    E["ArticleId"] = T(ArticleId);
    E["Headline"] = T(Headline);
    Emit(E);
  };
  S.OnHistoricalNewsEnd = [=](TQorSocket*, int32_t DataId, bool HasMore) {
    auto E = Event("HistoricalNewsEnd");
    E["DataId"] = DataId;
    E["HasMore"] = HasMore;
    Emit(E);
  };
  S.OnMarketRule = [=](TQorSocket*, int32_t RuleId, int32_t Item, int32_t Count, double LowEdge,
                       double Increament) {
    auto E = Event("MarketRule");
    E["RuleId"] = RuleId;
    E["Item"] = Item;
    E["Count"] = Count;
    E["LowEdge"] = LowEdge;
    E["Increament"] = Increament;
    Emit(E);
  };
  S.OnSmartComponent = [=](TQorSocket*, int32_t DataId, int32_t Item, int32_t Count,
                           int32_t BitNumber, const std::string& Exchange,
                           const std::string& ExchangeLetter) {
    auto E = Event("SmartComponent");
    E["DataId"] = DataId;
    E["Item"] = Item;
    E["Count"] = Count;
    E["BitNumber"] = BitNumber;
    E["Exchange"] = T(Exchange);
    E["ExchangeLetter"] = T(ExchangeLetter);
    Emit(E);
  };
  S.OnTickReqParams = [=](TQorSocket*, int32_t TickerId, double MinTick,
                          const std::string& bboExchange, int32_t SnapshotPermissions) {
    auto E = Event("TickReqParams");
    E["TickerId"] = TickerId;
    E["MinTick"] = MinTick;
    E["bboExchange"] = T(bboExchange);
    E["SnapshotPermissions"] = SnapshotPermissions;
    Emit(E);
  };
  S.OnHeadTimestamp = [=](TQorSocket*, int32_t DataId, const std::string& HeadTimestamp) {
    auto E = Event("HeadTimestamp");
    E["DataId"] = DataId;
    E["HeadTimestamp"] = T(HeadTimestamp);
    Emit(E);
  };
  S.OnHistogramData = [=](TQorSocket*, int32_t DataId, int32_t Item, int32_t Count, double Price,
                          double Size) {
    auto E = Event("HistogramData");
    E["DataId"] = DataId;
    E["Item"] = Item;
    E["Count"] = Count;
    E["Price"] = Price;
    E["Size"] = Size;
    Emit(E);
  };
  auto Reroute = [=](const char* Name) {
    return [=](TQorSocket*, int32_t DataId, int32_t ConId, const std::string& Exchange) {
      auto E = Event(Name);
      E["DataId"] = DataId;
      E["ConId"] = ConId;
      E["Exchange"] = T(Exchange);
      Emit(E);
    };
  };
  S.OnRerouteMktDataReq = Reroute("RerouteMktDataReq");
  S.OnRerouteMktDepthReq = Reroute("RerouteMktDepthReq");
  S.OnProfitLoss = [=](TQorSocket*, int32_t DataId, double DailyPnL, double UnrealizedPnL,
                       double RealizedPnL) {
    auto E = Event("ProfitLoss");
    E["DataId"] = DataId;
    E["DailyPnL"] = DailyPnL;
    E["UnrealizedPnL"] = UnrealizedPnL;
    E["RealizedPnL"] = RealizedPnL;
    Emit(E);
  };
  S.OnProfitLossSingle = [=](TQorSocket*, int32_t DataId, double Pos, double DailyPnL,
                             double UnrealizedPnL, double RealizedPnL, double Value) {
    auto E = Event("ProfitLossSingle");
    E["DataId"] = DataId;
    E["Pos"] = Pos;
    E["DailyPnL"] = DailyPnL;
    E["UnrealizedPnL"] = UnrealizedPnL;
    E["RealizedPnL"] = RealizedPnL;
    E["Value"] = Value;
    Emit(E);
  };
  S.OnCompletedOrdersEnd = Notice("CompletedOrdersEnd");
  auto TickData = [=](const char* Name) {
    return [=](TQorSocket*, int32_t DataID, const TQorTickData& TickData) {
      auto E = Event(Name);
      E["DataID"] = DataID;
      E["TickData"] = TickData;
      Emit(E);
    };
  };
  S.OnHistoricalTickData = TickData("HistoricalTickData");
  S.OnTickByTickData = TickData("TickByTickData");
  auto DataText = [=](const char* Name) {
    return [=](TQorSocket*, int32_t DataID, const std::string& DataStr) {
      auto E = Event(Name);
      E["DataID"] = DataID;
      E["DataStr"] = T(DataStr);
      Emit(E);
    };
  };
  S.OnReplaceFAEnd = DataText("ReplaceFAEnd");
  S.OnWsHorizonEvents = DataText("WsHorizonEvents");
  S.OnWsHorizonMeta = DataText("WsHorizonMeta");
  S.OnHistoricalSession = [=](TQorSocket*, int32_t DataId, int32_t Item, int32_t Count,
                              const std::string& StartDateTime, const std::string& EndDateTime,
                              const std::string& TimeZone,
                              const TQorHistoricalSession& HistoricalSessionElement) {
    auto E = Event("HistoricalSession");
    E["DataId"] = DataId;
    E["Item"] = Item;
    E["Count"] = Count;
    E["StartDateTime"] = T(StartDateTime);
    E["EndDateTime"] = T(EndDateTime);
    E["TimeZone"] = T(TimeZone);
    E["HistoricalSessionElement"] = HistoricalSessionElement;
    Emit(E);
  };
  S.OnUserInfo = [=](TQorSocket*, int32_t DataID, const std::string& UserInfo) {
    auto E = Event("UserInfo");
    E["DataID"] = DataID;
    E["UserInfo"] = T(UserInfo);
    Emit(E);
  };
  S.OnHistoricalDataStartEndTime = [=](TQorSocket*, int32_t DataID, const std::string& StartDateStr,
                                       const std::string& EndDateStr) {
    auto E = Event("HistoricalDataStartEndTime");
    E["DataID"] = DataID;
    E["StartDateStr"] = T(StartDateStr);
    E["EndDateStr"] = T(EndDateStr);
    Emit(E);
  };
  S.OnStoredHistoryItemUpdated = [=](TQorSocket*, int32_t ItemIndex, int32_t Offset,
                                     int32_t Count) {
    auto E = Event("StoredHistoryItemUpdated");
    E["ItemIndex"] = ItemIndex;
    E["Offset"] = Offset;
    E["Count"] = Count;
    Emit(E);
  };
}

}  // namespace qorctl
