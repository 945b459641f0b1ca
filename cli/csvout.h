#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <optional>

namespace cli {

// The CSV a log writes (link/csvrows.h): a header, then one row per value or round: index,
// milliseconds since the start (three decimals), the values (empty where a line could not be
// read). Rows are whole lines ended by LF. They are gathered and written in blocks; Flush hands
// them to the system, so a reader of the file (or of the pipe) sees them soon and a crash keeps
// what was flushed.
class CsvOut {
  public:
    // An empty path writes to standard output. Creates or empties the file.
    bool Open(const QString& path);
    void Header(const QList<QByteArray>& columns);
    // False once writing has failed (see error()).
    bool Row(qint64 index, double ms, const std::optional<qint32>* values, int count);
    bool Flush();
    bool Close();

    // The rows that reached the file (or the pipe) whole, header not counted: what a summary
    // may call written. Rows still gathered, or lost to a failed write, are not among them.
    qint64 rowsWritten() const { return rowsWritten_; }

    // "standard output" or the file's name.
    QString where() const { return where_; }
    QString error() const { return error_; }

  private:
    bool Fail();

    QFile file_;
    QByteArray pending_;
    bool headerPending_ = false;  // pending_ starts with the header line
    qint64 rowsWritten_ = 0;
    QString where_;
    QString error_;
};

}  // namespace cli
