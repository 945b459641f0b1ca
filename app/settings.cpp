#include "settings.h"

#include <QFile>
#include <QSaveFile>

#include "files.h"

namespace app {

SelectorTexts ParseSettings(const QByteArray& content) {
    // The same line rules as every text file the program reads.
    const QList<QByteArray> lines = editor::SplitFileLines(content);
    return {lines.value(0), lines.value(1)};
}

std::optional<SelectorTexts> ReadSettingsFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    // Two short lines; a larger file is not ours to load whole.
    const QByteArray content = file.read(64 * 1024);
    if (file.error() != QFile::NoError) return std::nullopt;
    return ParseSettings(content);
}

bool WriteSettingsFile(const QString& path, const SelectorTexts& texts, QString* error) {
    QSaveFile file(path);
    const QByteArray bytes = texts.port + "\r\n" + texts.board + "\r\n";
    // Unbuffered, so a short write (disk full, size limit) shows here instead of being
    // lost in a later flush that the commit does not look at.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) ||
        file.write(bytes) != bytes.size() || !file.commit()) {
        if (error != nullptr) *error = file.errorString();
        file.cancelWriting();
        return false;
    }
    return true;
}

}  // namespace app
