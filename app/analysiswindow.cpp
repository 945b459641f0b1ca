/*
 * Assembles the analysis window and keeps its run list, plot, table and readout on one selected
 * run. HistoryChanged only starts a timer; Sync then takes the bench history into runs_, and
 * Redraw passes the selected run to the table, the trace box and the view, then refreshes the fits
 * and the readout. The selection is held as selectedId_, 0 for none, and looked up afresh, as the
 * run set changes beneath it. Recordings, fits, exports and experiments are left to helper objects
 * which the window owns and forwards to.
 */
#include "app/analysiswindow.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "analysis/measures.h"
#include "app/analysisexports.h"
#include "app/analysisreadout.h"
#include "app/analysisrecordings.h"
#include "app/analysisrunlist.h"
#include "app/analysisview.h"
#include "app/dialogs.h"
#include "app/runtablemodel.h"
#include "bench/measure.h"
#include "bench/plothistory.h"
#include "bench/recording.h"

namespace app {

namespace {

constexpr int kSyncMs = 200;     // the list follows at most five times a second
constexpr int kStretchMs = 150;  // a zoom settles before a recording's stretch is read

}  // namespace

// The helpers receive the window while none of its widgets exist yet, so they can do no more than
// keep the reference until BuildLayout and BuildMenus have run.
AnalysisWindow::AnalysisWindow(const bench::PlotHistory& history, editor::UserDialogs* dialogs,
                               QWidget* parent)
    : QMainWindow(parent, Qt::Window),
      history_(history),
      dialogs_(dialogs),
      runList_(std::make_unique<AnalysisRunList>(*this)),
      recordings_(std::make_unique<AnalysisRecordings>(*this)),
      readout_(std::make_unique<AnalysisReadout>(*this)),
      fits_(std::make_unique<AnalysisFits>(*this)),
      exports_(std::make_unique<AnalysisExports>(*this)),
      experiments_(std::make_unique<AnalysisExperiments>(*this)) {
    // Without dialogs from the caller the window makes and owns its own. Dialogs passed in are
    // only borrowed and have to stay alive as long as the window uses them.
    if (dialogs_ == nullptr) {
        ownDialogs_ = std::make_unique<WidgetDialogs>(this);
        dialogs_ = ownDialogs_.get();
    }
    setObjectName(QStringLiteral("AnalysisWindow"));
    setWindowTitle(QStringLiteral("Morvane analysis"));
    resize(1100, 640);
    syncTimer_ = new QTimer(this);
    syncTimer_->setSingleShot(true);
    syncTimer_->setInterval(kSyncMs);
    connect(syncTimer_, &QTimer::timeout, this, &AnalysisWindow::Sync);
    stretchTimer_ = new QTimer(this);
    stretchTimer_->setSingleShot(true);
    stretchTimer_->setInterval(kStretchMs);
    connect(stretchTimer_, &QTimer::timeout, this, [this] { recordings_->FollowStretch(); });
    // The order matters: the layout connects the plot's range to stretchTimer_, made just above,
    // and the menus connect an entry straight to view_, which the layout creates.
    BuildLayout();
    BuildMenus();
}

AnalysisWindow::~AnalysisWindow() {
    // The runs go before the widgets, which still ask the table for its header as they go.
    table_->SetRun(nullptr);
}

QWidget* AnalysisWindow::BuildPlotSide() {
    view_ = new AnalysisView;
    traceBox_ = new QComboBox;
    traceBox_->setObjectName(QStringLiteral("AnalysisTrace"));
    auto* whole = new QPushButton(QStringLiteral("Whole data"));
    whole->setObjectName(QStringLiteral("AnalysisWholeData"));
    auto* bar = new QHBoxLayout;
    bar->addWidget(new QLabel(QStringLiteral("Trace")));
    bar->addWidget(traceBox_);
    bar->addStretch(1);
    bar->addWidget(whole);
    measures_ = new QLabel;
    measures_->setObjectName(QStringLiteral("AnalysisMeasures"));
    measures_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    measures_->setWordWrap(true);
    results_ = new QPlainTextEdit;
    results_->setObjectName(QStringLiteral("AnalysisResults"));
    results_->setReadOnly(true);
    results_->setMaximumHeight(110);
    status_ = new QLabel;
    status_->setObjectName(QStringLiteral("AnalysisStatus"));
    undersampling_ = new QLabel;
    undersampling_->setObjectName(QStringLiteral("AnalysisUndersampling"));
    undersampling_->setWordWrap(true);
    auto* middle = new QWidget;
    auto* layout = new QVBoxLayout(middle);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(bar);
    layout->addWidget(view_, 1);
    layout->addWidget(measures_);
    layout->addWidget(results_);
    layout->addWidget(undersampling_);
    layout->addWidget(status_);
    connect(whole, &QPushButton::clicked, this, &AnalysisWindow::ShowWholeData);
    connect(view_, &AnalysisView::WholeDataAsked, this, &AnalysisWindow::ShowWholeData);
    // The activated signal comes only from a choice by the user, so clearing and refilling the box
    // in Redraw does not run SelectTrace.
    connect(traceBox_, &QComboBox::activated, this, &AnalysisWindow::SelectTrace);
    connect(view_, &AnalysisView::CursorsChanged, this, [this] { readout_->Refresh(); });
    connect(view_, &AnalysisView::LevelChanged, this, [this] { readout_->Refresh(); });
    connect(view_, &AnalysisView::SamplePicked, this, &AnalysisWindow::ShowRow);
    // Each range change starts the timer anew, so the stretch is read once the range has been
    // still for 150 ms. Wheel steps 100 ms apart lead to one read, after the last of them. The
    // overloads pick the signal with the new range alone and the start that keeps the set
    // interval.
    connect(view_->xAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), stretchTimer_,
            qOverload<>(&QTimer::start));
    return middle;
}

void AnalysisWindow::BuildLayout() {
    QWidget* side = runList_->Build();
    QWidget* middle = BuildPlotSide();
    table_ = new RunTableModel(this);
    tableView_ = new QTableView;
    tableView_->setObjectName(QStringLiteral("AnalysisTable"));
    tableView_->setModel(table_);
    tableView_->setSelectionBehavior(QAbstractItemView::SelectRows);
    tableView_->verticalHeader()->setVisible(false);
    tableView_->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    // Lets eventFilter answer the copy key with the selected rows as text, before the table view
    // handles it.
    tableView_->installEventFilter(this);
    // A click in the table places a cursor there as a click on the plot would.
    connect(tableView_, &QTableView::clicked, this,
            [this](const QModelIndex& index) { view_->PlaceCursorAt(index.row()); });

    auto* splitter = new QSplitter;
    splitter->addWidget(side);
    splitter->addWidget(middle);
    splitter->addWidget(tableView_);
    // Extra width goes to the plot in the middle; the list and the table keep theirs when the
    // window grows.
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({210, 620, 300});
    setCentralWidget(splitter);
}

// The object name lets an entry be found whatever its text says. An empty key leaves the entry
// without a shortcut.
QAction* AnalysisWindow::MenuEntry(QMenu* menu, const char* name, const QString& text,
                                   const QKeySequence& key) {
    QAction* action = menu->addAction(text);
    action->setObjectName(QString::fromLatin1(name));
    if (!key.isEmpty()) action->setShortcut(key);
    return action;
}

void AnalysisWindow::BuildMenus() {
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    connect(MenuEntry(file, "ActionOpenData", QStringLiteral("Open data...")), &QAction::triggered,
            this, &AnalysisWindow::OpenData);
    connect(MenuEntry(file, "ActionOpenExperiment", QStringLiteral("Open experiment...")),
            &QAction::triggered, this, &AnalysisWindow::OpenExperimentFile);
    connect(MenuEntry(file, "ActionSaveExperiment", QStringLiteral("Save experiment...")),
            &QAction::triggered, this, &AnalysisWindow::SaveExperimentFile);
    file->addSeparator();
    connect(MenuEntry(file, "AnalysisSavePng", QStringLiteral("Save picture...")),
            &QAction::triggered, this, [this] { SavePicture(1); });
    connect(MenuEntry(file, "AnalysisSavePng2", QStringLiteral("Save picture at 2x...")),
            &QAction::triggered, this, [this] { SavePicture(2); });
    connect(MenuEntry(file, "AnalysisSaveSvg", QStringLiteral("Save SVG...")), &QAction::triggered,
            this, [this] { SaveVector(false); });
    connect(MenuEntry(file, "AnalysisSavePdf", QStringLiteral("Save PDF...")), &QAction::triggered,
            this, [this] { SaveVector(true); });
    file->addSeparator();
    connect(MenuEntry(file, "AnalysisExportCsv", QStringLiteral("Export CSV...")),
            &QAction::triggered, this, &AnalysisWindow::ExportCsv);
    connect(MenuEntry(file, "AnalysisExportXlsx", QStringLiteral("Export spreadsheet...")),
            &QAction::triggered, this, &AnalysisWindow::ExportSpreadsheet);

    QMenu* fit = menuBar()->addMenu(QStringLiteral("F&it"));
    for (const analysis::ModelInfo& info : analysis::Models()) {
        QAction* action = fit->addAction(info.name);
        action->setObjectName(QStringLiteral("AnalysisFit%1").arg(int(info.model)));
        // Copied out as a value for the lambda, which runs long after the loop's reference has
        // gone.
        const analysis::Model model = info.model;
        connect(action, &QAction::triggered, this, [this, model] { FitSelected(model); });
    }
    fit->addSeparator();
    residuals_ = MenuEntry(fit, "AnalysisResiduals", QStringLiteral("Residuals"));
    residuals_->setCheckable(true);
    // Connected to toggled, not triggered, so that setting the check mark from code refreshes the
    // fits too.
    connect(residuals_, &QAction::toggled, this, [this] { fits_->Refresh(); });
    connect(MenuEntry(fit, "AnalysisCopyResults", QStringLiteral("Copy results"),
                      QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C)),
            &QAction::triggered, this,
            [this] { QGuiApplication::clipboard()->setText(ResultsText()); });

    QMenu* measure = menuBar()->addMenu(QStringLiteral("&Measure"));
    levelCursor_ = MenuEntry(measure, "AnalysisLevelCursor", QStringLiteral("Level cursor"),
                             QKeySequence(Qt::CTRL | Qt::Key_L));
    levelCursor_->setCheckable(true);
    connect(levelCursor_, &QAction::toggled, this, [this](bool on) {
        // Switching off removes the level altogether. Switching on puts it at the middle of the
        // values shown, where it is in sight to be dragged: with 0 to 3 V on the axis it starts at
        // 1.5 V.
        if (!on) return view_->SetLevel(std::nullopt);
        const QCPRange r = view_->yAxis->range();
        view_->SetLevel(r.center());
    });
    connect(MenuEntry(measure, "AnalysisCopyMeasures", QStringLiteral("Copy measures"),
                      QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_M)),
            &QAction::triggered, this,
            [this] { QGuiApplication::clipboard()->setText(MeasuresText()); });
    connect(MenuEntry(measure, "AnalysisClearCursors", QStringLiteral("Clear cursors")),
            &QAction::triggered, view_, &AnalysisView::ClearCursors);
    connect(MenuEntry(measure, "AnalysisWholeDataEntry", QStringLiteral("Whole data"),
                      QKeySequence(Qt::Key_Home)),
            &QAction::triggered, this, &AnalysisWindow::ShowWholeData);
}

// ---------------------------------------------------------------------------------------
// Runs

void AnalysisWindow::HistoryChanged() {
    // A running timer is left alone, unlike the stretch timer. Changes at 0, 50 and 150 ms are all
    // taken in by the one Sync at 200 ms, and a steady stream of them cannot put it off.
    if (!syncTimer_->isActive()) syncTimer_->start();
}

void AnalysisWindow::SelectPass(std::uint64_t serial) {
    // The history is followed right here, so a Sync still waiting has nothing left to do.
    syncTimer_->stop();
    runs_.Follow(history_);
    const analysis::Run* run = runs_.FindBySerial(serial);
    // A serial not in the set falls back to the newest run, and an empty set to id 0, which shows
    // an empty plot.
    if (run == nullptr) run = runs_.Newest();
    selectedId_ = run ? run->id : 0;
    runList_->Sync();
    Redraw();
}

void AnalysisWindow::Sync() {
    const analysis::Run* before = selectedRun();
    // Counted before Follow, because this reads the run through its pointer and Follow may change
    // the set that holds it.
    const std::size_t drawnBefore = before ? DrawnOthers(*before).size() : 0;
    if (!runs_.Follow(history_)) return;
    Changed();
    const analysis::Run* selected = selectedRun();
    // The selected run can drop out of the set as the history is followed; the newest one then
    // takes its place.
    if (selected == nullptr) {
        selected = runs_.Newest();
        selectedId_ = selected ? selected->id : 0;
    }
    runList_->Sync();
    // A new pass that nobody looks at does not redraw the plot.
    const std::size_t drawnNow = selected ? DrawnOthers(*selected).size() : 0;
    // The old pointer is only compared here, not read. It also differs when the same run now sits
    // elsewhere in memory, and then the plot and the table are given the new address. A change in
    // the number of ticked runs of the same layout redraws as well.
    if (selected != before || drawnNow != drawnBefore) Redraw();
}

// Null when nothing is selected or the run is gone. Look the run up again after anything that
// changes the set instead of keeping the pointer.
const analysis::Run* AnalysisWindow::selectedRun() const {
    return runs_.Find(selectedId_);
}

void AnalysisWindow::DeleteSelected() {
    if (!runs_.Remove(selectedId_)) return;
    // Done while selectedId_ still names the removed run; below it moves on to the newest one.
    recordings_->Forget(selectedId_);
    Changed();
    const analysis::Run* next = runs_.Newest();
    selectedId_ = next ? next->id : 0;
    runList_->Sync();
    Redraw();
}

// The ticked runs that share the selected run's layout, in the order of the set. Other layouts are
// left out because one pair of axes serves all runs drawn. The pointers lead into runs_, so they
// hold only until the set changes.
std::vector<const analysis::Run*> AnalysisWindow::DrawnOthers(const analysis::Run& selected) const {
    std::vector<const analysis::Run*> others;
    for (const analysis::Run& run : runs_.runs()) {
        if (run.id != selected.id && run.ticked && run.facts().layout == selected.facts().layout)
            others.push_back(&run);
    }
    return others;
}

void AnalysisWindow::Redraw(bool keepView) {
    const analysis::Run* selected = selectedRun();
    table_->SetRun(selected);
    tableView_->resizeColumnsToContents();
    traceBox_->clear();
    if (selected != nullptr) {
        for (int t = 0; t < selected->traceCount(); ++t)
            traceBox_->addItem(analysis::TraceName(*selected, t));
        // The trace number carries over from run to run and is cut to what the new run has: trace
        // 3 becomes 1 on a run with two traces.
        trace_ = std::clamp(trace_, 0, selected->traceCount() - 1);
        traceBox_->setCurrentIndex(trace_);
    }
    // The view goes before the fits and the readout: it settles the units and the cursor times,
    // and its ShowFits draws only for the run it was last given here.
    view_->ShowRuns(selected,
                    selected ? DrawnOthers(*selected) : std::vector<const analysis::Run*>{}, trace_,
                    keepView);
    undersampling_->setText(readout_->UndersamplingText());
    fits_->Refresh();
    readout_->Refresh();
}

void AnalysisWindow::SelectTrace(int trace) {
    // The graphs stay as they are, so no Redraw. The number is kept for the next one, which
    // selects it again in the refilled box.
    trace_ = trace;
    readout_->Refresh();
}

void AnalysisWindow::ShowRow(int sample) {
    // Row numbers are sample indices, so a pick the table has no row for is dropped.
    if (sample < 0 || sample >= table_->rowCount()) return;
    const QModelIndex index = table_->index(sample, 0);
    tableView_->scrollTo(index);
    // Selecting from code does not emit clicked, so a table click that placed a cursor and came
    // back here through SamplePicked ends at this line.
    tableView_->selectRow(sample);
}

void AnalysisWindow::Say(const QString& text) {
    status_->setText(text);
}

bool AnalysisWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return QMainWindow::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    // While a name is edited, its editor has the keys, not the list.
    if (watched == runList_->list() && key->key() == Qt::Key_Delete) {
        DeleteSelected();
        // True stops the event here, so the list does not act on the key as well.
        return true;
    }
    if (watched == tableView_ && key->matches(QKeySequence::Copy)) {
        QList<int> rows;
        for (const QModelIndex& index : tableView_->selectionModel()->selectedRows())
            rows << index.row();
        // The selection lists rows in no dependable order; sorted, rows picked as 7, 3, 5 are
        // copied as 3, 5, 7, in the order of time.
        std::sort(rows.begin(), rows.end());
        // With no row selected the clipboard keeps what it had, though the key still counts as
        // handled.
        if (!rows.isEmpty()) QGuiApplication::clipboard()->setText(table_->RowsText(rows));
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------
// What the collaborators do, as the menus, the tests and the main window ask for it

void AnalysisWindow::SetBenchParts(BenchParts parts) {
    experiments_->SetBenchParts(std::move(parts));
}

std::uint64_t AnalysisWindow::AddRecording(const QString& path, std::optional<bench::PlotMode> mode,
                                           const QString& reference) {
    return recordings_->Add(path, mode, reference);
}

void AnalysisWindow::RecordingGrew(const QString& path) {
    recordings_->Grew(path);
}

const analysis::RecordingHeld* AnalysisWindow::recordingOf(std::uint64_t runId) const {
    return recordings_->Of(runId);
}

bool AnalysisWindow::ShowsOverview(const analysis::Run& run) const {
    // Answered from the run's own flag, without asking the recordings helper.
    return run.overview;
}

void AnalysisWindow::ShowWholeData() {
    // Goes through the recordings and not straight to the view, since a recording may have to
    // return to its overview before its whole length can be shown.
    recordings_->ShowWholeData();
}

void AnalysisWindow::FitSelected(analysis::Model model) {
    fits_->Fit(model);
}

void AnalysisWindow::SetFormulaAsk(FormulaAsk ask) {
    fits_->SetFormulaAsk(std::move(ask));
}

QString AnalysisWindow::ResultsText() const {
    return fits_->ResultsText();
}

QString AnalysisWindow::MeasuresText() const {
    return readout_->MeasuresText();
}

QString AnalysisWindow::UndersamplingText() const {
    return readout_->UndersamplingText();
}

bool AnalysisWindow::SavePicture(int scale) {
    // The menu entries pass 1 or 2 and ignore the result; it is there for callers that ask
    // directly.
    return exports_->SavePicture(scale);
}

bool AnalysisWindow::SaveVector(bool pdf) {
    return exports_->SaveVector(pdf);
}

bool AnalysisWindow::ExportCsv() {
    return exports_->ExportCsv();
}

bool AnalysisWindow::ExportSpreadsheet() {
    return exports_->ExportSpreadsheet();
}

bool AnalysisWindow::OpenData() {
    return experiments_->OpenData();
}

bool AnalysisWindow::SaveExperimentFile() {
    return experiments_->SaveExperimentFile();
}

bool AnalysisWindow::OpenExperimentFile() {
    return experiments_->OpenExperimentFile();
}

QString AnalysisWindow::note() const {
    // The window keeps no copy of the note: reading and writing both go to the run list helper.
    return runList_->note();
}

void AnalysisWindow::SetNote(const QString& note) {
    runList_->SetNote(note);
}

}  // namespace app
