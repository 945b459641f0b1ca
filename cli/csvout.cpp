#include "cli/csvout.h"

#include <unistd.h>

#include <charconv>

namespace cli {

namespace {

// Rows gathered before they are written even if no flush is due.
constexpr qsizetype kBlockBytes = 64 * 1024;
// The longest row part: an index, a time or a value, with its comma.
constexpr int kFieldChars = 48;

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
    pending_.reserve(kBlockBytes + 1024);
    return true;
}

void CsvOut::Header(const QList<QByteArray>& columns) {
    headerPending_ = pending_.isEmpty();
    pending_ += "index,time_ms";
    for (const QByteArray& c : columns) pending_ += ',' + c;
    pending_ += '\n';
}

bool CsvOut::Row(qint64 index, double ms, const std::optional<qint32>* values, int count) {
    if (!error_.isEmpty()) return false;
    char line[kFieldChars * 3];
    char* const end = line + sizeof line;
    const auto put = [&](char* at) { pending_.append(line, at - line); };
    char* at = std::to_chars(line, end, index).ptr;
    *at++ = ',';
    at = std::to_chars(at, end - 1, ms, std::chars_format::fixed, 3).ptr;
    put(at);
    for (int i = 0; i < count; ++i) {
        at = line;
        *at++ = ',';
        if (values[i]) at = std::to_chars(at, end, *values[i]).ptr;
        put(at);
    }
    pending_ += '\n';
    return pending_.size() < kBlockBytes || Flush();
}

bool CsvOut::Flush() {
    if (!error_.isEmpty()) return false;
    if (pending_.isEmpty()) return true;
    const qint64 n = file_.write(pending_);
    // Lines that went out whole before a failure did reach the file.
    const qsizetype whole = n > 0 ? pending_.first(n).count('\n') : 0;
    rowsWritten_ += whole - (headerPending_ && whole > 0 ? 1 : 0);
    if (whole > 0) headerPending_ = false;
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
    if (error_.isEmpty()) error_ = QStringLiteral("write failed");
    return false;
}

}  // namespace cli
