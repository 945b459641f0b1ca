/*
 * Decides which pass the plot panel reads, the painter's live record or one kept in the history,
 * and carries out the steps between them. A finished pass is copied into the history; a step back
 * or forward draws a kept one again, and the next pass to begin returns to the live record. Hold
 * only asks for the end; Status, when told of it, clears running_ and takes the step that waited.
 * AddTo has to come before MenuOpening, which uses the actions it makes.
 */
#include "app/plotmeasuring.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>

#include "app/plotpanel.h"
#include "bench/plotsurface.h"

namespace app {

PlotMeasuring::PlotMeasuring(PlotPanel* panel, bench::PlotSurface& surface,
                             bench::PlotPainter& painter, Hooks hooks)
    : QObject(panel),
      panel_(panel),
      surface_(surface),
      painter_(painter),
      hooks_(std::move(hooks)) {
    // The panel gets an address, not a copy, so the record must stay in place for as long as the
    // panel may read it.
    panel_->SetRecord(&painter_.record());
}

QAction* PlotMeasuring::Entry(QMenu* menu, const char* name, const QString& text,
                              const QKeySequence& key) {
    QAction* action = menu->addAction(text);
    action->setObjectName(QString::fromLatin1(name));
    action->setShortcut(key);
    // The bench's controls are the panel's children: the key works whichever has the focus,
    // and not while the editor is shown.
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    // A shortcut with this context answers only through widgets that hold the action; with the
    // menu alone it would not work while a bench control has the focus.
    panel_->addAction(action);
    return action;
}

void PlotMeasuring::AddTo(QMenu* menu) {
    menu->addSeparator();
    stop_ = Entry(menu, "ActionStopPlot", QStringLiteral("Stop plot"),
                  QKeySequence(Qt::CTRL | Qt::Key_H));
    back_ = Entry(menu, "ActionPreviousPass", QStringLiteral("Previous pass"),
                  QKeySequence(Qt::CTRL | Qt::Key_PageUp));
    forward_ = Entry(menu, "ActionNextPass", QStringLiteral("Next pass"),
                     QKeySequence(Qt::CTRL | Qt::Key_PageDown));
    menu->addSeparator();
    statistics_ = Entry(menu, "ActionStatistics", QStringLiteral("Statistics"),
                        QKeySequence(Qt::CTRL | Qt::Key_I));
    statistics_->setCheckable(true);
    copyStatistics_ = Entry(menu, "ActionCopyStatistics", QStringLiteral("Copy statistics"),
                            QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C));
    legend_ = Entry(menu, "ActionLegend", QStringLiteral("Legend and scales"),
                    QKeySequence(Qt::CTRL | Qt::Key_L));
    legend_->setCheckable(true);
    clearCursors_ = Entry(menu, "ActionClearCursors", QStringLiteral("Clear cursors"),
                          QKeySequence(Qt::Key_Escape));

    connect(stop_, &QAction::triggered, this, [this] { Hold(); });
    connect(back_, &QAction::triggered, this, [this] { Back(); });
    connect(forward_, &QAction::triggered, this, [this] { Forward(); });
    connect(statistics_, &QAction::triggered, this,
            [this](bool on) { panel_->ShowStatistics(on); });
    connect(legend_, &QAction::triggered, this, [this](bool on) { panel_->ShowLegend(on); });
    connect(copyStatistics_, &QAction::triggered, this, [this] {
        const QString text = panel_->StatisticsText();
        if (!text.isEmpty()) QGuiApplication::clipboard()->setText(text);
    });
    connect(clearCursors_, &QAction::triggered, this, [this] { panel_->ClearCursors(); });
}

void PlotMeasuring::MenuOpening() {
    stop_->setEnabled(running_);
    back_->setEnabled(history_.CanBack());
    forward_->setEnabled(history_.CanForward());
    const bool samples = shown().mode() && !shown().samples().empty();
    statistics_->setChecked(panel_->statisticsShown());
    legend_->setChecked(panel_->legendShown());
    copyStatistics_->setEnabled(samples);
    clearCursors_->setEnabled(panel_->cursor(1) >= 0);
}

// Also forgets a step left over from the plot before, which Status would otherwise take when this
// one ends.
void PlotMeasuring::PlotStarted() {
    running_ = true;
    holdAsked_ = false;
    pendingStep_ = 0;
}

void PlotMeasuring::Cleared() {
    history_.Cleared();
    panel_->SetRecord(&painter_.record());
}

// Hold comes here too, when its hook says that nothing ran. A waiting step goes as well, since it
// belonged to the plot that is gone.
void PlotMeasuring::PlotDropped() {
    running_ = false;
    holdAsked_ = false;
    pendingStep_ = 0;
}

// While a recalled pass is shown the panel reads that record, so a change to the live one does not
// concern it.
void PlotMeasuring::Drawn() {
    if (history_.shown() == nullptr) panel_->RecordChanged();
}

void PlotMeasuring::PassBegan() {
    history_.Live();
    panel_->SetRecord(&painter_.record());
}

// The reference label goes onto a copy, which leaves the painter's own record as it is. PassKept
// follows Add, so a listener finds the pass already in the history.
void PlotMeasuring::PassEnded(const bench::PlotRecord& record, int pass) {
    bench::PlotRecord kept = record;
    kept.SetReference(panel_->ReferenceLabel());
    history_.Add(kept, pass);
    emit PassKept();
}

void PlotMeasuring::TakeIn(const std::vector<std::pair<bench::PlotRecord, int>>& passes) {
    // A recalled pass may go out of the history: the panel reads the live record meanwhile.
    panel_->SetRecord(&painter_.record());
    for (const auto& [record, pass] : passes) history_.Add(record, pass);
    // Puts shown() back on the painter's record, the one the panel was given above.
    history_.Live();
}

// Only Ended and EndedNoData turn into Held, and only after a Hold; another end phase is shown as
// it came.
void PlotMeasuring::Status(const bench::PlotStatus& status) {
    bench::PlotStatus shownStatus = status;
    if (bench::IsEnd(status.phase)) {
        running_ = false;
        if (holdAsked_ && (status.phase == bench::PlotPhase::Ended ||
                           status.phase == bench::PlotPhase::EndedNoData))
            shownStatus.phase = bench::PlotPhase::Held;
        holdAsked_ = false;
    }
    if (hooks_.showStatus) hooks_.showStatus(shownStatus);
    // The step goes last, so that its Recalled status replaces the Held one. With "Previous pass"
    // chosen during a plot, pendingStep_ is -1, the end shows Held, and Step(-1) then finds
    // running_ false and goes straight to the history.
    if (!running_ && pendingStep_ != 0) {
        const int step = std::exchange(pendingStep_, 0);
        Step(step);
    }
}

void PlotMeasuring::Hold() {
    if (!running_ || holdAsked_) return;
    // Set before the hook is called, so that an end reported from inside the call already counts
    // as held.
    holdAsked_ = true;
    if (hooks_.endPlot && hooks_.endPlot()) return;
    // Its start was still waiting, and is dropped: nothing ran that could end.
    PlotDropped();
}

void PlotMeasuring::Step(int direction) {
    if (running_) {
        // What the plot takes until it ends is kept too; the step follows its end.
        Hold();
        if (running_) {
            // At most one step waits: a second one before the end replaces the first, so Back and
            // then Forward leaves +1.
            pendingStep_ = direction;
            return;
        }
    }
    const bench::PlotHistory::Entry* entry = direction < 0 ? history_.Back() : history_.Forward();
    if (entry != nullptr) Show(*entry);
}

// Needs a record that has a mode. The panel keeps the entry's address, so it must be given another
// record before the entry may leave the history.
void PlotMeasuring::Show(const bench::PlotHistory::Entry& entry) {
    bench::Redraw(surface_, entry.record);
    panel_->SetRecord(&entry.record);
    bench::PlotStatus status;
    status.mode = *entry.record.mode();
    status.phase = bench::PlotPhase::Recalled;
    status.pass = entry.pass;
    if (hooks_.showStatus) hooks_.showStatus(status);
    if (hooks_.repaint) hooks_.repaint();
}

const bench::PlotRecord& PlotMeasuring::shown() const {
    const bench::PlotHistory::Entry* entry = history_.shown();
    return entry != nullptr ? entry->record : painter_.record();
}

}  // namespace app
