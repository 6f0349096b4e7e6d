// What the stored history chart draws, without widgets: the price scale and
// its round ticks, the time labels of a trading-time axis (candle i at x = i,
// so nights and weekends take no room) and the colours taken from a palette.
#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <cstdint>
#include <vector>

class QFontMetricsF;
class QPalette;

namespace qordemo {

// A price axis around Low to High with a little room above and below, and
// ticks every Step (1, 2, 2.5 or 5 times a power of ten) from Anchor on,
// labelled with Decimals decimals.
struct TPriceScale {
  double Min = 0;
  double Max = 1;
  double Anchor = 0;
  double Step = 0.2;
  int Decimals = 1;
};
// About TargetTicks ticks: at least half as many, at most one more.
TPriceScale PriceScale(double Low, double High, int TargetTicks = 5);

// A bar's time as the wall clock shows it, in seconds since 1970-01-01
// 00:00 of that clock: lines with date format 2 hold UTC seconds (shown in
// the local time zone), daily bars of format 1 hold yyyymmdd (a date, in no
// time zone).
int64_t BarWallTime(int32_t Date);

struct TTimeLabel {
  int32_t Bar = 0;
  QString Text;
  bool operator==(const TTimeLabel&) const = default;
};
// Labels for bars drawn PixelsPerBar apart whose wall times are WallTimes:
// at bars where a round period (a minute, an hour, a day, a month ...)
// starts, the shortest period that gives at most MaxLabels of them. A label
// is the date where the day changes and the time otherwise; labels are kept
// apart by their width in Metrics, a date winning over a time.
QList<TTimeLabel> TimeLabels(const std::vector<int64_t>& WallTimes, qreal PixelsPerBar,
                             const QFontMetricsF& Metrics, int MaxLabels);

// The chart's colours for a palette: its background and plot area, text,
// grid and axis lines, and rising and falling candles that stand out from
// the plot area in a light as in a dark palette.
struct TChartColours {
  QColor Background;
  QColor PlotArea;
  QColor Text;
  QColor Grid;
  QColor AxisLine;
  QColor Wick;
  QColor Increasing;
  QColor Decreasing;
};
TChartColours ChartColours(const QPalette& Palette);

}  // namespace qordemo
