#pragma once

#include <QRect>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <utility>

#include "bench/plotexport.h"

class QTimer;

namespace devlink {
class BoardLink;
}

namespace bench {

class PlotSurface;

enum class PlotMode { Plotter, Plotter2, XY, Bits, AD0, AD1, AD01, AD012, Port };

// Polled modes request each sample; the others listen to the board's stream.
bool IsPolled(PlotMode mode);
// The caption of the mode's button: "Plotter", "AD0/1", "Port 0...7".
QString ModeCaption(PlotMode mode);

// Where a plot stands, for the bench's status line.
enum class PlotPhase {
    Waiting,      // a free-running pass waits for the board's first value
    Running,      // a pass takes its values, or the repeat wait after it
    Ended,        // the repeat rule or a stop ended it
    EndedNoData,  // stopped while it still waited for the board's first value
    EndedNoPort,  // the port was not open: one pass of zeros, no repetition
};
struct PlotStatus {
    PlotMode mode = PlotMode::Plotter;
    PlotPhase phase = PlotPhase::Running;
    int pass = 1;  // the pass in progress (or the last one), from 1
};
// "AD0: pass 3", "Plotter: waiting for data", "AD0: ended after pass 3", ...
QString PlotStatusText(const PlotStatus& status);

// What the driver needs from the window. All are called on the GUI thread.
struct PlotHooks {
    std::function<void()> disableTimers;        // Timer1 and Timer2 off, at every pass
    std::function<QString()> repeatText;        // Edit21's text, read at the end of every pass
    std::function<QString()> measText;          // Edit10's text, read at every polled pass
    std::function<void(const QRect&)> repaint;  // show this part of the surface
};

// Runs plot modes as actions of the link, one at a time. The link's PlotStop is false while
// a plot runs and true once it has ended.
// - A plot ends when the repeat rule says so, when the port was not open during a pass
//   (one pass of zeros is drawn, no repetition), or when the link ends it: a view switch,
//   the window closing, a new plot, the port lost. An ended plot sends, draws and stores
//   nothing more; the value in hand is dropped.
// - Run called while another action waits (a mode button pressed during a plot or a poll)
//   ends that action and returns at once; the new plot starts when the old one has
//   unwound, from the call that started the old one. Its passes first wait for the reply
//   of a request the old plot left unanswered and drop it.
// - Free-running modes wait for each value until it comes; polled modes keep the reply
//   bound of ReadNumber.
// - Painting is throttled: repaint gets the dirty rectangle at most about every 15 ms while
//   samples arrive (a timer shows the last ones when the data pauses), before the wait for
//   a stream's first data and at the end of every pass.
// devlink::ConvertError from ReadNumber propagates (PlotStop is left true); callers must
// catch it in the handler that called Run.
class PlotDriver {
  public:
    explicit PlotDriver(devlink::BoardLink& link);
    ~PlotDriver();
    PlotDriver(const PlotDriver&) = delete;
    PlotDriver& operator=(const PlotDriver&) = delete;

    // Returns whether the plot ran in this call (false: it waits for the running action to
    // unwind, or the link is shut down).
    bool Run(PlotMode mode, PlotSurface& surface, const PlotHooks& hooks);
    bool running() const { return current_ != nullptr; }
    // The samples of the last or running pass, for export; Forget when the area is cleared
    // elsewhere (the bench view), so that no pass is exported that is no longer shown.
    const PlotRecord& record() const { return record_; }
    void Forget() { record_.Clear(); }

    // Optional: the plot's progress, at every change of phase or pass and when it ends.
    void SetStatusObserver(std::function<void(const PlotStatus&)> observer) {
        status_ = std::move(observer);
    }
    // Optional: a polled pass has purged the line before its first request; how many bytes
    // that dropped (what the board sent unasked).
    void SetPurgeObserver(std::function<void(quint32 dropped)> observer) {
        purged_ = std::move(observer);
    }

  private:
    class Session;
    friend class Session;
    void RunNow(PlotMode mode, PlotSurface& surface, const PlotHooks& hooks);

    devlink::BoardLink& link_;
    Session* current_ = nullptr;
    std::unique_ptr<QTimer> paintTimer_;
    std::function<void(const PlotStatus&)> status_;
    std::function<void(quint32)> purged_;
    PlotRecord record_;
};

}  // namespace bench
