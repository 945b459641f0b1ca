#include "app/analysiswindow.h"

#include <QBuffer>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QPdfWriter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QSvgGenerator>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "analysis/export.h"
#include "analysis/measures.h"
#include "app/analysisview.h"
#include "app/dialogs.h"
#include "app/runtablemodel.h"
#include "bench/measure.h"
#include "bench/plothistory.h"
#include "bench/recording.h"
#include "editor/files.h"

namespace app {

namespace {

constexpr int kSyncMs = 200;     // the list follows at most five times a second
constexpr int kStretchMs = 150;  // a zoom settles before a recording's stretch is read
constexpr int kRunId = Qt::UserRole;

QString WithSuffix(const QString& name, const char* suffix) {
    if (!QFileInfo(name).suffix().isEmpty()) return name;
    return name + QLatin1Char('.') + QLatin1String(suffix);
}

// A value in its unit: volts to the millivolt, counts to a tenth.
QString ValueText(double v, const QString& unit) {
    const int decimals = unit == QLatin1String("V") ? 3 : 1;
    return QString::number(v, 'f', decimals) + QLatin1Char(' ') + unit;
}

QString SecondsText(double s) {
    return bench::DurationText(s * 1000.0);
}

}  // namespace

AnalysisWindow::AnalysisWindow(const bench::PlotHistory& history, editor::UserDialogs* dialogs,
                               QWidget* parent)
    : QMainWindow(parent, Qt::Window),
      history_(history),
      dialogs_(dialogs),
      pictureDialog_{QStringLiteral("PNG picture|*.png"), 1, {}},
      svgDialog_{QStringLiteral("SVG picture|*.svg"), 1, {}},
      pdfDialog_{QStringLiteral("PDF document|*.pdf"), 1, {}},
      csvDialog_{QStringLiteral("CSV data|*.csv"), 1, {}},
      xlsxDialog_{QStringLiteral("Spreadsheet|*.xlsx"), 1, {}},
      dataDialog_{QStringLiteral("CSV data|*.csv|All files (*)|*"), 1, {}},
      experimentDialog_{QStringLiteral("Experiment|*.mvx"), 1, {}} {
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
    growTimer_ = new QTimer(this);
    growTimer_->setSingleShot(true);
    growTimer_->setInterval(int(kGrowMs));
    connect(growTimer_, &QTimer::timeout, this, &AnalysisWindow::ReadGrown);
    stretchTimer_ = new QTimer(this);
    stretchTimer_->setSingleShot(true);
    stretchTimer_->setInterval(kStretchMs);
    connect(stretchTimer_, &QTimer::timeout, this, &AnalysisWindow::FollowStretch);
    BuildLayout();
    BuildMenus();
    formulaAsk_ = [this](QString& formula, std::vector<std::pair<QString, double>>& starts) {
        return AskFormula(formula, starts);
    };
}

AnalysisWindow::~AnalysisWindow() {
    // The runs go before the widgets, which still ask the table for its header as they go.
    table_->SetRun(nullptr);
}

QWidget* AnalysisWindow::BuildRunsSide() {
    list_ = new QListWidget;
    list_->setObjectName(QStringLiteral("AnalysisRuns"));
    list_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    list_->installEventFilter(this);
    auto* remove = new QPushButton(QStringLiteral("Delete"));
    remove->setObjectName(QStringLiteral("AnalysisDelete"));
    auto* side = new QWidget;
    auto* layout = new QVBoxLayout(side);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QLabel(QStringLiteral("Runs (tick to overlay)")));
    layout->addWidget(list_, 1);
    layout->addWidget(remove);
    note_ = new QPlainTextEdit;
    note_->setObjectName(QStringLiteral("AnalysisNote"));
    note_->setPlaceholderText(QStringLiteral("What was done, and why (saved in the experiment)"));
    note_->setMaximumHeight(120);
    layout->addWidget(new QLabel(QStringLiteral("Note")));
    layout->addWidget(note_);
    connect(note_, &QPlainTextEdit::textChanged, this, [this] {
        if (!syncing_) Changed();
    });
    connect(remove, &QPushButton::clicked, this, &AnalysisWindow::DeleteSelected);
    connect(list_, &QListWidget::itemChanged, this, &AnalysisWindow::ItemChanged);
    connect(list_, &QListWidget::currentItemChanged, this, &AnalysisWindow::SelectionChanged);
    return side;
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
    connect(traceBox_, &QComboBox::activated, this, &AnalysisWindow::SelectTrace);
    connect(view_, &AnalysisView::CursorsChanged, this, &AnalysisWindow::RefreshMeasures);
    connect(view_, &AnalysisView::LevelChanged, this, &AnalysisWindow::RefreshMeasures);
    connect(view_, &AnalysisView::SamplePicked, this, &AnalysisWindow::ShowRow);
    connect(view_->xAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), stretchTimer_,
            qOverload<>(&QTimer::start));
    return middle;
}

void AnalysisWindow::BuildLayout() {
    QWidget* side = BuildRunsSide();
    QWidget* middle = BuildPlotSide();
    table_ = new RunTableModel(this);
    tableView_ = new QTableView;
    tableView_->setObjectName(QStringLiteral("AnalysisTable"));
    tableView_->setModel(table_);
    tableView_->setSelectionBehavior(QAbstractItemView::SelectRows);
    tableView_->verticalHeader()->setVisible(false);
    tableView_->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    tableView_->installEventFilter(this);
    // A click in the table places a cursor there as a click on the plot would.
    connect(tableView_, &QTableView::clicked, this,
            [this](const QModelIndex& index) { view_->PlaceCursorAt(index.row()); });

    auto* splitter = new QSplitter;
    splitter->addWidget(side);
    splitter->addWidget(middle);
    splitter->addWidget(tableView_);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({210, 620, 300});
    setCentralWidget(splitter);
}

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
        const analysis::Model model = info.model;
        connect(action, &QAction::triggered, this, [this, model] { FitSelected(model); });
    }
    fit->addSeparator();
    residuals_ = MenuEntry(fit, "AnalysisResiduals", QStringLiteral("Residuals"));
    residuals_->setCheckable(true);
    connect(residuals_, &QAction::toggled, this, &AnalysisWindow::RefreshFits);
    connect(MenuEntry(fit, "AnalysisCopyResults", QStringLiteral("Copy results"),
                      QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C)),
            &QAction::triggered, this,
            [this] { QGuiApplication::clipboard()->setText(ResultsText()); });

    QMenu* measure = menuBar()->addMenu(QStringLiteral("&Measure"));
    levelCursor_ = MenuEntry(measure, "AnalysisLevelCursor", QStringLiteral("Level cursor"),
                             QKeySequence(Qt::CTRL | Qt::Key_L));
    levelCursor_->setCheckable(true);
    connect(levelCursor_, &QAction::toggled, this, [this](bool on) {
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
    if (!syncTimer_->isActive()) syncTimer_->start();
}

void AnalysisWindow::SelectPass(std::uint64_t serial) {
    syncTimer_->stop();
    runs_.Follow(history_);
    const analysis::Run* run = runs_.FindBySerial(serial);
    if (run == nullptr) run = runs_.Newest();
    selectedId_ = run ? run->id : 0;
    SyncList();
    Redraw();
}

void AnalysisWindow::Sync() {
    const analysis::Run* before = selectedRun();
    const std::size_t drawnBefore = before ? DrawnOthers(*before).size() : 0;
    if (!runs_.Follow(history_)) return;
    Changed();
    const analysis::Run* selected = selectedRun();
    if (selected == nullptr) {
        selected = runs_.Newest();
        selectedId_ = selected ? selected->id : 0;
    }
    SyncList();
    // A new pass that nobody looks at does not redraw the plot.
    const std::size_t drawnNow = selected ? DrawnOthers(*selected).size() : 0;
    if (selected != before || drawnNow != drawnBefore) Redraw();
}

const analysis::Run* AnalysisWindow::selectedRun() const {
    return runs_.Find(selectedId_);
}

void AnalysisWindow::SyncList() {
    syncing_ = true;
    // Items of runs that went, then the new ones at the end (the runs keep their order).
    for (int i = list_->count() - 1; i >= 0; --i) {
        const auto id = list_->item(i)->data(kRunId).toULongLong();
        if (runs_.Find(id) == nullptr) delete list_->takeItem(i);
    }
    const std::uint64_t last =
        list_->count() > 0 ? list_->item(list_->count() - 1)->data(kRunId).toULongLong() : 0;
    for (const analysis::Run& run : runs_.runs()) {
        if (run.id <= last) continue;
        auto* item = new QListWidgetItem(run.name);
        item->setData(kRunId, QVariant::fromValue<qulonglong>(run.id));
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable | Qt::ItemIsEditable);
        item->setCheckState(run.ticked ? Qt::Checked : Qt::Unchecked);
        list_->addItem(item);
    }
    for (int i = 0; i < list_->count(); ++i) {
        if (list_->item(i)->data(kRunId).toULongLong() == selectedId_) list_->setCurrentRow(i);
    }
    syncing_ = false;
}

void AnalysisWindow::ItemChanged(QListWidgetItem* item) {
    if (syncing_) return;
    const auto id = item->data(kRunId).toULongLong();
    const analysis::Run* run = runs_.Find(id);
    if (run == nullptr) return;
    Changed();
    if (item->text() != run->name) runs_.Rename(id, item->text());
    const bool ticked = item->checkState() == Qt::Checked;
    if (ticked != run->ticked) {
        runs_.Tick(id, ticked);
        Redraw();
    } else {
        RefreshFits();  // a new name shows in the results
    }
}

void AnalysisWindow::SelectionChanged() {
    if (syncing_ || list_->currentItem() == nullptr) return;
    const auto id = list_->currentItem()->data(kRunId).toULongLong();
    if (id == selectedId_) return;
    selectedId_ = id;
    Redraw();
}

void AnalysisWindow::DeleteSelected() {
    if (!runs_.Remove(selectedId_)) return;
    recordings_.erase(selectedId_);
    Changed();
    const analysis::Run* next = runs_.Newest();
    selectedId_ = next ? next->id : 0;
    SyncList();
    Redraw();
}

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
        trace_ = std::clamp(trace_, 0, selected->traceCount() - 1);
        traceBox_->setCurrentIndex(trace_);
    }
    view_->ShowRuns(selected,
                    selected ? DrawnOthers(*selected) : std::vector<const analysis::Run*>{}, trace_,
                    keepView);
    undersampling_->setText(UndersamplingText());
    RefreshFits();
    RefreshMeasures();
}

QString AnalysisWindow::UndersamplingText() const {
    const analysis::Run* run = selectedRun();
    // An overview's minima and maxima reverse at every step: only real rows tell.
    if (run == nullptr || run->facts().layout != bench::PlotLayout::Time || ShowsOverview(*run))
        return {};
    QStringList notes;
    for (int t = 0; t < run->traceCount(); ++t) {
        const QString note = bench::UndersamplingNote(run->record, t);
        if (!note.isEmpty()) notes << note;
    }
    return notes.join(QLatin1Char('\n'));
}

void AnalysisWindow::SelectTrace(int trace) {
    trace_ = trace;
    RefreshMeasures();
}

void AnalysisWindow::ShowRow(int sample) {
    if (sample < 0 || sample >= table_->rowCount()) return;
    const QModelIndex index = table_->index(sample, 0);
    tableView_->scrollTo(index);
    tableView_->selectRow(sample);
}

void AnalysisWindow::Say(const QString& text) {
    status_->setText(text);
}

bool AnalysisWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return QMainWindow::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    // While a name is edited, its editor has the keys, not the list.
    if (watched == list_ && key->key() == Qt::Key_Delete) {
        DeleteSelected();
        return true;
    }
    if (watched == tableView_ && key->matches(QKeySequence::Copy)) {
        QList<int> rows;
        for (const QModelIndex& index : tableView_->selectionModel()->selectedRows())
            rows << index.row();
        std::sort(rows.begin(), rows.end());
        if (!rows.isEmpty()) QGuiApplication::clipboard()->setText(table_->RowsText(rows));
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------
// Between the cursors

QString AnalysisWindow::MeasuresText() const {
    const analysis::Run* run = selectedRun();
    if (run == nullptr || run->size() == 0) return {};
    if (run->facts().layout == bench::PlotLayout::Pairs)
        return QStringLiteral("XY: cursors measure time traces only");
    const std::vector<double> t = analysis::TimesS(*run);
    QStringList lines;
    const int c1 = view_->cursor(0);
    const int c2 = view_->cursor(1);
    if (c1 >= 0) lines << QStringLiteral("cursor 1: %1").arg(SecondsText(t[std::size_t(c1)]));
    if (c2 >= 0) lines << QStringLiteral("cursor 2: %1").arg(SecondsText(t[std::size_t(c2)]));
    if (c1 >= 0 && c2 >= 0) lines << BetweenLines(*run, c1, c2);
    if (const auto level = view_->level()) lines << LevelLine(*run, *level);
    return lines.join(QLatin1Char('\n'));
}

QStringList AnalysisWindow::BetweenLines(const analysis::Run& drawn, int c1, int c2) const {
    // The drawn rows, or a recording's exact rows between the cursors where it shows its
    // overview; i1 and i2 are the cursors' rows in them.
    const analysis::Run* run = &drawn;
    std::size_t i1 = std::size_t(c1);
    std::size_t i2 = std::size_t(c2);
    if (ShowsOverview(drawn)) {
        const std::vector<double> shown = analysis::TimesS(drawn);
        const double a = shown[i1];
        const double b = shown[i2];
        run = ExactRows(drawn, std::min(a, b), std::max(a, b));
        if (run == nullptr || run->size() == 0) return {};
        i1 = a <= b ? 0 : run->size() - 1;
        i2 = a <= b ? run->size() - 1 : 0;
    }
    const std::vector<double> t = analysis::TimesS(*run);
    const QString unit = view_->valueUnit();
    const double dt = t[i2] - t[i1];
    QStringList lines;
    QString line = QStringLiteral("Δt = %1").arg(SecondsText(dt));
    if (dt != 0) line += QStringLiteral(", 1/Δt = %1").arg(bench::HertzText(1.0 / std::abs(dt)));
    lines << line;
    for (int tr = 0; tr < run->traceCount(); ++tr) {
        const std::vector<double> y = view_->ShownValues(*run, tr);
        const analysis::Between b = analysis::MeasureBetween(t, y, t[i1], t[i2]);
        QString text = QStringLiteral("%1: Δ = %2, mean %3")
                           .arg(analysis::TraceName(*run, tr), ValueText(y[i2] - y[i1], unit),
                                ValueText(b.mean, unit));
        if (b.slope) text += QStringLiteral(", slope %1/s").arg(ValueText(*b.slope, unit));
        text += QStringLiteral(", area %1·s").arg(ValueText(b.area, unit));
        lines << text;
    }
    return lines;
}

QString AnalysisWindow::LevelLine(const analysis::Run& drawn, double level) const {
    const analysis::Run* run = &drawn;
    if (ShowsOverview(drawn)) {
        // Between the cursors, or with them not both placed the range shown.
        auto [from, to] = view_->shownTime();
        if (view_->cursor(0) >= 0 && view_->cursor(1) >= 0) {
            const std::vector<double> shown = analysis::TimesS(drawn);
            from = shown[std::size_t(view_->cursor(0))];
            to = shown[std::size_t(view_->cursor(1))];
        }
        run = ExactRows(drawn, std::min(from, to), std::max(from, to));
        if (run == nullptr) return {};
    }
    const std::vector<double> t = analysis::TimesS(*run);
    const std::vector<double> y = view_->ShownValues(*run, trace_);
    QStringList rising, falling;
    for (const analysis::Crossing& c : analysis::LevelCrossings(t, y, level))
        (c.rising ? rising : falling) << SecondsText(c.t);
    return QStringLiteral("level %1 on %2: rising at %3; falling at %4")
        .arg(ValueText(level, view_->valueUnit()), analysis::TraceName(*run, trace_),
             rising.isEmpty() ? QStringLiteral("none") : rising.join(QStringLiteral(", ")),
             falling.isEmpty() ? QStringLiteral("none") : falling.join(QStringLiteral(", ")));
}

void AnalysisWindow::RefreshMeasures() {
    const QString text = MeasuresText();
    measures_->setText(text.isEmpty() ? QStringLiteral("Click the plot to place a cursor.") : text);
    table_->SetMarked(view_->cursor(0), view_->cursor(1));
}

// ---------------------------------------------------------------------------------------
// Fits

void AnalysisWindow::FitSelected(analysis::Model model) {
    const analysis::Run* run = selectedRun();
    if (run == nullptr || run->size() == 0) return Say(QStringLiteral("No run to fit."));
    if (run->facts().layout != bench::PlotLayout::Time)
        return Say(QStringLiteral("Fits are made on time traces."));
    // Between the cursors, or with none the range shown.
    auto [from, to] = view_->shownTime();
    if (view_->cursor(0) >= 0 && view_->cursor(1) >= 0) {
        const std::vector<double> shown = analysis::TimesS(*run);
        from = shown[std::size_t(view_->cursor(0))];
        to = shown[std::size_t(view_->cursor(1))];
    }
    if (from > to) std::swap(from, to);
    // A recording shown as its overview is fitted on its exact rows there.
    bool cut = false;
    const analysis::Run* rows = ShowsOverview(*run) ? ExactRows(*run, from, to, &cut) : run;
    if (rows == nullptr) return;
    const std::vector<double> t = analysis::TimesS(*rows);
    const std::vector<double> y = analysis::TraceValues(*rows, trace_);
    std::vector<double> ft, fy;
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (t[i] < from || t[i] > to) continue;
        ft.push_back(t[i]);
        fy.push_back(y[i]);
    }
    analysis::FitInput input{ft, fy, {}, {}};
    if (model == analysis::Model::Formula) {
        input.formula = lastFormula_;
        if (!formulaAsk_ || !formulaAsk_(input.formula, input.starts)) return;
        lastFormula_ = input.formula;
    }
    analysis::FitResult result = analysis::Fit(model, input);
    result.trace = trace_;
    if (!result.converged) return Say(result.message);
    Say(cut ? QStringLiteral("Fitted on the first %L1 rows: zoom in for the rest.")
                  .arg(analysis::kExactRows)
            : QString());
    runs_.SetFit(run->id, std::move(result));
    Changed();
    RefreshFits();
}

QString AnalysisWindow::ResultsText() const {
    const analysis::Run* run = selectedRun();
    if (run == nullptr) return {};
    QStringList blocks;
    for (const analysis::FitResult& fit : run->fits) {
        blocks << QStringLiteral("%1, %2:\n%3")
                      .arg(run->name, analysis::TraceName(*run, fit.trace),
                           analysis::ResultText(fit, analysis::TraceUnit(*run, fit.trace)));
    }
    return blocks.join(QStringLiteral("\n\n"));
}

void AnalysisWindow::RefreshFits() {
    results_->setPlainText(ResultsText());
    // Under the plot (and so in its pictures) each result opens with its trace and model
    // alone; the box beside says which time t is on.
    QStringList plotText;
    const analysis::Run* run = selectedRun();
    for (const analysis::FitResult& fit : run ? run->fits : std::vector<analysis::FitResult>{}) {
        QStringList lines = analysis::ResultText(fit, analysis::TraceUnit(*run, fit.trace))
                                .split(QLatin1Char('\n'));
        lines[0] = QStringLiteral("%1: %2 fit")
                       .arg(analysis::TraceName(*run, fit.trace), analysis::InfoOf(fit.model).name);
        plotText << lines.join(QLatin1Char('\n'));
    }
    view_->ShowFits(run, residuals_ != nullptr && residuals_->isChecked(),
                    plotText.join(QStringLiteral("\n\n")));
}

bool AnalysisWindow::AskFormula(QString& formula, std::vector<std::pair<QString, double>>& starts) {
    bool ok = false;
    formula = QInputDialog::getText(this, QStringLiteral("Formula"),
                                    QStringLiteral("y(t) = (parameters: any names but t)"),
                                    QLineEdit::Normal, formula, &ok);
    if (!ok) return false;
    QString error;
    const QStringList names = analysis::FormulaParameters(formula, &error);
    if (!error.isEmpty()) {
        dialogs_->ShowError(error);
        return false;
    }
    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("AnalysisFormulaStarts"));
    dialog.setWindowTitle(QStringLiteral("Start values"));
    auto* form = new QFormLayout(&dialog);
    std::vector<QDoubleSpinBox*> fields;
    for (const QString& name : names) {
        auto* field = new QDoubleSpinBox;
        field->setObjectName(QStringLiteral("AnalysisStart_") + name);
        field->setRange(-1e9, 1e9);
        field->setDecimals(6);
        field->setValue(1);
        form->addRow(name, field);
        fields.push_back(field);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    form->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    if (dialog.exec() != QDialog::Accepted) return false;
    starts.clear();
    for (std::size_t i = 0; i < fields.size(); ++i)
        starts.emplace_back(names[qsizetype(i)], fields[i]->value());
    return true;
}

// ---------------------------------------------------------------------------------------
// Pictures and data

bool AnalysisWindow::SaveBytes(editor::FileDialogState& state, const char* suffix,
                               const std::function<QByteArray()>& bytes) {
    if (!dialogs_->RunSaveDialog(state)) return false;
    state.fileName = WithSuffix(state.fileName, suffix);
    const editor::SaveResult result = editor::SaveFileSafely(state.fileName, bytes());
    if (!result.ok) dialogs_->ShowErrorWithReason(result.error, result.reason);
    return result.ok;
}

bool AnalysisWindow::SavePicture(int scale) {
    return SaveBytes(pictureDialog_, "png", [this, scale] {
        const QImage image = view_->toPixmap(view_->width(), view_->height(), scale).toImage();
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return png;
    });
}

bool AnalysisWindow::SaveVector(bool pdf) {
    return SaveBytes(pdf ? pdfDialog_ : svgDialog_, pdf ? "pdf" : "svg", [this, pdf] {
        const int w = view_->width();
        const int h = view_->height();
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        if (pdf) {
            QPdfWriter writer(&buffer);
            writer.setPageSize(QPageSize(QSizeF(w, h), QPageSize::Point));
            writer.setPageMargins(QMarginsF(0, 0, 0, 0));
            writer.setResolution(72);
            writer.setCreator(QStringLiteral("Morvane"));
            QCPPainter painter(&writer);
            painter.setMode(QCPPainter::pmVectorized);
            painter.setMode(QCPPainter::pmNoCaching);
            view_->toPainter(&painter, w, h);
        } else {
            QSvgGenerator svg;
            svg.setOutputDevice(&buffer);
            svg.setSize(QSize(w, h));
            svg.setViewBox(QRect(0, 0, w, h));
            svg.setTitle(QStringLiteral("Morvane analysis"));
            QCPPainter painter(&svg);
            view_->toPainter(&painter, w, h);
        }
        return bytes;
    });
}

std::optional<std::vector<const analysis::Run*>> AnalysisWindow::ExportedRuns(
    std::list<analysis::Run>& whole) const {
    // The ticked runs; with none ticked, the selected one. A recording held as its overview
    // is read whole for it.
    std::vector<const analysis::Run*> runs;
    for (const analysis::Run& run : runs_.runs())
        if (run.ticked) runs.push_back(&run);
    if (runs.empty() && selectedRun() != nullptr) runs.push_back(selectedRun());
    for (const analysis::Run*& run : runs) {
        const analysis::RecordingHeld* held = recordingOf(run->id);
        if (held == nullptr || held->whole) continue;
        std::optional<analysis::Run> read = WholeRecording(*run, *held);
        if (!read) return std::nullopt;
        whole.push_back(std::move(*read));
        run = &whole.back();
    }
    return runs;
}

bool AnalysisWindow::ExportCsv() {
    std::list<analysis::Run> whole;
    const auto runs = ExportedRuns(whole);
    if (!runs || runs->empty()) return false;
    return SaveBytes(csvDialog_, "csv", [&runs] { return analysis::RunsCsv(*runs); });
}

bool AnalysisWindow::ExportSpreadsheet() {
    std::list<analysis::Run> whole;
    const auto runs = ExportedRuns(whole);
    if (!runs || runs->empty() || !dialogs_->RunSaveDialog(xlsxDialog_)) return false;
    xlsxDialog_.fileName = WithSuffix(xlsxDialog_.fileName, "xlsx");
    QString error;
    if (analysis::WriteXlsx(xlsxDialog_.fileName, *runs, &error)) return true;
    dialogs_->ShowErrorWithReason(QStringLiteral("The spreadsheet was not written"), error);
    return false;
}

}  // namespace app
