#pragma once

#include <QMainWindow>
#include <QPointer>

#include <array>
#include <functional>
#include <memory>
#include <optional>

#include "app/listingkeeper.h"
#include "app/plotmeasuring.h"
#include "app/plotpanel.h"
#include "bench/console.h"
#include "bench/plot.h"
#include "bench/plotsurface.h"
#include "bench/profiles.h"
#include "bench/waveform.h"
#include "editor/fileactions.h"
#include "editor/instructiontable.h"
#include "editor/listingeditor.h"
#include "editor/monitorlog.h"
#include "editor/settings.h"
#include "editor/terminal.h"
#include "editor/transfer.h"
#include "link/linkclient.h"
#include "link/portwatch.h"
#include "ui_form1.h"  // made by uic from form1.ui

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QListView;
class QMenu;
class QTimer;

namespace analysis {
struct Experiment;
}

namespace app {

class Guide;
class ListingModel;
class PlotRecorder;
class MonitorWindow;
class AnalysisWindow;
class BenchTrigger;

// The main window: its design, start-up and shutdown, the two views, and thin handlers
// that hand each control's event to the editor, link and bench modules. Its fixed controls
// are the members form1.ui gives it (ListBox1, Button59, Edit8, Label1, ...), under their
// design names.
class TForm1 final : public QMainWindow, private Ui::Form1Design {
    Q_OBJECT
  public:
    // dialogs: file dialogs and error boxes (nullptr: the real ones). The settings file is
    // read from and written to settingsDir (empty: the working directory); a given
    // settingsDir also holds the recovery files (else the user's data folder). ports: how the
    // link opens a device (empty: the serial port; tests give fakes). devices: where the
    // port list and the reconnect learn of devices (nullptr: the system's). tuning: the
    // link's bounds (tests shorten them).
    explicit TForm1(editor::UserDialogs* dialogs = nullptr, QString settingsDir = {},
                    devlink::BackendFactory ports = {},
                    std::unique_ptr<devlink::DeviceSource> devices = nullptr,
                    devlink::LinkTuning tuning = {});
    ~TForm1() override;

    // Handlers under their design names, public so tests can call them as a click would.
    void FormCreate();
    void FormClose();
    void ComboBox1Change();
    void ComboBox2Change();
    void MenuItem1Click();
    void MenuItem2Click();
    void MenuItem3Click();
    void Timer1Timer();
    void Timer2Timer();
    void Timer3Timer();
    void Button1Click(int tag);
    void ListBox1KeyDown(int key);
    void Button59Click();
    void Button60Click();
    void Button61Click();
    void Button62Click();
    void Button63Click();
    void Button64Click();
    void Button65Click();
    // "Open" of the file at path as if picked in its dialog (a file named on the command
    // line): its name is remembered as after "Open", and one that cannot be read says why.
    void OpenNamedFile(const QString& path);
    void Edit9KeyDown(int key);
    void Edit9Change();
    // The given name: it applies the chosen board's profile (the ranges of ScrollBar3/4 and
    // their labels).
    void Devices();
    void ScrollBar1Change();
    void ScrollBar2Change();
    void ScrollBar3Change();
    void ScrollBar4Change();
    void RunPlot(bench::PlotMode mode);
    // The plot area's context menu: "Save picture...", "Copy picture", "Save data...".
    void SavePicture();
    void CopyPicture();
    void SaveData();
    // The monitor window ("Monitor..." in the terminal line's menu, Ctrl+M): opened or
    // brought to the front.
    void ShowMonitor();
    // The analysis window ("Analyse..." in the plot's menu, Ctrl+Shift+A): one, opened or
    // raised with the pass the bench shows selected (while a plot runs, the newest kept one).
    void ShowAnalysis();
    AnalysisWindow* analysisWindow() const;
    // "Record..." in the plot's menu (Ctrl+R), and "Stop recording" while it records.
    void ToggleRecording();
    PlotRecorder& recorder() { return *recorder_; }

    // The window's side of the link: its requests and what it announces.
    devlink::LinkClient& client() { return *client_; }
    editor::ListingEditor& listing() { return editor_; }
    editor::Terminal& terminal() { return terminal_; }
    bench::PlotSurface& surface() { return surface_; }
    const bench::PlotPainter& plotPainter() const { return painter_; }
    // Hold, the kept passes and what the user measures on the pass shown.
    PlotMeasuring& measuring() { return *measuring_; }
    devlink::PortWatch& portWatch() { return *portWatch_; }
    // Undo, redo and the recovery of the listing.
    ListingKeeper& keeper() { return *keeper_; }
    // What the board printed this session, as the monitor shows it.
    editor::MonitorLog& monitorLog() { return *monitorLog_; }
    QString settingsPath() const;
    // Whether the closing has run to its end on the link (burst sent, port released).
    bool linkClosed() const { return linkClosed_; }

  signals:
    // The closing has run to its end on the link.
    void closingDone();

  protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void BuildDesign();
    void BuildEditorView(QWidget* client);
    // The instruction grid, made from the editor's table.
    void MakeGrid(QWidget* client);
    void BuildBenchView();
    // The help pictures Image1..Image4, in the order of devlink::kBoardNames.
    std::array<QLabel*, 4> HelpImages() const { return {Image1, Image2, Image3, Image4}; }
    void ConnectHandlers();
    void ConnectEditorHandlers();
    void ConnectBenchHandlers();
    void SyncListBox();
    editor::ParamTexts ParamTextsFromEdits() const;
    // Edit5 and Edit6 after a press that may have numbered a new label.
    void ShowLabelTexts(const editor::ParamTexts& texts);
    void ReopenFromSelectors();
    // A selector's text as bytes: those read from the settings file while the text is the
    // one they showed as, so that they are opened and stored again unchanged.
    QByteArray SelectorBytes(const QComboBox* selector) const;
    // Only the controls of the view shown can take the focus (called by the view switches).
    void KeepKeysInView();
    // A waveform table (none: the samples as they are when its turn comes on the link).
    void SendWaveform(const std::optional<bench::Table>& table);
    void TransferProgram(editor::TransferKind kind);
    // "Run" and "EEPROM" ask first, once, when the listing has problems or has lines but no
    // instruction.
    bool ConfirmRun(editor::TransferKind kind);
    // Edit1..Edit4 are tinted, with the reason as tooltip, while the board would get
    // something other than their text says.
    void WatchParameterFields();
    void ShowParameterProblem(QLineEdit* field);
    editor::ListingState ListingStateNow() const;
    void ApplyListingState(const editor::ListingState& state);
    void SetFromEntry(devlink::SetTarget target, QLineEdit* entry);
    // A bench field tinted, with the reason as tooltip, while problem says what is wrong with
    // its text (nullopt: its usual colours and tooltip), as the editor's parameter fields.
    void TintField(QLineEdit* field, const std::optional<QString>& problem);
    // The time fields as a plot takes them: false, and the field tinted and the plot status
    // saying why, when one holds no number (pressed: a mode button asks for a plot).
    bool ReadTimeFields(bool pressed);
    // The terminal takes up again after a transfer, finished or stopped by an error box.
    void ResumeTerminal();
    // A bar's label at once, its command on the link.
    void SendBarAction(const bench::BarAction& action, QLabel* label);
    // One error box at a time: a message that comes while one is open waits for it to
    // close (the same message is not shown twice in a row).
    void ShowError(const QString& message);
    // What the link announces, wired to the window.
    void ConnectClient();
    void ShowPollReading(int labelNumber, const QString& text);
    void OnTransferEnded(const std::optional<QString>& stalled,
                         const std::optional<QString>& stoppedBy);
    // What the link announced about the port: the status line, the bench's link label, the
    // guide and the port watch follow it.
    void OnPortState(const devlink::PortState& state);
    // "Run" or "EEPROM" is sending a program: the note that the board lost one goes.
    void ProgramSent(editor::TransferKind kind);
    // The port's state as last announced: the bench's link label (and in the bench whether
    // the live poll is on) and, with statusLine, "COM open" or "COM error" in Edit8; the
    // system's reason goes in their tooltips.
    void ShowPortState(bool statusLine);
    // Starts or stops the live poll (Timer2) and shows which in the bench.
    void SetPollOn(bool on);
    // After a purge before a poll or a polled pass: the board hint, which goes by itself
    // once nothing unasked has come for a while.
    void ShowUnasked(quint32 dropped);
    void ConnectPlot();
    void ConnectTrigger();
    void ApplyPlot(quint64 serial, const bench::PlotBatch& batch);
    // The devices after the fifteen COM items, keeping the text in the selector.
    void ShowDeviceItems();
    void OnDeviceBack(const QString& path);
    void ShowPlotMenu(const QContextMenuEvent& event);
    void RepaintPanel(const QRect& rect);
    void ShowTerminalMenu(const QPoint& at);
    template <typename F>
    void Guarded(F&& action);
    // Recording and experiment files (benchrecording.cpp).
    void BuildRecordEntries();
    // After a polled pass: the undersampling note of its traces in the status's tooltip.
    void ShowPassNotes(const bench::PlotRecord& record);
    // The analysis window just made: what only this window knows for its experiment files,
    // the session's recordings, and an opened experiment handed back to the bench.
    void WireAnalysis();
    analysis::Experiment BenchParts() const;
    void TakeExperiment(const analysis::Experiment& experiment);

    std::unique_ptr<editor::UserDialogs> ownDialogs_;
    editor::UserDialogs* dialogs_;
    QString settingsDir_;

    // The link goes first: everything below talks to the board through it. What runs on
    // the link's thread refers to nothing below.
    std::unique_ptr<devlink::LinkClient> client_;
    editor::ListingEditor editor_;
    editor::Terminal terminal_;
    // The samples as the data files see them; taken from and handed back to the client.
    std::array<quint8, 256> fileSamples_{};
    editor::FileActions files_;
    bench::PlotSurface surface_;
    bench::PlotPainter painter_;
    quint64 plotSerial_ = 0;   // of the last plot asked for
    quint64 shownSerial_ = 0;  // the plot whose passes the area shows (0: none)
    devlink::PortState portState_;
    QByteArray portName_, boardName_;  // the selectors' texts as last read
    bench::UnaskedOutput unasked_;
    std::unique_ptr<Guide> guide_;        // tooltips, hints and the plot status
    PlotMeasuring* measuring_ = nullptr;  // owned by Panel1
    BenchTrigger* trigger_ = nullptr;     // the plot's trigger and the bench's memory; a child
    std::unique_ptr<devlink::PortWatch> portWatch_;
    // The export dialogs, each remembering its last file (and so its folder).
    editor::FileDialogState pictureDialog_, dataDialog_;
    bool linkClosed_ = false;
    bool errorBoxOpen_ = false;  // the poll posts nothing meanwhile
    // A program went out with "Run" this session (a board that restarts loses it), the
    // port was lost since it last opened, and the board may have restarted since that Run.
    bool sentWithRun_ = false;
    bool portLost_ = false;
    bool mayHaveRestarted_ = false;
    QString errorShown_;
    QStringList errorsDue_;
    // Shared with the monitor window.
    std::shared_ptr<editor::MonitorLog> monitorLog_ = std::make_shared<editor::MonitorLog>();
    QPointer<MonitorWindow> monitor_;
    QPointer<AnalysisWindow> analysis_;
    QList<QPointer<QWidget>> hiddenUnderBench_;  // editor controls KeepKeysInView hid
    quint64 scrollSerial_ = 0;
    bool syncingList_ = false;               // the listing's own changes are not the user's picks
    bool portJustChanged_ = false;           // ComboBox2Change ran in the event now handled
    editor::ReadText portRead_, boardRead_;  // the selectors' texts from the settings file

    // The instruction grid's cells, made in code from the editor's table (the fixed controls
    // are the members form1.ui gives): its buttons by Tag, its edit boxes Edit1..Edit7 by
    // number as editor::ParamTexts counts them (0 unused).
    std::array<QPushButton*, editor::kInstructionRows> gridButtons_{};
    std::array<QLineEdit*, 8> paramEdits_{};
    // Controls made in code (owned by the window through their parents).
    QAction* MenuItem1 = nullptr;
    QAction* MenuItem2 = nullptr;
    QAction* MenuItem3 = nullptr;
    ListingModel* listingModel_ = nullptr;
    QMenu* PlotMenu = nullptr;
    QAction* ActionSaveData = nullptr;
    QAction* ActionMonitor = nullptr;
    QAction* ActionRecord = nullptr;
    PlotRecorder* recorder_ = nullptr;  // a child
    editor::FileDialogState recordDialog_{QStringLiteral("CSV data|*.csv"), 1, {}};
    QTimer* Timer1 = nullptr;
    QTimer* Timer2 = nullptr;
    QTimer* Timer3 = nullptr;

    // Last, so it goes first: it writes what waits while the window is still whole.
    std::unique_ptr<ListingKeeper> keeper_;
};

}  // namespace app
