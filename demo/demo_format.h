// The demo's pure helpers: default contract months, number formats and the
// text of every line the windows print. Nothing here touches a widget, so
// the tests check each line format as a table.
#pragma once

#include <QDate>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <string_view>

#include "model/QorSocketAPI_const.h"

namespace qor {
class TQorOrder;
}

namespace qordemo {

// The futures contract month to trade by default, as YYYYMM. Rolls to the
// next month from day 14 on (day 21 when NextMonth), then moves forward to a
// month that is a multiple of Step (3: the quarterly months).
QString FrontContractMonth(bool NextMonth, int Step, const QDate& Today);
QString FrontContractMonth(bool NextMonth, int Step);
// "202603" gives "H6": the month code letter and the year's last digit.
// Anything but six ASCII digits of a month 01 to 12 gives an empty text.
QString ContractMonthCode(const QString& Month);

// Wire codes and names of the library's tables (ASCII).
QString LatinText(std::string_view Text);

// A date-time in the locale's short date and long time format, and its time
// of day alone.
QString DateTimeText(qor::TDateTime Value);
QString TimeOfDayText(qor::TDateTime Value);

// Text from the peer is bytes: shown as UTF-8, each byte that is not part
// of a valid UTF-8 sequence as its Latin-1 character.
QString PeerText(std::string_view Bytes);

// The locale numbers are shown and read in, without group separators.
QLocale DemoLocale();
// At least MinDecimals and at most MaxDecimals decimals, trailing zeros
// beyond the minimum dropped ("0.00#" is 2, 3); a value that rounds to zero
// has no sign.
QString FormatDecimals(double Value, int MinDecimals, int MaxDecimals);
// Up to Decimals decimals, trailing zeros dropped ("0.###" for 3).
QString FormatUpTo(double Value, int Decimals);
// Exactly Decimals decimals ("0.00" for 2).
QString FormatFixed(double Value, int Decimals);
// The shortest form with up to 15 significant digits.
QString FormatGeneral(double Value);
// Reads a number typed into an edit, with the locale's format (a plain "."
// form is accepted too). False for anything else.
bool ReadNumber(const QString& Text, double& Value);
bool ReadInteger(const QString& Text, int32_t& Value);

// Lines of the connection memo, in the order they are inserted at the top.
QStringList ConnectionStateLines(qor::TQorConnection State, const QString& Host, int32_t Port,
                                 const QString& ServerTime, int32_t ServerVersion);
// The error line, and under it the advanced-reject text when there is one,
// in the order they are inserted at the top.
QStringList ErrorLines(int32_t TempId, const qor::TQorErrorData& ErrorData);
// "hh:mm:ss:zzz" of a date-time.
QString ErrorTimeText(qor::TDateTime Time);

QString StatusWord(qor::TQorOrderState State);
QString OrderStatusLine(const qor::TQorOrder& Order, qor::TQorOrderState State);
// The order's last execution; empty when it has none.
QString ExecutionLine(const qor::TQorOrder& Order);
QString OpenOrderLine(const qor::TQorOrder& Order);
QString PortfolioLine(const qor::TQorPortfolioItem& Item);
// The verification result, in the order the lines are inserted at the top.
QStringList VerifiedOrderLines(const qor::TQorOrder& Order);

QString BulletinText(int32_t MsgID, const std::string& Bulletin, const std::string& NewsSource);
QString CurrentTimeLine(qor::TDateTime DateTime);

}  // namespace qordemo
