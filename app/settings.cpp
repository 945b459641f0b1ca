#include "settings.h"

#include <QFile>
#include <QSaveFile>

namespace app {

namespace {

// The next line of content from pos: ends at CR LF, LF or CR; Ctrl-Z ends the text.
QByteArray NextLine(const QByteArray& content, qsizetype* pos) {
    QByteArray line;
    qsizetype i = *pos;
    while (i < content.size()) {
        const char c = content[i];
        if (c == '\x1a') {
            *pos = content.size();
            return line;
        }
        ++i;
        if (c == '\n') break;
        if (c == '\r') {
            if (i < content.size() && content[i] == '\n') ++i;
            break;
        }
        line.append(c);
    }
    *pos = i;
    return line;
}

}  // namespace

SelectorTexts ParseSettings(const QByteArray& content) {
    SelectorTexts texts;
    qsizetype pos = 0;
    texts.port = NextLine(content, &pos);
    texts.board = NextLine(content, &pos);
    return texts;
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
