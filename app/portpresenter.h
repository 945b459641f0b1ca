#pragma once

#include <QByteArray>
#include <QString>

#include "app/formparts.h"
#include "bench/console.h"
#include "editor/settings.h"
#include "editor/transfer.h"
#include "link/linkclient.h"
#include "link/portwatch.h"

class QComboBox;

namespace app {

// The window's port and board: the selectors ComboBox1 and ComboBox2 with the devices after
// their COM items, the port's state in the status line and the bench's link label, the
// board's profile on the bars, and the reconnect when a device comes back.
class PortPresenter final {
  public:
    PortPresenter(const FormParts& parts, devlink::PortWatch& portWatch);

    // The selectors' items and texts (the editor's view is being built).
    void BuildSelectors();
    void Connect();
    // The selectors' texts from the settings file at path.
    void ReadSettings(const QString& path);
    // The first opening, waited for: the window shows its outcome from the start.
    void Start();
    void ComboBox1Change();
    void ComboBox2Change();
    // The given name: it applies the chosen board's profile (the ranges of ScrollBar3/4 and
    // their labels).
    void Devices();
    // What the link announced about the port: the status line, the bench's link label, the
    // guide and the port watch follow it.
    void OnPortState(const devlink::PortState& state);
    // The port's state as last announced: the bench's link label (and in the bench whether
    // the live poll is on) and, with statusLine, "COM open" or "COM error" in Edit8; the
    // system's reason goes in their tooltips.
    void ShowPortState(bool statusLine);
    // "Run" or "EEPROM" is sending a program: the note that the board lost one goes.
    void ProgramSent(editor::TransferKind kind);
    // After a purge before a poll or a polled pass: the board hint, which goes by itself
    // once nothing unasked has come for a while.
    void ShowUnasked(quint32 dropped);
    // The devices after the fifteen COM items, keeping the text in the selector.
    void ShowDeviceItems();
    void OnDeviceBack(const QString& path);
    // The selectors as the settings file stores them.
    editor::SelectorTexts SelectorTexts() const;
    // The port and board as last read, for a transfer.
    devlink::PortChoice target() const { return {portName_, boardName_}; }
    const QByteArray& boardName() const { return boardName_; }
    void SetBoardName(const QByteArray& name) { boardName_ = name; }

  private:
    // A selector's text as bytes: those read from the settings file while the text is the
    // one they showed as, so that they are opened and stored again unchanged.
    QByteArray SelectorBytes(const QComboBox* selector) const;
    void ReopenFromSelectors();

    FormParts parts_;
    Ui::Form1Design& ui_;
    devlink::PortWatch& portWatch_;
    devlink::PortState portState_;
    QByteArray portName_, boardName_;  // the selectors' texts as last read
    bench::UnaskedOutput unasked_;
    editor::ReadText portRead_, boardRead_;  // the selectors' texts from the settings file
    bool portJustChanged_ = false;           // ComboBox2Change ran in the event now handled
    // A program went out with "Run" this session (a board that restarts loses it), the
    // port was lost since it last opened, and the board may have restarted since that Run.
    bool sentWithRun_ = false;
    bool portLost_ = false;
    bool mayHaveRestarted_ = false;
};

}  // namespace app
