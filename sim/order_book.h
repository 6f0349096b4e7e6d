// The orders, fills and positions of one client id. The order requests make
// them and the account requests report them, so both reach the same book
// through the session's client state.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace qorsim {

class TSession;

// "No value" in doubles and integers.
constexpr double Unset = std::numeric_limits<double>::max();
constexpr double UnsetFrom = 1.7e308;
constexpr int64_t UnsetInt = std::numeric_limits<int32_t>::max();

// The simulated account: the cash it starts with, in US dollars, and its
// margin rates, of the positions' value.
constexpr double AccountEquity = 1000000;
constexpr double InitialMarginRate = 0.25;
constexpr double MaintenanceMarginRate = 0.20;

struct TTagValue {
  std::string Tag;
  std::string Value;
};

struct TLeg {
  int64_t ConId = 0;
  int64_t Ratio = 0;
  std::string Action;
  std::string Exchange;
  int64_t OpenClose = 0;
  int64_t ShortSaleSlot = 0;
  std::string DesignatedLocation;
  int64_t ExemptCode = -1;
};

// The terms of an order as the place-order message gives them; fields a
// server version does not carry keep the client's defaults.
struct TTerms {
  // Contract.
  int64_t ConId = 0;
  std::string Symbol;
  std::string SecType;
  std::string Expiry;
  double Strike = 0;
  std::string Right;
  std::string Multiplier;
  std::string Exchange;
  std::string PrimaryExchange;
  std::string Currency;
  std::string LocalSymbol;
  std::string TradingClass;
  std::string SecIdType;
  std::string SecId;
  // Order.
  std::string Action;
  double Quantity = 0;
  std::string OrderType;
  double LimitPrice = Unset;
  double AuxPrice = Unset;
  std::string TimeInForce;
  std::string OcaGroup;
  std::string Account;
  std::string OpenClose;
  int64_t Origin = 0;
  std::string OrderRef;
  bool Transmit = true;
  int32_t ParentId = 0;
  bool BlockOrder = false;
  bool SweepToFill = false;
  int64_t DisplaySize = 0;
  int64_t TriggerMethod = 0;
  bool OutsideRth = false;
  bool Hidden = false;
  std::vector<TLeg> Legs;
  std::vector<double> LegPrices;
  std::vector<TTagValue> ComboRouting;
  double DiscretionaryAmount = 0;
  std::string GoodAfterTime;
  std::string GoodTillDate;
  std::string FaGroup;
  std::string FaMethod;
  std::string FaPercentage;
  std::string ModelCode;
  int64_t ShortSaleSlot = 0;
  std::string DesignatedLocation;
  int64_t ExemptCode = -1;
  int64_t OcaType = 1;
  std::string Rule80A;
  std::string SettlingFirm;
  bool AllOrNone = false;
  int64_t MinQuantity = UnsetInt;
  double PercentOffset = Unset;
  int64_t AuctionStrategy = 0;
  double StartingPrice = Unset;
  double StockRefPrice = Unset;
  double Delta = Unset;
  bool OverridePercentageConstraints = false;
  double Volatility = Unset;
  int64_t VolatilityType = UnsetInt;
  std::string DnOrderType;
  double DnAuxPrice = Unset;
  int64_t DnConId = 0;
  std::string DnSettlingFirm;
  std::string DnClearingAccount;
  std::string DnClearingIntent;
  std::string DnOpenClose;
  bool DnShortSale = false;
  int64_t DnShortSaleSlot = 0;
  std::string DnDesignatedLocation;
  bool ContinuousUpdate = false;
  int64_t ReferencePriceType = UnsetInt;
  double TrailStopPrice = Unset;
  double TrailingPercent = Unset;
  int64_t ScaleInitLevelSize = UnsetInt;
  int64_t ScaleSubsLevelSize = UnsetInt;
  double ScalePriceIncrement = Unset;
  double ScalePriceAdjustValue = Unset;
  int64_t ScalePriceAdjustInterval = UnsetInt;
  double ScaleProfitOffset = Unset;
  bool ScaleAutoReset = false;
  int64_t ScaleInitPosition = UnsetInt;
  int64_t ScaleInitFillQty = UnsetInt;
  bool ScaleRandomPercent = false;
  std::string ScaleTable;
  std::string ActiveStartTime;
  std::string ActiveStopTime;
  std::string HedgeType;
  std::string HedgeParam;
  bool OptOutSmartRouting = false;
  std::string ClearingAccount;
  std::string ClearingIntent;
  bool NotHeld = false;
  bool HasDnContract = false;
  int64_t DnContractConId = 0;
  double DnContractDelta = 0;
  double DnContractPrice = 0;
  std::string AlgoStrategy;
  std::vector<TTagValue> AlgoParams;
  std::string AlgoId;
  bool WhatIf = false;
  std::string MiscOptions;
  bool Solicited = false;
  bool RandomizeSize = false;
  bool RandomizePrice = false;
  int64_t ReferenceContractId = UnsetInt;
  bool IsPeggedChangeAmountDecrease = false;
  double PeggedChangeAmount = Unset;
  double ReferenceChangeAmount = Unset;
  std::string ReferenceExchangeId;
  std::string AdjustedOrderType;
  double TriggerPrice = Unset;
  double LimitPriceOffset = Unset;
  double AdjustedStopPrice = Unset;
  double AdjustedStopLimitPrice = Unset;
  double AdjustedTrailingAmount = 0;
  int64_t AdjustableTrailingUnit = UnsetInt;
  std::string ExtOperator;
  std::string SoftDollarName;
  std::string SoftDollarValue;
  double CashQuantity = 0;
  std::string Mifid2DecisionMaker;
  std::string Mifid2DecisionAlgo;
  std::string Mifid2ExecutionTrader;
  std::string Mifid2ExecutionAlgo;
  bool DontUseAutoPriceForHedge = false;
  bool IsOmsContainer = false;
  bool DiscretionaryUpToLimitPrice = false;
  int64_t UsePriceMgmtAlgo = UnsetInt;
  int64_t Duration = UnsetInt;
  int64_t PostToAts = UnsetInt;
  bool AutoCancelParent = false;
  std::string AdvancedErrorOverride;
  std::string ManualOrderTime;
  int64_t MinTradeQty = UnsetInt;
  int64_t MinCompeteSize = UnsetInt;
  double CompeteAgainstBestOffset = Unset;
  double MidOffsetAtWhole = Unset;
  double MidOffsetAtHalf = Unset;
  std::string CustomerAccount;
  bool ProfessionalCustomer = false;
  bool IncludeOvernight = false;
  int64_t ManualOrderIndicator = UnsetInt;
  bool ImbalanceOnly = false;
};

enum class TPhase { Held, Waiting, Working, Filled, Cancelled };

struct TOrder {
  int32_t Id = 0;
  int64_t PermId = 0;
  TTerms Terms;
  std::string Walk;  // the symbol whose walk prices it: its instrument's
  TPhase Phase = TPhase::Held;
  bool Triggered = false;  // a stop whose price the last trade has reached
  double Filled = 0;
  double AveragePrice = 0;
  std::string CompletedTime;
  std::time_t CancelAt = 0;  // a cancel asked for a later moment
};

inline bool Live(const TOrder& O) {
  return O.Phase != TPhase::Filled && O.Phase != TPhase::Cancelled;
}

struct TFill {
  int32_t OrderId = 0;
  std::string ExecId;
  std::string Time;
  std::string Venue;
  double Shares = 0;
  double Price = 0;
  double Commission = 0;
  double Realized = Unset;
  int32_t Liquidity = 0;
};

struct TPosition {
  double Quantity = 0;
  double AverageCost = 0;
};

// The orders of one client id, kept across its connections as the
// workstation keeps them; orders stay after they are done, for the completed
// orders and the executions.
struct TOrderBook {
  std::map<int32_t, TOrder> Orders;
  std::vector<TFill> Fills;
  std::map<std::string, TPosition> Positions;
  uint32_t ExecutionCount = 0;
};

// Per connection: what runs after a fill is booked. The account updates
// use it to send the changed position and values at once.
struct TFillWatch {
  std::function<void(const TFill&)> AfterFill;
};

// A fixed contract id made from a contract's description, so that orders,
// positions and contract details agree on it.
int64_t ContractIdOf(std::string_view Symbol, std::string_view SecType, std::string_view Expiry,
                     double Strike, std::string_view Right, std::string_view Currency);
// A contract id given by the client, or the fixed one of the contract.
int64_t ContractIdOf(const TTerms& T);

bool IsOption(const TTerms& T);
double MultiplierOf(const TTerms& T);
bool Buying(const TTerms& T);
std::string CurrencyOf(const TTerms& T);
// The first managed account: orders and requests that name none go there.
std::string DefaultAccount(const TSession& S);
// "account|contract id": one position per account and contract.
std::string PositionKey(const TTerms& T, const std::string& Account);

}  // namespace qorsim
