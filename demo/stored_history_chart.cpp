#include "demo/stored_history_chart.h"

#include <QDate>
#include <QDateTime>
#include <QFontMetricsF>
#include <QPalette>
#include <QTime>
#include <algorithm>
#include <cmath>

#include "demo/palette_colours.h"

namespace qordemo {

TPriceScale PriceScale(double Low, double High, int TargetTicks) {
  TPriceScale Scale;
  if (!std::isfinite(Low) || !std::isfinite(High) || High < Low || TargetTicks < 1) return Scale;
  // A flat item still gets a scale around its one price.
  const double Margin = High > Low ? (High - Low) * 0.05 : std::max(1e-6, std::abs(High) * 0.01);
  Scale.Min = Low - Margin;
  Scale.Max = High + Margin;
  const double Raw = (Scale.Max - Scale.Min) / TargetTicks;
  int Exponent = static_cast<int>(std::floor(std::log10(Raw)));
  // The mantissas are compared with a little slack: log10 of 1000 may be
  // 2.9999999999999996.
  const double Normal = Raw / std::pow(10.0, Exponent);
  double Mantissa = 10;
  for (const double Each : {1.0, 2.0, 2.5, 5.0})
    if (Normal <= Each * (1 + 1e-9)) {
      Mantissa = Each;
      break;
    }
  if (Mantissa == 10) {
    Mantissa = 1;
    ++Exponent;
  }
  // 10^Exponent is built from exact powers, so a step of 0.1 is the double
  // nearest 0.1 and not 1 * 0.1000000000000001.
  Scale.Step =
      Exponent >= 0 ? Mantissa * std::pow(10.0, Exponent) : Mantissa / std::pow(10.0, -Exponent);
  Scale.Decimals = std::max(0, -Exponent + (Mantissa == 2.5 ? 1 : 0));
  Scale.Anchor = std::floor(Scale.Min / Scale.Step) * Scale.Step;
  return Scale;
}

namespace {

constexpr int64_t SecondsPerDay = 86400;

int64_t FloorDiv(int64_t Value, int64_t By) {
  const int64_t Quotient = Value / By;
  return Quotient * By > Value ? Quotient - 1 : Quotient;
}

QDate WallDate(int64_t Wall) { return QDate(1970, 1, 1).addDays(FloorDiv(Wall, SecondsPerDay)); }

// The periods labels may start at, shortest first. Those of a day or less
// divide a day, so each starts again at midnight.
enum class TPeriodKind : uint8_t { Seconds, Week, Month, Quarter, Year };
struct TPeriod {
  TPeriodKind Kind;
  int64_t Seconds;
};
constexpr TPeriod Periods[] = {
    {TPeriodKind::Seconds, 1},     {TPeriodKind::Seconds, 5},     {TPeriodKind::Seconds, 10},
    {TPeriodKind::Seconds, 15},    {TPeriodKind::Seconds, 30},    {TPeriodKind::Seconds, 60},
    {TPeriodKind::Seconds, 120},   {TPeriodKind::Seconds, 300},   {TPeriodKind::Seconds, 600},
    {TPeriodKind::Seconds, 900},   {TPeriodKind::Seconds, 1800},  {TPeriodKind::Seconds, 3600},
    {TPeriodKind::Seconds, 7200},  {TPeriodKind::Seconds, 10800}, {TPeriodKind::Seconds, 14400},
    {TPeriodKind::Seconds, 21600}, {TPeriodKind::Seconds, 43200}, {TPeriodKind::Seconds, 86400},
    {TPeriodKind::Week, 0},        {TPeriodKind::Month, 0},       {TPeriodKind::Quarter, 0},
    {TPeriodKind::Year, 0}};

// Which period of its kind a wall time falls in.
int64_t PeriodOf(const TPeriod& Period, int64_t Wall) {
  if (Period.Kind == TPeriodKind::Seconds) return FloorDiv(Wall, Period.Seconds);
  // Weeks start on Monday; 1970-01-01 was a Thursday.
  if (Period.Kind == TPeriodKind::Week) return FloorDiv(FloorDiv(Wall, SecondsPerDay) + 3, 7);
  const QDate Date = WallDate(Wall);
  const int64_t Month = int64_t{Date.year()} * 12 + Date.month() - 1;
  return Period.Kind == TPeriodKind::Month ? Month
                                           : Month / (Period.Kind == TPeriodKind::Year ? 12 : 3);
}

// Bar I starts a period: it is in another one than the bar before it, or
// the first bar is at the period's very start.
bool StartsPeriod(const TPeriod& Period, const std::vector<int64_t>& Walls, size_t I) {
  const int64_t Before = I > 0 ? Walls[I - 1] : Walls[0] - 1;
  return PeriodOf(Period, Walls[I]) != PeriodOf(Period, Before);
}

struct TCandidate {
  int32_t Bar;
  bool Date;
  qreal Width;
};

}  // namespace

QList<TTimeLabel> TimeLabels(const std::vector<int64_t>& WallTimes, qreal PixelsPerBar,
                             const QFontMetricsF& Metrics, int MaxLabels) {
  QList<TTimeLabel> Labels;
  if (WallTimes.empty() || MaxLabels < 1 || !(PixelsPerBar > 0)) return Labels;
  // The shortest period that starts at most MaxLabels times; the longest
  // when none does (then the widths below thin them out).
  const TPeriod* Chosen = &Periods[std::size(Periods) - 1];
  for (const TPeriod& Period : Periods) {
    int Starts = 0;
    for (size_t I = 0; I < WallTimes.size() && Starts <= MaxLabels; ++I)
      Starts += StartsPeriod(Period, WallTimes, I) ? 1 : 0;
    if (Starts <= MaxLabels) {
      Chosen = &Period;
      break;
    }
  }
  const TPeriod Day{TPeriodKind::Seconds, SecondsPerDay};
  bool Seconds = false;
  for (size_t I = 0; I < WallTimes.size(); ++I)
    if (StartsPeriod(*Chosen, WallTimes, I) && !StartsPeriod(Day, WallTimes, I))
      Seconds = Seconds || WallTimes[I] % 60 != 0;
  const QString TimeFormat = Seconds ? QStringLiteral("hh:mm:ss") : QStringLiteral("hh:mm");
  const auto Text = [&](const TCandidate& Label) {
    const int64_t Wall = WallTimes[static_cast<size_t>(Label.Bar)];
    if (Label.Date) return WallDate(Wall).toString(Qt::ISODate);
    return QTime::fromMSecsSinceStartOfDay(
               static_cast<int>((Wall - FloorDiv(Wall, SecondsPerDay) * SecondsPerDay) * 1000))
        .toString(TimeFormat);
  };

  // Left to right, a label that would touch the one before it is dropped,
  // unless it names a day and the one before only a time.
  const qreal Gap = Metrics.averageCharWidth() * 2;
  std::vector<TCandidate> Kept;
  for (size_t I = 0; I < WallTimes.size(); ++I) {
    if (!StartsPeriod(*Chosen, WallTimes, I)) continue;
    TCandidate Label{static_cast<int32_t>(I), StartsPeriod(Day, WallTimes, I), 0};
    Label.Width = Metrics.horizontalAdvance(Text(Label));
    const auto TooClose = [&](const TCandidate& Before) {
      return (Label.Bar - Before.Bar) * PixelsPerBar < (Before.Width + Label.Width) / 2 + Gap;
    };
    bool Keep = true;
    while (Keep && !Kept.empty() && TooClose(Kept.back())) {
      if (Label.Date && !Kept.back().Date)
        Kept.pop_back();
      else
        Keep = false;
    }
    if (Keep) Kept.push_back(Label);
  }
  for (const TCandidate& Label : Kept) Labels.append({Label.Bar, Text(Label)});
  return Labels;
}

int64_t BarWallTime(int32_t Date) {
  if (Date >= 19000101 && Date <= 29991231) {
    const QDate Day(Date / 10000, Date / 100 % 100, Date % 100);
    if (Day.isValid()) return (Day.toJulianDay() - QDate(1970, 1, 1).toJulianDay()) * SecondsPerDay;
  }
  return int64_t{Date} + QDateTime::fromSecsSinceEpoch(Date).offsetFromUtc();
}

TChartColours ChartColours(const QPalette& Palette) {
  TChartColours Colours;
  Colours.Background = Palette.color(QPalette::Window);
  Colours.PlotArea = Palette.color(QPalette::Base);
  // The labels are drawn beside the plot area, on the background.
  Colours.Text = Palette.color(QPalette::WindowText);
  const QColor PlotText = Palette.color(QPalette::Text);
  Colours.Grid = Blend(Colours.PlotArea, PlotText, 0.12);
  Colours.AxisLine = Blend(Colours.Background, Colours.Text, 0.45);
  Colours.Wick = Blend(Colours.PlotArea, PlotText, 0.55);
  // Green and red, made lighter or darker until they stand out from the
  // plot area whatever its shade.
  Colours.Increasing = ContrastingShade(QColor(0x2e, 0x9e, 0x5b), Colours.PlotArea, 3);
  Colours.Decreasing = ContrastingShade(QColor(0xd0, 0x45, 0x3c), Colours.PlotArea, 3);
  return Colours;
}

}  // namespace qordemo
