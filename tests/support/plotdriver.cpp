/*
 * Feeds each batch from RunPlot straight to a painter, then passes the changed area to the
 * caller's repaint hook. A run cut short by WaitEnded returns normally.
 */
#include "tests/support/plotdriver.h"

#include "link/link.h"

namespace testsupport {

using bench::PlotBatch;
using bench::PlotMode;
using bench::PlotPainter;
using bench::PlotSources;
using bench::PlotSurface;

PlotDriver::PlotDriver(devlink::Link& link, bench::SampleStore* samples)
    : link_(link), samples_(samples) {}

void PlotDriver::Run(PlotMode mode, PlotSurface& surface, const PlotHooks& hooks) {
    PlotPainter painter(surface);
    painter.SetPassObserver(hooks.disableTimers);
    painter.SetStatusObserver(status_);
    PlotSources sources{hooks.repeatText, hooks.measText,
                        [&](PlotBatch&& batch) {
                            painter.Apply(batch);
                            // Updated after each batch rather than at the end, so a run ended by
                            // WaitEnded still leaves the record of what was drawn.
                            record_ = painter.record();
                            // Taken even when no repaint hook is set.
                            const QRect r = surface.TakeDirty();
                            if (!r.isEmpty() && hooks.repaint) hooks.repaint(r);
                        },
                        disturbed_};
    sources.samples = samples_;
    link_.waiter().BeginAction();
    try {
        RunPlot(link_, mode, sources);
    } catch (const devlink::WaitEnded&) {
        // Ended from elsewhere: what came is drawn, the rest is not taken.
    }
}

}  // namespace testsupport
