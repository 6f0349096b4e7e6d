/*
 * Turns dates, numbers, peer bytes and order data into the demo's display text, and reads typed
 * numbers back. Decimal text is built on DemoLocale: FormatUpTo and FormatFixed go through
 * FormatDecimals, while FormatGeneral and the two readers use the locale directly. Byte strings in
 * order, error and bulletin data pass through PeerText before they join a line. No function keeps
 * state between calls, so they can be called in whatever order suits.
 */
#include "demo/demo_format.h"

#include <QDateTime>
#include <array>
#include <charconv>
#include <cmath>

#include "model/QorOrder.h"

namespace qordemo {

using namespace qor;

// The roll comes first, then the search for a multiple of Step. With 15 December 2025, Step 3 and
// NextMonth false, the month becomes 13, wraps to January 2026 and moves on to March: "202603".
QString FrontContractMonth(bool NextMonth, int Step, const QDate& Today) {
  int Year = Today.year();
  int Month = Today.month();
  const int RollDay = NextMonth ? 21 : 14;
  if (Today.day() >= RollDay) ++Month;
  if (NextMonth) ++Month;
  // Both increments together give at most 14, so taking off 12 once is enough.
  if (Month > 12) {
    Month -= 12;
    ++Year;
  }
  // A step that does not divide the year still ends on a month of it; a
  // step below one would never end.
  const int Every = Step < 1 ? 1 : Step;
  // The year must move with the wrap: with Step 5, November passes December and ends on May of the
  // next year.
  while (Month % Every != 0) {
    ++Month;
    if (Month > 12) {
      Month = 1;
      ++Year;
    }
  }
  return QStringLiteral("%1%2").arg(Year).arg(Month, 2, 10, QLatin1Char('0'));
}

QString FrontContractMonth(bool NextMonth, int Step) {
  return FrontContractMonth(NextMonth, Step, QDate::currentDate());
}

QString ContractMonthCode(const QString& Month) {
  if (Month.size() != 6) return {};
  // Checked before toInt, which alone would also take a signed month such as "+3".
  for (const QChar Each : Month)
    if (Each < QLatin1Char('0') || Each > QLatin1Char('9')) return {};
  const int MonthNumber = Month.mid(4, 2).toInt();
  if (MonthNumber < 1 || MonthNumber > 12) return {};
  return QString(QLatin1Char(FuturesMonthCodes[MonthNumber - 1])) + Month[3];
}

QString LatinText(std::string_view Text) {
  return QString::fromLatin1(Text.data(), static_cast<qsizetype>(Text.size()));
}

namespace {

QDate DateOf(const TQorDateTimeParts& Parts) { return QDate(Parts.Year, Parts.Month, Parts.Day); }

QTime TimeOf(const TQorDateTimeParts& Parts) {
  return QTime(Parts.Hour, Parts.Minute, Parts.Second, Parts.Millisecond);
}

}  // namespace

QString DateTimeText(TDateTime Value) {
  const TQorDateTimeParts Parts = DecodeDateTime(Value);
  const QLocale Locale;
  return Locale.toString(DateOf(Parts), QLocale::ShortFormat) + QLatin1Char(' ') +
         Locale.toString(TimeOf(Parts), QLocale::LongFormat);
}

QString TimeOfDayText(TDateTime Value) {
  return QLocale().toString(TimeOf(DecodeDateTime(Value)), QLocale::LongFormat);
}

// Each round takes one whole valid sequence or a single byte. For C3 A9, Code starts as 3 and the
// second byte adds 0x29: (3 << 6) | 0x29 is 0xE9, the letter é.
QString PeerText(std::string_view Bytes) {
  QString Result;
  Result.reserve(static_cast<qsizetype>(Bytes.size()));
  size_t At = 0;
  while (At < Bytes.size()) {
    const auto Lead = static_cast<unsigned char>(Bytes[At]);
    int Length = 0;
    char32_t Code = 0;
    char32_t Least = 0;
    if (Lead < 0x80) {
      Result += QChar(Lead);
      ++At;
      continue;
    }
    // Other leads, such as a stray continuation byte or C0, leave Length at 0 and fail the check
    // below. Least is the smallest code that needs the length, which exposes overlong forms: E0 80
    // 80 gives 0, below 0x800.
    if (Lead >= 0xC2 && Lead <= 0xDF) {
      Length = 2, Code = Lead & 0x1F, Least = 0x80;
    } else if (Lead >= 0xE0 && Lead <= 0xEF) {
      Length = 3, Code = Lead & 0x0F, Least = 0x800;
    } else if (Lead >= 0xF0 && Lead <= 0xF4) {
      Length = 4, Code = Lead & 0x07, Least = 0x10000;
    }
    // The length test comes first, so a sequence cut off by the end of Bytes is refused without
    // reading past it.
    bool Valid = Length > 0 && At + Length <= Bytes.size();
    for (int Index = 1; Valid && Index < Length; ++Index) {
      const auto Next = static_cast<unsigned char>(Bytes[At + Index]);
      Valid = (Next & 0xC0) == 0x80;
      Code = (Code << 6) | (Next & 0x3F);
    }
    // Overlong forms, surrogates and values past Unicode are not UTF-8.
    Valid = Valid && Code >= Least && Code <= 0x10FFFF && (Code < 0xD800 || Code > 0xDFFF);
    // Only the lead byte is consumed, so the bytes after it are tried again as starts of their
    // own: in E2 41, the 41 still comes out as A.
    if (!Valid) {
      Result += QChar(Lead);
      ++At;
      continue;
    }
    Result += QString::fromUcs4(&Code, 1);
    At += Length;
  }
  return Result;
}

QLocale DemoLocale() {
  QLocale Locale;
  Locale.setNumberOptions(QLocale::OmitGroupSeparator);
  return Locale;
}

// Writes MaxDecimals decimals first and then trims. With 2 and 5, 2.5 becomes "2.50000", Shortest
// is 1 + 1 + 2 = 4, and "2.50" remains.
QString FormatDecimals(double Value, int MinDecimals, int MaxDecimals) {
  const QLocale Locale = DemoLocale();
  QString Text = Locale.toString(Value, 'f', MaxDecimals);
  const QString Point = Locale.decimalPoint();
  const qsizetype PointAt = Text.lastIndexOf(Point);
  // Without a decimal point the zeros at the end belong to the number: 100 must not shrink to 1.
  if (PointAt >= 0) {
    // With no minimum, trimming stops at the point, which the next step removes: "3.000" becomes
    // "3." and then "3".
    const qsizetype Shortest = PointAt + (MinDecimals > 0 ? Point.size() + MinDecimals : 0);
    while (Text.size() > Shortest && Text.endsWith(Locale.zeroDigit())) Text.chop(1);
    if (Text.endsWith(Point)) Text.chop(Point.size());
  }
  // A value that rounds to zero has no sign.
  const QString Minus = Locale.negativeSign();
  // Tested on the rounded text, not on Value: -0.001 with two decimals is "-0.00" here and becomes
  // "0.00", while -0.01 keeps its sign.
  if (Text.startsWith(Minus) && Locale.toDouble(Text) == 0) Text.remove(0, Minus.size());
  return Text;
}

QString FormatUpTo(double Value, int Decimals) { return FormatDecimals(Value, 0, Decimals); }

QString FormatFixed(double Value, int Decimals) {
  return FormatDecimals(Value, Decimals, Decimals);
}

QString FormatGeneral(double Value) { return DemoLocale().toString(Value, 'g', 15); }

// Value is meaningful only when the result is true: the fallback parses straight into it, so "12x"
// stores 12 before the check of End refuses the text.
bool ReadNumber(const QString& Text, double& Value) {
  const QString Trimmed = Text.trimmed();
  bool Ok = false;
  const double Read = DemoLocale().toDouble(Trimmed, &Ok);
  if (!Ok) {
    const QByteArray Plain = Trimmed.toLatin1();
    const auto [End, Error] =
        std::from_chars(Plain.constData(), Plain.constData() + Plain.size(), Value);
    return !Plain.isEmpty() && Error == std::errc() && End == Plain.constData() + Plain.size() &&
           std::isfinite(Value);
  }
  if (!std::isfinite(Read)) return false;
  Value = Read;
  return true;
}

// The plain C form is tried only when the locale's reading fails. Value stays untouched on
// failure, which includes a number beyond the int range.
bool ReadInteger(const QString& Text, int32_t& Value) {
  const QString Trimmed = Text.trimmed();
  bool Ok = false;
  int Read = DemoLocale().toInt(Trimmed, &Ok);
  if (!Ok) Read = QLocale::c().toInt(Trimmed, &Ok);
  if (Ok) Value = Read;
  return Ok;
}

QStringList ConnectionStateLines(TQorConnection State, const QString& Host, int32_t Port,
                                 const QString& ServerTime, int32_t ServerVersion) {
  switch (State) {
    case twsClosed:
      return {QStringLiteral("TWS connection closed")};
    case twsConnecting:
      return {QStringLiteral("Connecting to TWS, host %1, port %2").arg(Host).arg(Port)};
    case twsReady:
      return {QStringLiteral("TWS connection Ready... Server time: ") + ServerTime,
              QStringLiteral("TWS API server version: %1").arg(ServerVersion)};
    case twsFailed:
      return {QStringLiteral("TWS connection Failed")};
  }
  return {};
}

QString ErrorTimeText(TDateTime Time) {
  const TQorDateTimeParts Parts = DecodeDateTime(Time);
  return QStringLiteral("%1:%2:%3:%4")
      .arg(Parts.Hour, 2, 10, QLatin1Char('0'))
      .arg(Parts.Minute, 2, 10, QLatin1Char('0'))
      .arg(Parts.Second, 2, 10, QLatin1Char('0'))
      .arg(Parts.Millisecond, 3, 10, QLatin1Char('0'));
}

QStringList ErrorLines(int32_t TempId, const TQorErrorData& ErrorData) {
  // The reject text goes in first so that, inserted at the top after it,
  // the error line stands above it.
  QStringList Lines;
  if (!ErrorData.AdvRejectJSON.empty()) Lines << PeerText(ErrorData.AdvRejectJSON);
  // The message goes in with the last arg call, together with the time, so a % sign in it is not
  // taken for a placeholder.
  Lines << QStringLiteral("%1 %2 %3 %4")
               .arg(TempId)
               .arg(ErrorData.CodeMsgPair.Code)
               .arg(PeerText(ErrorData.CodeMsgPair.Msg), ErrorTimeText(ErrorData.ErrTime));
  return Lines;
}

// Words must follow the order of the enumerators: the static_assert catches a changed count but
// not a changed order. A value outside the table gives an empty text.
QString StatusWord(TQorOrderState State) {
  static constexpr auto Words =
      std::to_array<const char*>({"pendsub", "pendcnl", "presub", "submtd", "cncld", "filld"});
  static_assert(Words.size() == EnumCount<TQorOrderState>);
  const auto Index = static_cast<size_t>(State);
  return Index < Words.size() ? QString::fromLatin1(Words[Index]) : QString();
}

QString OrderStatusLine(const TQorOrder& Order, TQorOrderState State) {
  return QStringLiteral("tId=%1 pId=%2 f=%3 r=%4 stat=%5 p=%6")
      .arg(Order.TempId())
      .arg(Order.PermId())
      .arg(FormatUpTo(Order.Filled(), 3), FormatUpTo(Order.Remaining(), 3), StatusWord(State),
           FormatGeneral(Order.FillPrice()));
}

QString ExecutionLine(const TQorOrder& Order) {
  const TQorExecutionArray& Executions = Order.ExecutionsList();
  if (Executions.empty()) return {};
  const TQorExecution& Last = Executions.back();
  return QStringLiteral("e=%1 pId=%2 t=%3 act=%4 %5 %6 %7 %8")
      .arg(PeerText(Last.ExecutionId))
      .arg(Order.PermId())
      .arg(PeerText(Last.Time), PeerText(Last.AcctNumber), PeerText(Last.Exchange))
      .arg(static_cast<int>(Last.Side))
      .arg(FormatGeneral(Last.Volume), FormatGeneral(Last.Price));
}

QString OpenOrderLine(const TQorOrder& Order) {
  return QStringLiteral("OpenOrder ") + PeerText(Order.Symbol()) + QLatin1Char(' ') +
         FormatUpTo(Order.Quantity(), 3);
}

QString PortfolioLine(const TQorPortfolioItem& Item) {
  return QStringLiteral("PF:") + PeerText(Item.Symbol) + QLatin1Char(' ') +
         FormatGeneral(Item.Position);
}

QStringList VerifiedOrderLines(const TQorOrder& Order) {
  const TQorOrderQueryResult Q = Order.GetQueryResult();
  const QString P = QString::number(Order.TempId()) + QLatin1Char(' ');
  const auto Margins = [&P](const char* Label, const std::string& Init, const std::string& Maint) {
    return P + QLatin1String(Label) + QStringLiteral("InitMarg=") + PeerText(Init) +
           QStringLiteral(" Maint=") + PeerText(Maint);
  };
  QStringList Lines;
  Lines << P + QStringLiteral("Status=") + PeerText(Q.Status);
  // The maintenance change decides the form. When it is empty, one unlabelled line shows the After
  // figures; otherwise there are three lines, and once inserted at the top, After stands above
  // Change and Before.
  if (Q.MaintMarginChange.empty()) {
    Lines << Margins("", Q.InitMarginAfter, Q.MaintMarginAfter);
  } else {
    Lines << Margins("Before: ", Q.InitMarginBefore, Q.MaintMarginBefore)
          << Margins("Change: ", Q.InitMarginChange, Q.MaintMarginChange)
          << Margins("After: ", Q.InitMarginAfter, Q.MaintMarginAfter);
  }
  Lines << P + QStringLiteral("Comm=") + FormatFixed(ValueOrDefault(Q.CommissionAndFees, 0), 2) +
               QStringLiteral(" Currency=") + PeerText(Q.CommissionAndFeesCurrency);
  if (!Q.WarningText.empty()) Lines << P + QStringLiteral("WARNING = ") + PeerText(Q.WarningText);
  return Lines;
}

// The peer's texts are joined with +, and arg() runs only on the fixed "(%1)", so a % sign in a
// bulletin stays as it is.
QString BulletinText(int32_t MsgID, const std::string& Bulletin, const std::string& NewsSource) {
  return PeerText(NewsSource) + QStringLiteral(": ") + PeerText(Bulletin) +
         QStringLiteral(" (%1)").arg(MsgID);
}

QString CurrentTimeLine(TDateTime DateTime) {
  return QStringLiteral("TWS time: ") + DateTimeText(DateTime);
}

}  // namespace qordemo
