#pragma once

#include <QMainWindow>
#include <QPointer>

#include <array>
#include <functional>
#include <memory>
#include <optional>

#include "app/benchcontrols.h"
#include "app/benchrecording.h"
#include "app/editorview.h"
#include "app/listingkeeper.h"
#include "app/plotcontroller.h"
#include "app/plotmeasuring.h"
#include "app/plotpanel.h"
#include "app/portpresenter.h"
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

namespace app {

class AnalysisWindow;
class BenchControls;
class EditorView;
class ErrorBox;
class Guide;
class PlotController;
class PlotRecorder;
class PortPresenter;

// The main window: its design, start-up and shutdown, and the two views. Its fixed controls
// are the members form1.ui gives it (ListBox1, Button59, Edit8, Label1, ...), under their
// design names; the handlers of each area are in the part it owns for that area: the
// editor's view, the bench's controls, the plot and the port.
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

    // The start-up and the closing, and the menu's views, under their design names; public
    // so tests can call them as a click would.
    void FormCreate();
    void FormClose();
    void MenuItem1Click();
    void MenuItem2Click();
    void MenuItem3Click();
    void Timer3Timer();
    // "Open" of the file at path as if picked in its dialog (a file named on the command
    // line).
    void OpenNamedFile(const QString& path);

    // The window's parts, whose handlers keep their design names (Button62Click,
    // Timer2Timer, ComboBox2Change, ...).
    EditorView& editorView() { return *editorView_; }
    BenchControls& bench() { return *bench_; }
    PlotController& plot() { return *plot_; }
    PortPresenter& port() { return *port_; }
    AnalysisWindow* analysisWindow() const;
    PlotRecorder& recorder();

    // The window's side of the link: its requests and what it announces.
    devlink::LinkClient& client() { return *client_; }
    editor::ListingEditor& listing() { return editor_; }
    editor::Terminal& terminal() { return terminal_; }
    bench::PlotSurface& surface() { return surface_; }
    const bench::PlotPainter& plotPainter() const { return painter_; }
    // Hold, the kept passes and what the user measures on the pass shown.
    PlotMeasuring& measuring();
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
    void MakeParts();
    void BuildEditorView(QWidget* client);
    void BuildBenchView();
    // The help pictures Image1..Image4, in the order of devlink::kBoardNames.
    std::array<QLabel*, 4> HelpImages() const { return {Image1, Image2, Image3, Image4}; }
    void ConnectHandlers();
    // Only the controls of the view shown can take the focus (called by the view switches).
    void KeepKeysInView();
    // What the link announces, wired to the window.
    void ConnectClient();

    std::unique_ptr<editor::UserDialogs> ownDialogs_;
    editor::UserDialogs* dialogs_;
    QString settingsDir_;

    // The link goes first: everything below talks to the board through it. What runs on
    // the link's thread refers to nothing below.
    std::unique_ptr<devlink::LinkClient> client_;
    editor::ListingEditor editor_;
    editor::Terminal terminal_;
    bench::PlotSurface surface_;
    bench::PlotPainter painter_;
    std::unique_ptr<Guide> guide_;  // tooltips, hints and the plot status
    std::unique_ptr<devlink::PortWatch> portWatch_;
    std::unique_ptr<ErrorBox> errors_;
    bool linkClosed_ = false;
    // Shared with the monitor window.
    std::shared_ptr<editor::MonitorLog> monitorLog_ = std::make_shared<editor::MonitorLog>();
    QList<QPointer<QWidget>> hiddenUnderBench_;  // editor controls KeepKeysInView hid

    // Controls made in code (owned by the window through their parents).
    QAction* MenuItem1 = nullptr;
    QAction* MenuItem2 = nullptr;
    QAction* MenuItem3 = nullptr;
    QTimer* Timer1 = nullptr;
    QTimer* Timer2 = nullptr;
    QTimer* Timer3 = nullptr;

    // The window's parts, each with the controls of its area.
    std::unique_ptr<PortPresenter> port_;
    std::unique_ptr<BenchControls> bench_;
    std::unique_ptr<EditorView> editorView_;
    std::unique_ptr<PlotController> plot_;

    // Last, so it goes first: it writes what waits while the window is still whole.
    std::unique_ptr<ListingKeeper> keeper_;
};

}  // namespace app
