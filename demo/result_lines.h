// The text of every result line of the data buttons: bar, tick and
// real-time bar windows, scan results, and the lines the account memo gets
// for contract details, bond details, symbol search, depth exchanges, news
// providers and event metadata. Nothing here touches a widget.
#pragma once

#include <QString>
#include <QStringList>

#include "model/QorCollections.h"
#include "model/QorSocketAPI_const.h"

namespace qordemo {

// Captions of the result windows.
QString BarWindowCaption(int32_t DataId);       // "Bar data - DataId: N"
QString TickWindowCaption(int32_t DataId);      // "Tick data - DataId: N"
QString RealTimeWindowCaption(int32_t DataId);  // "DataId: N"
QString ScanWindowCaption(int32_t ScanId);      // "ScanId: N"
inline constexpr const char* ScannerParametersCaption = "Scanner parameters";

// Header lines; TickHeader is empty for a tick type without one.
QString BarHeader();
QString TickHeader(qor::TQorTickDataType TickType);
QString RealTimeHeader();
QString ScanHeader();

QString BarLine(const qor::TQorHistoricalChartData& Bar);
// By the tick's own type; "no data" for a type without a layout.
QString TickLine(const qor::TQorTickData& Tick);
QString RealTimeLine(const qor::TQorRealTimeData& Bar);
// One line per result row of the scan, in order (without the header).
QStringList ScanLines(const qor::TQorScan& Scan);

// Lines of the account memo.
QString InstrumentSpecLine(const qor::TQorInstrumentSpecItem& Item);
QString BondSpecLine(const qor::TQorBondSpecItem& Item);
QString SymbolSampleLine(int32_t DataID, int32_t Item,
                         const qor::TQorSymbolDerivativeSpecItem& Sample);
QString DepthExchangeLine(int32_t Item, const qor::TQorDepthMarketDataDescripItem& Exchange);
QString NewsProviderLine(int32_t Item, const std::string& ProviderCode,
                         const std::string& ProviderName);
QString WsHorizonMetaLine(int32_t DataID, const std::string& DataStr);

}  // namespace qordemo
