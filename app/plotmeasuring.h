#pragma once

#include <QObject>

#include <functional>
#include <utility>
#include <vector>

#include "bench/plot.h"
#include "bench/plothistory.h"

class QAction;
class QMenu;

namespace app {

class PlotPanel;

// What the user does with a plot beyond starting it: holds it, steps through the kept
// passes, and measures the pass shown (the panel's readout, cursors, statistics, legend).
// The entries sit in the plot's context menu, and their shortcuts work whichever bench
// control has the focus; all are Ctrl combinations or keys no bench control takes.
class PlotMeasuring final : public QObject {
    Q_OBJECT
  public:
    struct Hooks {
        // Ends the running plot where it is; false when none ran (no end will be told).
        std::function<bool()> endPlot;
        std::function<void(const bench::PlotStatus&)> showStatus;
        std::function<void()> repaint;  // the whole area was drawn again
    };
    PlotMeasuring(PlotPanel* panel, bench::PlotSurface& surface, bench::PlotPainter& painter,
                  Hooks hooks);

    // Adds the entries below the menu's others; the shortcuts go to the panel.
    void AddTo(QMenu* menu);
    // Before the menu shows: what can be done now.
    void MenuOpening();

    // From the window: a plot was asked for; the plot area was cleared (the bench shown);
    // the plot was ended by a view switch; a batch was drawn.
    void PlotStarted();
    void Cleared();
    void PlotDropped();
    void Drawn();

    // From the painter.
    void PassBegan();
    void PassEnded(const bench::PlotRecord& record, int pass);
    void Status(const bench::PlotStatus& status);

    // Passes from elsewhere (an experiment opened), oldest first, into the history: the
    // area keeps its picture, and the first step back recalls the newest of them.
    void TakeIn(const std::vector<std::pair<bench::PlotRecord, int>>& passes);

    // The user's steps. A step while a plot runs holds it first and then steps.
    void Hold();
    void Back() { Step(-1); }
    void Forward() { Step(+1); }

    // The pass the area shows: the recalled one, or the live picture's.
    const bench::PlotRecord& shown() const;
    bool running() const { return running_; }
    const bench::PlotHistory& history() const { return history_; }

  signals:
    // A pass went into the history (with the reference shown while it was taken).
    void PassKept();

  private:
    void Step(int direction);
    void Show(const bench::PlotHistory::Entry& entry);
    QAction* Entry(QMenu* menu, const char* name, const QString& text, const QKeySequence& key);

    PlotPanel* panel_;
    bench::PlotSurface& surface_;
    bench::PlotPainter& painter_;
    Hooks hooks_;
    bench::PlotHistory history_;
    bool running_ = false;
    bool holdAsked_ = false;
    int pendingStep_ = 0;  // a step to take once the held plot has ended

    QAction* stop_ = nullptr;
    QAction* back_ = nullptr;
    QAction* forward_ = nullptr;
    QAction* statistics_ = nullptr;
    QAction* legend_ = nullptr;
    QAction* copyStatistics_ = nullptr;
    QAction* clearCursors_ = nullptr;
};

}  // namespace app
