#pragma once

#include <QString>
#include <QtGlobal>

#include <array>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "bench/plotexport.h"
#include "bench/plotmode.h"
#include "bench/trigger.h"

namespace devlink {
class Link;
}

namespace bench {

class PlotSurface;
class SampleStore;

// Where a plot stands, for the bench's status line.
enum class PlotPhase {
    Waiting,      // a free-running pass waits for the board's first value
    Running,      // a pass takes its values, or the repeat wait after it
    Ended,        // the repeat rule or a stop ended it
    EndedNoData,  // stopped while it still waited for the board's first value
    EndedNoPort,  // the port was not open: one pass of zeros, no repetition
    Lost,         // the port went away while the plot ran
    Held,         // the user stopped it where it was (the window's word for an end it asked)
    Recalled,     // the area shows a kept pass again, not a plot
    Armed,        // a triggered pass samples at its pace and waits for its crossing
    EndedArmed,   // a stop ended it while it waited for its crossing
    TriggerHeld,  // a single trigger's pass is taken: the plot holds, as a stop would
};
struct PlotStatus {
    PlotMode mode = PlotMode::Plotter;
    PlotPhase phase = PlotPhase::Running;
    int pass = 1;            // the pass in progress (or the last one), from 1
    int sample = 0;          // samples the pass has taken
    bool passEnd = false;    // the pass has taken all its samples (the plot is between passes)
    bool disturbed = false;  // lines nobody asked for came during this polled pass
    // A triggered plot's settings and the reference label it was asked with, for the text
    // of its wait.
    TriggerSettings trigger{};
    QString reference{};
};
// Whether a plot with this status has ended.
bool IsEnd(PlotPhase phase);
// "AD0: pass 3", "AD0: pass 1, disturbed by the board's program", "Plotter: waiting for
// data", "AD0: ended after pass 3",
// "AD0/1: lost in pass 2 at sample 290", "AD0: held after pass 3", "AD0: pass 12, recalled",
// ... Brief leaves out the
// word "sample" where the status line is short of room.
QString PlotStatusText(const PlotStatus& status, bool brief = false);

// What a plot hands on from the link's thread, in order: a pass begins (the area is cleared
// and its record starts), its samples (when each was taken, its values), the pass ends, the
// status changes.
struct PlotEvent {
    enum class Kind { PassBegin, Sample, PassEnd, Status };
    Kind kind = Kind::Sample;
    double ms = 0;  // PassBegin: the pass's start; Sample: when it was taken
    std::array<int, 3> values{};
    PlotStatus status;  // PassBegin: mode and pass; Status: the new status
    qint64 wallMs = 0;  // PassBegin: the pass's start by the wall clock, ms since the epoch
    std::optional<int> triggerIndex{};  // PassBegin: where a trigger placed its crossing
};
using PlotBatch = std::vector<PlotEvent>;

// The two time fields as the window shows them, read by a plot at every pass (any thread).
class PlotFields {
  public:
    void Set(const QString& repeat, const QString& meas) {
        const std::lock_guard lock(mutex_);
        repeat_ = repeat;
        meas_ = meas;
    }
    QString repeat() const {
        const std::lock_guard lock(mutex_);
        return repeat_;
    }
    QString meas() const {
        const std::lock_guard lock(mutex_);
        return meas_;
    }

  private:
    mutable std::mutex mutex_;
    QString repeat_ = QStringLiteral("1");
    QString meas_ = QStringLiteral("0,2");
};

// One plot on the link's thread: the passes of one mode until the repeat rule, a port that
// was not open during a pass (one pass of zeros, no repetition) or the link ends it (a view
// switch, the window closing, a new plot, a hold, the port lost). An ended plot sends and
// keeps nothing more; the value in hand is dropped. Free-running modes wait for each value
// until it comes; polled modes keep the reply bound of ReadNumber. "Plotter" stores its
// values in the link's samples. The events go to deliver in batches: at most every 33 ms
// while a pass's samples come (a pass quicker than 66 ms whole at its end, at most every
// 66 ms), 16 ms after the last event when the board keeps the plot
// waiting (not sooner than 33 ms after the last batch), and at once when the plot starts
// waiting for the board and when it ends. repeatText and measText are
// read at every pass; disturbed(true) comes as soon as lines nobody asked for come during a
// polled pass (once a pass), disturbed(false) when a polled pass ended without any.
// devlink::ConvertError from ReadNumber propagates (PlotStop is left true).
// A triggered polled plot (with its port open) asks and paces exactly as its passes do; while
// it waits for the crossing (status Armed) nothing is handed on, then its pass begins at the
// first of the kept samples before the crossing (PassBegin carries the crossing's index).
// "Normal" arms again after the repeat wait; "Single" ends after its pass (TriggerHeld).
// A stop while armed hands on no pass.
struct PlotSources {
    std::function<QString()> repeatText;
    std::function<QString()> measText;
    std::function<void(PlotBatch&&)> deliver;
    std::function<void(bool disturbed)> disturbed;
    // Where "Plotter" keeps its values (nullptr: nowhere).
    SampleStore* samples = nullptr;
    // A polled mode's trigger (off: passes begin as they always have) and the reference
    // label's text, which its waiting status shows the level in.
    TriggerSettings trigger{};
    QString reference{};
};
void RunPlot(devlink::Link& link, PlotMode mode, const PlotSources& sources);

// Draws what a plot hands on with each mode's drawing rules, and keeps the pass record. On
// the window's thread; samples of a pass are drawn exactly as if drawn when they came.
class PlotPainter {
  public:
    explicit PlotPainter(PlotSurface& surface) : surface_(surface) {}

    // Called when a pass begins (the timers go off then) and when the status changes.
    void SetPassObserver(std::function<void()> observer) { passBegan_ = std::move(observer); }
    void SetStatusObserver(std::function<void(const PlotStatus&)> observer) {
        status_ = std::move(observer);
    }
    // Called with each pass that ended: after its last sample, or cut short when the plot
    // ended inside it (a pass without a sample is not handed on).
    void SetPassEndObserver(std::function<void(const PlotRecord&, int pass)> observer) {
        passEnded_ = std::move(observer);
    }
    void Apply(const PlotBatch& batch);

    // The samples of the last or running pass, for export; Forget when the area is cleared
    // elsewhere (the bench view), so that no pass is exported that is no longer shown.
    const PlotRecord& record() const { return record_; }
    void Forget() { record_.Clear(); }

  private:
    void Sample(const PlotEvent& e);
    void Lanes(int x1, int x2, int prev, int cur);
    void PassEnded();

    PlotSurface& surface_;
    PlotRecord record_;
    std::function<void()> passBegan_;
    std::function<void(const PlotStatus&)> status_;
    std::function<void(const PlotRecord&, int)> passEnded_;
    PlotMode mode_ = PlotMode::Plotter;
    int pass_ = 0;
    bool handedOn_ = true;  // the pass in the record went to passEnded_
    int index_ = 0;         // of the next sample in the pass
    std::array<int, 3> prev_{};
};

// Draws a kept pass again on a cleared area, exactly as it was drawn when it came.
void Redraw(PlotSurface& surface, const PlotRecord& record);

}  // namespace bench
