#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <optional>
#include <vector>

namespace cli {

// The CSV a log writes (link/csvrows.h): a header, then one row per value or round: index,
// milliseconds since the start (three decimals), the values (empty where a line could not be
// read), then the columns asked for: the wall-clock time of the row and the port. Rows are
// whole lines ended by LF. They are gathered and written in blocks; Flush hands them to the
// system, so a reader of the file (or of the pipe) sees them soon and a crash keeps what was
// flushed. A write that fails leaves the file ending with its last whole row.
class CsvOut {
  public:
    CsvOut() = default;
    ~CsvOut();
    CsvOut(const CsvOut&) = delete;
    CsvOut& operator=(const CsvOut&) = delete;

    // An empty path or "-" writes to standard output. Creates or empties the file.
    bool Open(const QString& path);
    // Before the header: a column "wall_time" with each row's local time (ISO 8601 with
    // milliseconds and the offset), and a column "port" holding portText when not empty.
    void AddColumns(bool wallTime, const QByteArray& portText);
    // The wall-clock time (ms since the epoch) at which the rows' time 0 lies.
    void SetWallOrigin(qint64 epochMs) { wallOriginMs_ = epochMs; }
    void Header(const QList<QByteArray>& columns);
    // False once writing has failed (see error()).
    bool Row(qint64 index, double ms, const std::optional<qint32>* values, int count);
    bool Flush();
    bool Close();

    // The rows that reached the file (or the pipe) whole, header not counted: what a summary
    // may call written. Rows still gathered, or lost to a failed write, are not among them.
    qint64 rowsWritten() const { return rowsWritten_; }
    // Of the cells in those rows, the empty ones.
    qint64 emptyCellsWritten() const { return emptyWritten_; }

    // "standard output" or the file's name.
    QString where() const { return where_; }
    // The system's words for the failure ("No space left on device", "File too large").
    QString error() const { return error_; }

  private:
    bool Fail(int error);
    // Cuts a torn last row off a regular file after a failed write.
    void KeepWholeRows(qsizetype wholeBytes);

    int fd_ = -1;
    bool ownFd_ = false;
    QByteArray pending_;
    // The empty cells of each row gathered in pending_, in order.
    std::vector<int> pendingEmpty_;
    bool headerPending_ = false;  // pending_ starts with the header line
    qint64 rowsWritten_ = 0;
    qint64 emptyWritten_ = 0;
    qint64 fileBytes_ = 0;  // bytes written whole, so far
    bool wallTime_ = false;
    qint64 wallOriginMs_ = 0;
    QByteArray portField_;  // ",port text" (quoted where CSV needs it), or empty
    QString where_;
    QString error_;
};

}  // namespace cli
