#include "app/portpresenter.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QScrollBar>
#include <QTimer>

#include <chrono>
#include <cstdio>

#include "app/errorbox.h"
#include "app/fieldlook.h"
#include "app/guide.h"
#include "app/tooltips.h"
#include "bench/profiles.h"
#include "link/porterror.h"
#include "link/serialport.h"
#include "ui_form1.h"

namespace app {

namespace {

constexpr int kComItems = 15;

const char* const kRestartNote =
    "The board may have restarted: send the program again with \"Run\" (an EEPROM program "
    "starts by itself)";

}  // namespace

PortPresenter::PortPresenter(const FormParts& parts, devlink::PortWatch& portWatch)
    : parts_(parts), ui_(parts.ui), portWatch_(portWatch) {}

void PortPresenter::BuildSelectors() {
    QComboBox* ComboBox1 = ui_.ComboBox1;
    QComboBox* ComboBox2 = ui_.ComboBox2;
    for (const char* board : devlink::kBoardNames) ComboBox1->addItem(QString::fromLatin1(board));
    for (int i = 1; i <= kComItems; ++i) ComboBox2->addItem(QStringLiteral("COM%1:").arg(i));
    // Devices present on this machine follow the fifteen COM names, and follow the system.
    ShowDeviceItems();
    // Both texts are used exactly as typed: completion would open (and save) a port or board
    // the user did not type, and its case-blind match would correct "pico" to "Pico".
    ComboBox1->setCompleter(nullptr);
    ComboBox2->setCompleter(nullptr);
    ComboBox1->setCurrentText(QString::fromLatin1(devlink::kBoardNames[0]));
    ComboBox2->setCurrentText(QStringLiteral("COM4:"));
}

void PortPresenter::Connect() {
    QComboBox* ComboBox2 = ui_.ComboBox2;
    ErrorBox& errors = parts_.errors;
    QObject::connect(ui_.ComboBox1, &QComboBox::currentTextChanged, &parts_.window,
                     [this, &errors] { errors.Guard([this] { ComboBox1Change(); }); });
    QObject::connect(ComboBox2, &QComboBox::currentTextChanged, &parts_.window,
                     [this, &errors] { errors.Guard([this] { ComboBox2Change(); }); });
    QObject::connect(ComboBox2, &QComboBox::textActivated, &parts_.window, [this, &errors] {
        // Picking the port already shown changes no text; it still reopens the port, which
        // is how a board that was unplugged and plugged back in is taken up again.
        if (!portJustChanged_) errors.Guard([this] { ComboBox2Change(); });
    });
    QObject::connect(ComboBox2->lineEdit(), &QLineEdit::returnPressed, &parts_.window,
                     [this, &errors] {
                         // Enter does the same for a typed port that is no entry of the list.
                         // When the text matches an entry, the pick that follows in the same
                         // event sees the flag and does not open it twice.
                         if (!portJustChanged_) errors.Guard([this] { ComboBox2Change(); });
                     });
}

void PortPresenter::ReadSettings(const QString& path) {
    portName_.clear();
    boardName_.clear();
    QString problem;
    if (const auto texts = editor::ReadSettingsFile(path, &problem)) {
        portName_ = texts->port;
        boardName_ = texts->board;
    } else if (!problem.isEmpty()) {
        std::fprintf(stderr, "morvane: %s: %s; starting without settings\n",
                     qPrintable(QDir::toNativeSeparators(path)), qPrintable(problem));
    }
    {
        const QSignalBlocker b1(ui_.ComboBox1);
        const QSignalBlocker b2(ui_.ComboBox2);
        ui_.ComboBox2->setCurrentText(QString::fromUtf8(portName_));
        ui_.ComboBox1->setCurrentText(QString::fromUtf8(boardName_));
    }
    portRead_ = {portName_, ui_.ComboBox2->currentText()};
    boardRead_ = {boardName_, ui_.ComboBox1->currentText()};
}

void PortPresenter::Start() {
    boardName_ = SelectorBytes(ui_.ComboBox1);
    OnPortState(parts_.client.Start({portName_, boardName_}));
}

QByteArray PortPresenter::SelectorBytes(const QComboBox* selector) const {
    return (selector == ui_.ComboBox2 ? portRead_ : boardRead_).BytesOf(selector->currentText());
}

editor::SelectorTexts PortPresenter::SelectorTexts() const {
    return {SelectorBytes(ui_.ComboBox2), SelectorBytes(ui_.ComboBox1)};
}

void PortPresenter::ReopenFromSelectors() {
    portName_ = SelectorBytes(ui_.ComboBox2);
    boardName_ = SelectorBytes(ui_.ComboBox1);
    parts_.client.Reopen({portName_, boardName_});
}

void PortPresenter::ComboBox1Change() {
    ReopenFromSelectors();
}

void PortPresenter::ComboBox2Change() {
    // A pick that changes the text reports the change first, then the pick, in the same
    // event; the flag lets the pick know the port was opened already.
    portJustChanged_ = true;
    QTimer::singleShot(0, &parts_.window, [this] { portJustChanged_ = false; });
    ReopenFromSelectors();
    Devices();
}

void PortPresenter::Devices() {
    boardName_ = ui_.ComboBox1->currentText().toUtf8();
    const auto row = bench::ProfileFor(boardName_);
    if (!row) return;
    ui_.ScrollBar4->setMaximum(row->max4);
    ui_.ScrollBar4->setValue(row->pos4);
    ShowText(ui_.Label12, row->label12);
    ui_.ScrollBar3->setEnabled(row->enabled3);
    if (row->max3) ui_.ScrollBar3->setMaximum(*row->max3);
    if (row->pos3) ui_.ScrollBar3->setValue(*row->pos3);
    ShowText(ui_.Label11, row->label11);
}

void PortPresenter::OnPortState(const devlink::PortState& state) {
    portState_ = state;
    Guide& guide = *parts_.guide;
    guide.SetPortReason(state.reason);
    using Cause = devlink::PortState::Cause;
    // A transfer shows its own words in the status line; the other openings and a loss
    // show the port's state there.
    if (state.cause != Cause::Closed) {
        unasked_.Reset();
        guide.PortState(state.open);
    }
    if (state.cause == Cause::Lost) portLost_ = true;
    if (state.cause == Cause::Opened && state.open && portLost_) {
        // Unplugged and back: the board restarted on the way and keeps only what is in its
        // EEPROM; a program sent with "Run" is gone without a word from the board.
        portLost_ = false;
        if (sentWithRun_) {
            mayHaveRestarted_ = true;
            guide.ShowPlotNote(QString::fromLatin1(kRestartNote));
        }
    }
    ShowPortState(state.cause == Cause::Opened || state.cause == Cause::Lost);
    if (state.cause == Cause::Lost) {
        // A poll that is on stays on: its ticks do nothing while the port is away and read
        // the board again once it is back. A plot is not taken up again.
        portWatch_.Lost();
    } else if (state.cause == Cause::Opened || state.cause == Cause::OpenedForTransfer) {
        const QString path = devlink::PortDevicePath(state.portName, parts_.client.deviceFolder());
        portWatch_.Opened(QString::fromUtf8(state.portName), path, state.open);
    }
}

void PortPresenter::ShowPortState(bool statusLine) {
    const devlink::PortState& state = portState_;
    const QString problem = devlink::PortProblemText(state, devlink::Audience::Window);
    if (statusLine) {
        // The status text stays exactly as users know it; the reason goes in its tooltip.
        ui_.Edit8->setText(devlink::PortStatusText(state.open));
        ui_.Edit8->setToolTip(problem.isEmpty() ? ToolTipFor(QStringLiteral("Edit8")) : problem);
    }
    // A port another program holds or this user may not open says so in a few words; the
    // tooltip says what to do.
    QString text = devlink::LinkLabelText(state);
    // The bench tells whether its live poll is on, which "On" and "Off" do not show; the
    // editor never polls, so there the label keeps the port's state alone. The longer
    // refusals keep their words where the poll's would not fit.
    const bool bench = !ui_.Panel1->isHidden();
    const bool pollOn = parts_.Timer2->isActive();
    QLabel* LabelLink = ui_.LabelLink;
    const QString withPoll =
        text + (pollOn ? QStringLiteral(", poll on") : QStringLiteral(", poll off"));
    if (bench && LabelLink->fontMetrics().horizontalAdvance(withPoll) <= LabelLink->width())
        text = withPoll;
    LabelLink->setText(text);
    QString tip = problem.isEmpty() ? ToolTipFor(QStringLiteral("LabelLink")) : problem;
    if (bench && !state.open && pollOn)
        tip += QStringLiteral("\nThe live poll goes on when the port opens again.");
    if (mayHaveRestarted_) tip += QStringLiteral("\n") + QString::fromLatin1(kRestartNote);
    if (state.open && state.lowLatency == devlink::LowLatency::Refused) {
        tip += QStringLiteral(
                   "\nThe serial driver refused low latency: replies may come up to "
                   "16 ms late (%1).")
                   .arg(state.lowLatencyText);
    }
    LabelLink->setToolTip(tip);
}

void PortPresenter::ProgramSent(editor::TransferKind kind) {
    // A program in the EEPROM starts by itself after a restart; one sent with "Run" does not.
    sentWithRun_ = kind == editor::TransferKind::Run;
    if (!mayHaveRestarted_) return;
    mayHaveRestarted_ = false;
    ShowPortState(false);
    if (ui_.LabelPlotStatus->text() == QString::fromLatin1(kRestartNote))
        parts_.guide->ShowPlotNote({});
}

void PortPresenter::ShowUnasked(quint32 dropped) {
    const qint64 now = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now().time_since_epoch())
                           .count();
    const bool show = unasked_.Purged(dropped, now);
    parts_.guide->ShowBoardHint(show, unasked_.HintEndsMs() - now);
}

void PortPresenter::OnDeviceBack(const QString& path) {
    if (parts_.client.closing()) return;
    const QString now = devlink::PortDevicePath(ui_.ComboBox2->currentText().toUtf8(),
                                                parts_.client.deviceFolder());
    if (now == path) {
        // The port text still leads to the device: reopen it as picking it again does.
        parts_.errors.Guard([this] { ComboBox2Change(); });
    } else {
        // Back under another path: the selector takes that path, which opens it as a pick.
        ui_.ComboBox2->setCurrentText(path + QLatin1Char(':'));
    }
}

void PortPresenter::ShowDeviceItems() {
    QComboBox* ComboBox2 = ui_.ComboBox2;
    const QList<devlink::DeviceInfo>& devices = portWatch_.devices();
    bool same = ComboBox2->count() == kComItems + devices.size();
    for (qsizetype i = 0; same && i < devices.size(); ++i) {
        const int index = kComItems + static_cast<int>(i);
        same = ComboBox2->itemText(index) == devices[i].path + QLatin1Char(':') &&
               ComboBox2->itemData(index, Qt::ToolTipRole).toString() ==
                   devlink::DeviceToolTip(devices[i]);
    }
    if (same) return;
    // Removing the item shown would put another text in the field: the text (and the caret
    // of someone typing) stays as it was, and nothing is reopened.
    QLineEdit* edit = ComboBox2->lineEdit();
    const QString text = edit->text();
    const int caret = edit->cursorPosition();
    const QSignalBlocker block(ComboBox2);
    while (ComboBox2->count() > kComItems) ComboBox2->removeItem(kComItems);
    for (const devlink::DeviceInfo& d : devices) {
        ComboBox2->addItem(d.path + QLatin1Char(':'));
        ComboBox2->setItemData(ComboBox2->count() - 1, devlink::DeviceToolTip(d), Qt::ToolTipRole);
    }
    if (edit->text() != text) {
        edit->setText(text);
        edit->setCursorPosition(caret);
    }
}

}  // namespace app
