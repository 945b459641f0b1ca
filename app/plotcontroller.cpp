#include "app/plotcontroller.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QTimer>

#include <cmath>
#include <utility>

#include "app/analysiswindow.h"
#include "app/benchcontrols.h"
#include "app/benchrecording.h"
#include "app/benchtrigger.h"
#include "app/fieldlook.h"
#include "app/guide.h"
#include "app/plotmeasuring.h"
#include "app/plotrecorder.h"
#include "bench/modefacts.h"
#include "bench/plotexport.h"
#include "bench/scales.h"
#include "bench/timefields.h"
#include "editor/files.h"
#include "link/linkclient.h"
#include "ui_form1.h"

namespace app {

namespace {

// An exported file named without an extension gets the one of its kind, so that a
// spreadsheet or an image viewer knows it.
QString WithSuffix(const QString& name, const char* suffix) {
    if (!QFileInfo(name).suffix().isEmpty()) return name;
    return name + QLatin1Char('.') + QLatin1String(suffix);
}

}  // namespace

PlotController::PlotController(const FormParts& parts, bench::PlotSurface& surface,
                               bench::PlotPainter& painter, editor::UserDialogs* dialogs,
                               bool ownDialogs, BenchControls& bench, EditorView& editorView,
                               const editor::ListingEditor& listing, QString benchMemory)
    : parts_(parts),
      ui_(parts.ui),
      surface_(surface),
      painter_(painter),
      dialogs_(dialogs),
      ownDialogs_(ownDialogs),
      bench_(bench),
      benchMemory_(std::move(benchMemory)),
      pictureDialog_{QStringLiteral("PNG picture|*.png"), 1, {}},
      dataDialog_{QStringLiteral("CSV data|*.csv"), 1, {}},
      recording_(std::make_unique<BenchRecording>(parts, dialogs, *this, editorView, listing)) {}

PlotController::~PlotController() = default;

void PlotController::BuildPlotArea() {
    PlotPanel* Panel1 = ui_.Panel1;
    Panel1->SetSurface(&surface_);
    WhiteBackground(Panel1);
    Panel1->hide();
    // The frame is drawn into the plot image; Shape1 only marks its place.
    ui_.Shape1->setAttribute(Qt::WA_TransparentForMouseEvents);
    surface_.setPen(Qt::black, 1);
    surface_.setFill(Qt::white);
    const QRect frame = ui_.Shape1->geometry();
    surface_.Rectangle(frame.left(), frame.top(), frame.left() + frame.width(),
                       frame.top() + frame.height());
    WhiteBackground(ui_.GroupBox1);
}

void PlotController::BuildPlotMenu() {
    QObject* context = &parts_.window;
    PlotPanel* Panel1 = ui_.Panel1;
    // The plot area's context menu (right click, or the Menu key in the bench).
    Panel1->installEventFilter(&parts_.window);
    PlotMenu = new QMenu(&parts_.window);
    PlotMenu->setObjectName(QStringLiteral("PlotMenu"));
    QAction* savePicture = PlotMenu->addAction(QStringLiteral("Save picture..."));
    savePicture->setObjectName(QStringLiteral("ActionSavePicture"));
    QAction* copyPicture = PlotMenu->addAction(QStringLiteral("Copy picture"));
    copyPicture->setObjectName(QStringLiteral("ActionCopyPicture"));
    ActionSaveData = PlotMenu->addAction(QStringLiteral("Save data..."));
    ActionSaveData->setObjectName(QStringLiteral("ActionSaveData"));
    QObject::connect(savePicture, &QAction::triggered, context, [this] { SavePicture(); });
    QObject::connect(copyPicture, &QAction::triggered, context, [this] { CopyPicture(); });
    QObject::connect(ActionSaveData, &QAction::triggered, context, [this] { SaveData(); });
    QAction* analyse = PlotMenu->addAction(QStringLiteral("Analyse..."));
    analyse->setObjectName(QStringLiteral("ActionAnalyse"));
    analyse->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_A));
    // As the plot menu's other keys: whichever bench control has the focus.
    analyse->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    Panel1->addAction(analyse);
    QObject::connect(analyse, &QAction::triggered, context, [this] { ShowAnalysis(); });
    recording_->Build(PlotMenu);
}

void PlotController::ConnectTimeFields() {
    for (QLineEdit* field : {ui_.Edit10, ui_.Edit21})
        QObject::connect(field, &QLineEdit::textChanged, &parts_.window,
                         [this] { ReadTimeFields(false); });
    parts_.client.SetTimeFields(ui_.Edit21->text(), ui_.Edit10->text());
}

void PlotController::ConnectModeButtons() {
    // Each mode's button, by the name the mode table gives it.
    for (const bench::ModeFacts& facts : bench::AllModeFacts()) {
        auto* button = parts_.window.findChild<QPushButton*>(QString::fromLatin1(facts.button));
        QObject::connect(button, &QPushButton::clicked, &parts_.window,
                         [this, m = facts.mode] { RunPlot(m); });
    }
}

void PlotController::Connect() {
    PlotPanel* Panel1 = ui_.Panel1;
    measuring_ = new PlotMeasuring(
        Panel1, surface_, painter_,
        {[this] { return parts_.client.EndPlots(); },
         [this](const bench::PlotStatus& status) { parts_.guide->ShowPlotStatus(status); },
         [this, Panel1] {
             surface_.TakeDirty();
             Panel1->update();
         }});
    measuring_->AddTo(PlotMenu);
    ConnectTrigger();
    QLabel* Label11 = ui_.Label11;
    Panel1->SetReferenceSource([Label11] { return Label11->text(); });
    painter_.SetStatusObserver(
        [this](const bench::PlotStatus& status) { measuring_->Status(status); });
    painter_.SetPassEndObserver([this](const bench::PlotRecord& record, int pass) {
        measuring_->PassEnded(record, pass);
        recording_->ShowPassNotes(record);
    });
    painter_.SetPassObserver([this] {
        parts_.Timer1->stop();
        // Every pass turns the poll off; a fast stream's passes would redo the label each time.
        if (parts_.Timer2->isActive()) bench_.SetPollOn(false);
        measuring_->PassBegan();
    });
}

// "Trigger..." and the bench's memory. OK restarts a running polled plot in its mode with
// the new settings, as pressing its button again would.
void PlotController::ConnectTrigger() {
    QLabel* Label11 = ui_.Label11;
    trigger_ =
        new BenchTrigger(&parts_.window, benchMemory_, [Label11] { return Label11->text(); });
    trigger_->AddTo(PlotMenu);
    trigger_->RestoreFields(ui_.Edit21, ui_.Edit10);
    QObject::connect(trigger_, &BenchTrigger::applied, &parts_.window,
                     [this](bench::PlotMode mode) {
                         if (measuring_->running() && shownSerial_ == plotSerial_) RunPlot(mode);
                     });
}

bool PlotController::ReadTimeFields(bool pressed) {
    bool readable = true;
    for (const auto& [field, unit] : {std::pair{ui_.Edit21, "s"}, std::pair{ui_.Edit10, "s/div"}}) {
        const std::optional<QString> problem = bench::TimeFieldProblem(field->text(), pressed);
        TintField(field, problem);
        if (problem && pressed && readable) {
            QString why = *problem;
            why[0] = why[0].toLower();
            parts_.guide->ShowPlotNote(QStringLiteral("In %1, %2").arg(QLatin1String(unit), why));
        }
        readable = readable && !problem;
    }
    if (readable) parts_.client.SetTimeFields(ui_.Edit21->text(), ui_.Edit10->text());
    return readable;
}

void PlotController::RepaintPanel(const QRect& rect) {
    PlotPanel* Panel1 = ui_.Panel1;
    if (!Panel1->isVisible()) return;
    // At a fractional scale a logical edge falls inside a display pixel, which the update
    // would leave out: one more logical pixel around keeps those columns from going stale.
    const qreal dpr = Panel1->devicePixelRatioF();
    Panel1->update(dpr == std::floor(dpr) ? rect : rect.adjusted(-1, -1, 1, 1));
}

void PlotController::RunPlot(bench::PlotMode mode) {
    // A time field that is no number used to run as 0 without a word.
    if (!ReadTimeFields(true)) return;
    const quint64 serial = ++plotSerial_;
    trigger_->PlotAsked(mode, ui_.Edit21->text(), ui_.Edit10->text());
    const bool asked = parts_.client.Plot(mode, serial, trigger_->settings(), ui_.Label11->text());
    // From now on the area shows this plot's passes and no earlier one's. A help picture
    // over the area goes, so the plot is seen.
    if (asked) {
        shownSerial_ = serial;
        measuring_->PlotStarted();
        recording_->recorder().PlotStarted(serial, mode);
        parts_.guide->ShowPassNote({});
        for (QLabel* image : {ui_.Image1, ui_.Image2, ui_.Image3, ui_.Image4}) image->hide();
        parts_.guide->ShowHelpNote(false);
    }
}

void PlotController::ApplyPlot(quint64 serial, const bench::PlotBatch& batch) {
    if (serial != shownSerial_) {
        // A plot that was ended after the area moved on: only how it ended is news.
        for (const bench::PlotEvent& e : batch)
            if (e.kind == bench::PlotEvent::Kind::Status) parts_.guide->ShowPlotStatus(e.status);
        return;
    }
    painter_.Apply(batch);
    measuring_->Drawn();
    const QRect dirty = surface_.TakeDirty();
    if (!dirty.isEmpty()) RepaintPanel(dirty);
}

void PlotController::Drop() {
    parts_.client.EndPlots();
    shownSerial_ = 0;
    measuring_->PlotDropped();
    recording_->recorder().Stop();
    recording_->recorder().PlotDropped();
}

void PlotController::Clear() {
    surface_.setDisplayScale(ui_.Panel1->devicePixelRatioF());
    bench::Raster(surface_);
    painter_.Forget();  // the cleared area shows no pass to export
    measuring_->Cleared();
    ui_.Panel1->update();
}

void PlotController::ShowPlotMenu(const QContextMenuEvent& event) {
    ActionSaveData->setEnabled(measuring_->shown().mode().has_value());
    measuring_->MenuOpening();
    trigger_->MenuOpening();
    // From the keyboard the menu opens at the plot area's corner.
    const QPoint at = event.reason() == QContextMenuEvent::Mouse
                          ? event.globalPos()
                          : ui_.Panel1->mapToGlobal(bench::kPlotArea.topLeft() + QPoint(16, 16));
    PlotMenu->popup(at);
}

void PlotController::ShowAnalysis() {
    if (!analysis_) {
        analysis_ = new AnalysisWindow(measuring_->history(), ownDialogs_ ? nullptr : dialogs_,
                                       &parts_.window);
        QObject::connect(measuring_, &PlotMeasuring::PassKept, analysis_,
                         &AnalysisWindow::HistoryChanged);
        recording_->WireAnalysis(*analysis_);
    }
    const bench::PlotHistory& history = measuring_->history();
    const bench::PlotHistory::Entry* shown = history.shown();
    std::uint64_t serial = 0;
    if (shown != nullptr)
        serial = shown->serial;
    else if (history.size() > 0)
        serial = history.at(history.size() - 1).serial;
    analysis_->SelectPass(serial);
    analysis_->show();
    analysis_->raise();
    analysis_->activateWindow();
}

AnalysisWindow* PlotController::analysisWindow() const {
    return analysis_;
}

void PlotController::HideAnalysis() {
    if (analysis_) analysis_->hide();
}

void PlotController::DeleteAnalysis() {
    delete analysis_;
}

void PlotController::SavePicture() {
    // What the area shows when the user asks, also while a plot goes on under the dialog.
    const QImage picture = bench::PlotAreaPicture(surface_);
    if (!dialogs_->RunSaveDialog(pictureDialog_)) return;
    pictureDialog_.fileName = WithSuffix(pictureDialog_.fileName, "png");
    const editor::SaveResult result =
        editor::SaveFileSafely(pictureDialog_.fileName, bench::PngBytes(picture));
    if (!result.ok) dialogs_->ShowErrorWithReason(result.error, result.reason);
}

void PlotController::CopyPicture() {
    QGuiApplication::clipboard()->setImage(bench::PlotAreaPicture(surface_));
}

void PlotController::SaveData() {
    if (!measuring_->shown().mode()) return;
    const QByteArray csv = bench::CsvText(measuring_->shown());
    if (!dialogs_->RunSaveDialog(dataDialog_)) return;
    dataDialog_.fileName = WithSuffix(dataDialog_.fileName, "csv");
    const editor::SaveResult result = editor::SaveFileSafely(dataDialog_.fileName, csv);
    if (!result.ok) dialogs_->ShowErrorWithReason(result.error, result.reason);
}

}  // namespace app
