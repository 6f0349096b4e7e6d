// The demo's responsiveness under a fast feed: the real main window against
// its own `qorsim --speed 50`, with streaming quotes, the depth window at 19
// rows, tick-by-tick AllLast, real-time bars, the stored history window
// following 5-second bars and the account updates all opened through their
// buttons and dialogs. After a warm-up, a 10 ms precise timer stands for
// anything else the user's event loop must do: how late it fires shows how
// long the windows hold the loop, and the process CPU time (the library's
// reader thread included) what the feed costs. Runs offscreen unless
// QT_QPA_PLATFORM says otherwise.
//
// Usage: qor_demo_load_bench [--seconds N]   (default 20)
// Prints, each on a line of its own:
//   timer_firings_expected N, timer_firings_actual N
//   lateness_p50_ms T, lateness_p99_ms T, lateness_max_ms T
//   cpu_percent_of_core P          user + system time of this process / span
//   feed NAME lines N changes C    per open window (quotes: the labels,
//                                  without lines): its lines at the end and
//                                  how often it changed in the span
//   goal met|missed                p99 under 30 ms and under 50 % of a core
// Exits 0 when it measured, whatever the figures; 1 when the scenario could
// not be set up or a feed did not flow during the span.
#include <sys/resource.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTextDocument>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/simulator_process.h"
#include "demo/UDepth.h"
#include "demo/UHistoricalData.h"
#include "demo/UQorsocket.h"
#include "demo/UStoredHistory.h"
#include "demo/UTextForm.h"

namespace {

using TClock = std::chrono::steady_clock;

constexpr int DefaultSeconds = 20;
constexpr int WarmUpMs = 3000;
constexpr int TimerMs = 10;
// A bound for a broken session, not a measure of the machine.
constexpr int SetupPatienceMs = 30000;
constexpr double GoalP99Ms = 30;
constexpr double GoalCpuPercent = 50;

// Runs the event loop until Done, for SetupPatienceMs at the most; false
// (after naming What on standard error) when Done never came.
template <typename TDone>
bool WaitFor(const char* What, TDone Done) {
  QElapsedTimer Bound;
  Bound.start();
  while (!Done()) {
    if (Bound.elapsed() > SetupPatienceMs) {
      std::fprintf(stderr, "demo_load_bench: %s: not within %d s\n", What, SetupPatienceMs / 1000);
      return false;
    }
    QApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

void RunEventLoopFor(int Ms) {
  QEventLoop Loop;
  QTimer::singleShot(Ms, &Loop, &QEventLoop::quit);
  Loop.exec();
}

QInputDialog* VisiblePrompt() {
  for (QWidget* Each : QApplication::topLevelWidgets())
    if (auto* Prompt = qobject_cast<QInputDialog*>(Each); Prompt && Prompt->isVisible())
      return Prompt;
  return nullptr;
}

// Selects the row of List whose text is Text; false when there is none.
bool SelectRow(QListWidget* List, const QString& Text) {
  const QList<QListWidgetItem*> Found = List->findItems(Text, Qt::MatchExactly);
  if (Found.isEmpty()) {
    std::fprintf(stderr, "demo_load_bench: no \"%s\" in %s\n", qPrintable(Text),
                 qPrintable(List->objectName()));
    return false;
  }
  List->setCurrentItem(Found.first());
  return true;
}

TFTextForm* ResultWindow(const TFQorSocket& Window, int32_t Id) {
  TFTextForm* Found = nullptr;
  for (TFTextForm* Each : Window.ResultWindows())
    if (Each->Tag() == Id) Found = Each;
  return Found;
}

int FilledDepthRows(const TFDepth& Depth) {
  int Rows = 0;
  for (int Row = 0; Row < qordemo::TDepthLadder::Rows; ++Row)
    if (Depth.Ladder().Level(qordemo::TDepthLadder::BidSide, Row).Filled ||
        Depth.Ladder().Level(qordemo::TDepthLadder::AskSide, Row).Filled)
      ++Rows;
  return Rows;
}

// The History or TimeSale request through the historical data dialog:
// Choose picks the lists' rows, OK closes it.
template <typename TChoose>
bool AskThroughDialog(TFQorSocket& Window, QPushButton* Button, TChoose Choose) {
  Button->click();
  TFHistoricalData* Dialog = Window.FHistoricalData;
  if (!WaitFor("the historical data dialog opens", [&] { return Dialog->isVisible(); }))
    return false;
  if (!Choose(*Dialog)) return false;
  Dialog->Button1->click();
  return WaitFor("the historical data dialog closes", [&] { return !Dialog->isVisible(); });
}

// The request ids of the result windows the scenario opens.
struct TScenarioIds {
  int32_t Ticks = 0;
  int32_t RealTimeBars = 0;
};

// Asks History for 5-second bars kept up to date into the stored history
// window. A day of them is more than the 10,000 bars the peer sends at once
// late in an instrument's extended session (16 hours of 720 bars), so a
// refused request is asked again for an instrument that trades in another
// time zone, and last for 15-second bars, of which a day always fits: the
// window follows one update per step of the feed either way. False when
// every one was refused or the lines did not come.
bool FollowLiveBars(TFQorSocket& W) {
  struct TCandidate {
    const char* Symbol;
    const char* Exchange;
    const char* Currency;
    const char* BarSize;
  };
  static constexpr TCandidate Candidates[] = {{"IBM", "SMART", "USD", "5 secs"},
                                              {"SAP", "IBIS", "EUR", "5 secs"},
                                              {"IBM", "SMART", "USD", "15 secs"}};
  TFStoredhistory* Stored = W.FStoredhistory;
  for (const TCandidate& Each : Candidates) {
    W.EditSym->setText(QLatin1String(Each.Symbol));
    W.EditExch->setText(QLatin1String(Each.Exchange));
    W.EditCur->setText(QLatin1String(Each.Currency));
    const int32_t Id = W.CDataId;
    const bool Asked = AskThroughDialog(W, W.ButtonHistory, [&Each](TFHistoricalData& Dialog) {
      return Dialog.RadioButton1->isChecked() &&
             SelectRow(Dialog.ListBoxBarPeriod, QString::fromLatin1(Each.BarSize));
    });
    if (!Asked) return false;
    const QString Refusal = QString::number(Id) + QLatin1Char(' ');
    // The error memo's lines start with the request id.
    const auto Refused = [&] {
      const QStringList Errors = W.MemoError->toPlainText().split(QLatin1Char('\n'));
      return std::any_of(Errors.begin(), Errors.end(),
                         [&](const QString& Line) { return Line.startsWith(Refusal); });
    };
    const bool Answered = WaitFor("the stored history item has lines or is refused", [&] {
      return (Stored->ListBoxHistoryItems->count() > 0 && Stored->LineRowCount() > 0) || Refused();
    });
    if (!Answered) return false;
    if (!Refused()) return true;
    std::fprintf(stderr, "demo_load_bench: a day of %s bars of %s is refused at this hour\n",
                 Each.BarSize, Each.Symbol);
  }
  std::fprintf(stderr, "demo_load_bench: every bar request was refused\n");
  return false;
}

// Opens what the user had open, in the user's order. False when a step
// did not come about.
bool OpenScenario(TFQorSocket& W, TScenarioIds& Ids) {
  W.ComboSecType->setCurrentIndex(qor::stStock);
  W.EditSym->setText(QStringLiteral("IBM"));
  W.EditExch->setText(QStringLiteral("SMART"));

  const QString BidBefore = W.labelbid->text();
  W.ButtonTickData->click();
  if (!WaitFor("the quote labels change", [&] { return W.labelbid->text() != BidBefore; }))
    return false;

  W.ButtonLevel2Depth->click();
  TFDepth* Depth = W.FDepth;
  if (!WaitFor("the depth window opens", [&] { return Depth->isVisible(); })) return false;
  Depth->EditRows->setValue(qordemo::TDepthLadder::Rows);
  Depth->Button1->click();
  if (!WaitFor("the depth grid fills", [&] { return FilledDepthRows(*Depth) > 0; })) return false;

  const bool Ticks = AskThroughDialog(W, W.ButtonTimeSales, [](TFHistoricalData& Dialog) {
    return Dialog.RadioButton2->isChecked() &&
           SelectRow(Dialog.ListBoxBidAsk, QStringLiteral("AllLast"));
  });
  if (!Ticks) return false;
  Ids.Ticks = W.HTDataId;
  if (!WaitFor("the tick window opens", [&] { return ResultWindow(W, Ids.Ticks) != nullptr; }))
    return false;

  Ids.RealTimeBars = W.CDataId;
  W.ButtonRealTimebars->click();
  if (!WaitFor("the real-time bar window opens",
               [&] { return ResultWindow(W, Ids.RealTimeBars) != nullptr; }))
    return false;

  W.ButtonStoredHistory->click();
  TFStoredhistory* Stored = W.FStoredhistory;
  if (!WaitFor("the stored history window opens", [&] { return Stored->isVisible(); }))
    return false;
  if (!Stored->CheckBoxStoredHistory->isChecked()) Stored->CheckBoxStoredHistory->click();
  if (!W.Socket().StoredHistoricalData()) {
    std::fprintf(stderr, "demo_load_bench: \"Use stored history\" did not switch storing on\n");
    return false;
  }
  if (!FollowLiveBars(W)) return false;

  // A position, so the portfolio has a row whose value moves with the
  // market: without one the account sends nothing after its first values.
  W.EditSym->setText(QStringLiteral("IBM"));
  W.EditExch->setText(QStringLiteral("SMART"));
  W.EditCur->setText(QStringLiteral("USD"));
  W.ListBoxOrderType->setCurrentRow(qor::otMarket - 1);
  W.RBBuy->setChecked(true);
  W.EditV->setText(QStringLiteral("100"));
  W.ButtonPlaceOrder->click();
  if (!WaitFor("the market order fills", [&] {
        return W.MemoOrderStat->toPlainText().contains(QStringLiteral("stat=filld"));
      }))
    return false;

  W.ButtonAcctPortfolio->click();
  QInputDialog* Prompt = nullptr;
  if (!WaitFor("the account prompt opens", [&] { return (Prompt = VisiblePrompt()) != nullptr; }))
    return false;
  const int AcctBefore = W.MemoAcct->document()->blockCount();
  Prompt->accept();
  return WaitFor("the account values arrive",
                 [&] { return W.MemoAcct->document()->blockCount() > AcctBefore + 1; });
}

// One open window or label group, and how often it changed in the span.
struct TFeed {
  std::string Name;
  // Null for the quote labels, which have no lines.
  std::function<int()> Lines;
  int Changes = 0;
};

// Counts every change of a text document.
void CountTextChanges(TFeed& Feed, QPlainTextEdit* Memo) {
  QObject::connect(Memo->document(), &QTextDocument::contentsChanged, Memo,
                   [&Feed] { ++Feed.Changes; });
}

// Counts every change of an item model's rows.
void CountModelChanges(TFeed& Feed, QAbstractItemModel* Model) {
  QObject::connect(Model, &QAbstractItemModel::dataChanged, Model, [&Feed] { ++Feed.Changes; });
  QObject::connect(Model, &QAbstractItemModel::rowsInserted, Model, [&Feed] { ++Feed.Changes; });
  QObject::connect(Model, &QAbstractItemModel::modelReset, Model, [&Feed] { ++Feed.Changes; });
}

double CpuSeconds() {
  rusage Usage{};
  ::getrusage(RUSAGE_SELF, &Usage);
  const auto Seconds = [](const timeval& Time) {
    return static_cast<double>(Time.tv_sec) + static_cast<double>(Time.tv_usec) / 1e6;
  };
  return Seconds(Usage.ru_utime) + Seconds(Usage.ru_stime);
}

double Percentile(std::vector<double> Values, double Fraction) {
  if (Values.empty()) return 0;
  std::sort(Values.begin(), Values.end());
  const auto At = static_cast<size_t>(Fraction * static_cast<double>(Values.size() - 1) + 0.5);
  return Values[std::min(At, Values.size() - 1)];
}

struct TTimerFigures {
  int Firings = 0;
  std::vector<double> LatenessMs;
  double CpuSeconds = 0;
  double WallSeconds = 0;
};

// Runs the 10 ms timer for Seconds. A firing is due one interval after the
// previous due time; when that has already passed, Qt drops the missed
// firings and the next is due one interval after this one: the lateness is
// measured against the same schedule.
TTimerFigures MeasureSpan(int Seconds, const std::function<void()>& OnFiring) {
  TTimerFigures Figures;
  const int Expected = Seconds * 1000 / TimerMs;
  Figures.LatenessMs.reserve(static_cast<size_t>(Expected) + 16);
  const auto Interval = std::chrono::milliseconds(TimerMs);
  QEventLoop Loop;
  QTimer Timer;
  Timer.setTimerType(Qt::PreciseTimer);
  Timer.setInterval(TimerMs);
  const double CpuStart = CpuSeconds();
  const TClock::time_point Start = TClock::now();
  const TClock::time_point End = Start + std::chrono::seconds(Seconds);
  TClock::time_point Due = Start + Interval;
  QObject::connect(&Timer, &QTimer::timeout, &Loop, [&] {
    const TClock::time_point Now = TClock::now();
    const double Late = std::chrono::duration<double, std::milli>(Now - Due).count();
    Figures.LatenessMs.push_back(std::max(0.0, Late));
    ++Figures.Firings;
    Due += Interval;
    if (Due < Now) Due = Now + Interval;
    OnFiring();
    if (Now >= End) Loop.quit();
  });
  Timer.start();
  Loop.exec();
  Timer.stop();
  Figures.WallSeconds = std::chrono::duration<double>(TClock::now() - Start).count();
  Figures.CpuSeconds = CpuSeconds() - CpuStart;
  return Figures;
}

int Run(int Argc, char** Argv) {
  int Seconds = DefaultSeconds;
  for (int Arg = 1; Arg < Argc; ++Arg) {
    if (std::strcmp(Argv[Arg], "--seconds") == 0 && Arg + 1 < Argc) {
      Seconds = std::atoi(Argv[++Arg]);
    } else {
      Seconds = 0;
      break;
    }
  }
  if (Seconds <= 0) {
    std::fprintf(stderr, "usage: qor_demo_load_bench [--seconds N]   (N > 0, default %d)\n",
                 DefaultSeconds);
    return 2;
  }

  qor::bench::TSimulator Sim;
  if (!Sim.Start({"--speed", "50"}, "demo_load_bench")) return 1;
  auto Window = std::make_unique<TFQorSocket>();
  TFQorSocket& W = *Window;
  W.show();
  W.ConnectTo(QStringLiteral("127.0.0.1"), Sim.Port());
  if (!WaitFor("the connection",
               [&] { return W.ConnectionTag == 1 && W.Socket().OrderIdsReady(); }))
    return 1;
  TScenarioIds Ids;
  if (!OpenScenario(W, Ids)) {
    // The window's error memo, newest first, usually says why.
    const QStringList Errors =
        W.MemoError->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString& Line : Errors.mid(0, 10))
      std::fprintf(stderr, "demo_load_bench: error memo: %s\n", qPrintable(Line));
    return 1;
  }
  RunEventLoopFor(WarmUpMs);

  TFTextForm* TickWindow = ResultWindow(W, Ids.Ticks);
  TFTextForm* BarWindow = ResultWindow(W, Ids.RealTimeBars);
  if (!TickWindow || !BarWindow) {
    std::fprintf(stderr, "demo_load_bench: the tick or real-time bar window went away\n");
    return 1;
  }
  const auto MemoLines = [](QPlainTextEdit* Memo) {
    return [Memo] { return Memo->document()->blockCount(); };
  };
  // Stable addresses: the counting connections hold references.
  std::vector<std::unique_ptr<TFeed>> Feeds;
  const auto Add = [&Feeds](std::string Name, std::function<int()> Lines) -> TFeed& {
    Feeds.push_back(std::make_unique<TFeed>(TFeed{std::move(Name), std::move(Lines), 0}));
    return *Feeds.back();
  };
  QLabel* const QuoteLabels[] = {W.labelbid, W.labelask, W.labelbidsize, W.labelasksize,
                                 W.LabelLast};
  TFeed& Quotes = Add("quotes", nullptr);
  CountModelChanges(Add("depth", [&] { return FilledDepthRows(*W.FDepth); }),
                    W.FDepth->Grid->model());
  CountTextChanges(Add("ticks", MemoLines(TickWindow->Memo)), TickWindow->Memo);
  CountTextChanges(Add("realtime_bars", MemoLines(BarWindow->Memo)), BarWindow->Memo);
  CountModelChanges(Add("stored_history", [&] { return W.FStoredhistory->LineRowCount(); }),
                    W.FStoredhistory->ListBoxLineData->model());
  CountTextChanges(Add("account", MemoLines(W.MemoAcct)), W.MemoAcct);

  // The labels have no change signal: each firing compares them with the
  // texts it saw last.
  std::vector<QString> QuoteTexts;
  for (QLabel* Label : QuoteLabels) QuoteTexts.push_back(Label->text());
  const TTimerFigures Figures = MeasureSpan(Seconds, [&] {
    for (size_t Each = 0; Each < QuoteTexts.size(); ++Each) {
      if (QuoteLabels[Each]->text() == QuoteTexts[Each]) continue;
      QuoteTexts[Each] = QuoteLabels[Each]->text();
      ++Quotes.Changes;
    }
  });

  const double P99 = Percentile(Figures.LatenessMs, 0.99);
  const double Cpu = 100 * Figures.CpuSeconds / Figures.WallSeconds;
  std::printf("timer_firings_expected %d\n", Seconds * 1000 / TimerMs);
  std::printf("timer_firings_actual %d\n", Figures.Firings);
  std::printf("lateness_p50_ms %.1f\n", Percentile(Figures.LatenessMs, 0.5));
  std::printf("lateness_p99_ms %.1f\n", P99);
  std::printf("lateness_max_ms %.1f\n", Percentile(Figures.LatenessMs, 1.0));
  std::printf("cpu_percent_of_core %.0f\n", Cpu);
  bool Flowed = true;
  for (const auto& Feed : Feeds) {
    if (Feed->Lines)
      std::printf("feed %s lines %d changes %d\n", Feed->Name.c_str(), Feed->Lines(),
                  Feed->Changes);
    else
      std::printf("feed %s changes %d\n", Feed->Name.c_str(), Feed->Changes);
    if (Feed->Changes == 0) {
      std::fprintf(stderr, "demo_load_bench: %s did not change in %d s\n", Feed->Name.c_str(),
                   Seconds);
      Flowed = false;
    }
  }
  if (W.FStoredhistory->LineRowCount() == 0 || FilledDepthRows(*W.FDepth) == 0) {
    std::fprintf(stderr, "demo_load_bench: the depth grid or the stored history item is empty\n");
    Flowed = false;
  }
  std::printf("goal %s (p99 < %.0f ms, cpu < %.0f %% of a core)\n",
              P99 < GoalP99Ms && Cpu < GoalCpuPercent ? "met" : "missed", GoalP99Ms,
              GoalCpuPercent);
  std::fflush(stdout);
  Window.reset();
  return Flowed ? 0 : 1;
}

}  // namespace

int main(int Argc, char** Argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication App(Argc, Argv);
  return Run(Argc, Argv);
}
