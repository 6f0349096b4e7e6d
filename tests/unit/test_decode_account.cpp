// Account data from the peer: account values into their lines, portfolio
// updates into the portfolio, the account messages at the versions where
// their fields change, and the messages read past without effect.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/QorSocketAPI.h"
#include "peer.h"

namespace qor {
namespace {

using test::Fields;
using test::Frame;
using TFields = std::vector<std::string>;

// Seventeen significant digits tell any two different finite doubles apart, so equal text means
// equal value, while simple values stay short: 12.5 prints as 12.5 and 100 as 100. The longest
// result, a sign, 17 digits, a point and an exponent such as e+308, takes 24 characters and fits
// the buffer.
std::string Number(double Value) {
  char Text[32];
  std::snprintf(Text, sizeof Text, "%.17g", Value);
  return Text;
}

// A replayed session that records the account callbacks as lines.
class TAccountReplay {
 public:
  // The handlers go in before StartReplay, so whatever the start itself reports would be recorded
  // too. Each captures this and writes to Lines, so the object has to stay where it was built.
  // Prefixed sets the socket's mode and, through FPrefixed, the way Feed encodes; the two must
  // agree or the bytes are cut up wrongly.
  explicit TAccountReplay(int32_t ServerVersion, bool Prefixed = true) : FPrefixed(Prefixed) {
    Socket.Setv100plusAPICalls(Prefixed);
    Socket.OnError = [this](TQorSocket*, int32_t Id, const TQorErrorData& E) {
      Lines.push_back("Error " + std::to_string(Id) + " " + std::to_string(E.CodeMsgPair.Code));
    };
    // The callback carries an index only. The text is read back from the socket's own list, so a
    // line proves both which entry was touched and what that entry holds at the moment of the
    // call.
    Socket.OnAccountValue = [this](TQorSocket* S, int32_t Index) {
      Lines.push_back("AccountValue " + std::to_string(Index) + " " +
                      S->AccountValues().Items(Index));
    };
    Socket.OnPortfolioUpdate = [this](TQorSocket*, int32_t Index) {
      Lines.push_back("PortfolioUpdate " + std::to_string(Index));
    };
    Socket.OnAccountTime = [this](TQorSocket*, const std::string& Time) {
      Lines.push_back("AccountTime " + Time);
    };
    Socket.OnAccountDetailsReady = [this](TQorSocket*, const std::string& Account) {
      Lines.push_back("AccountDetailsReady " + Account);
    };
    Socket.OnReceiveFADetail = [this](TQorSocket*, TQorFADataType Type, const std::string& Xml) {
      Lines.push_back(std::string("ReceiveFADetail ") + EnumName(Type) + " " + Xml);
    };
    Socket.OnProfitLoss = [this](TQorSocket*, int32_t Id, double Daily, double Unrealized,
                                 double Realized) {
      Lines.push_back("ProfitLoss " + std::to_string(Id) + " " + Number(Daily) + " " +
                      Number(Unrealized) + " " + Number(Realized));
    };
    Socket.OnProfitLossSingle = [this](TQorSocket*, int32_t Id, double Pos, double Daily,
                                       double Unrealized, double Realized, double Value) {
      Lines.push_back("ProfitLossSingle " + std::to_string(Id) + " " + Number(Pos) + " " +
                      Number(Daily) + " " + Number(Unrealized) + " " + Number(Realized) + " " +
                      Number(Value));
    };
    Socket.OnUserInfo = [this](TQorSocket*, int32_t Id, const std::string& Info) {
      Lines.push_back("UserInfo " + std::to_string(Id) + " " + Info);
    };
    Socket.OnManagedAccounts = [this](TQorSocket*, const std::string& Accounts) {
      Lines.push_back("ManagedAccounts " + Accounts);
    };
    // The time is left out because this message serves here only as a marker that the stream is
    // still in step.
    Socket.OnCurrentTime = [this](TQorSocket*, TDateTime) { Lines.push_back("CurrentTime"); };
    Socket.StartReplay(ServerVersion);
  }

  // Lines is cleared first, so the result holds just what these bytes caused. The socket is not
  // reset: stored values, positions and the bytes of an unfinished message carry over to the next
  // call, which the tests with indexes and the unframed half messages depend on.
  std::vector<std::string> Feed(const std::string& Bytes) {
    Lines.clear();
    Socket.ReplayInput(Bytes.data(), Bytes.size());
    return Lines;
  }
  std::vector<std::string> Feed(const TFields& Message) {
    return Feed(FPrefixed ? Frame(Message) : Fields(Message));
  }

  TQorSocket Socket;
  std::vector<std::string> Lines;

 private:
  bool FPrefixed;
};

using TLines = std::vector<std::string>;

TEST(DecodeAccount, AccountValueLinesByIdentity) {
  TAccountReplay Replay(176);
  // The steps share one session, so their order matters: each new identity takes the next index.
  // The two CashBalance steps differ in currency and get 2 and 3; the last step repeats the
  // identity of the first and must overwrite index 0 with 150 instead of adding a line.
  const struct {
    TFields Message;
    TLines Expected;
  } Steps[] = {
      {{"6", "2", "TotalCashValue", "100", "USD", "DU1"},
       {"AccountValue 0 TotalCashValue 100 USD DU1"}},
      // "Cash" occurs inside the line above and is still its own value.
      {{"6", "2", "Cash", "5", "USD", "DU1"}, {"AccountValue 1 Cash 5 USD DU1"}},
      {{"6", "2", "CashBalance", "7", "EUR", "DU1"}, {"AccountValue 2 CashBalance 7 EUR DU1"}},
      {{"6", "2", "CashBalance", "8", "USD", "DU1"}, {"AccountValue 3 CashBalance 8 USD DU1"}},
      {{"6", "2", "TotalCashValue", "150", "USD", "DU1"},
       {"AccountValue 0 TotalCashValue 150 USD DU1"}},
  };
  for (const auto& Step : Steps) EXPECT_EQ(Replay.Feed(Step.Message), Step.Expected);
  EXPECT_EQ(Replay.Socket.AccountValues().Count(), 4);
}

// Builds the fields in wire order: 17 of them at version 6, 19 at version 7 and 20 at version 8.
// The account is put last, so a test can replace it through back() or append a field after it.
TFields Portfolio(int32_t Version, std::string ConId, std::string Expiry, std::string Position) {
  TFields F = {
      "7", std::to_string(Version), std::move(ConId), "SPY", "OPT", std::move(Expiry), "450", "C"};
  if (Version >= 7) F.insert(F.end(), {"100", "ARCA"});
  F.insert(F.end(), {"USD", "SPY   240119C00450000"});
  if (Version >= 8) F.push_back("SPY");
  F.insert(F.end(), {std::move(Position), "2.5", "250", "2.1", "40", "0", "DU1"});
  return F;
}

TEST(DecodeAccount, PortfolioLayoutsByVersion) {
  struct TCase {
    const char* Name;
    int32_t ServerVersion;
    TFields Message;
    std::string Multiplier;
    std::string TradingClass;
    std::string PrimaryExchange;
  };
  // The same message version has one more field at server version 39, behind the account, so the
  // decoder has to look at both numbers. At 176 a version 6 message ends with the account.
  TFields SixAt39 = Portfolio(6, "11", "20240119", "1");
  SixAt39.push_back("CBOE");
  const TCase Cases[] = {
      {"version 8", 176, Portfolio(8, "11", "20240119", "1"), "100", "SPY", ""},
      {"version 7", 176, Portfolio(7, "11", "20240119", "1"), "100", "", ""},
      {"version 6", 176, Portfolio(6, "11", "20240119", "1"), "", "", ""},
      {"version 6 at server 39 carries the primary exchange", 39, SixAt39, "", "", "CBOE"},
  };
  for (const TCase& Case : Cases) {
    TAccountReplay Replay(Case.ServerVersion);
    ASSERT_EQ(Replay.Feed(Case.Message), TLines{"PortfolioUpdate 0"}) << Case.Name;
    const TQorPortfolioItem Item = Replay.Socket.Portfolio().Items(0);
    EXPECT_EQ(Item.InstrumentId, 11) << Case.Name;
    EXPECT_EQ(Item.Symbol, "SPY") << Case.Name;
    EXPECT_EQ(Item.SecurityType, stOption) << Case.Name;
    EXPECT_EQ(Item.Expiry, "20240119") << Case.Name;
    EXPECT_EQ(Item.Strike, 450) << Case.Name;
    EXPECT_EQ(Item.Right, rtCall) << Case.Name;
    EXPECT_EQ(Item.Currency, "USD") << Case.Name;
    EXPECT_EQ(Item.Local, "SPY   240119C00450000") << Case.Name;
    EXPECT_EQ(Item.Position, 1) << Case.Name;
    EXPECT_EQ(Item.MarketPrice, 2.5) << Case.Name;
    EXPECT_EQ(Item.MarketValue, 250) << Case.Name;
    EXPECT_EQ(Item.AverageCost, 2.1) << Case.Name;
    EXPECT_EQ(Item.UnrealizedPNL, 40) << Case.Name;
    EXPECT_EQ(Item.RealizedPNL, 0) << Case.Name;
    EXPECT_EQ(Item.AccountName, "DU1") << Case.Name;
    EXPECT_EQ(Item.Multiplier, Case.Multiplier) << Case.Name;
    EXPECT_EQ(Item.TradingClass, Case.TradingClass) << Case.Name;
    // ARCA in the version 7 and 8 messages must not turn up here; in this table only the extra
    // field at server 39 fills the exchange.
    EXPECT_EQ(Item.PrimaryExchange, Case.PrimaryExchange) << Case.Name;
  }
}

TEST(DecodeAccount, PortfolioPositionsByContractIdAndAccount) {
  TAccountReplay Replay(176);
  EXPECT_EQ(Replay.Feed(Portfolio(8, "11", "20240119", "1")), TLines{"PortfolioUpdate 0"});
  // A weekly option of the same month, strike and right is another position.
  EXPECT_EQ(Replay.Feed(Portfolio(8, "12", "20240126", "3")), TLines{"PortfolioUpdate 1"});
  // The contract id and account of the first message again: the entry at 0 is replaced and its
  // position becomes 5, not 1 + 5.
  EXPECT_EQ(Replay.Feed(Portfolio(8, "11", "20240119", "5")), TLines{"PortfolioUpdate 0"});
  TFields OtherAccount = Portfolio(8, "11", "20240119", "2");
  OtherAccount.back() = "DU2";
  EXPECT_EQ(Replay.Feed(OtherAccount), TLines{"PortfolioUpdate 2"});
  const TQorPortfolio& Book = Replay.Socket.Portfolio();
  ASSERT_EQ(Book.Count(), 3);
  EXPECT_EQ(Book.Items(0).Position, 5);
  EXPECT_EQ(Book.Items(1).InstrumentId, 12);
  EXPECT_EQ(Book.Items(1).Position, 3);
}

TEST(DecodeAccount, RebuildEmptiesThePortfolioInPlace) {
  TAccountReplay Replay(176);
  Replay.Feed(Portfolio(8, "11", "20240119", "1"));
  // This reference is held across the rebuild, as a host may do. The checks below read through it
  // to show that the object is emptied and not exchanged for a new one.
  TQorPortfolio& Held = Replay.Socket.Portfolio();
  ASSERT_EQ(Held.Count(), 1);
  Replay.Socket.RebuildFromTWS();
  EXPECT_EQ(&Held, &Replay.Socket.Portfolio());
  EXPECT_EQ(Held.Count(), 0);
  EXPECT_EQ(Replay.Feed(Portfolio(8, "11", "20240119", "1")), TLines{"PortfolioUpdate 0"});
}

TEST(DecodeAccount, SmallMessages) {
  // Stands in the expected lines for each figure that the server version does not send, so a
  // missing field can be told from a real 0.
  const double Unset = UnsetDouble;
  struct TCase {
    const char* Name;
    int32_t ServerVersion;
    TFields Message;
    TLines Expected;
  };
  // An empty list of expected lines means neither a callback nor an error: family codes are read
  // and dropped. The trailing comma of the managed accounts has to survive, as the list is passed
  // on without being split.
  const TCase Cases[] = {
      {"account time", 176, {"8", "1", "14:05"}, {"AccountTime 14:05"}},
      {"managed accounts as received", 176, {"15", "1", "DU1,DU2,"}, {"ManagedAccounts DU1,DU2,"}},
      {"download end", 176, {"54", "1", "DU1"}, {"AccountDetailsReady DU1"}},
      {"FA groups", 176, {"16", "1", "1", "<g/>"}, {"ReceiveFADetail faGroups <g/>"}},
      {"FA profiles", 176, {"16", "1", "2", "<p/>"}, {"ReceiveFADetail faProfiles <p/>"}},
      {"FA aliases", 176, {"16", "1", "3", "<a/>"}, {"ReceiveFADetail faAliases <a/>"}},
      // A table number outside the three is malformed, not an ordinal past them.
      {"FA table 4", 176, {"16", "1", "4", "<x/>"}, {"Error -1 950"}},
      {"FA table 0", 176, {"16", "1", "0", "<x/>"}, {"Error -1 950"}},
      {"PnL daily only below 129",
       128,
       {"94", "5", "12.5"},
       {"ProfitLoss 5 12.5 " + Number(Unset) + " " + Number(Unset)}},
      {"PnL unrealized from 129",
       130,
       {"94", "5", "12.5", "3"},
       {"ProfitLoss 5 12.5 3 " + Number(Unset)}},
      {"PnL realized from 135", 135, {"94", "5", "12.5", "3", "-4"}, {"ProfitLoss 5 12.5 3 -4"}},
      {"single PnL below 129",
       128,
       {"95", "6", "100", "1.5", "9000"},
       {"ProfitLossSingle 6 100 1.5 " + Number(Unset) + " " + Number(Unset) + " 9000"}},
      // The value comes before the realized figure on the wire, after it in the call.
      {"single PnL from 135",
       135,
       {"95", "6", "100", "1.5", "2", "9000", "7"},
       {"ProfitLossSingle 6 100 1.5 2 7 9000"}},
      {"user info", 176, {"107", "9", "brand"}, {"UserInfo 9 brand"}},
      {"family codes, none", 176, {"78", "0"}, {}},
      {"family codes, two", 176, {"78", "2", "DU1", "F1", "DU2", "F2"}, {}},
  };
  for (const TCase& Case : Cases) {
    TAccountReplay Replay(Case.ServerVersion);
    EXPECT_EQ(Replay.Feed(Case.Message), Case.Expected) << Case.Name;
  }
}

// Without length prefixes a skipped message must consume exactly its own
// fields, or the message after it is misread: each is followed by a clock
// message that must still arrive.
TEST(DecodeAccount, SkippedMessagesConsumeExactlyTheirFields) {
  struct TCase {
    int32_t Id;
    int32_t Version;
    int32_t Texts;
  };
  const TCase Cases[] = {
      {61, 1, 10}, {61, 2, 12}, {61, 3, 13}, {62, 1, 0}, {63, 1, 5}, {64, 1, 0},
      {65, 1, 1},  {66, 1, 2},  {67, 1, 2},  {68, 1, 2}, {69, 1, 2}, {70, 1, 2},
      {71, 1, 16}, {72, 1, 1},  {73, 1, 6},  {74, 1, 1},
  };
  for (const bool Prefixed : {false, true}) {
    for (const TCase& Case : Cases) {
      TAccountReplay Replay(176, Prefixed);
      TFields Message = {std::to_string(Case.Id), std::to_string(Case.Version)};
      // The fillers are not numbers. For message 61 at version 1 they run from t0 to t9: reading
      // one too few would leave t9 where the next message id belongs, and one too many would
      // swallow the 49 of the clock message.
      for (int32_t I = 0; I < Case.Texts; ++I) Message.push_back("t" + std::to_string(I));
      const std::string Clock = Prefixed ? Frame({"49", "1", "0"}) : Fields({"49", "1", "0"});
      const std::string Bytes = (Prefixed ? Frame(Message) : Fields(Message)) + Clock;
      EXPECT_EQ(Replay.Feed(Bytes), TLines{"CurrentTime"})
          << Case.Id << " v" << Case.Version << (Prefixed ? " framed" : " unframed");
    }
  }
  // Here the length depends on the data: the count 1 announces one pair, DU1 and F1, and the clock
  // message follows right after it.
  TAccountReplay Replay(176, false);
  EXPECT_EQ(Replay.Feed(Fields({"78", "1", "DU1", "F1"}) + Fields({"49", "1", "0"})),
            TLines{"CurrentTime"});
}

// Each message fed one field short: framed it is malformed (950) and
// skipped; unframed it waits for the rest and then acts once.
TEST(DecodeAccount, OneFieldShort) {
  const TFields Messages[] = {
      {"6", "2", "NetLiquidation", "1", "USD", "DU1"},
      Portfolio(8, "11", "20240119", "1"),
      {"8", "1", "14:05"},
      {"54", "1", "DU1"},
      {"16", "1", "1", "<g/>"},
      {"94", "5", "12.5", "3", "-4"},
      {"95", "6", "100", "1.5", "2", "9000", "7"},
      {"107", "9", "brand"},
  };
  for (const TFields& Message : Messages) {
    const TFields Short(Message.begin(), Message.end() - 1);
    TAccountReplay Framed(176, true);
    // The frame is built around the shortened message, so its length is right and the field is
    // known to be absent, not late.
    EXPECT_EQ(Framed.Feed(Short), TLines{"Error -1 950"}) << Message[0];

    TAccountReplay Unframed(176, false);
    EXPECT_TRUE(Unframed.Feed(Fields(Short)).empty()) << Message[0];
    // A fresh session given the whole message supplies the expected line, so it need not be
    // written out for each entry. The check for exactly one line keeps two empty results from
    // passing as equal.
    const TLines Whole = TAccountReplay(176, false).Feed(Fields(Message));
    ASSERT_EQ(Whole.size(), 1u) << Message[0];
    // Only the missing field is sent now; the result has to come from the fields the socket kept
    // from the first call.
    EXPECT_EQ(Unframed.Feed(Fields({Message.back()})), Whole) << Message[0];
  }
}

}  // namespace
}  // namespace qor
