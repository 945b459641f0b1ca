#include "editor/settings.h"

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "editor/files.h"

namespace editor {

SelectorTexts ParseSettings(const QByteArray& content) {
    // The same line rules as every text file the program reads.
    const QList<QByteArray> lines = SplitFileLines(content);
    return {lines.value(0), lines.value(1)};
}

std::optional<SelectorTexts> ReadSettingsFile(const QString& path, QString* problem) {
    const auto fail = [problem](const QString& why) {
        if (problem != nullptr) *problem = why;
        return std::nullopt;
    };
    // Opened without waiting for a writer, so that a FIFO cannot hold the start; what it is
    // is then asked of the open file itself, not of a name that may change meanwhile.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        if (err == ENOENT) return std::nullopt;
        return fail(QString::fromLocal8Bit(std::strerror(err)));
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail(QStringLiteral("not a regular file"));
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return fail(file.errorString());
    }
    // The two lines whole, however long, so that a close writes back what was read; nothing
    // after them is read.
    LineCollector lines(2, false);
    qint64 total = 0;
    char chunk[65536];
    while (!lines.done()) {
        const qint64 got = file.read(chunk, sizeof chunk);
        if (got < 0) return fail(file.errorString());
        if (got == 0) break;
        lines.Add(chunk, got);
        total += got;
        if (!lines.done() && total > kMaxSettingsBytes)
            return fail(QStringLiteral("its first two lines are longer than %1 bytes")
                            .arg(kMaxSettingsBytes));
    }
    const QList<QByteArray> read = lines.Finish();
    return SelectorTexts{read.value(0), read.value(1)};
}

bool WriteSettingsFile(const QString& path, const SelectorTexts& texts, QString* error) {
    const QFileInfo info(path);
    if (info.exists() && !info.isFile() && !info.isDir()) {
        if (error != nullptr) *error = QStringLiteral("not a regular file");
        return false;
    }
    // The same safe save as listings and data files.
    const SaveResult result = SaveFileSafely(path, texts.port + "\r\n" + texts.board + "\r\n");
    if (!result.ok && error != nullptr) *error = result.error;
    return result.ok;
}

}  // namespace editor
