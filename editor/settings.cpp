#include "editor/settings.h"

#include <QFile>

#include "editor/files.h"

namespace editor {

SelectorTexts ParseSettings(const QByteArray& content) {
    // The same line rules as every text file the program reads.
    const QList<QByteArray> lines = SplitFileLines(content);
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
    // The same safe save as listings and data files.
    const SaveResult result = SaveFileSafely(path, texts.port + "\r\n" + texts.board + "\r\n");
    if (!result.ok && error != nullptr) *error = result.error;
    return result.ok;
}

}  // namespace editor
