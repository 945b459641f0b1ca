/*
 * Gathers finished CSV lines in memory and writes them in blocks, counting as written only the
 * rows that went out whole. Open and AddColumns come first, then Header once, then Row for each
 * line, with Flush at will and Close at the end. pending_ and pendingEmpty_ grow together in Row
 * and are emptied together in Flush, which is how the count of empty cells follows the rows. The
 * first failed write stays in error_, and from then on Row and Flush only return false.
 */
#include "cli/csvout.h"

#include <QDateTime>
#include <QFile>

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <span>

#include "link/csvrows.h"

namespace cli {

namespace {

// Rows gathered before they are written even if no flush is due.
constexpr qsizetype kBlockBytes = 64 * 1024;

// A CSV field: quoted when it holds a comma, a quote or a line end.
QByteArray CsvField(const QByteArray& text) {
    if (!text.contains(',') && !text.contains('"') && !text.contains('\n') && !text.contains('\r'))
        return text;
    QByteArray quoted = text;
    // Inner quotes are doubled before the outer pair goes on, else that pair would be doubled too:
    // a"b becomes "a""b".
    quoted.replace("\"", "\"\"");
    return '"' + quoted + '"';
}

// ISO 8601 local time with milliseconds and the offset: 2027-01-04T10:32:15.123+01:00.
QByteArray WallTime(qint64 epochMs) {
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(epochMs);
    const int offset = local.offsetFromUtc() / 60;
    // The sign is split off so that both parts divide as positive numbers: -210 minutes gives
    // -03:30.
    const int size = offset < 0 ? -offset : offset;
    return local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")).toLatin1() +
           (offset < 0 ? '-' : '+') + QByteArray::number(size / 60).rightJustified(2, '0') + ':' +
           QByteArray::number(size % 60).rightJustified(2, '0');
}

}  // namespace

// Does not flush: rows still gathered are lost unless Close ran before.
CsvOut::~CsvOut() {
    if (ownFd_ && fd_ >= 0) ::close(fd_);
}

bool CsvOut::Open(const QString& path) {
    if (path.isEmpty() || path == QLatin1String("-")) {
        where_ = QStringLiteral("standard output");
        fd_ = STDOUT_FILENO;
    } else {
        // Set before the open, so that a failure message can name the file.
        where_ = path;
        fd_ = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC,
                     0666);
        if (fd_ < 0) return Fail(errno);
        ownFd_ = true;
    }
    pending_.reserve(kBlockBytes + 1024);
    return true;
}

void CsvOut::AddColumns(bool wallTime, const QByteArray& portText) {
    wallTime_ = wallTime;
    portField_ = portText.isEmpty() ? QByteArray() : ',' + CsvField(portText);
}

void CsvOut::Header(const QList<QByteArray>& columns) {
    headerPending_ = pending_.isEmpty();
    QList<QByteArray> all = columns;
    if (wallTime_) all << QByteArray("wall_time");
    if (!portField_.isEmpty()) all << QByteArray("port");
    devlink::AppendCsvHeader(pending_, all, devlink::LineEnd::Lf);
}

bool CsvOut::Row(qint64 index, double ms, const std::optional<qint32>* values, int count) {
    if (!error_.isEmpty()) return false;
    devlink::AppendCsvRow(pending_, index, ms, std::span(values, static_cast<std::size_t>(count)),
                          devlink::LineEnd::Lf);
    if (wallTime_ || !portField_.isEmpty()) {
        pending_.chop(1);  // the LF, back after the added columns
        // The fraction is dropped: 1234.567 ms adds 1234 to the origin.
        if (wallTime_) pending_ += ',' + WallTime(wallOriginMs_ + static_cast<qint64>(ms));
        pending_ += portField_;
        pending_ += '\n';
    }
    int empty = 0;
    for (int i = 0; i < count; ++i)
        if (!values[i]) ++empty;
    pendingEmpty_.push_back(empty);
    return pending_.size() < kBlockBytes || Flush();
}

bool CsvOut::Flush() {
    if (!error_.isEmpty()) return false;
    if (pending_.isEmpty()) return true;
    qsizetype done = 0;
    int failure = 0;
    while (done < pending_.size()) {
        const ssize_t n =
            ::write(fd_, pending_.constData() + done, static_cast<size_t>(pending_.size() - done));
        if (n < 0 && errno == EINTR) continue;
        // A result of 0 counts as a failure too, or the loop could spin without progress.
        if (n <= 0) {
            failure = n < 0 ? errno : EIO;
            break;
        }
        done += n;
    }
    // Lines that went out whole before a failure did reach the file.
    const QByteArrayView out = QByteArrayView(pending_).first(done);
    // Of 100 bytes out with the last LF at index 89, 90 are whole and 10 belong to a torn row;
    // with no LF, -1 + 1 gives 0.
    const qsizetype wholeBytes = out.lastIndexOf('\n') + 1;
    qsizetype whole = out.first(wholeBytes).count('\n');
    if (headerPending_ && whole > 0) {
        headerPending_ = false;
        --whole;
    }
    rowsWritten_ += whole;
    for (qsizetype i = 0; i < whole; ++i) emptyWritten_ += pendingEmpty_[static_cast<size_t>(i)];
    if (failure != 0) {
        KeepWholeRows(wholeBytes);
        return Fail(failure);
    }
    fileBytes_ += done;
    pending_.clear();
    pendingEmpty_.clear();
    return true;
}

void CsvOut::KeepWholeRows(qsizetype wholeBytes) {
    // Together with the earlier flushes this is the length to cut back to: 65000 bytes before and
    // 90 whole now make 65090.
    fileBytes_ += wholeBytes;
    struct stat st {};
    // A pipe or a device keeps what it took; the failure is reported all the same.
    if (::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) &&
        ::ftruncate(fd_, static_cast<off_t>(fileBytes_)) != 0)
        return;
}

bool CsvOut::Close() {
    const bool ok = Flush();
    if (ownFd_ && fd_ >= 0) {
        const int closed = ::close(fd_);
        const int why = errno;
        fd_ = -1;
        // An error from close is kept only if the flush went well, so the first failure stays the
        // one reported.
        if (closed != 0 && ok) return Fail(why);
    }
    return ok;
}

bool CsvOut::Fail(int error) {
    error_ = QString::fromLocal8Bit(std::strerror(error));
    return false;
}

}  // namespace cli
