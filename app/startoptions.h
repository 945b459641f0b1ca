#pragma once

#include <QString>
#include <QStringList>

#include <optional>

#include "editor/fileactions.h"

namespace app {

// The command line of morvane. Qt's own options (-platform NAME, -style NAME, ...) are left
// to Qt; any other option is an error.
struct StartOptions {
    std::optional<double> scale;  // --scale FACTOR
    bool help = false;            // -h, --help
    bool version = false;         // --version
    QString listing;              // FILE: opened as "Open" opens it (empty: none)
    QString error;                // not empty: the command line is wrong, and why
};

// The smallest and largest --scale.
inline constexpr double kMinScale = 0.5;
inline constexpr double kMaxScale = 4.0;

// args: the arguments after the program's name.
StartOptions ParseStartOptions(const QStringList& args);

// What --help prints.
QString UsageText();
// What --version prints.
QString VersionText();

// Before the application object exists: a --scale becomes Qt's QT_SCALE_FACTOR, which
// draws every control, text and the plot at that size (sharp, not magnified).
void ApplyStartOptions(const StartOptions& options);

// "Open" with the file named on the command line instead of the dialog's choice; everything
// else goes to the window's own dialogs. A name ending in ".dat" is sample data, as "Open"
// with that filter reads it; any other a listing.
class NamedFileDialogs final : public editor::UserDialogs {
  public:
    NamedFileDialogs(QString path, editor::UserDialogs& window)
        : path_(std::move(path)), window_(window) {}

    bool RunOpenDialog(editor::FileDialogState& state) override;
    bool RunSaveDialog(editor::FileDialogState& state) override {
        return window_.RunSaveDialog(state);
    }
    void ShowError(const QString& message) override { window_.ShowError(message); }
    void ShowErrorWithReason(const QString& message, const QString& reason) override {
        window_.ShowErrorWithReason(message, reason);
    }
    void ShowLineError(const QString& message) override { window_.ShowLineError(message); }
    // "Open" passes over a file it cannot open in silence; this one the user named.
    void NotOpened(const QString& reason) override;
    void ShowWarning(const QString& message) override { window_.ShowWarning(message); }
    bool Ask(const QString& question) override { return window_.Ask(question); }

  private:
    QString path_;
    editor::UserDialogs& window_;
};

}  // namespace app
