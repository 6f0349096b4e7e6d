// The stored history window over a small and a 100 times larger item:
// showing an item (the line list and the chart) and following one appended
// bar must cost the same at 100,000 lines as at 1,000, since the line list
// reads rows on demand and the chart draws a fixed window of the latest
// lines. Runs offscreen unless QT_QPA_PLATFORM says otherwise.
//
// Usage: qor_stored_history_window_bench
// Prints, each on a line of its own:
//   show_ms_1000 T, show_ms_100000 T       showing the item until the chart is drawn
//   ratio_show R                           100,000 lines / 1,000 lines
//   append_us_1000 T, append_us_100000 T   one appended bar until listed and drawn
//   ratio_append R
#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "client/QorSocketAPI.h"
#include "demo/UStoredHistory.h"

namespace {

constexpr int32_t FirstBar = 1767258000;  // 2026-01-01 09:00 UTC
constexpr int Rounds = 5;
constexpr int Appends = 200;

void AddLines(qor::TQorHistoricalData& Store, int32_t From, int32_t To) {
  for (int32_t Line = From; Line < To; ++Line) {
    qor::TQorHistoricalChartData Bar;
    Bar.Date = std::to_string(FirstBar + 300 * Line);
    Bar.Close = 100 + Line % 17;
    Bar.Open = Bar.Close - 0.25;
    Bar.High = Bar.Close + 0.5;
    Bar.Low = Bar.Close - 0.75;
    Bar.WAP = Bar.Close - 0.1;
    Bar.Volume = 100 + Line;
    Bar.TradeCount = 10 + Line % 5;
    Store.StoredAppendHistoricalData(0, Bar, false);
  }
}

// Runs the event loop until Done, for ten seconds at the most.
template <typename TDone>
void RunUntil(TDone Done) {
  QElapsedTimer Bound;
  Bound.start();
  while (!Done() && Bound.elapsed() < 10000) QApplication::processEvents(QEventLoop::AllEvents, 10);
}

double Median(std::vector<double> Values) {
  std::sort(Values.begin(), Values.end());
  return Values[Values.size() / 2];
}

struct TFigures {
  double ShowMs = 0;
  double AppendUs = 0;
};

TFigures Measure(int32_t Lines) {
  qor::TQorSocket Socket;
  qor::TQorHistoricalData& Store = Socket.HistoricalDataStore();
  Store.StoredGetHistoricalData(1, "IBM", "", "SMART", "", "USD", "", "", qor::stStock, qor::rtNone,
                                0, "", 1, 1, qor::bs5min, qor::cdTrades, false, false, false, 2, 0,
                                "", {});
  AddLines(Store, 0, Lines);
  TFStoredhistory Window(Socket);
  Window.show();
  const int32_t Candles = std::min(Lines, TFStoredhistory::ChartWindow);
  std::vector<double> Shows;
  for (int Round = 0; Round < Rounds; ++Round) {
    Window.UpdateAllListBoxes(-1);
    RunUntil([&] { return Window.CandleCount() == 0; });
    QElapsedTimer Clock;
    Clock.start();
    Window.UpdateAllListBoxes(0);
    RunUntil([&] { return Window.CandleCount() == Candles; });
    Shows.push_back(static_cast<double>(Clock.nsecsElapsed()) / 1e6);
  }
  QElapsedTimer Clock;
  Clock.start();
  for (int Append = 0; Append < Appends; ++Append) {
    const int32_t Offset = Lines + Append;
    AddLines(Store, Offset, Offset + 1);
    QCoreApplication::postEvent(&Window,
                                new TStoredHistoryEvent(TStoredHistoryEvent::ItemUpdated,
                                                        TStoredHistoryEvent::Pack(Offset, 1), 0));
    RunUntil([&] { return Window.LineRowCount() == Offset + 1; });
  }
  return {Median(Shows), static_cast<double>(Clock.nsecsElapsed()) / 1e3 / Appends};
}

}  // namespace

int main(int Argc, char** Argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication App(Argc, Argv);
  const TFigures Small = Measure(1000);
  const TFigures Large = Measure(100000);
  std::printf("show_ms_1000 %.2f\nshow_ms_100000 %.2f\nratio_show %.2f\n", Small.ShowMs,
              Large.ShowMs, Large.ShowMs / Small.ShowMs);
  std::printf("append_us_1000 %.1f\nappend_us_100000 %.1f\nratio_append %.2f\n", Small.AppendUs,
              Large.AppendUs, Large.AppendUs / Small.AppendUs);
  return 0;
}
