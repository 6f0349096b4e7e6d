// Renders the demo's windows to PNG files, for the README and for review.
#pragma once

#include <QString>

class TFQorSocket;

namespace qordemo {

// Writes one PNG per window into Directory (created when missing). Returns
// the number of files written; Failure names the first one that failed.
int SaveScreenshots(TFQorSocket& Window, const QString& Directory, QString* Failure);

}  // namespace qordemo
