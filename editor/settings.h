#pragma once

// The settings file: the port and board texts the window starts with and stores when it
// closes.

#include <QByteArray>
#include <QString>

#include <optional>

namespace editor {

inline constexpr const char* kSettingsFileName = "Morvane.ini";

struct SelectorTexts {
    QByteArray port;
    QByteArray board;
};

// The two lines of the settings file: line ends CR LF, LF or CR, Ctrl-Z ends the file,
// a missing second line is empty, texts are kept as they stand. Empty when unreadable.
SelectorTexts ParseSettings(const QByteArray& content);
std::optional<SelectorTexts> ReadSettingsFile(const QString& path);

// Writes both lines with CR LF by SaveFileSafely: through a temporary file, or in
// place where the folder allows none; a failed write keeps the user's previous settings.
bool WriteSettingsFile(const QString& path, const SelectorTexts& texts, QString* error);

}  // namespace editor
