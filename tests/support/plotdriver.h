#pragma once

#include <QRect>
#include <QString>

#include <functional>
#include <utility>

#include "bench/plot.h"
#include "bench/plotsurface.h"
#include "bench/samplestore.h"

// A plot run and drawn on one thread, for the tests, where no window waits.
namespace testsupport {

// What the single-threaded driver needs from its caller.
struct PlotHooks {
    std::function<void()> disableTimers;        // at every pass
    std::function<QString()> repeatText;        // read at the end of every pass
    std::function<QString()> measText;          // read at every polled pass
    std::function<void(const QRect&)> repaint;  // show this part of the surface
};

// Runs a plot on the calling thread and draws it there as it comes: the tests, where no
// window waits. A stop must come from another thread (RequestStop) or from
// an observer.
class PlotDriver {
  public:
    // samples: where "Plotter" keeps its values (nullptr: nowhere).
    explicit PlotDriver(devlink::Link& link, bench::SampleStore* samples = nullptr);

    // Returns when the plot has ended.
    void Run(bench::PlotMode mode, bench::PlotSurface& surface, const PlotHooks& hooks);
    const bench::PlotRecord& record() const { return record_; }
    void Forget() { record_.Clear(); }

    // Optional: the plot's progress, at every change of phase or pass and when it ends.
    void SetStatusObserver(std::function<void(const bench::PlotStatus&)> observer) {
        status_ = std::move(observer);
    }
    // Optional: whether a polled pass is disturbed by the board's program (PlotSources).
    void SetDisturbanceObserver(std::function<void(bool disturbed)> observer) {
        disturbed_ = std::move(observer);
    }

  private:
    devlink::Link& link_;
    bench::SampleStore* samples_;
    std::function<void(const bench::PlotStatus&)> status_;
    std::function<void(bool)> disturbed_;
    bench::PlotRecord record_;
};

}  // namespace testsupport
