// The texts of the stored history window's two lists and the model of its
// line list. The line rows are read from the store when the view asks for
// them, so an item of 100,000 lines costs only the rows in view.
#pragma once

#include <QAbstractListModel>
#include <QString>
#include <cstdint>

#include "history/QorHistoricalData.h"

namespace qordemo {

// "0: DataID=1000, ESH6, CME, USD, CME, FUT, 5 mins, TRADES": the item's
// index, request id and the request's non-empty fields.
QString StoredItemRowText(int32_t ItemIndex, int32_t DataId,
                          const qor::TQorHistoricalDataReqParam& Params);
// Date, Open, High, Low, Close, WAP, Volume, TradeCount.
QString StoredLineRowText(const qor::TQorHistoricalDataLineItem& Line);

// The lines of one stored item. Its row count is what the view was told,
// which may lag behind the store until the window hears of the change.
class TStoredLinesModel : public QAbstractListModel {
  Q_OBJECT

 public:
  explicit TStoredLinesModel(qor::TQorHistoricalData& Store, QObject* Parent = nullptr);

  // Shows every line of the item; -1 shows nothing.
  void ShowItem(int32_t ItemIndex);
  int32_t ItemIndex() const { return FItemIndex; }
  // Lines From to To - 1 of the item were amended or appended: rows below
  // the current count are redrawn, rows at or past it appended.
  void LinesChanged(int32_t From, int32_t To);

  int rowCount(const QModelIndex& Parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& Index, int Role = Qt::DisplayRole) const override;
  QString RowText(int32_t Row) const;

 private:
  qor::TQorHistoricalData& FStore;
  int32_t FItemIndex = -1;
  int32_t FRows = 0;
};

}  // namespace qordemo
