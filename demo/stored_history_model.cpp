/*
 * Turns stored history items and lines into display text and serves the lines of one item to a
 * list view. ShowItem resets the model to an item and takes its line count from the store;
 * LinesChanged later raises that count, and data fetches a row's text from the store when asked.
 * The count kept here decides which rows exist, so it changes only between a begin and an end
 * call, which keeps attached views in step.
 */
#include "demo/stored_history_model.h"

#include <QStringList>
#include <algorithm>
#include <string_view>

#include "demo/demo_format.h"

namespace qordemo {

QString StoredItemRowText(int32_t ItemIndex, int32_t DataId,
                          const qor::TQorHistoricalDataReqParam& Params) {
  const QLatin1Char Comma(',');
  QString Text = QString::number(ItemIndex) + QStringLiteral(": DataID=") +
                 QString::number(DataId) + Comma + PeerText(Params.Symbol.View()) + Comma +
                 PeerText(Params.Local.View()) + Comma + PeerText(Params.Exchange.View()) + Comma +
                 PeerText(Params.Expiry.View()) + Comma + PeerText(Params.Currency.View()) + Comma +
                 PeerText(Params.PrimaryExchange.View()) + Comma +
                 QString::number(int32_t{Params.Multiplier}) + Comma +
                 LatinText(qor::WireText(qor::SecurityTypeTexts, Params.SecurityType)) + Comma +
                 LatinText(qor::WireText(qor::RightTexts, Params.Right)) + Comma +
                 FormatFixed(double{Params.Strike}, 1) + Comma +
                 LatinText(qor::WireText(qor::BarSizeTexts, Params.BarSize)) + Comma +
                 LatinText(qor::WireText(qor::HistoricalDataTypeTexts, Params.DataBasis));
  // Empty and zero fields drop out. Each replacement is one left-to-right
  // pass, so a run of three empty fields still leaves one empty place.
  Text.replace(QStringLiteral(",0,"), QStringLiteral(","));
  // A strike of zero is written with one decimal, so the pass for ",0," does not catch it.
  Text.replace(QStringLiteral(",0.0,"), QStringLiteral(","));
  Text.replace(QStringLiteral(",,"), QStringLiteral(","));
  // The spaces go in last because the patterns above match only commas with nothing between them
  // and the field.
  Text.replace(QStringLiteral(","), QStringLiteral(", "));
  return Text;
}

QString StoredLineRowText(const qor::TQorHistoricalDataLineItem& Line) {
  return QStringList{QString::number(int32_t{Line.Date}), FormatGeneral(double{Line.Open}),
                     FormatGeneral(double{Line.High}),    FormatGeneral(double{Line.Low}),
                     FormatGeneral(double{Line.Close}),   FormatGeneral(double{Line.WAP}),
                     FormatGeneral(double{Line.Volume}),  QString::number(int32_t{Line.TradeCount})}
      .join(QStringLiteral(", "));
}

TStoredLinesModel::TStoredLinesModel(qor::TQorHistoricalData& Store, QObject* Parent)
    : QAbstractListModel(Parent), FStore(Store) {}

void TStoredLinesModel::ShowItem(int32_t ItemIndex) {
  beginResetModel();
  // A negative index does not reach the store. A negative count from the store has the same
  // outcome: index -1 and no rows.
  const int32_t Lines = ItemIndex >= 0 ? FStore.HistoricalItemLineCount(ItemIndex) : -1;
  FItemIndex = Lines >= 0 ? ItemIndex : -1;
  FRows = Lines >= 0 ? Lines : 0;
  endResetModel();
}

void TStoredLinesModel::LinesChanged(int32_t From, int32_t To) {
  if (FItemIndex < 0 || From < 0 || To <= From) return;
  // With 10 rows, From 8 and To 12, rows 8 and 9 are redrawn, rows 10 and 11 are inserted, and the
  // count becomes 12.
  const int32_t Changed = std::min(To, FRows);
  if (From < Changed) emit dataChanged(index(From), index(Changed - 1), {Qt::DisplayRole});
  if (To > FRows) {
    // The last row is inclusive here while To is exclusive, hence To - 1. The count must change
    // between the two calls, since views read it through rowCount.
    beginInsertRows(QModelIndex(), FRows, To - 1);
    FRows = To;
    endInsertRows();
  }
}

int TStoredLinesModel::rowCount(const QModelIndex& Parent) const {
  // A flat list: a valid parent is a row, and rows have no children.
  return Parent.isValid() ? 0 : FRows;
}

QVariant TStoredLinesModel::data(const QModelIndex& Index, int Role) const {
  if (Role != Qt::DisplayRole || !Index.isValid()) return {};
  return RowText(Index.row());
}

QString TStoredLinesModel::RowText(int32_t Row) const {
  if (FItemIndex < 0 || Row < 0 || Row >= FRows) return {};
  // The store is asked every time: a line the view was told of may have been
  // erased meanwhile, and then the row is blank until the next refresh.
  const qor::TQorHistoricalDataLineItem* Line = FStore.HistoricalDataLinesItem(FItemIndex, Row);
  if (!Line) return {};
  const qor::TQorHistoricalDataLineItem Copy = *Line;
  return StoredLineRowText(Copy);
}

}  // namespace qordemo
