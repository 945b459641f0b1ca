/*
 * Starts a simulated board, then opens the main window on a settings folder naming its port; open
 * fails without a prior startSim.
 */
#include "tests/support/simwindow.h"

#include <QDir>

#include "editor/settings.h"
#include "tests/support/linkprobe.h"

namespace testsupport {

bool WriteStartSettings(const QString& dir, const QByteArray& port, const QByteArray& board) {
    // The program's own writer, so the file is what a closing window leaves behind.
    return editor::WriteSettingsFile(
        QDir(dir).filePath(QString::fromLatin1(editor::kSettingsFileName)), {port, board}, nullptr);
}

bool SimWindow::startSim(QStringList simArgs) {
    // The window goes first, while its old sim still exists; the next line destroys that sim.
    form.reset();
    sim = std::make_unique<SimBoard>(std::move(simArgs));
    return sim->start();
}

bool SimWindow::open(editor::UserDialogs* dialogs, const QByteArray& board) {
    // Closed before the write below, because a closing window leaves its own settings file behind.
    form.reset();
    if (!sim || !dir.isValid() || !WriteStartSettings(dir.path(), sim->portText(), board))
        return false;
    form = std::make_unique<app::TForm1>(dialogs, dir.path());
    return testsupport::LinkOf(form).status().PortOpen();
}

}  // namespace testsupport
