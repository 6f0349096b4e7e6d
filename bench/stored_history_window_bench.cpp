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
//   burst_ms_1000 T, burst_ms_100000 T     a burst of BurstAmends amendments of the last
//                                          line and BurstAppends appended bars, each with its
//                                          own notification, until all are listed and drawn
//   burst_us_per_update_1000 T, ...        the same per notification
//   ratio_burst R
#include <QApplication>
#include <QElapsedTimer>
#include <QtCharts/QCandlestickSeries>
#include <QtCharts/QCandlestickSet>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "client/QorSocketAPI.h"
#include "demo/UStoredHistory.h"
#include "demo/stored_history_model.h"

namespace {

constexpr int32_t FirstBar = 1767258000;  // 2026-01-01 09:00 UTC
constexpr int Rounds = 5;
constexpr int Appends = 200;
// A keep-up-to-date request at 50 times the market's pace: the last bar is
// revised many times before the next one starts.
constexpr int BurstAmends = 10000;
constexpr int BurstAppends = 1000;

qor::TQorHistoricalChartData BarOf(int32_t Line, double Close) {
  qor::TQorHistoricalChartData Bar;
  Bar.Date = std::to_string(FirstBar + 300 * Line);
  Bar.Close = Close;
  Bar.Open = Close - 0.25;
  Bar.High = Close + 0.5;
  Bar.Low = Close - 0.75;
  Bar.WAP = Close - 0.1;
  Bar.Volume = 100 + Line;
  Bar.TradeCount = 10 + Line % 5;
  return Bar;
}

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
  double BurstMs = 0;
};

double LastCandleClose(const TFStoredhistory& Window) {
  const auto* Series =
      qobject_cast<QCandlestickSeries*>(Window.ChartView->chart()->series().value(0));
  return Series && !Series->sets().isEmpty() ? Series->sets().last()->close() : -1;
}

void Notify(TFStoredhistory& Window, int32_t Offset, int32_t Count) {
  QCoreApplication::postEvent(&Window,
                              new TStoredHistoryEvent(TStoredHistoryEvent::ItemUpdated,
                                                      TStoredHistoryEvent::Pack(Offset, Count), 0));
}

// The store takes the whole burst and each change posts its notification,
// as the component's callbacks would; the time is the window's, from the
// first notification until the last line is listed and drawn as stored.
double MeasureBurst(TFStoredhistory& Window, qor::TQorHistoricalData& Store) {
  const int32_t Every = BurstAmends / BurstAppends;
  for (int Update = 0; Update < BurstAmends + BurstAppends; ++Update) {
    const int32_t Lines = Store.HistoricalItemLineCount(0);
    if (Update % (Every + 1) == Every) {
      Store.StoredAppendHistoricalData(0, BarOf(Lines, 100), false);
      Notify(Window, Lines, 1);
    } else {
      const double Close = 100 + Update % 23 * 0.25;
      Notify(Window, Store.StoredAppendHistoricalData(0, BarOf(Lines - 1, Close), true), 1);
    }
  }
  const int32_t Lines = Store.HistoricalItemLineCount(0);
  const qor::TQorHistoricalDataLineItem Last = *Store.HistoricalDataLinesItem(0, Lines - 1);
  const QString LastText = qordemo::StoredLineRowText(Last);
  QElapsedTimer Clock;
  Clock.start();
  RunUntil([&] {
    return Window.LineRowCount() == Lines && Window.LineRowText(Lines - 1) == LastText &&
           LastCandleClose(Window) == double{Last.Close};
  });
  return static_cast<double>(Clock.nsecsElapsed()) / 1e6;
}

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
  const double AppendUs = static_cast<double>(Clock.nsecsElapsed()) / 1e3 / Appends;
  return {Median(Shows), AppendUs, MeasureBurst(Window, Store)};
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
  constexpr double Updates = BurstAmends + BurstAppends;
  std::printf("burst_ms_1000 %.1f\nburst_ms_100000 %.1f\n", Small.BurstMs, Large.BurstMs);
  std::printf("burst_us_per_update_1000 %.2f\nburst_us_per_update_100000 %.2f\n",
              Small.BurstMs * 1e3 / Updates, Large.BurstMs * 1e3 / Updates);
  std::printf("ratio_burst %.2f\n", Large.BurstMs / Small.BurstMs);
  return 0;
}
