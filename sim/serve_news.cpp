// News and research requests: the market scanner, news bulletins, news
// providers, articles and headlines, the event calendar and fundamental
// data. Texts are made from the seed and the instrument table, so the same
// request reads the same on every run; every answer is laid out for the
// negotiated server version exactly as a client reads it.
#include <algorithm>
#include <cstdint>
#include <ctime>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fields.h"
#include "order_book.h"
#include "session.h"
#include "text.h"
#include "universe.h"

namespace qorsim {

namespace {

// Requests of this family.
constexpr int32_t ReqNewsBulletins = 12;
constexpr int32_t ReqCancelNewsBulletins = 13;
constexpr int32_t ReqScannerSubscription = 22;
constexpr int32_t ReqCancelScannerSubscription = 23;
constexpr int32_t ReqScannerParameters = 24;
constexpr int32_t ReqFundamentalData = 52;
constexpr int32_t ReqCancelFundamentalData = 53;
constexpr int32_t ReqNewsArticle = 84;
constexpr int32_t ReqNewsProviders = 85;
constexpr int32_t ReqHistoricalNews = 86;
constexpr int32_t ReqWshMetaData = 100;
constexpr int32_t ReqWshEventData = 102;

// Answers.
constexpr int32_t MsgNewsBulletin = 14;
constexpr int32_t MsgScannerParameters = 19;
constexpr int32_t MsgScannerData = 20;
constexpr int32_t MsgFundamentalData = 51;
constexpr int32_t MsgNewsArticle = 83;
// Requests and answers are numbered separately, so 85 and 86 each stand for one thing coming in
// and another going out. Keep the two groups of constants apart when adding to them.
constexpr int32_t MsgNewsProviders = 85;
constexpr int32_t MsgHistoricalNews = 86;
constexpr int32_t MsgHistoricalNewsEnd = 87;
constexpr int32_t MsgWshMetaData = 104;
constexpr int32_t MsgWshEventData = 105;

// Message versions. Scanner data version 3 carries contract ids.
constexpr int32_t NewsBulletinVersion = 1;
constexpr int32_t ScannerParametersVersion = 1;
constexpr int32_t ScannerDataVersion = 3;
constexpr int32_t FundamentalDataVersion = 1;

// Error codes, as the workstation uses them.
constexpr int32_t ErrorValidating = 321;
constexpr int32_t ErrorNoFundamentals = 430;

// Server versions that change what the requests carry.
constexpr int32_t SvTradingClass = 68;
constexpr int32_t SvMiscOptions = 70;
constexpr int32_t SvNewsOptions = 128;
// This version changes the subscription request in two places: the leading version field
// disappears and a text of filter options is added near the end.
constexpr int32_t SvScannerFilterOptions = 143;
constexpr int32_t SvWshFilters = 171;
constexpr int32_t SvWshDates = 173;

// Paces of the streams, in update steps of a quarter second at speed 1.
constexpr int ScanSteps = 12;
// Sixteen quarter-second steps put four seconds between bulletins at speed 1, as the twelve of a
// scan put three between refreshes.
constexpr int BulletinSteps = 16;

// Both the ceiling and the default: a scan that names no usable row count gets this many.
constexpr int64_t MaxScanRows = 50;
// Headlines are numbered 0 to 4 for each provider and symbol. ServeHistoricalNews also uses this
// count to tell the client whether more were available than it got.
constexpr int HeadlinesPerProvider = 5;
constexpr int32_t ArticleText = 0;
constexpr int32_t BulletinNews = 1;
constexpr int32_t BulletinExchangeAvailable = 2;
constexpr int32_t BulletinExchangeUnavailable = 3;

// Builds a fresh generator on each call, seeded from the purpose text and the session's seed. The
// same purpose always starts the same sequence, so nothing made this way needs storing, and extra
// draws for one purpose do not shift the results of another. Changing a purpose string changes all
// the text drawn from it.
std::mt19937_64 Generator(const TSession& S, std::string_view Purpose) {
  return std::mt19937_64(Fnv1a(Purpose, S.Options().Seed));
}

// Count must not be zero, since it is the divisor. The result runs from 0 to Count - 1 and can
// index a table directly.
size_t Pick(std::mt19937_64& Random, size_t Count) { return static_cast<size_t>(Random() % Count); }

// The pointers refer to entries of the instrument table and own nothing, so they hold only as long
// as that table does. They come in table order, which later decides ties between equal scores and
// equal dates.
std::vector<const TInstrument*> Stocks(const TSession& S) {
  std::vector<const TInstrument*> Found;
  for (const TInstrument& I : Universe(S.Options().Seed))
    if (I.SecType == "STK") Found.push_back(&I);
  return Found;
}

// "with {} in it" becomes "with IBM in it".
std::string Filled(std::string_view Pattern, const std::string& Symbol) {
  // Only the first pair of braces is replaced, and a pattern without one comes back unchanged. A
  // pattern naming the symbol twice would need a loop here.
  std::string Text(Pattern);
  const size_t At = Text.find("{}");
  if (At != std::string::npos) Text.replace(At, 2, Symbol);
  return Text;
}

std::string UtcText(std::time_t When, const char* Format) {
  // gmtime_r fills the caller's own structure instead of the static one that gmtime shares.
  std::tm Utc{};
  gmtime_r(&When, &Utc);
  // The formatted text and its terminator must fit here, because strftime leaves the contents
  // unspecified when they do not. The format used for headlines needs 21 characters plus the
  // terminator.
  char Text[40];
  std::strftime(Text, sizeof Text, Format, &Utc);
  return Text;
}

// ---------------------------------------------------------------- scanner

const char* const ScannerParametersXml =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<ScanParameterResponse>\n"
    "  <InstrumentList varName=\"instrumentList\">\n"
    "    <Instrument>\n"
    "      <name>US Stocks</name>\n"
    "      <type>STK</type>\n"
    "      <filters>PRICE,VOLUME</filters>\n"
    "    </Instrument>\n"
    "    <Instrument>\n"
    "      <name>European Stocks</name>\n"
    "      <type>STOCK.EU</type>\n"
    "      <filters>PRICE,VOLUME</filters>\n"
    "    </Instrument>\n"
    "  </InstrumentList>\n"
    "  <LocationTree varName=\"locationTree\">\n"
    "    <Location>\n"
    "      <displayName>US Stocks</displayName>\n"
    "      <locationCode>STK.US</locationCode>\n"
    "      <instruments>STK</instruments>\n"
    "      <LocationTree>\n"
    "        <Location>\n"
    "          <displayName>Listed/NASDAQ</displayName>\n"
    "          <locationCode>STK.US.MAJOR</locationCode>\n"
    "          <instruments>STK</instruments>\n"
    "        </Location>\n"
    "      </LocationTree>\n"
    "    </Location>\n"
    "    <Location>\n"
    "      <displayName>Europe</displayName>\n"
    "      <locationCode>STK.EU</locationCode>\n"
    "      <instruments>STOCK.EU</instruments>\n"
    "    </Location>\n"
    "  </LocationTree>\n"
    "  <ScanTypeList varName=\"scanTypeList\">\n"
    "    <ScanType>\n"
    "      <displayName>Top % Gainers</displayName>\n"
    "      <scanCode>TOP_PERC_GAIN</scanCode>\n"
    "      <instruments>STK,STOCK.EU</instruments>\n"
    "    </ScanType>\n"
    "    <ScanType>\n"
    "      <displayName>Top % Losers</displayName>\n"
    "      <scanCode>TOP_PERC_LOSE</scanCode>\n"
    "      <instruments>STK,STOCK.EU</instruments>\n"
    "    </ScanType>\n"
    "    <ScanType>\n"
    "      <displayName>Most Active</displayName>\n"
    "      <scanCode>MOST_ACTIVE</scanCode>\n"
    "      <instruments>STK,STOCK.EU</instruments>\n"
    "    </ScanType>\n"
    "  </ScanTypeList>\n"
    "</ScanParameterResponse>\n";

void ServeScannerParameters(TSession& S, TRequest& Request) {
  TFields F(Request);
  F.Int();  // version
  // The request carries no id, so an error goes out under -1.
  if (Refused(S, F, "scanner parameters request", -1)) return;
  S.Send(
      TWriter().Int(MsgScannerParameters).Int(ScannerParametersVersion).Text(ScannerParametersXml));
}

// What a scan asks for; the criteria not kept here filter nothing.
struct TScan {
  // Unset values mean the client gave no limit; Ranked tests for them before comparing, so a
  // default TScan lets every stock of its location through.
  int64_t Rows = UnsetInt;
  std::string Location;
  std::string Code;
  double AbovePrice = Unset;
  double BelowPrice = Unset;
  int64_t AboveVolume = UnsetInt;
};

// Stocks of the scan's location that pass its price and volume limits,
// best first: by change from the close for the gainers and losers, by
// volume for the most active; any other code ranks in a fixed order of its
// own.
std::vector<const TInstrument*> Ranked(TSession& S, const TScan& Scan) {
  // The location is brought to upper case here, while the scan code already was when the request
  // was read. Ranked compares codes exactly, so a caller has to supply them in upper case.
  const std::string Location = Upper(Scan.Location);
  std::vector<std::pair<double, const TInstrument*>> Scored;
  for (const TInstrument* I : Stocks(S)) {
    // Searching backwards from position 0 is a test for a prefix, so "STK.US.MAJOR" counts as
    // "STK.US". A location with neither prefix restricts nothing.
    if (Location.rfind("STK.US", 0) == 0 && I->Currency != "USD") continue;
    if (Location.rfind("STK.EU", 0) == 0 && I->Currency != "EUR") continue;
    const TQuote& Q = S.Market().Quote(I->Symbol);
    // The limits are strict: with an above price of 100, a stock last traded at exactly 100 is
    // left out. Writing each test as a negated comparison also drops a quote that is not a number,
    // as every comparison with it is false.
    if ((Scan.AbovePrice < UnsetFrom && !(Q.Last > Scan.AbovePrice)) ||
        (Scan.BelowPrice < UnsetFrom && !(Q.Last < Scan.BelowPrice)) ||
        (Scan.AboveVolume != UnsetInt && !(Q.Volume > static_cast<double>(Scan.AboveVolume))))
      continue;
    // A fraction, not a percentage: a close of 50 and a last price of 51 give 0.02. The close has
    // to be nonzero, or the score could not be ordered.
    const double Change = (Q.Last - Q.Close) / Q.Close;
    // The fallback score, 0 to 999, depends only on code and symbol, so an unfamiliar scan keeps
    // its order from one refresh to the next while prices move. The three known codes overwrite it
    // below.
    double Score = static_cast<double>(Fnv1a(Scan.Code + I->Symbol) % 1000);
    if (Scan.Code == "TOP_PERC_GAIN") Score = Change;
    // The sort puts the largest score first, so the sign is turned: a fall of 3% scores 0.03 and
    // comes ahead of a rise of 1% at -0.01. Rising stocks are not removed, they just rank last.
    if (Scan.Code == "TOP_PERC_LOSE") Score = -Change;
    if (Scan.Code == "MOST_ACTIVE") Score = Q.Volume;
    Scored.emplace_back(Score, I);
  }
  // Hash scores can coincide, and a stable sort then keeps table order, so tied stocks do not swap
  // places between refreshes.
  std::stable_sort(Scored.begin(), Scored.end(),
                   [](const auto& A, const auto& B) { return A.first > B.first; });
  // A request for 10 rows gets at most 10; zero, a negative number, or 50 and above all come to
  // 50.
  const int64_t Rows = Scan.Rows > 0 && Scan.Rows < MaxScanRows ? Scan.Rows : MaxScanRows;
  std::vector<const TInstrument*> Result;
  for (const auto& Entry : Scored)
    if (static_cast<int64_t>(Result.size()) < Rows) Result.push_back(Entry.second);
  return Result;
}

// Ranks the stocks anew from current quotes on each call, so a refresh is a complete list and not
// a set of changes. When nothing passes the limits, a message with a count of zero still goes out.
void SendScan(TSession& S, int32_t ScanId, const TScan& Scan) {
  const std::vector<const TInstrument*> Rows = Ranked(S, Scan);
  TWriter W;
  // The client reads as many rows as this count says, so it must match the loop below, where each
  // row writes sixteen fields including the four empty ones.
  W.Int(MsgScannerData).Int(ScannerDataVersion).Int(ScanId).Int(static_cast<int64_t>(Rows.size()));
  // Ranks start at 0 for the best stock.
  int64_t Rank = 0;
  for (const TInstrument* I : Rows)
    W.Int(Rank++)
        .Int(I->ConId)
        .Text(I->Symbol)
        .Text(I->SecType)
        .Text(I->LastTradeDate)
        .Float(I->Strike)
        .Text(I->Right)
        .Text(I->Exchange)
        .Text(I->Currency)
        .Text(I->LocalSymbol)
        .Text(I->TradingClass)  // market name
        .Text(I->TradingClass)
        .Empty()   // distance
        .Empty()   // benchmark
        .Empty()   // projection
        .Empty();  // legs
  S.Send(W);
}

// The fields have no names on the wire, only their order. Criteria that are not used must still be
// read, or each later value would be taken from the wrong place.
void ServeScannerSubscription(TSession& S, TRequest& Request) {
  const int32_t Sv = S.ServerVersion();
  TFields F(Request);
  if (Sv < SvScannerFilterOptions) F.Int();  // version
  const int32_t ScanId = F.Int32();
  // Taken straight after the id is read, so that a fault in a later field is still reported under
  // the scan's own id, and only an unreadable id falls back to -1. The other requests with an id
  // do the same.
  const int32_t ErrorId = F.Sound() ? ScanId : -1;
  TScan Scan;
  Scan.Rows = F.IntOrUnset();
  F.Text();  // instrument: stocks are all there is to scan
  Scan.Location = F.Text();
  Scan.Code = Upper(F.Text());
  Scan.AbovePrice = F.FloatOrUnset();
  Scan.BelowPrice = F.FloatOrUnset();
  Scan.AboveVolume = F.IntOrUnset();
  F.FloatOrUnset();  // market cap above and below
  F.FloatOrUnset();
  for (int I = 0; I < 6; ++I) F.Text();  // ratings and maturity dates
  F.FloatOrUnset();                      // coupon rate above and below
  F.FloatOrUnset();
  F.IntOrUnset();  // exclude convertible
  F.IntOrUnset();  // average option volume above
  F.Text();        // scanner setting pairs
  F.Text();        // stock type filter
  // The order matters: from version 143 both option texts are present with the filter options
  // first, while versions 70 to 142 carry only the subscription options.
  if (Sv >= SvScannerFilterOptions) F.Text();
  if (Sv >= SvMiscOptions) F.Text();  // subscription options
  if (Refused(S, F, "scanner subscription", ErrorId)) return;

  // The first list goes out at once instead of waiting for the stream's first refresh.
  SendScan(S, ScanId, Scan);
  // The stream outlives this call, so it keeps its own copies of the id and the criteria and
  // refers only to the session. The key joins request code and scan id, and the cancel has to
  // build the same one.
  S.AddStream(StreamKey(ReqScannerSubscription, ScanId), [&S, ScanId, Scan, Steps = 0]() mutable {
    // Counting up before the test makes the refreshes fall on steps 12, 24 and so on, as a list
    // was sent just before the stream began.
    if (++Steps % ScanSteps == 0) SendScan(S, ScanId, Scan);
    return true;
  });
}

void ServeCancelScannerSubscription(TSession& S, TRequest& Request) {
  int32_t ScanId = 0;
  // Without a readable id there is no key to look up, so no stream is touched.
  if (!ReadRequestId(S, Request, "scanner subscription cancel", TIdLayout::VersionAndId, ScanId))
    return;
  S.RemoveStream(StreamKey(ReqScannerSubscription, ScanId));
}

// ---------------------------------------------------------------- bulletins

constexpr std::string_view BulletinTexts[] = {
    "Margin requirements for {} will be raised at the next close.",
    "{}: a corporate action notice has been posted.",
    "Reminder: options on {} with monthly expiry stop trading on Friday.",
    "Short sale restriction in {} lifted.",
    "Trading in {} resumed after a volatility pause.",
};
constexpr std::string_view StatusExchanges[] = {"NYSE", "ISLAND", "ARCA", "IBIS"};

// The bulletin stream's memory, kept in the session. The burst sent on subscribing and the later
// steps share it, so ids run on without a gap and the random sequence continues where it stopped.
// The generator has to be seeded before SendBulletin uses it.
struct TBulletins {
  int32_t NextId = 1;
  int Steps = 0;
  std::mt19937_64 Random;
};

// Every third bulletin is the status of an exchange.
void SendBulletin(TSession& S, TBulletins& B) {
  // Ids start at 1, so 3, 6 and 9 are exchange notices. When a client asks for all messages, the
  // two earlier bulletins are ids 1 and 2, and the first one from the stream is an exchange
  // notice.
  const int32_t Id = B.NextId++;
  TWriter W;
  W.Int(MsgNewsBulletin).Int(NewsBulletinVersion).Int(Id);
  if (Id % 3 == 0) {
    // The exchange is drawn before its status, in separate statements. Swapping or adding draws
    // changes every bulletin that follows, because they all share one generator.
    const std::string Exchange(StatusExchanges[Pick(B.Random, std::size(StatusExchanges))]);
    const bool Available = B.Random() % 2 == 0;
    W.Int(Available ? BulletinExchangeAvailable : BulletinExchangeUnavailable)
        .Text("Exchange " + Exchange + (Available ? " is available" : " is not available") +
              " for trading.")
        .Text(Exchange);
  } else {
    const std::vector<const TInstrument*> All = Stocks(S);
    // Needs at least one stock in the table; with none, Pick would divide by zero.
    const TInstrument& I = *All[Pick(B.Random, All.size())];
    W.Int(BulletinNews)
        .Text(Filled(BulletinTexts[Pick(B.Random, std::size(BulletinTexts))], I.Symbol))
        .Text(I.PrimaryExchange);
  }
  S.Send(W);
}

// With all messages, the day's earlier bulletins come at once; a new one
// follows at the next step, and others every few seconds.
void ServeNewsBulletins(TSession& S, TRequest& Request) {
  constexpr int EarlierToday = 2;
  TFields F(Request);
  F.Int();  // version
  const bool All = F.Bool();
  // Judged before the state is reset, so a refused request leaves a running subscription's
  // numbering alone.
  if (Refused(S, F, "news bulletins request", -1)) return;
  auto& B = S.State<TBulletins>();
  // Starting over on each subscription brings ids back to 1 and, with the generator seeded again
  // below, repeats the same bulletins in the same order.
  B = TBulletins();
  B.Random = Generator(S, "bulletins");
  if (All)
    for (int I = 0; I < EarlierToday; ++I) SendBulletin(S, B);
  // Bulletins have no request id, so the key uses 0 and a session has a single bulletin stream.
  S.AddStream(StreamKey(ReqNewsBulletins, 0), [&S] {
    // The state is fetched from the session at each step; the reference held by the outer function
    // is not captured.
    auto& B = S.State<TBulletins>();
    // Counting up after the test makes the very first step send a bulletin, then steps 17, 33 and
    // so on. The scanner counts the other way round because it has already answered.
    if (B.Steps++ % BulletinSteps == 0) SendBulletin(S, B);
    return true;
  });
}

void ServeCancelNewsBulletins(TSession& S, TRequest& Request) {
  TFields F(Request);
  F.Int();  // version
  if (Refused(S, F, "news bulletins cancel", -1)) return;
  // Only the stream goes; the counters stay in the session until the next subscription resets
  // them.
  S.RemoveStream(StreamKey(ReqNewsBulletins, 0));
}

// ---------------------------------------------------------------- news

struct TProvider {
  std::string_view Code;
  std::string_view Name;
};

// Clients receive the providers in this order. The codes become the front part of article ids and
// must not contain "$", where ServeNewsArticle splits an id.
constexpr TProvider Providers[] = {
    {"BRFG", "Briefing.com General Market Columns"},
    {"BRFUPDN", "Briefing.com Analyst Actions"},
    {"DJNL", "Dow Jones Newsletters"},
};

// Returns an entry of the static table, which stays valid for the whole run, or null for an
// unknown code. Callers have to test for null.
const TProvider* FindProvider(const std::string& Code) {
  for (const TProvider& P : Providers)
    if (SameText(std::string(P.Code), Code)) return &P;
  return nullptr;
}

constexpr std::string_view HeadlineTexts[] = {
    "{} shares rise as quarterly revenue beats estimates",
    "{} declares quarterly dividend",
    "Analyst raises {} price target",
    "{} to present at technology conference",
    "Options activity in {} picks up ahead of earnings",
    "{} trading volume above its average",
};

// A headline is named by its provider, symbol and number: "BRFG$IBM-3".
std::string ArticleId(std::string_view Provider, const std::string& Symbol, int Number) {
  return std::string(Provider) + "$" + Symbol + "-" + std::to_string(Number);
}

// The text depends only on the seed and the exact id. That is how an article opened later carries
// the title shown in the list, although no headline is ever stored.
std::string Headline(const TSession& S, const std::string& Id, const std::string& Symbol) {
  auto Random = Generator(S, "headline " + Id);
  return Filled(HeadlineTexts[Pick(Random, std::size(HeadlineTexts))], Symbol);
}

void ServeNewsProviders(TSession& S, TRequest& Request) {
  TFields F(Request);
  if (Refused(S, F, "news providers request", -1)) return;
  TWriter W;
  W.Int(MsgNewsProviders).Int(static_cast<int64_t>(std::size(Providers)));
  for (const TProvider& P : Providers) W.Text(P.Code).Text(P.Name);
  S.Send(W);
}

void ServeNewsArticle(TSession& S, TRequest& Request) {
  TFields F(Request);
  const int32_t DataId = F.Int32();
  const int32_t ErrorId = F.Sound() ? DataId : -1;
  const std::string Provider = F.Text();
  const std::string Id = F.Text();
  if (S.ServerVersion() >= SvNewsOptions) F.Text();  // article options
  if (Refused(S, F, "news article request", ErrorId)) return;
  // Checks the provider field of the request; the provider part inside the article id is not
  // compared with it. The title follows from the id, while the closing sentence names the provider
  // given here.
  if (!FindProvider(Provider)) {
    S.SendError(DataId, ErrorValidating,
                "Error validating request: news provider " + Provider + " is not subscribed");
    return;
  }
  // "PROVIDER$SYMBOL-N" names a headline of ours; anything else gets a
  // plain notice.
  const size_t Dollar = Id.find('$');
  // The last dash is the one before the number, so a symbol may contain dashes itself:
  // "BRFG$BRK-B-3" gives BRK-B.
  const size_t Dash = Id.rfind('-');
  std::string Title = "Market notice " + Id;
  std::string Symbol = "the market";
  // At least one character must stand between the marks. In "BRFG$IBM-3" they are at 4 and 8,
  // which yields the three characters of IBM; in "BRFG$-3" they are at 4 and 5, and the reader
  // gets the general notice.
  if (Dollar != std::string::npos && Dash != std::string::npos && Dash > Dollar + 1) {
    Symbol = Id.substr(Dollar + 1, Dash - Dollar - 1);
    Title = Headline(S, Id, Symbol);
  }
  // The second lookup cannot return null, as the same code was found above.
  const std::string Text = "<html><body><h1>" + Title + "</h1>\n<p>" + Title + ". " + Symbol +
                           " was in focus today; the " + std::string(FindProvider(Provider)->Name) +
                           " desk reviews what moved it.</p></body></html>";
  S.Send(TWriter().Int(MsgNewsArticle).Int(DataId).Int(ArticleText).Text(Text));
}

// The latest headlines of the contract from each provider asked for
// ("BRFG+DJNL"), newest first, at most the total asked for.
void ServeHistoricalNews(TSession& S, TRequest& Request) {
  constexpr int64_t HoursApart = 2;
  TFields F(Request);
  const int32_t DataId = F.Int32();
  const int32_t ErrorId = F.Sound() ? DataId : -1;
  const int64_t ConId = F.Int();
  const std::string Codes = F.Text();
  F.Text();  // start and end: the headlines are the latest ones
  F.Text();
  const int64_t Total = F.Int();
  if (S.ServerVersion() >= SvNewsOptions) F.Text();  // options
  if (Refused(S, F, "historical news request", ErrorId)) return;
  const TInstrument* I = InstrumentById(S.Options().Seed, ConId);
  if (!I) {
    S.SendError(DataId, ErrorNoSecurityDefinition, NoSecurityDefinition);
    return;
  }
  std::vector<const TProvider*> Asked;
  // For "BRFG+DJNL" the pieces start at 0 and 5, and the next start, 10, lies past the length of 9
  // and ends the loop. Moving past the end of the text is what stops it when no plus sign is left.
  for (size_t Start = 0; Start <= Codes.size();) {
    size_t End = Codes.find('+', Start);
    if (End == std::string::npos) End = Codes.size();
    // Unknown codes are passed over without an error as long as one known code remains. A code
    // given twice is kept twice and its headlines are sent twice.
    if (const TProvider* P = FindProvider(Codes.substr(Start, End - Start))) Asked.push_back(P);
    Start = End + 1;
  }
  if (Asked.empty()) {
    S.SendError(DataId, ErrorValidating,
                "Error validating request: no subscribed news provider in \"" + Codes + "\"");
    return;
  }
  const std::time_t Now = std::time(nullptr);
  int64_t Sent = 0;
  const int64_t Available = HeadlinesPerProvider * static_cast<int64_t>(Asked.size());
  // Numbers run in the outer loop and providers in the inner one, so the providers take turns:
  // BRFG 0, DJNL 0, BRFG 1. A small total is thereby shared between them instead of being used up
  // by the first.
  for (int Number = 0; Number < HeadlinesPerProvider; ++Number)
    for (const TProvider* P : Asked) {
      // Leaves only the inner loop; the outer one runs on, but sends nothing more. A total of zero
      // or less therefore produces just the end message.
      if (Sent >= Total) break;
      const std::string Id = ArticleId(P->Code, I->Symbol, Number);
      // Times count back from the present by position in the answer: the first headline is two
      // hours old, the second four. The ids and texts repeat between requests, but the times move
      // with the clock.
      const std::time_t When = Now - (Sent + 1) * HoursApart * 3600;
      S.Send(TWriter()
                 .Int(MsgHistoricalNews)
                 .Int(DataId)
                 .Text(UtcText(When, "%Y-%m-%d %H:%M:%S.0"))
                 .Text(P->Code)
                 .Text(Id)
                 .Text(Headline(S, Id, I->Symbol)));
      ++Sent;
    }
  // The flag says whether more headlines exist than were sent. Two providers have ten: a total of
  // 3 gives true, a total of 10 or more gives false.
  S.Send(TWriter().Int(MsgHistoricalNewsEnd).Int(DataId).Bool(Sent < Available));
}

// ---------------------------------------------------------------- calendar

const char* const WshMetaJson =
    "{\"validated\":true,\"event_types\":["
    "{\"name\":\"Earnings Date\",\"tag\":\"wshe_ed\"},"
    "{\"name\":\"Dividend\",\"tag\":\"wshe_div\"},"
    "{\"name\":\"Option Expiration\",\"tag\":\"wshe_option\"}],"
    "\"filters\":[{\"name\":\"watchlist\"},{\"name\":\"portfolio\"},{\"name\":\"competitors\"}]}";

void ServeWshMetaData(TSession& S, TRequest& Request) {
  int32_t DataId = 0;
  if (!ReadRequestId(S, Request, "WSH meta data request", TIdLayout::IdOnly, DataId)) return;
  S.Send(TWriter().Int(MsgWshMetaData).Int(DataId).Text(WshMetaJson));
}

// Dates are texts of eight digits, so comparing them as strings puts them in calendar order.
// Filtering and sorting in ServeWshEventData depend on that.
struct TEvent {
  std::string Date;  // yyyymmdd
  std::string Tag;
  std::string Text;
  std::string Symbol;
};

// Quarterly earnings and dividends a few days apart per stock, and the
// expiries of its options.
std::vector<TEvent> EventsOf(const TSession& S, const TInstrument& Stock) {
  constexpr const char* Months[] = {"01", "04", "07", "10"};
  std::vector<TEvent> Events;
  auto Random = Generator(S, "events " + Stock.Symbol);
  for (const char* Month : Months) {
    // The day falls between 15 and 24, and the dividend three days later on 27 at the latest. Both
    // always have two digits and exist in each month, so neither padding nor a carry into the next
    // month is needed.
    const int Day = 15 + static_cast<int>(Random() % 10);
    Events.push_back({std::string("2027") + Month + std::to_string(Day), "wshe_ed",
                      Stock.Symbol + " quarterly earnings", Stock.Symbol});
    Events.push_back({std::string("2027") + Month + std::to_string(Day + 3), "wshe_div",
                      Stock.Symbol + " ex-dividend date", Stock.Symbol});
  }
  // Many options of a stock share one expiry, differing in strike or right. The set reduces them
  // to one event per date.
  std::set<std::string> Expiries;
  for (const TInstrument& I : Universe(S.Options().Seed))
    if (I.UnderConId == Stock.ConId && I.SecType == "OPT") Expiries.insert(I.LastTradeDate);
  for (const std::string& Expiry : Expiries)
    Events.push_back({Expiry, "wshe_option", Stock.Symbol + " options expire", Stock.Symbol});
  return Events;
}

void ServeWshEventData(TSession& S, TRequest& Request) {
  const int32_t Sv = S.ServerVersion();
  TFields F(Request);
  const int32_t DataId = F.Int32();
  const int32_t ErrorId = F.Sound() ? DataId : -1;
  const int64_t ConId = F.Int();
  if (Sv >= SvWshFilters) {
    F.Text();  // filter: the watch list and portfolio are the whole table here
    F.Bool();  // fill watch list
    F.Bool();  // fill portfolio
    F.Bool();  // fill competitors
  }
  std::string From;
  std::string To;
  int64_t Limit = UnsetInt;
  if (Sv >= SvWshDates) {
    From = F.Text();
    To = F.Text();
    Limit = F.Int();
  }
  if (Refused(S, F, "WSH event data request", ErrorId)) return;

  std::vector<const TInstrument*> Covered;
  // Without a usable contract id, the calendar covers every stock in the table.
  if (ConId > 0 && ConId != UnsetInt) {
    const TInstrument* I = InstrumentById(S.Options().Seed, ConId);
    // An option has no events of its own, so it is replaced by the instrument it is written on;
    // asking for an IBM option gives IBM's events. An underlying id of 0 marks an instrument that
    // stands for itself.
    if (I && I->UnderConId != 0) I = InstrumentById(S.Options().Seed, I->UnderConId);
    if (!I || I->SecType != "STK") {
      S.SendError(DataId, ErrorNoSecurityDefinition, NoSecurityDefinition);
      return;
    }
    Covered.push_back(I);
  } else {
    Covered = Stocks(S);
  }
  std::vector<TEvent> Events;
  // Both ends of the date range are included, and an empty end leaves that side open. The events
  // may be moved out because each list is a temporary made for this loop.
  for (const TInstrument* I : Covered)
    for (TEvent& E : EventsOf(S, *I))
      if ((From.empty() || E.Date >= From) && (To.empty() || E.Date <= To))
        Events.push_back(std::move(E));
  // Sorting comes before the cut, so a limit keeps the earliest events of all the stocks together,
  // not those of the first stocks in the table. Events on the same date stay in table order.
  std::stable_sort(Events.begin(), Events.end(),
                   [](const TEvent& A, const TEvent& B) { return A.Date < B.Date; });
  // A limit of 0 gives an empty array; a negative one, or one beyond the number of events, cuts
  // nothing.
  if (Limit >= 0 && static_cast<size_t>(Limit) < Events.size())
    Events.resize(static_cast<size_t>(Limit));
  std::string Json = "[";
  for (const TEvent& E : Events) {
    // The text holds just the opening bracket until the first event is added, so a length above 1
    // means a comma is due.
    if (Json.size() > 1) Json += ',';
    Json += "{\"date\":\"" + E.Date + "\",\"event_type\":\"" + E.Tag + "\",\"symbol\":\"" +
            E.Symbol + "\",\"description\":\"" + E.Text + "\"}";
  }
  Json += "]";
  S.Send(TWriter().Int(MsgWshEventData).Int(DataId).Text(Json));
}

// ---------------------------------------------------------------- fundamentals

constexpr std::string_view ReportTypes[] = {"ReportSnapshot", "ReportsFinSummary", "ReportRatios",
                                            "ReportsFinStatements", "RESC"};

// A small report of the named type: the company's identifiers and a few
// ratios, the price from the walk and the rest from the seed.
std::string FundamentalReport(TSession& S, const TInstrument& I, const std::string& Type) {
  // The report type is not part of the purpose, so each type of report shows the same share count
  // and earnings divisor for a stock.
  auto Random = Generator(S, "fundamentals " + I.Symbol);
  const double Price = Cents(S.Market().Quote(I.Symbol).Last);
  // Between 500 and 15,499 million shares. This draw has to stay ahead of the one for earnings, or
  // both figures change.
  const double Shares = static_cast<double>(500 + Random() % 15000) * 1e6;
  // Earnings are the price divided by 12 to 41, which keeps the price-earnings ratio plausible but
  // makes the earnings move along with the price.
  const double Earnings = Cents(Price / static_cast<double>(12 + Random() % 30));
  const auto Ratio = [](const char* Name, const std::string& Value) {
    return std::string("    <Ratio FieldName=\"") + Name + "\" Type=\"N\">" + Value + "</Ratio>\n";
  };
  std::string Xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  // The type becomes the name of the root element, opened here and closed at the end.
  // ServeFundamentalData lets only names from ReportTypes come this far.
  Xml += "<" + Type + " Major=\"1\" Minor=\"0\" Revision=\"1\">\n";
  Xml += "  <CoIDs>\n    <CoID Type=\"CompanyName\">" + I.LongName + "</CoID>\n  </CoIDs>\n";
  Xml += "  <Issues>\n    <Issue ID=\"1\" Type=\"C\" Desc=\"Common Stock\" Order=\"1\">\n";
  Xml += "      <IssueID Type=\"Ticker\">" + I.Symbol + "</IssueID>\n";
  Xml += "      <IssueID Type=\"ISIN\">" + I.Isin + "</IssueID>\n";
  Xml += "      <Exchange Code=\"" + I.PrimaryExchange + "\"/>\n    </Issue>\n  </Issues>\n";
  Xml +=
      "  <Ratios PriceCurrency=\"" + I.Currency + "\" ReportingCurrency=\"" + I.Currency + "\">\n";
  Xml += Ratio("NPRICE", Fixed2(Price));
  Xml += Ratio("TTMEPSXCLX", Fixed2(Earnings));
  // Worked out from the earnings as printed, so the figures agree with each other: a price of 100
  // and earnings of 5 show 20.
  Xml += Ratio("PEEXCLXOR", Fixed2(Price / Earnings));
  // In millions of the currency: a price of 100 and 2,000 million shares give 200000.
  Xml += Ratio("MKTCAP", Fixed2(Price * Shares / 1e6));
  Xml += "  </Ratios>\n</" + Type + ">\n";
  return Xml;
}

void ServeFundamentalData(TSession& S, TRequest& Request) {
  const int32_t Sv = S.ServerVersion();
  TFields F(Request);
  F.Int();  // version
  const int32_t DataId = F.Int32();
  const int32_t ErrorId = F.Sound() ? DataId : -1;
  TContract C;
  // The contract id stands ahead of the symbol, and older versions do not send it; the contract is
  // then looked up from the remaining fields.
  if (Sv >= SvTradingClass) C.ConId = F.Int();
  C.Symbol = F.Text();
  C.SecType = F.Text();
  C.Exchange = F.Text();
  C.PrimaryExchange = F.Text();
  C.Currency = F.Text();
  C.LocalSymbol = F.Text();
  const std::string Type = F.Text();
  if (Sv >= SvMiscOptions) F.Text();  // options
  if (Refused(S, F, "fundamental data request", ErrorId)) return;
  const TInstrument* I = KnownInstrument(S, C, DataId);
  if (!I) return;
  // Companies have reports; other instruments, and other reports, do not.
  const bool Known =
      std::find(std::begin(ReportTypes), std::end(ReportTypes), Type) != std::end(ReportTypes);
  // The report name must match exactly, including case, and an unknown name gets the same answer
  // as an instrument that is not a stock.
  if (I->SecType != "STK" || !Known) {
    S.SendError(DataId, ErrorNoFundamentals,
                "We are sorry, but fundamentals data for the security specified is not "
                "available.");
    return;
  }
  S.Send(TWriter()
             .Int(MsgFundamentalData)
             .Int(FundamentalDataVersion)
             .Int(DataId)
             .Text(FundamentalReport(S, *I, Type)));
}

// Reports answer once, so a cancel has nothing to stop.
void ServeCancelFundamentalData(TSession& S, TRequest& Request) {
  int32_t DataId = 0;
  ReadRequestId(S, Request, "fundamental data cancel", TIdLayout::VersionAndId, DataId);
}

}  // namespace

// The handlers are local to this source file and are reached only through the entries made here. A
// new request needs its own entry as well as its constant and its handler.
void RegisterNewsRequests(TRequestTable& Table) {
  Table[ReqScannerParameters] = ServeScannerParameters;
  Table[ReqScannerSubscription] = ServeScannerSubscription;
  Table[ReqCancelScannerSubscription] = ServeCancelScannerSubscription;
  Table[ReqNewsBulletins] = ServeNewsBulletins;
  Table[ReqCancelNewsBulletins] = ServeCancelNewsBulletins;
  Table[ReqNewsProviders] = ServeNewsProviders;
  Table[ReqNewsArticle] = ServeNewsArticle;
  Table[ReqHistoricalNews] = ServeHistoricalNews;
  Table[ReqWshMetaData] = ServeWshMetaData;
  Table[ReqWshEventData] = ServeWshEventData;
  Table[ReqFundamentalData] = ServeFundamentalData;
  Table[ReqCancelFundamentalData] = ServeCancelFundamentalData;
}

}  // namespace qorsim
