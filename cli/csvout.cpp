/*
 * Gathers CSV lines in memory and writes them through an unbuffered file, so a successful Flush
 * has handed them to the system. Open comes first, then Header, then the rows. The first failure
 * sets error_, after which Row and Flush refuse further work.
 */
#include "cli/csvout.h"

#include <unistd.h>

#include <span>

#include "link/csvrows.h"

namespace cli {

namespace {

// Rows gathered before they are written even if no flush is due.
constexpr qsizetype kBlockBytes = 64 * 1024;

}  // namespace

bool CsvOut::Open(const QString& path) {
    if (path.isEmpty()) {
        where_ = QStringLiteral("standard output");
        if (!file_.open(STDOUT_FILENO, QIODevice::WriteOnly | QIODevice::Unbuffered,
                        QFileDevice::DontCloseHandle))
            return Fail();
    } else {
        where_ = path;
        file_.setFileName(path);
        if (!file_.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
            return Fail();
    }
    // The size is checked after a row is added, so the spare 1024 bytes take the row that crosses
    // the limit.
    pending_.reserve(kBlockBytes + 1024);
    return true;
}

void CsvOut::Header(const QList<QByteArray>& columns) {
    headerPending_ = pending_.isEmpty();
    devlink::AppendCsvHeader(pending_, columns, devlink::LineEnd::Lf);
}

bool CsvOut::Row(qint64 index, double ms, const std::optional<qint32>* values, int count) {
    if (!error_.isEmpty()) return false;
    devlink::AppendCsvRow(pending_, index, ms, std::span(values, static_cast<std::size_t>(count)),
                          devlink::LineEnd::Lf);
    return pending_.size() < kBlockBytes || Flush();
}

bool CsvOut::Flush() {
    if (!error_.isEmpty()) return false;
    if (pending_.isEmpty()) return true;
    const qint64 n = file_.write(pending_);
    // Lines that went out whole before a failure did reach the file.
    const qsizetype whole = n > 0 ? pending_.first(n).count('\n') : 0;
    // If the header, one row and half of another went out, whole is 2 and one row is counted.
    rowsWritten_ += whole - (headerPending_ && whole > 0 ? 1 : 0);
    if (whole > 0) headerPending_ = false;
    // Pending bytes stay after a short write, but error_ blocks a retry that would repeat lines.
    if (n != pending_.size()) return Fail();
    pending_.clear();
    return true;
}

bool CsvOut::Close() {
    const bool ok = Flush();
    if (file_.isOpen()) file_.close();
    return ok;
}

bool CsvOut::Fail() {
    error_ = file_.errorString();
    // An empty text would read as no error in Row and Flush.
    if (error_.isEmpty()) error_ = QStringLiteral("write failed");
    return false;
}

}  // namespace cli
