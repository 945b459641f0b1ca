#include "editor/files.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <limits>

#include "editor/numbers.h"

namespace editor {

QList<QByteArray> SplitFileLines(const QByteArray& content) {
    LineCollector lines(std::numeric_limits<qsizetype>::max(), false);
    lines.Add(content.constData(), content.size());
    return lines.Finish();
}

void LineCollector::Add(const char* data, qsizetype size) {
    qsizetype i = 0;
    while (i < size && !done()) {
        if (afterCr_) {
            afterCr_ = false;
            if (data[i] == '\n') {
                ++i;
                continue;
            }
        }
        qsizetype end = i;
        while (end < size && data[end] != '\r' && data[end] != '\n' && data[end] != '\x1A') ++end;
        Append(data + i, end - i);
        if (end == size) return;
        if (data[end] == '\x1A') {
            endOfText_ = true;
            return;
        }
        EndLine();
        afterCr_ = data[end] == '\r';
        i = end + 1;
    }
}

QList<QByteArray> LineCollector::Finish() {
    // The last line needs no line end; an empty text still holds one empty line.
    if (lines_.size() < maxLines_ && (!line_.isEmpty() || lines_.isEmpty())) EndLine();
    return std::move(lines_);
}

void LineCollector::Append(const char* data, qsizetype size) {
    line_.append(data, size);
    if (shorten_ && line_.size() > kLongLine) Shorten();
}

void LineCollector::Shorten() {
    const QByteArray latest = line_.right(kKeptEnd);
    if (!shortened_) {
        line_.truncate(kKeptEnd);
        line_ += "...";
        shortened_ = true;
    } else {
        line_.truncate(kKeptEnd + 3);
    }
    line_ += latest;
}

void LineCollector::EndLine() {
    if (shortened_) Shorten();
    lines_.append(line_);
    line_.clear();
    shortened_ = false;
}

QByteArray ListingFileContent(const QList<QByteArray>& listingLines) {
    QByteArray out;
    for (qsizetype i = 1; i + 1 < listingLines.size(); ++i) out += listingLines.at(i) + "\r\n";
    return out;
}

QByteArray DataFileContent(const std::array<quint8, 256>& samples) {
    QByteArray out;
    for (const quint8 v : samples) out += QByteArray::number(v) + "\r\n";
    return out;
}

void LoadDataLines(const QList<QByteArray>& lines, std::array<quint8, 256>& samples) {
    const qsizetype n = std::min<qsizetype>(lines.size(), 256);
    for (qsizetype k = 0; k < n; ++k)
        samples[static_cast<size_t>(k)] = static_cast<quint8>(ParseNumber(lines.at(k)) & 0xFF);
}

namespace {

// Flushes what was written to the disk, so an error the system reports only then (a full
// disk on some file systems) is seen. Empty when all is well.
QString SyncToDisk(QFile& file) {
#if defined(Q_OS_UNIX)
    if (::fsync(file.handle()) != 0) return qt_error_string(errno);
#else
    if (!file.flush()) return file.errorString();
#endif
    return QString();
}

SaveResult WriteInPlace(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly | QIODevice::Unbuffered))
        return {false, QStringLiteral("File not open"), file.errorString()};
    const qint64 oldSize = file.size();
    const qint64 newSize = bytes.size();
    // The new bytes beyond the old end go first: if they do not fit, the file is cut back
    // and the old content was never touched.
    if (newSize > oldSize) {
        const qint64 grow = newSize - oldSize;
        QString error;
        if (!file.seek(oldSize) || file.write(bytes.constData() + oldSize, grow) != grow)
            error = file.errorString();
        else
            error = SyncToDisk(file);
        if (!error.isEmpty()) {
            file.resize(oldSize);
            return {false, error, {}};
        }
    }
    const qint64 head = std::min(oldSize, newSize);
    if (!file.seek(0) || file.write(bytes.constData(), head) != head ||
        (newSize < oldSize && !file.resize(newSize)))
        return {false, file.errorString(), {}};
    if (const QString error = SyncToDisk(file); !error.isEmpty()) return {false, error, {}};
    file.close();
    if (file.error() != QFileDevice::NoError) return {false, file.errorString(), {}};
    return {true, QString(), {}};
}

}  // namespace

bool NameRejected(int filterIndex, const QString& name) {
    if (filterIndex == 1) return name.endsWith(QLatin1String(".dat"), Qt::CaseSensitive);
    if (filterIndex == 2) return name.endsWith(QLatin1String(".qrun"), Qt::CaseSensitive);
    return false;
}

SaveResult SaveFileSafely(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    // Unbuffered, so a short write (disk full, size limit) is seen here and not lost in a
    // later flush.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        // No temporary file beside it (a read-only folder): the file itself may still be
        // writable. Anything but a plain file stays untouched.
        if (QFileInfo(path).isFile()) return WriteInPlace(path, bytes);
        return {false, QStringLiteral("File not open"), file.errorString()};
    }
    if (file.write(bytes) != bytes.size()) {
        const QString error = file.errorString();
        file.cancelWriting();
        return {false, error, {}};
    }
    if (!file.commit()) return {false, file.errorString(), {}};
    return {true, QString(), {}};
}

namespace {

QString KindOf(mode_t mode) {
    if (S_ISFIFO(mode)) return QStringLiteral("a FIFO");
    if (S_ISCHR(mode) || S_ISBLK(mode)) return QStringLiteral("a device");
    if (S_ISDIR(mode)) return QStringLiteral("a folder");
    if (S_ISSOCK(mode)) return QStringLiteral("a socket");
    return QStringLiteral("a special file");
}

OpenResult NotRegular(mode_t mode) {
    const QString kind = KindOf(mode);
    return {false, 0, QStringLiteral("not a regular file (%1)").arg(kind), kind};
}

}  // namespace

OpenResult OpenRegularFile(const QString& path, QFile& file) {
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat st {};
    if (fd < 0) {
        const int err = errno;
        // A socket cannot be opened at all: say what it is rather than the system's ENXIO.
        if (err == ENXIO && ::stat(name.constData(), &st) == 0 && !S_ISREG(st.st_mode))
            return NotRegular(st.st_mode);
        return {false, err, qt_error_string(err), {}};
    }
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        return {false, err, qt_error_string(err), {}};
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return NotRegular(st.st_mode);
    }
    // A regular file never waits; reads go on as usual.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return {false, 0, file.errorString(), {}};
    }
    return {true, 0, {}, {}};
}

ReadResult ReadDeviceBytes(QIODevice& device, qint64 maxBytes) {
    ReadResult result;
    result.opened = true;
    // Chunked, so a read error keeps what came before it.
    char chunk[65536];
    for (;;) {
        const qint64 got = device.read(chunk, sizeof chunk);
        if (got < 0) {
            result.error = device.errorString();
            break;
        }
        if (got == 0) break;
        result.bytes.append(chunk, got);
        if (maxBytes >= 0 && result.bytes.size() > maxBytes) {
            result.tooLarge = true;
            break;
        }
    }
    return result;
}

ReadResult ReadFileBytes(const QString& path, qint64 maxBytes) {
    QFile file;
    const OpenResult open = OpenRegularFile(path, file);
    if (!open.ok) {
        ReadResult result;
        result.openError = open.error;
        result.notRegular = open.notRegular;
        return result;
    }
    return ReadDeviceBytes(file, maxBytes);
}

LinesResult ReadDeviceLines(QIODevice& device, qsizetype maxLines) {
    LinesResult result;
    result.opened = true;
    LineCollector lines(maxLines, true);
    char chunk[65536];
    while (!lines.done()) {
        const qint64 got = device.read(chunk, sizeof chunk);
        if (got < 0) {
            // What came before the error is used.
            result.error = device.errorString();
            break;
        }
        if (got == 0) break;
        lines.Add(chunk, got);
    }
    result.lines = lines.Finish();
    return result;
}

LinesResult ReadFileLines(const QString& path, qsizetype maxLines) {
    QFile file;
    const OpenResult open = OpenRegularFile(path, file);
    if (!open.ok) {
        LinesResult result;
        result.openError = open.error;
        result.notRegular = open.notRegular;
        return result;
    }
    return ReadDeviceLines(file, maxLines);
}

}  // namespace editor
