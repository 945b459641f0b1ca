#pragma once

// The settings file: the port and board texts the window starts with and stores when it
// closes.

#include <QByteArray>
#include <QString>

#include <optional>

namespace editor {

inline constexpr const char* kSettingsFileName = "Morvane.ini";

// The first two lines of a settings file are read up to this many bytes. Two port or
// board names never come near it; a file whose lines run on past it is no settings file.
inline constexpr qint64 kMaxSettingsBytes = 16 * 1024 * 1024;

struct SelectorTexts {
    QByteArray port;
    QByteArray board;
};

// The two lines of the settings file: line ends CR LF, LF or CR, Ctrl-Z ends the file,
// a missing second line is empty, texts are kept as they stand. Empty when unreadable.
SelectorTexts ParseSettings(const QByteArray& content);
// Only a regular file (or a link to one) is read: a FIFO or a device there would hold the
// start for good. nullopt when there is nothing to read; then problem (when given) says why,
// except for a file that does not exist, the usual first start.
std::optional<SelectorTexts> ReadSettingsFile(const QString& path, QString* problem = nullptr);

// Writes both lines with CR LF by SaveFileSafely: through a temporary file, or in
// place where the folder allows none; a failed write keeps the user's previous settings.
// Something other than a regular file in its place (a FIFO, a link to a device) is left
// alone: replacing it would destroy what someone put there on purpose.
bool WriteSettingsFile(const QString& path, const SelectorTexts& texts, QString* error);

// A selector's text as start-up read it: the file's bytes, and the text the selector showed
// for them. A selector holds text, not bytes (bytes that are not UTF-8 show as replacement
// characters, and an entry field keeps at most 32767 characters), so while the user leaves
// the text as shown, the bytes from the file are the ones used and stored again.
struct ReadText {
    QByteArray bytes;
    QString shown;
    QByteArray BytesOf(const QString& current) const {
        return current == shown ? bytes : current.toUtf8();
    }
};

}  // namespace editor
