// The requests a qorsim started with --record FILE received: one line of
// '|'-separated fields each, the message id first.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <fstream>
#include <string>

namespace qordemo::test {

// Every recorded request whose message id is Id, as fields.
inline QList<QStringList> RecordedRequests(const QString& File, int Id) {
  QList<QStringList> Result;
  std::ifstream In(File.toStdString());
  for (std::string Line; std::getline(In, Line);) {
    const QStringList Fields = QString::fromStdString(Line).split(QLatin1Char('|'));
    if (Fields.value(0) == QString::number(Id)) Result << Fields;
  }
  return Result;
}

}  // namespace qordemo::test
