// The simulator's reference data requests, driven over a socket pair: the
// test writes each request as the client does and reads every answer field
// by field as the client's decoder does at the server version, so a layout
// that is one field off fails here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "sim/market.h"
#include "sim/session.h"
#include "sim_link.h"

namespace qorsim {
namespace {

using namespace simtest;

// A contract as the contract details request writes it.
struct TQuery {
  // The defaults stand for fields left open: the searches by symbol send a contract id of 0 and a
  // strike of 0.00 and still find their contracts. A test therefore sets only the fields it wants
  // to narrow the search by.
  std::string ConId = "0";
  std::string Symbol;
  std::string SecType;
  std::string Expiry;
  std::string Strike = "0.00";
  std::string Right;
  std::string Multiplier;
  std::string Exchange = "SMART";
  std::string PrimaryExchange;
  std::string Currency;
  std::string LocalSymbol;
  std::string SecIdType;
  std::string SecId;
};

// Builds the request by position alone, so the order of the list is the layout: message id 9,
// version 8, the data id, then the contract. Sv decides only whether the issuer id closes it, and
// passing a version below that of the link gives a request one field short, which the faults test
// uses.
TFieldList ContractDetailsRequest(int32_t Sv, int32_t DataId, const TQuery& Q) {
  TFieldList F = {"9",          "8",           std::to_string(DataId),
                  Q.ConId,      Q.Symbol,      Q.SecType,
                  Q.Expiry,     Q.Strike,      Q.Right,
                  Q.Multiplier, Q.Exchange,    Q.PrimaryExchange,
                  Q.Currency,   Q.LocalSymbol,
                  "",    // trading class
                  "0"};  // include expired
  F.insert(F.end(), {Q.SecIdType, Q.SecId});
  if (Sv >= 176) F.push_back("");  // issuer id
  return F;
}

// The currency is part of the search, so a test that wants a stock whatever its currency has to
// clear it, as the primary exchange test does.
TQuery Stock(const std::string& Symbol) {
  TQuery Q;
  Q.Symbol = Symbol;
  Q.SecType = "STK";
  Q.Currency = "USD";
  return Q;
}

// Fields of contract and bond details that the tests look at; the readers
// walk every field as the client's decoder does.
struct TDetails {
  // A field that the layout at a given version lacks keeps its default here, so tests check such a
  // field only from the version that brings it, or expect the default.
  int64_t DataId = 0;
  std::string Symbol;
  std::string SecType;
  std::string LastTradeDate;
  double Strike = 0;
  std::string Right;
  std::string Exchange;
  std::string Currency;
  std::string LocalSymbol;
  std::string TradingClass;
  int64_t ConId = 0;
  double MinTick = 0;
  std::string Multiplier;
  std::string ValidExchanges;
  int64_t UnderConId = 0;
  std::string LongName;
  std::string PrimaryExchange;
  std::string ContractMonth;
  std::string TimeZone;
  std::string TradingHours;
  // Pairs of tag and value in the order of the message, such as ISIN and US4592001014.
  std::vector<std::pair<std::string, std::string>> SecIds;
  int64_t AggGroup = 0;
  std::string UnderSymbol;
  std::string MarketRuleIds;
  std::string DerivativeSecTypes;
  double SuggestedSizeIncrement = 0;
  // Bonds.
  std::string Cusip;
  double Coupon = 0;
  std::string BondType;
  bool Callable = false;
};

// From server version 164 on, details messages carry no version of their own. The largest int32
// stands in for it, so that every test of the form V >= n passes and the newest layout is read.
constexpr int64_t NoVersion = std::numeric_limits<int32_t>::max();

// Reads a count and then that many pairs, leaving the reader on the field after the last pair; a
// count of 0 adds nothing.
void ReadSecIds(TRequest& R, TDetails& D) {
  const int64_t Count = R.Int();
  for (int64_t I = 0; I < Count; ++I) {
    // The tag is read in a statement of its own because C++ does not fix the order in which
    // arguments are evaluated: two reads inside one call could swap tag and value.
    std::string Tag = R.Text();
    D.SecIds.emplace_back(Tag, R.Text());
  }
}

// Each read moves on by one field, so reads whose result is dropped are as necessary as the
// others: leaving one out shifts all that follow. Two versions steer the layout, Sv of the server
// and V of the message, and the conditions on them must stay in wire order.
TDetails ReadContractDetails(int32_t Sv, const TFieldList& M) {
  TRequest R(M);
  TDetails D;
  // The readers use EXPECT rather than ASSERT because gtest's ASSERT macros return without a
  // value, which a function returning a result cannot do.
  EXPECT_EQ(R.Int(), 10);
  const int64_t V = Sv < 164 ? R.Int() : NoVersion;
  if (Sv < 164) {
    EXPECT_EQ(V, 8);
  }
  D.DataId = V >= 3 ? R.Int() : -1;
  D.Symbol = R.Text();
  D.SecType = R.Text();
  D.LastTradeDate = R.Text();
  // From 182 on the date is followed by a second date field, which for these contracts must repeat
  // the first.
  if (Sv >= 182) {
    EXPECT_EQ(R.Text(), D.LastTradeDate);
  }
  D.Strike = R.Float();
  D.Right = R.Text();
  D.Exchange = R.Text();
  D.Currency = R.Text();
  D.LocalSymbol = R.Text();
  R.Text();  // market name
  D.TradingClass = R.Text();
  D.ConId = R.Int();
  D.MinTick = R.Float();
  // One integer that exists only in this span of versions; at 164 it is gone, and three size
  // fields appear near the end of the message instead.
  if (Sv >= 110 && Sv <= 163) R.Int();
  D.Multiplier = R.Text();
  R.Text();  // order types
  D.ValidExchanges = R.Text();
  R.Int();  // price magnifier
  if (V >= 4) D.UnderConId = R.Int();
  if (V >= 5) {
    D.LongName = R.Text();
    D.PrimaryExchange = R.Text();
  }
  if (V >= 6) {
    D.ContractMonth = R.Text();
    R.Skip(3);  // industry, category, subcategory
    D.TimeZone = R.Text();
    D.TradingHours = R.Text();
    R.Text();  // liquid hours
  }
  // The fields of version 8 come before the identifiers of version 7 on the wire, so these two
  // blocks must not be sorted by number.
  if (V >= 8) {
    R.Text();
    R.Float();
  }
  if (V >= 7) ReadSecIds(R, D);
  if (Sv >= 121) D.AggGroup = R.Int();
  if (Sv >= 122) {
    D.UnderSymbol = R.Text();
    R.Text();
  }
  if (Sv >= 126) D.MarketRuleIds = R.Text();
  if (Sv >= 134) R.Text();  // real expiration date
  if (Sv >= 152) D.DerivativeSecTypes = R.Text();
  // Version 163 alone has a single text field here; from 164 on, three numbers take its place.
  if (Sv == 163) R.Text();
  if (Sv >= 164) {
    R.Float();
    R.Float();
    D.SuggestedSizeIncrement = R.Float();
  }
  // A count followed by two fields for each entry, so 3 reasons would mean skipping 6 fields.
  if (Sv >= 186) {
    const int64_t Reasons = R.Int();
    R.Skip(static_cast<size_t>(2 * Reasons));
  }
  // Reading to the exact end is what catches a layout with a field too many; fields that were read
  // but could not be parsed are the concern of the check after it.
  EXPECT_TRUE(R.AtEnd()) << R.Remaining() << " fields left";
  EXPECT_FALSE(R.Malformed());
  return D;
}

// Works like ReadContractDetails but for message 18, whose own version is 6 below server version
// 164. The thresholds on V differ between the two: the long name comes at 4 here and at 5 there,
// so conditions cannot be copied across.
TDetails ReadBondDetails(int32_t Sv, const TFieldList& M) {
  TRequest R(M);
  TDetails D;
  EXPECT_EQ(R.Int(), 18);
  const int64_t V = Sv < 164 ? R.Int() : NoVersion;
  if (Sv < 164) {
    EXPECT_EQ(V, 6);
  }
  D.DataId = V >= 3 ? R.Int() : -1;
  D.Symbol = R.Text();
  D.SecType = R.Text();
  D.Cusip = R.Text();
  D.Coupon = R.Float();
  D.LastTradeDate = R.Text();
  R.Text();  // issue date
  R.Text();  // ratings
  D.BondType = R.Text();
  R.Text();  // coupon type
  R.Bool();  // convertible
  D.Callable = R.Bool();
  R.Bool();  // putable
  R.Text();  // description
  D.Exchange = R.Text();
  D.Currency = R.Text();
  R.Text();  // market name
  D.TradingClass = R.Text();
  D.ConId = R.Int();
  D.MinTick = R.Float();
  if (Sv >= 110 && Sv <= 163) R.Int();
  R.Text();  // order types
  D.ValidExchanges = R.Text();
  R.Skip(2);  // next option date and type
  R.Bool();
  R.Text();  // notes
  if (V >= 4) D.LongName = R.Text();
  // Bonds carry the time zone and hours only from 188 on. Below that the three fields are absent
  // and TimeZone stays empty, which the bond test expects.
  if (Sv >= 188) {
    D.TimeZone = R.Text();
    D.TradingHours = R.Text();
    R.Text();
  }
  // As in the contract layout, the later addition stands first on the wire: version 6 fields, then
  // the identifiers of version 5.
  if (V >= 6) {
    R.Text();
    R.Float();
  }
  if (V >= 5) ReadSecIds(R, D);
  if (Sv >= 121) D.AggGroup = R.Int();
  if (Sv >= 126) D.MarketRuleIds = R.Text();
  if (Sv >= 164) R.Skip(3);
  EXPECT_TRUE(R.AtEnd()) << R.Remaining() << " fields left";
  EXPECT_FALSE(R.Malformed());
  return D;
}

// Details of every message 10 before the end, which must close the answer.
std::vector<TDetails> DetailsOf(int32_t Sv, const TMessages& Got, int32_t DataId) {
  // An empty answer never enters the loop and comes back as an empty list without a failure, so
  // callers must assert the number of details they expect.
  std::vector<TDetails> Found;
  for (size_t I = 0; I < Got.size(); ++I) {
    // Comparing I + 1 with the size avoids subtracting from an unsigned size, which would wrap
    // around for an empty answer.
    if (I + 1 == Got.size()) {
      EXPECT_EQ(Got[I], (TFieldList{"52", "1", std::to_string(DataId)}));
      break;
    }
    EXPECT_EQ(IdOf(Got[I]), 10);
    // A message of another kind is reported but not parsed, since reading it as details would only
    // add misleading failures.
    if (IdOf(Got[I]) == 10) Found.push_back(ReadContractDetails(Sv, Got[I]));
  }
  return Found;
}

// Versions around every boundary of the details layouts.
const std::vector<int32_t> DetailsVersions = {100, 121, 122, 126, 134, 152, 163,
                                              164, 176, 182, 186, 188, 199};

// Runs one stock through the versions on both sides of the layout changes, each on a link of its
// own because the version is given when the link is opened.
TEST(SimReferenceDetails, StockAtEachLayout) {
  for (const int32_t Sv : DetailsVersions) {
    SCOPED_TRACE(Sv);
    TSimLink Link;
    ASSERT_TRUE(Link.Open(Sv, NoSteps));
    const std::vector<TDetails> Found =
        DetailsOf(Sv, Link.Ask(ContractDetailsRequest(Sv, 41, Stock("IBM"))), 41);
    ASSERT_EQ(Found.size(), 1u);
    const TDetails& D = Found[0];
    EXPECT_EQ(D.DataId, 41);
    EXPECT_EQ(D.Symbol, "IBM");
    EXPECT_EQ(D.SecType, "STK");
    EXPECT_EQ(D.LastTradeDate, "");
    EXPECT_EQ(D.Exchange, "SMART");
    EXPECT_EQ(D.PrimaryExchange, "NYSE");
    EXPECT_EQ(D.Currency, "USD");
    EXPECT_EQ(D.LocalSymbol, "IBM");
    EXPECT_GT(D.ConId, 0);
    EXPECT_EQ(D.MinTick, 0.01);
    EXPECT_EQ(D.LongName, "INTL BUSINESS MACHINES CORP");
    EXPECT_EQ(D.TimeZone, "US/Eastern");
    // Two entries of 27 characters and one separator make 55. Only the length is compared, as the
    // dates in the text move with the day of the run.
    EXPECT_EQ(D.TradingHours.size(), 2 * 27u + 1) << D.TradingHours;  // today and tomorrow
    EXPECT_EQ(D.SecIds, (decltype(D.SecIds){{"ISIN", "US4592001014"}}));
    EXPECT_EQ(D.ValidExchanges, "SMART,NYSE,ARCA,ISLAND,BATS,IEX,IBKRATS");
    // Below the version that brings a field the reader leaves it empty, so an unconditional check
    // would fail there. Seven rule ids answer the seven valid exchanges above, one each.
    if (Sv >= 126) {
      EXPECT_EQ(D.MarketRuleIds, "26,26,26,26,26,26,26");
    }
    if (Sv >= 152) {
      EXPECT_EQ(D.DerivativeSecTypes, "OPT");
    }
    if (Sv >= 164) {
      EXPECT_EQ(D.SuggestedSizeIncrement, 100);
    }
  }
}

TEST(SimReferenceDetails, SameContractByIdIsinOrSymbol) {
  TSimLink Link;
  ASSERT_TRUE(Link.Open(176, NoSteps));
  // The symbol is sent in lower case and still finds the stock, which the searches below report as
  // AAPL.
  const auto BySymbol = DetailsOf(176, Link.Ask(ContractDetailsRequest(176, 1, Stock("aapl"))), 1);
  ASSERT_EQ(BySymbol.size(), 1u);
  EXPECT_EQ(BySymbol[0].PrimaryExchange, "NASDAQ");
  // Neither query names a symbol, type or currency, so the contract id or the ISIN has to be
  // enough by itself. The first one clears the exchange as well.
  TQuery ById;
  ById.ConId = std::to_string(BySymbol[0].ConId);
  ById.Exchange = "";
  TQuery ByIsin;
  ByIsin.SecIdType = "ISIN";
  ByIsin.SecId = "US0378331005";
  for (const TQuery& Q : {ById, ByIsin}) {
    const auto Found = DetailsOf(176, Link.Ask(ContractDetailsRequest(176, 2, Q)), 2);
    ASSERT_EQ(Found.size(), 1u);
    EXPECT_EQ(Found[0].Symbol, "AAPL");
    EXPECT_EQ(Found[0].ConId, BySymbol[0].ConId);
  }
}

// A multiplier of 0 is how clients say "none": it matches a stock.
TEST(SimReferenceDetails, MultiplierZeroAsksForNone) {
  TSimLink Link;
  ASSERT_TRUE(Link.Open(176, NoSteps));
  TQuery Q = Stock("IBM");
  Q.Multiplier = "0";
  const auto Found = DetailsOf(176, Link.Ask(ContractDetailsRequest(176, 4, Q)), 4);
  ASSERT_EQ(Found.size(), 1u);
  EXPECT_EQ(Found[0].Symbol, "IBM");
  // A real multiplier does narrow the search: no stock has 100, so the same query ends in error
  // 200 and no closing message follows it.
  Q.Multiplier = "100";
  const auto Got = Link.Ask(ContractDetailsRequest(176, 5, Q));
  ASSERT_EQ(Got.size(), 1u);
  EXPECT_EQ(ReadError(176, Got[0]).Code, 200);
}

// A primary exchange tells listings of a symbol apart; each symbol here
// has one, which any primary exchange names, as clients send SMART, ISLAND
// (NASDAQ's own market) or a default there for any stock.
TEST(SimReferenceDetails, PrimaryExchangeNamesTheOneListing) {
  TSimLink Link;
  ASSERT_TRUE(Link.Open(176, NoSteps));
  struct TCase {
    const char* Symbol;
    const char* Primary;
    const char* Listing;
  };
  for (const TCase& Case : {TCase{"AAPL", "ISLAND", "NASDAQ"}, TCase{"IBM", "ISLAND", "NYSE"},
                            TCase{"IBM", "SMART", "NYSE"}, TCase{"AAPL", "NYSE", "NASDAQ"},
                            TCase{"SAP", "NYSE", "IBIS"}}) {
    SCOPED_TRACE(std::string(Case.Symbol) + " " + Case.Primary);
    TQuery Q = Stock(Case.Symbol);
    // Stock fills in USD; clearing it leaves the symbol and the exchanges as the only things that
    // can decide the match.
    Q.Currency = "";
    Q.Exchange = "SMART";
    Q.PrimaryExchange = Case.Primary;
    const auto Details = DetailsOf(176, Link.Ask(ContractDetailsRequest(176, 3, Q)), 3);
    ASSERT_EQ(Details.size(), 1u);
    EXPECT_EQ(Details[0].Symbol, Case.Symbol);
    EXPECT_EQ(Details[0].PrimaryExchange, Case.Listing);
  }
}

TEST(SimReferenceDetails, FutureOfAContractMonth) {
  TSimLink Link;
  ASSERT_TRUE(Link.Open(176, NoSteps));
  // The index is fetched first because its contract id is what the future must later name as its
  // underlying. Its query also serves as the base of the one for futures, which keeps symbol and
  // exchange.
  TQuery Index;
  Index.Symbol = "ES";
  Index.SecType = "IND";
  Index.Exchange = "CME";
  const auto Indices = DetailsOf(176, Link.Ask(ContractDetailsRequest(176, 3, Index)), 3);
  ASSERT_EQ(Indices.size(), 1u);
  EXPECT_EQ(Indices[0].DerivativeSecTypes, "FUT");

  TQuery Future = Index;
  Future.SecType = "FUT";
  // ESH7 and ESM7, and the quarterly contracts from this month on, so the
  // front month a client works out on any day is listed.
  const auto Months = DetailsOf(176, Link.Ask(ContractDetailsRequest(176, 4, Future)), 4);
  // Later lines index into this list, so a short answer has to stop the test here.
  ASSERT_GE(Months.size(), 5u);
  for (const TDetails& Month : Months) {
    // The size must be settled before the next line, as substr throws when it starts past the end
    // and stoi throws on an empty text. For 202703 the part from position 4 is 03, and 3 % 3 is 0,
    // a quarterly month.
    ASSERT_EQ(Month.ContractMonth.size(), 6u);
    EXPECT_EQ(std::stoi(Month.ContractMonth.substr(4)) % 3, 0) << Month.ContractMonth;
  }
  Future.Expiry = "202703";
  const auto Found = DetailsOf(176, Link.Ask(ContractDetailsRequest(176, 5, Future)), 5);
  ASSERT_EQ(Found.size(), 1u);
  const TDetails& D = Found[0];
  EXPECT_EQ(D.SecType, "FUT");
  // The third Friday of the month: March 2027 begins on a Monday, so its Fridays are the 5th, 12th
  // and 19th.
  EXPECT_EQ(D.LastTradeDate, "20270319");
  EXPECT_EQ(D.ContractMonth, "202703");
  EXPECT_EQ(D.LocalSymbol, "ESH7");
  EXPECT_EQ(D.Multiplier, "50");
  EXPECT_EQ(D.Exchange, "CME");
  EXPECT_EQ(D.MinTick, 0.25);
  EXPECT_EQ(D.UnderConId, Indices[0].ConId);
  EXPECT_EQ(D.UnderSymbol, "ES");
  EXPECT_EQ(D.MarketRuleIds, "67");
  // Different months must not share a contract id. The comparison needs the second listed month to
  // be another one than 202703.
  EXPECT_NE(D.ConId, Months[1].ConId);
}

TEST(SimReferenceDetails, OptionChainIsOneMessagePerContract) {
  TSimLink Link;
  ASSERT_TRUE(Link.Open(176, NoSteps));
  const auto Stocks = DetailsOf(176, Link.Ask(ContractDetailsRequest(176, 6, Stock("IBM"))), 6);
  ASSERT_EQ(Stocks.size(), 1u);
  // Expiry, strike and right stay open, so the answer is the whole chain.
  TQuery Chain;
  Chain.Symbol = "IBM";
  Chain.SecType = "OPT";
  const auto Options = DetailsOf(176, Link.Ask(ContractDetailsRequest(176, 7, Chain)), 7);
  ASSERT_EQ(Options.size(), 30u);  // 3 expiries, 5 strikes, calls and puts
  // Sets drop duplicates, so 30 ids left from 30 messages prove that no two contracts share one,
  // and the expiries and strikes shrink to their distinct values.
  std::set<int64_t> ConIds;
  std::set<std::string> Expiries;
  std::set<double> Strikes;
  for (const TDetails& D : Options) {
    ConIds.insert(D.ConId);
    Expiries.insert(D.LastTradeDate);
    Strikes.insert(D.Strike);
    EXPECT_TRUE(D.Right == "C" || D.Right == "P") << D.Right;
    EXPECT_EQ(D.Multiplier, "100");
    EXPECT_EQ(D.UnderConId, Stocks[0].ConId);
    // Six characters for the padded symbol, six for the date, one for the right and eight for the
    // strike in thousandths make 21. A strike of 35 is written as 35 * 1000 = 35000, padded to
    // 00035000.
    EXPECT_EQ(D.LocalSymbol.size(), 21u) << D.LocalSymbol;
    EXPECT_EQ(D.MarketRuleIds, "32,32,32,32,32,32");
  }
  EXPECT_EQ(ConIds.size(), 30u);
  EXPECT_FALSE(ConIds.count(Stocks[0].ConId));
  EXPECT_EQ(Expiries, (std::set<std::string>{"20270115", "20270618", "20271217"}));
  // Seed 1 opens IBM at 34.65: strikes 2.50 apart around 35.
  EXPECT_EQ(Strikes, (std::set<double>{30, 32.5, 35, 37.5, 40}));

  // One contract when the client names it in full, its right as it writes it.
  Chain.Expiry = "20270618";
  // The query is reused with expiry, strike and right added, which cuts the 30 contracts down to
  // one. The right is sent as CALL, although the answers write it as C.
  Chain.Strike = "35.00";
  Chain.Right = "CALL";
  const auto One = DetailsOf(176, Link.Ask(ContractDetailsRequest(176, 8, Chain)), 8);
  ASSERT_EQ(One.size(), 1u);
  EXPECT_EQ(One[0].LocalSymbol, "IBM   270618C00035000");
  EXPECT_TRUE(ConIds.count(One[0].ConId));
}

// Whatever the seed makes of the stock's price, its chain is centred on it:
// five strikes evenly apart, the middle one the nearest to the price, and
// the quotes, the option parameters and the contract details agree.
TEST(SimReferenceDetails, OptionChainIsCentredOnTheUnderlyingsPrice) {
  for (const uint64_t Seed : {1, 2, 3, 7, 11}) {
    SCOPED_TRACE(Seed);
    TSimLink Link;
    ASSERT_TRUE(Link.Open(176, NoSteps, Seed));
    // A second market built from the same seed gives the price to compare with, so the test
    // depends on a seed fixing the opening prices.
    const double Price = TMarket(Seed).Quote("IBM").Last;
    // Naming one exchange keeps the answer to a single parameter message and its end; an empty
    // exchange would bring one message for each exchange.
    const auto Got = Link.Ask({"78", "31", "IBM", "SMART", "STK", "0"});
    ASSERT_EQ(Ids(Got), (std::vector<int64_t>{75, 76}));
    TRequest R(Got[0]);
    R.Skip(6);  // id, data id, exchange, underlying id, trading class, multiplier
    // The count is read first and then that many expiries are passed over, which leaves the reader
    // on the count of strikes.
    R.Skip(static_cast<size_t>(R.Int()));  // expiries
    std::vector<double> Strikes(static_cast<size_t>(R.Int()));
    for (double& Strike : Strikes) Strike = R.Float();
    // Must stop the test on a wrong count, since the strikes are indexed up to the middle one
    // below.
    ASSERT_EQ(Strikes.size(), 5u);
    const double Gap = Strikes[1] - Strikes[0];
    EXPECT_GT(Gap, 0);
    for (size_t I = 1; I < Strikes.size(); ++I) EXPECT_DOUBLE_EQ(Strikes[I] - Strikes[I - 1], Gap);
    // The middle strike is the nearest one exactly when the price lies within half a gap of it.
    // With seed 1 that is |35 - 34.65| = 0.35 against 2.50 / 2 = 1.25.
    EXPECT_LE(std::fabs(Strikes[2] - Price), Gap / 2) << Price;
    // Keeps the gap to a tenth of the price at most: 2.50 against 3.465 for seed 1.
    EXPECT_LE(Gap, Price * 0.1) << Price;  // strikes near the money
    EXPECT_EQ(Strikes[2], MiddleOption(Seed, "20270115", "P").Strike);
    // Contract details list the same strikes.
    TQuery Chain;
    Chain.Symbol = "IBM";
    Chain.SecType = "OPT";
    Chain.Expiry = "20270115";
    // Calls and puts share their strikes, so the set folds the two contracts at each strike into
    // one value.
    std::set<double> Listed;
    for (const TDetails& D : DetailsOf(176, Link.Ask(ContractDetailsRequest(176, 7, Chain)), 7))
      Listed.insert(D.Strike);
    EXPECT_EQ(Listed, std::set<double>(Strikes.begin(), Strikes.end()));
  }
}

TEST(SimReferenceDetails, BondAnswersWithBondDetails) {
  // The pairs 163 and 164, and 187 and 188, sit on either side of the changes in the bond layout:
  // the dropped message version with the new size fields, and the added time zone and hours.
  for (const int32_t Sv : {163, 164, 187, 188, 199}) {
    SCOPED_TRACE(Sv);
    TSimLink Link;
    ASSERT_TRUE(Link.Open(Sv, NoSteps));
    TQuery Bond;
    Bond.Symbol = "IBM";
    Bond.SecType = "BOND";
    const auto Got = Link.Ask(ContractDetailsRequest(Sv, 9, Bond));
    // The messages are checked by hand because DetailsOf accepts only message 10 before the end,
    // while a bond answers with message 18.
    ASSERT_EQ(Ids(Got), (std::vector<int64_t>{18, 52}));
    const TDetails D = ReadBondDetails(Sv, Got[0]);
    EXPECT_EQ(D.DataId, 9);
    EXPECT_EQ(D.Symbol, "IBM");
    EXPECT_EQ(D.SecType, "BOND");
    EXPECT_EQ(D.Cusip, "459200HU8");
    EXPECT_EQ(D.Coupon, 3.45);
    EXPECT_EQ(D.LastTradeDate, "20300519");
    EXPECT_EQ(D.BondType, "CORP");
    EXPECT_TRUE(D.Callable);
    EXPECT_GT(D.ConId, 0);
    EXPECT_EQ(D.MinTick, 0.001);
    EXPECT_EQ(D.LongName, "INTL BUSINESS MACHINES CORP");
    EXPECT_EQ(D.TimeZone, Sv >= 188 ? "US/Eastern" : "");
    EXPECT_EQ(D.MarketRuleIds, "635,635");
    EXPECT_EQ(D.SecIds.size(), 2u);
    EXPECT_EQ(Got[1], (TFieldList{"52", "1", "9"}));
  }
}

TEST(SimReferenceDetails, NoDefinitionIsErrorTwoHundredWithoutEnd) {
  for (const int32_t Sv : {176, 194}) {
    TSimLink Link;
    ASSERT_TRUE(Link.Open(Sv, NoSteps));
    // A known symbol in the wrong currency must be refused just like an unknown symbol, rather
    // than matched on the symbol alone.
    TQuery Wrong = Stock("IBM");
    Wrong.Currency = "JPY";
    for (const TQuery& Q : {Stock("NOSUCH"), Wrong}) {
      const auto Got = Link.Ask(ContractDetailsRequest(Sv, 12, Q));
      // The error is the whole answer. A message 52 after it would make the count 2.
      ASSERT_EQ(Got.size(), 1u);
      const TError E = ReadError(Sv, Got[0]);
      EXPECT_EQ(E.Id, 12);
      EXPECT_EQ(E.Code, 200);
      EXPECT_EQ(E.Text, "No security definition has been found for the request");
    }
  }
}

// ---------------------------------------------------------------- search

struct TSample {
  int64_t ConId = 0;
  std::string Symbol;
  std::string SecType;
  std::string PrimaryExchange;
  std::string Currency;
  std::vector<std::string> Derivatives;
  std::string Description;
};

// Samples vary in length, because each holds its own count of derivative types followed by those
// types. One wrong count therefore shifts every later sample, which the checks at the end bring to
// light.
std::vector<TSample> ReadSamples(int32_t Sv, const TFieldList& M, int64_t DataId) {
  TRequest R(M);
  EXPECT_EQ(R.Int(), 79);
  EXPECT_EQ(R.Int(), DataId);
  std::vector<TSample> Samples(static_cast<size_t>(R.Int()));
  for (TSample& S : Samples) {
    S.ConId = R.Int();
    S.Symbol = R.Text();
    S.SecType = R.Text();
    S.PrimaryExchange = R.Text();
    S.Currency = R.Text();
    S.Derivatives.resize(static_cast<size_t>(R.Int()));
    for (std::string& Type : S.Derivatives) Type = R.Text();
    // Description and issuer id close each sample rather than the message, so this test belongs
    // inside the loop.
    if (Sv >= 176) {
      S.Description = R.Text();
      R.Text();  // issuer id
    }
  }
  EXPECT_TRUE(R.AtEnd());
  EXPECT_FALSE(R.Malformed());
  return Samples;
}

TEST(SimReferenceSearch, MatchingSymbolsBySymbolOrName) {
  for (const int32_t Sv : {175, 176}) {
    SCOPED_TRACE(Sv);
    TSimLink Link;
    ASSERT_TRUE(Link.Open(Sv, NoSteps));
    const int64_t Ibm = StockContractId(Link, "IBM");

    // The pattern is part of the symbol and in lower case, so the search must accept both.
    const auto Got = Link.Ask({"81", "21", "ib"});
    ASSERT_EQ(Got.size(), 1u);
    const auto Samples = ReadSamples(Sv, Got[0], 21);
    ASSERT_EQ(Samples.size(), 2u);  // the stock and the bond, not the options
    EXPECT_EQ(Samples[0].ConId, Ibm);
    EXPECT_EQ(Samples[0].SecType, "STK");
    EXPECT_EQ(Samples[0].PrimaryExchange, "NYSE");
    EXPECT_EQ(Samples[0].Derivatives, std::vector<std::string>{"OPT"});
    // At 175 the reader leaves the description at its empty default, so one line covers both
    // layouts.
    EXPECT_EQ(Samples[0].Description, Sv >= 176 ? "INTL BUSINESS MACHINES CORP" : "");
    EXPECT_EQ(Samples[1].SecType, "BOND");

    // This text does not occur in the symbol ES, so only the name can have matched.
    const auto ByName = ReadSamples(Sv, Only(Link.Ask({"81", "22", "e-mini"})), 22);
    ASSERT_EQ(ByName.size(), 1u);
    EXPECT_EQ(ByName[0].Symbol, "ES");
    EXPECT_EQ(ByName[0].Derivatives, std::vector<std::string>{"FUT"});

    // A search without matches is answered by a list with a count of 0, unlike contract details,
    // where finding nothing is an error.
    EXPECT_TRUE(ReadSamples(Sv, Only(Link.Ask({"81", "23", "ZZZ"})), 23).empty());
  }
}

TEST(SimReferenceSearch, OptionParametersPerExchangeThenEnd) {
  TSimLink Link;
  ASSERT_TRUE(Link.Open(176, NoSteps));
  const int64_t Ibm = StockContractId(Link, "IBM");
  const std::string Under = std::to_string(Ibm);

  // An empty exchange asks for every exchange that lists the options; here the contract id of the
  // underlying is given too.
  const auto Got = Link.Ask({"78", "31", "IBM", "", "STK", Under});
  ASSERT_EQ(Got.size(), 7u);  // SMART and five exchanges, then the end
  std::vector<std::string> Exchanges;
  for (size_t I = 0; I + 1 < Got.size(); ++I) {
    TRequest R(Got[I]);
    EXPECT_EQ(R.Int(), 75);
    EXPECT_EQ(R.Int(), 31);
    Exchanges.push_back(R.Text());
    EXPECT_EQ(R.Int(), Ibm);
    EXPECT_EQ(R.Text(), "IBM");  // trading class
    EXPECT_EQ(R.Text(), "100");  // multiplier
    std::vector<std::string> Expiries(static_cast<size_t>(R.Int()));
    for (auto& E : Expiries) E = R.Text();
    std::vector<double> Strikes(static_cast<size_t>(R.Int()));
    for (auto& S : Strikes) S = R.Float();
    EXPECT_EQ(Expiries, (std::vector<std::string>{"20270115", "20270618", "20271217"}));
    EXPECT_EQ(Strikes, (std::vector<double>{30, 32.5, 35, 37.5, 40}));
    EXPECT_TRUE(R.AtEnd());
  }
  EXPECT_EQ(Exchanges, (std::vector<std::string>{"SMART", "AMEX", "BOX", "CBOE", "ISE", "PHLX"}));
  EXPECT_EQ(Got.back(), (TFieldList{"76", "31"}));

  // With an exchange named, one message and the end remain, and a contract id of 0 is accepted
  // because symbol and type identify the stock.
  EXPECT_EQ(Ids(Link.Ask({"78", "32", "IBM", "CBOE", "STK", "0"})), (std::vector<int64_t>{75, 76}));
  // A known underlying without options has an empty chain; an unknown one
  // is refused.
  EXPECT_EQ(Link.Ask({"78", "34", "SPX", "", "IND", "0"}), (TMessages{TFieldList{"76", "34"}}));
  const TError Unknown = ReadError(176, Only(Link.Ask({"78", "33", "NOSUCH", "", "STK", "0"})));
  EXPECT_EQ(Unknown.Id, 33);
  EXPECT_EQ(Unknown.Code, 200);
  EXPECT_EQ(Unknown.Text, "No security definition has been found for the request");
}

// ---------------------------------------------------------------- lists

TEST(SimReferenceLists, DepthExchangesLayoutBySv) {
  for (const int32_t Sv : {119, 120}) {
    SCOPED_TRACE(Sv);
    TSimLink Link;
    ASSERT_TRUE(Link.Open(Sv, NoSteps));
    const auto Got = Link.Ask({"82"});
    ASSERT_EQ(Got.size(), 1u);
    TRequest R(Got[0]);
    EXPECT_EQ(R.Int(), 80);
    const int64_t Count = R.Int();
    EXPECT_GT(Count, 3);
    bool SawIsland = false;
    for (int64_t I = 0; I < Count; ++I) {
      const std::string Exchange = R.Text();
      const std::string SecType = R.Text();
      std::string Service;
      // At 120 an entry grows from three fields to five: the flag gives way to the listing
      // exchange, the service as text and the aggregate group.
      if (Sv >= 120) {
        R.Text();  // listing exchange
        Service = R.Text();
        EXPECT_GT(R.Int(), 0);  // aggregate group
      } else {
        // The flag is turned into the text that the newer layout sends, so the check on ISLAND
        // serves both versions.
        Service = R.Bool() ? "Deep2" : "Deep";
      }
      if (Exchange == "ISLAND") {
        SawIsland = true;
        EXPECT_EQ(SecType, "STK");
        EXPECT_EQ(Service, "Deep2");
      }
    }
    EXPECT_TRUE(SawIsland);
    EXPECT_TRUE(R.AtEnd());
    EXPECT_FALSE(R.Malformed());
  }
}

// Lists of fixed entries: each answer is its count of entries of the given
// width, under the request's id.
TEST(SimReferenceLists, ListsHoldTheirCountOfEntries) {
  struct TCase {
    const char* Name;
    TFieldList Request;
    int64_t Answer;
    size_t Width;  // fields per entry
  };
  const std::vector<TCase> Cases = {
      {"smart components", {"83", "51", "a6"}, 82, 3},
      {"soft dollar tiers", {"79", "52"}, 77, 3},
      {"market rule", {"91", "26"}, 93, 2},
  };
  TSimLink Link;
  ASSERT_TRUE(Link.Open(176, NoSteps));
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const auto Got = Link.Ask(Case.Request);
    ASSERT_EQ(Got.size(), 1u);
    TRequest R(Got[0]);
    EXPECT_EQ(R.Int(), Case.Answer);
    // The second field of the request comes back in the answer. For the market rule that is the
    // rule's own number, as this request has no separate data id.
    EXPECT_EQ(R.Text(), Case.Request[1]);
    const int64_t Count = R.Int();
    EXPECT_GT(Count, 0);
    // What is left after the count must be exactly the entries. Market rule 32 has a count of 2
    // and a width of 2, so 4 fields remain.
    EXPECT_EQ(R.Remaining(), static_cast<size_t>(Count) * Case.Width);
  }
  // Entries pair the price from which an increment applies with the increment: rule 32 below steps
  // by 0.01 from 0 and by 0.05 from 3.
  EXPECT_EQ(Link.Ask({"91", "26"}), (TMessages{TFieldList{"93", "26", "1", "0", "0.01"}}));
  EXPECT_EQ(Link.Ask({"91", "32"}),
            (TMessages{TFieldList{"93", "32", "2", "0", "0.01", "3", "0.05"}}));
  const auto Unknown = Link.Ask({"91", "9999"});
  ASSERT_EQ(Unknown.size(), 1u);
  EXPECT_EQ(ReadError(176, Unknown[0]).Id, 9999);
  EXPECT_EQ(ReadError(176, Unknown[0]).Code, 321);
}

// ---------------------------------------------------------------- faults

// A request one field off or with a malformed field is refused as a
// reading error under its id, when that id could be read.
TEST(SimReferenceRequests, FaultyRequestsAreRefused) {
  struct TCase {
    const char* Name;
    TFieldList Request;
    // The id that the error must carry: -1 when the field holding it is itself unreadable,
    // otherwise the id sent, even though a later field is at fault.
    int64_t Id;
  };
  const std::vector<TCase> Cases = {
      {"contract details without the issuer id", ContractDetailsRequest(175, 41, Stock("IBM")), 41},
      {"contract details id not a number", {"9", "8", "x"}, -1},
      {"matching symbols without a pattern", {"81", "5"}, 5},
      {"option parameters with a bad contract id", {"78", "6", "IBM", "", "STK", "x"}, 6},
      {"market rule not a number", {"91", "x"}, -1},
  };
  TSimLink Link;
  ASSERT_TRUE(Link.Open(176, NoSteps));
  // The cases share one link, so each also shows that the refusal before it left the session able
  // to answer.
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const TError E = ReadError(176, Only(Link.Ask(Case.Request)));
    EXPECT_EQ(E.Code, 320);
    EXPECT_EQ(E.Id, Case.Id);
  }
}

}  // namespace
}  // namespace qorsim
