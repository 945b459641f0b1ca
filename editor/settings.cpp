#include "editor/settings.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>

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
    // A FIFO there would hold the start for good: only a regular file is read.
    QFile file;
    if (const OpenResult open = OpenRegularFile(path, file); !open.ok) {
        if (open.errorNumber == ENOENT) return std::nullopt;
        return fail(open.notRegular.isEmpty() ? open.error : QStringLiteral("not a regular file"));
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
