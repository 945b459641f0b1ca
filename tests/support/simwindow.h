// The main window started on the simulated board, as the window tests begin: a settings
// folder naming the sim's port and a board, and the window made there with the test's
// dialogs. Tests that keep one sim for all their functions start it once and open a window
// per function.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

#include "app/form1.h"
#include "tests/support/simboard.h"

namespace editor {
class UserDialogs;
}

namespace testsupport {

// Writes the settings file in dir so that a window made there starts on port with board.
bool WriteStartSettings(const QString& dir, const QByteArray& port, const QByteArray& board);

struct SimWindow {
    std::unique_ptr<SimBoard> sim;
    std::unique_ptr<app::TForm1> form;
    QTemporaryDir dir;  // the window's settings folder

    // A new sim with these options, running; false when it does not start.
    bool startSim(QStringList simArgs = {});
    // (Re)makes the window on the running sim with board; a window already open closes
    // first (with its closing burst). True when the port is open.
    bool open(editor::UserDialogs* dialogs, const QByteArray& board);
    // The window closes and goes; the sim keeps running.
    void closeWindow() { form.reset(); }
};

}  // namespace testsupport
