// Historical and real-time data through qorctl and the library against
// qorsim over loopback: bars, the stored history kept in a file across two
// runs, keep-up-to-date updates, real-time bars, ticks and depth.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "client/QorSocketAPI.h"
#include "ctl.h"
#include "live.h"
#include "process.h"

namespace qor::e2e {
namespace {

// Each test starts its own TSim and reaches it by port in one of two ways. RunCtl runs one command
// to its end, and the test then reads the exit status, the error text and the events picked out by
// name. TLive holds a socket whose callbacks fill the test's locals by reference; they are set
// before the request goes out, and RunUntil waits for a condition over those locals. The two tests
// that pass a store folder also judge the file the run leaves there.
TEST(EndToEndHistory, BarsEndWithTheirLastBar) {
  TSim Sim;
  const TCtlResult Ctl = RunCtl(Sim.Port(), {"history", "--symbol", "IBM", "--duration", "2",
                                             "--units", "D", "--bar-size", "1 hour"});
  EXPECT_EQ(Ctl.Status, 0) << Ctl.Errors;
  const auto Bars = Ctl.Of("HistoricalData");
  ASSERT_GT(Bars.size(), 1u);
  // The last bar's item number has to equal the announced total, so a list cut short fails even
  // when its bars are well formed.
  EXPECT_EQ(Bars.back()["Item"], Bars.back()["Count"]);
  // Empty text sorts before any date, so the first bar passes the strict comparison; a repeated
  // date fails it.
  std::string Previous;
  for (const auto& Bar : Bars) {
    const auto& Data = Bar["HistoricalChartDataElement"];
    EXPECT_GE(Data["High"].get<double>(), Data["Low"].get<double>());
    const std::string Date = Data["Date"];
    EXPECT_LT(Previous, Date);  // "yyyymmdd hh:mm:ss" ascending
    Previous = Date;
  }
  EXPECT_EQ(Ctl.Of("HistoricalDataStartEndTime").size(), 1u);
}

TEST(EndToEndHistory, StoredBarsAreSavedAndTheNextRunLoadsThem) {
  namespace fs = std::filesystem;
  const std::string Folder = TempPath("history_store");
  fs::create_directory(Folder);
  // This has to match the name the run derives from the request, with the space of "1 hour" as an
  // underscore. The duration is not part of it, which is why the longer request below finds the
  // same file.
  const std::string File = Folder + "/IBM_STK_SMART__1_hour_TRADES.data";
  // create_directory accepts a folder that already exists, so a file left in it has to go, or the
  // first run would not start from nothing.
  std::remove(File.c_str());
  TSim Sim;
  const std::vector<std::string> Args = {"history", "--symbol", "IBM", "--duration",
                                         "1",       "--units",  "D",   "--bar-size",
                                         "1 hour",  "--store",  Folder};
  const TCtlResult First = RunCtl(Sim.Port(), Args);
  EXPECT_EQ(First.Status, 0) << First.Errors;
  ASSERT_EQ(First.Of("StoredHistoryItemUpdated").size(), 1u);
  EXPECT_TRUE(First.Of("HistoricalData").empty());  // stored, not delivered
  const int Saved = First.Of("StoredHistoryItemUpdated")[0]["Count"];
  EXPECT_GT(Saved, 0);
  EXPECT_NE(First.Errors.find("saved " + std::to_string(Saved) + " bars"), std::string::npos)
      << First.Errors;
  std::error_code Error;
  // 216 bytes plus 60 for each bar: 10 bars would make 816. With an error code passed in, a
  // missing file gives a size that cannot match instead of throwing.
  EXPECT_EQ(fs::file_size(File, Error), static_cast<uintmax_t>(216 + 60 * Saved)) << Error;

  // A longer request of the same contract: its bars join the loaded ones.
  std::vector<std::string> Longer = Args;
  // Index 4 is the value after "--duration"; reordering Args would change another argument.
  Longer[4] = "3";
  const TCtlResult Second = RunCtl(Sim.Port(), Longer);
  EXPECT_EQ(Second.Status, 0) << Second.Errors;
  EXPECT_NE(Second.Errors.find("loaded " + std::to_string(Saved) + " bars"), std::string::npos)
      << Second.Errors;
  EXPECT_GT(fs::file_size(File, Error), static_cast<uintmax_t>(216 + 60 * Saved)) << Error;
  std::remove(File.c_str());
  // Removes only an empty folder, so the file goes first.
  fs::remove(Folder);
}

// The stored file of the same bars is the same bytes on every system: the
// digest below is the one the Linux build saves (FNV-1a of the file).
TEST(EndToEndHistory, StoredFileIsTheSameBytesOnEverySystem) {
  namespace fs = std::filesystem;
  const std::string Folder = TempPath("history_store_bytes");
  fs::create_directory(Folder);
  const std::string File = Folder + "/IBM_STK_SMART__1_hour_TRADES.data";
  std::remove(File.c_str());
  TSim Sim;
  // The fixed end keeps the requested range from depending on when the test runs, which a digest
  // written into the test needs.
  const TCtlResult Ctl = RunCtl(
      Sim.Port(), {"history", "--symbol", "IBM", "--duration", "2", "--units", "D", "--bar-size",
                   "1 hour", "--end", "20261211 16:00:00 UTC", "--store", Folder});
  EXPECT_EQ(Ctl.Status, 0) << Ctl.Errors;
  // Text mode on Windows would translate line endings and change both size and digest.
  std::ifstream Stored(File, std::ios::binary);
  const std::string Bytes((std::istreambuf_iterator<char>(Stored)),
                          std::istreambuf_iterator<char>());
  uint64_t Digest = 14695981039346656037ull;
  // The cast matters where char is signed: byte 0x80 would otherwise widen with its upper 56 bits
  // set and spoil the XOR. The product wraps modulo 2^64, as the hash intends.
  for (const char Byte : Bytes) Digest = (Digest ^ static_cast<uint8_t>(Byte)) * 1099511628211ull;
  // 216 + 60 * 24, so 24 bars.
  EXPECT_EQ(Bytes.size(), 1656u);
  EXPECT_EQ(Digest, 16368401394317732943ull);
  // Windows does not delete a file that this stream still holds open.
  Stored.close();
  std::remove(File.c_str());
  fs::remove(Folder);
}

TEST(EndToEndHistory, KeepUpToDateRevisesTheLastBarThenOpensANewOne) {
  TSim Sim;
  TLive Live(Sim.Port(), 31);
  std::vector<TQorHistoricalChartData> Updates;
  int Bars = 0;
  Live.Socket.OnHistoricalData = [&](TQorSocket*, int32_t, int32_t, int32_t,
                                     const TQorHistoricalChartData&) { ++Bars; };
  Live.Socket.OnHistoricalDataUpdate =
      [&](TQorSocket*, int32_t, const TQorHistoricalChartData& Bar) { Updates.push_back(Bar); };
  Live.Socket.GetHistoricalData(41, "IBM", "", "SMART", "", "USD", "", "", stStock, rtNone, 0, "",
                                60, 0, bs5sec, cdTrades, true, false, true, 1, 0, "", {});
  // A bar revised (two updates of one date) and a new bar opened (the date
  // moves on).
  bool Revised = false, Opened = false;
  ASSERT_TRUE(Live.RunUntil([&] {
    // Each call scans all updates again, and the flags outside the lambda keep what was found.
    // With fewer than two updates nothing is compared.
    for (size_t I = 1; I < Updates.size(); ++I) {
      Revised |= Updates[I].Date == Updates[I - 1].Date;
      Opened |= Updates[I].Date > Updates[I - 1].Date;
    }
    return Revised && Opened;
  }));
  EXPECT_GT(Bars, 0);
  Live.Socket.CancelHistoricalData(41);
  // The message is built only on failure, so at(0) is not reached on an empty list.
  EXPECT_TRUE(Live.Errors.empty()) << Live.Errors.at(0);
}

TEST(EndToEndHistory, RealTimeBarsComeFiveSecondsApart) {
  TSim Sim;
  const TCtlResult Ctl = RunCtl(Sim.Port(), {"--count", "3", "realtime", "--symbol", "IBM"});
  EXPECT_EQ(Ctl.Status, 0) << Ctl.Errors;
  const auto Bars = Ctl.Of("RealTimeData");
  ASSERT_EQ(Bars.size(), 3u);
  for (size_t I = 1; I < Bars.size(); ++I) {
    const double Step = Bars[I]["RealTimeDataElement"]["DateTime"].get<double>() -
                        Bars[I - 1]["RealTimeDataElement"]["DateTime"].get<double>();
    // DateTime counts in days, so a difference of about 0.0000579 becomes 5 seconds; the tolerance
    // of a millisecond absorbs rounding of the doubles.
    EXPECT_NEAR(Step * 86400, 5.0, 1e-3);
  }
}

TEST(EndToEndHistory, TicksHeadTimestampAndHistogram) {
  struct TCase {
    std::vector<std::string> Args;
    const char* Event;
  };
  const TCase Cases[] = {
      {{"--count", "5", "historical-ticks", "--symbol", "IBM", "--what", "BID_ASK"},
       "HistoricalTickData"},
      {{"--count", "5", "historical-ticks", "--symbol", "IBM", "--what", "TRADES"},
       "HistoricalTickData"},
      {{"head-timestamp", "--symbol", "IBM"}, "HeadTimestamp"},
      {{"histogram", "--symbol", "IBM"}, "HistogramData"},
  };
  TSim Sim;
  for (const TCase& Case : Cases) {
    const TCtlResult Ctl = RunCtl(Sim.Port(), Case.Args);
    EXPECT_EQ(Ctl.Status, 0) << Ctl.Errors;
    EXPECT_FALSE(Ctl.Of(Case.Event).empty()) << Case.Event;
    // Checked apart from the status, so a request that delivers its event but also reports an
    // error still fails.
    EXPECT_TRUE(Ctl.ErrorCodes().empty()) << Case.Event;
  }
}

TEST(EndToEndHistory, DepthUpdatesBuildABook) {
  TSim Sim;
  TLive Live(Sim.Port(), 32);
  // Ten levels a side, best first; 0 marks an empty level.
  std::vector<double> Bids(10, 0), Asks(10, 0);
  int Updates = 0;
  const auto Apply = [&](int32_t Position, int32_t Operation, int32_t Side, double Price) {
    std::vector<double>& Book = Side == 1 ? Bids : Asks;
    // A position outside the ten levels is dropped and not counted as an update.
    if (Position < 0 || Position >= static_cast<int32_t>(Book.size())) return;
    // Operation 2 empties the level in place without moving the others up; any other operation
    // overwrites the price.
    Book[static_cast<size_t>(Position)] = Operation == 2 ? 0 : Price;
    ++Updates;
  };
  Live.Socket.OnMarketDepth = [&](TQorSocket*, int32_t, int32_t Position, int32_t Operation,
                                  int32_t Side, double,
                                  double Price) { Apply(Position, Operation, Side, Price); };
  // Depth may arrive through either callback, so both feed the same book.
  Live.Socket.OnMarketLevel2 = [&](TQorSocket*, int32_t, int32_t Position, int32_t Operation,
                                   int32_t Side, double, double Price, const std::string&,
                                   bool) { Apply(Position, Operation, Side, Price); };
  TQorOrder Contract;
  Contract.SetSymbol("IBM");
  Contract.SetExchange("SMART");
  Contract.SetCurrency("USD");
  Live.Socket.GetMarketDepth(51, &Contract, 5);
  // Both best prices have to be present: an empty bid of 0 would pass the comparison below without
  // proving anything, and an empty ask would fail it.
  ASSERT_TRUE(Live.RunUntil([&] { return Updates >= 10 && Bids[0] > 0 && Asks[0] > 0; }));
  EXPECT_LT(Bids[0], Asks[0]);  // the book is not crossed
  Live.Socket.CancelMarketDepth(51);
  EXPECT_TRUE(Live.Errors.empty()) << Live.Errors.at(0);
}

}  // namespace
}  // namespace qor::e2e
