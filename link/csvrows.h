#pragma once

#include <QByteArray>
#include <QList>
#include <QtGlobal>

#include <optional>
#include <span>

namespace devlink {

// The CSV that a plot's export and the command line's log write, built in one place: a
// header "index,time_ms,<columns>", then one row per sample: its index, its time in ms with
// three decimals (a dot whatever the locale; an exact half rounds up in the plot's export,
// to even in the log, as each always did), and its values,
// empty where none was read. Every line ends with the caller's line end: the plot's "Save
// data..." writes CR LF, the file a user opens in a spreadsheet; the log writes LF, rows a
// shell pipeline reads line by line.
enum class LineEnd { CrLf, Lf };

void AppendCsvHeader(QByteArray& out, const QList<QByteArray>& columns, LineEnd end);
void AppendCsvRow(QByteArray& out, qint64 index, double ms,
                  std::span<const std::optional<qint32>> values, LineEnd end);

}  // namespace devlink
