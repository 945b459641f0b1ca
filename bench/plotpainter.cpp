/*
 * Draws a plot's events on the surface, records them, and words the plot's status. Apply takes
 * batches in order: a PassBegin clears the area and starts the record, samples extend both, and a
 * PassEnd or an ending status hands the record to the observer. The position within the pass, the
 * previous values and the record carry over between batches, so a pass may be split across
 * several. Redraw sends a kept record through the same path.
 */
#include <QColor>

#include <array>
#include <utility>

#include "bench/modefacts.h"
#include "bench/plot.h"
#include "bench/plotsurface.h"
#include "bench/scales.h"

// What a plot hands on, drawn on the window's thread, and the plot's status text.
namespace bench {

namespace {

const QColor kBlack(0, 0, 0);

}  // namespace

// Names the phases that are not ends, so a phase added to the enum counts as an end, and hands on
// an open pass in Apply, until it is listed here.
bool IsEnd(PlotPhase phase) {
    return phase != PlotPhase::Waiting && phase != PlotPhase::Running &&
           phase != PlotPhase::Recalled && phase != PlotPhase::Armed;
}

QString PlotStatusText(const PlotStatus& status, bool brief) {
    const QString mode = ModeCaption(status.mode) + QStringLiteral(": ");
    const QString pass = QString::number(status.pass);
    // Says where a plot stopped. With pass 3 and sample 12 this gives "AD0: lost in pass 3 at
    // sample 12", or "at 12" when brief; if passEnd is set it is "AD0: lost after pass 3".
    const auto where = [&](const QString& what) {
        if (status.passEnd) return mode + what + QStringLiteral(" after pass ") + pass;
        return mode + what + QStringLiteral(" in pass ") + pass +
               (brief ? QStringLiteral(" at ") : QStringLiteral(" at sample ")) +
               QString::number(status.sample);
    };
    // The pass shown, or the one a plot ended after, is no clean reading.
    const QString disturbed =
        status.disturbed ? QStringLiteral(", disturbed by the board's program") : QString();
    switch (status.phase) {
        case PlotPhase::Lost:
            return where(QStringLiteral("lost"));
        case PlotPhase::Held:
            return where(QStringLiteral("held")) + disturbed;
        case PlotPhase::Recalled:
            return mode + QStringLiteral("pass ") + pass + QStringLiteral(", recalled");
        case PlotPhase::Waiting:
            return mode + (status.pass > 1 ? QStringLiteral("pass %1, waiting for data").arg(pass)
                                           : QStringLiteral("waiting for data"));
        case PlotPhase::Running:
            return mode + QStringLiteral("pass ") + pass + disturbed;
        case PlotPhase::Ended:
            return mode + QStringLiteral("ended after pass ") + pass + disturbed;
        case PlotPhase::EndedNoData:
            return mode + QStringLiteral("ended, no data came");
        case PlotPhase::Armed:
            return TriggerWaitingText(status.mode, status.trigger, status.reference);
        case PlotPhase::EndedArmed:
            return mode + QStringLiteral("ended while waiting for trigger");
        case PlotPhase::TriggerHeld:
            return TriggerHeldText(status.mode);
        case PlotPhase::EndedNoPort:
            // Leaves the switch for the return below it, which also covers a value outside the
            // enumerators.
            break;
    }
    return mode + QStringLiteral("ended, no port open");
}

void PlotPainter::Apply(const PlotBatch& batch) {
    // A pass that begins later in the batch clears the whole area and starts its own record:
    // what the passes before it would draw is never seen, so they are only recorded. Likewise
    // only the last status of a batch is left to read.
    std::size_t lastBegin = 0;
    std::size_t lastStatus = 0;
    for (std::size_t i = 0; i < batch.size(); ++i) {
        if (batch[i].kind == PlotEvent::Kind::PassBegin) lastBegin = i;
        if (batch[i].kind == PlotEvent::Kind::Status) lastStatus = i;
    }
    for (std::size_t i = 0; i < batch.size(); ++i) {
        const PlotEvent& e = batch[i];
        // With PassBegin at 0 and 40, events 0 to 39 are only recorded and drawing starts at 40.
        // Without a PassBegin lastBegin stays 0, so the whole batch is drawn and continues the
        // pass already on the surface.
        const bool drawn = i >= lastBegin;
        switch (e.kind) {
            case PlotEvent::Kind::PassBegin:
                // A pass still open when the next begins is handed on first, because Begin below
                // empties the record.
                if (!handedOn_) PassEnded();
                mode_ = e.status.mode;
                pass_ = e.status.pass;
                index_ = 0;
                record_.Begin(mode_, e.ms, e.wallMs);
                record_.SetTriggerIndex(e.triggerIndex);
                handedOn_ = false;
                if (passBegan_) passBegan_();
                if (!drawn) break;
                Raster(surface_);
                surface_.setPen(kBlack, FactsOf(mode_).penWidth);
                break;
            case PlotEvent::Kind::Sample:
                record_.Add(e.ms, e.values[0], e.values[1], e.values[2]);
                // Skipping this leaves index_ and prev_ behind, which does no harm: a skipped
                // sample is followed in the same batch by a PassBegin that resets index_, and
                // prev_ is not used for a pass's first sample.
                if (drawn) Sample(e);
                break;
            case PlotEvent::Kind::PassEnd:
                PassEnded();
                // The modes that draw their traces as steps leave the pen black.
                if (drawn && FactsOf(mode_).steps) surface_.setPen(kBlack, FactsOf(mode_).penWidth);
                break;
            case PlotEvent::Kind::Status:
                // The pass number must match because an armed plot reports its next pass before
                // that pass's PassBegin arrives; without the check the mark would land on the
                // previous pass's record. Once handed on, a record is not marked any more.
                if (e.status.disturbed && e.status.pass == pass_ && !handedOn_)
                    record_.SetDisturbed();
                // A plot that ended inside a pass hands on what the pass took.
                if (IsEnd(e.status.phase) && !handedOn_) PassEnded();
                if (status_ && i == lastStatus) status_(e.status);
                break;
        }
    }
}

void PlotPainter::PassEnded() {
    // Set even when the pass is empty and nothing is passed on, so that a later end status or
    // PassBegin does not take the pass as still open.
    handedOn_ = true;
    if (passEnded_ && !record_.samples().empty()) passEnded_(record_, pass_);
}

// Replays the record as one batch through a temporary painter given only the surface. That painter
// fills a record of its own, so the one passed in is not changed.
void Redraw(PlotSurface& surface, const PlotRecord& record) {
    if (!record.mode()) return;
    PlotBatch batch;
    batch.reserve(record.samples().size() + 2);
    PlotStatus status;
    status.mode = *record.mode();
    // This must be the first event: it sets the mode that the samples are drawn by and clears the
    // area.
    batch.push_back(PlotEvent{PlotEvent::Kind::PassBegin, 0, {}, status});  // times kept relative
    for (const auto& s : record.samples())
        batch.push_back(PlotEvent{PlotEvent::Kind::Sample, s.ms, s.values, status});
    batch.push_back(PlotEvent{PlotEvent::Kind::PassEnd, 0, {}, status});
    PlotPainter(surface).Apply(batch);
}

// In each of the eight lanes, draws the level of prev from x1 to x2 and then the edge at x2 to the
// level of cur. If both levels are equal, the edge has no length.
void PlotPainter::Lanes(int x1, int x2, int prev, int cur) {
    for (int b = 0; b < 8; ++b) {
        surface_.MoveTo(x1, LaneY(b, prev));
        surface_.LineTo(x2, LaneY(b, prev));
        surface_.LineTo(x2, LaneY(b, cur));
    }
}

void PlotPainter::Sample(const PlotEvent& e) {
    const ModeFacts& facts = FactsOf(mode_);
    const int k = index_++;
    const std::array<int, 3>& v = e.values;
    // Taken before the return below, so prev_ holds the latest values even for samples that are
    // not shown.
    const std::array<int, 3> before = std::exchange(prev_, v);
    // Samples past the shown range are already in the record, so they are exported though not
    // drawn.
    if (k >= facts.shownSamples) return;
    const int x = X(facts.xStep * k);
    switch (facts.layout) {
        // Here the first value sets the horizontal position and the second the vertical one; x is
        // not used.
        case PlotLayout::Pairs:
            if (k == 0)
                surface_.MoveTo(H(v[0]), Y(v[1]));
            else
                surface_.LineTo(H(v[0]), Y(v[1]));
            break;
        case PlotLayout::Lanes:
            // The first sample has no predecessor and draws nothing; it shows once the second one
            // arrives, so n samples give n - 1 stretches.
            if (k > 0) Lanes(X(facts.xStep * (k - 1)), x, before[0], v[0]);
            break;
        case PlotLayout::Time:
            // A single trace goes on from the surface's current point, so nothing else may move
            // that point between two samples, even when they come in different batches.
            if (facts.values == 1) {
                if (k == 0)
                    surface_.MoveTo(x, Y(v[0]));
                else
                    surface_.LineTo(x, Y(v[0]));
            } else if (k > 0) {
                // Each trace on its own, so each can have its colour.
                const int from = facts.steps ? x : X(facts.xStep * (k - 1));
                // With steps, from equals x, so each trace gets only a vertical stroke from its
                // old value to its new one. Otherwise the line slants from the previous sample: at
                // an xStep of 2, sample 5 runs from X(8) to X(10).
                for (int t = 0; t < facts.values; ++t) {
                    const auto i = static_cast<std::size_t>(t);
                    surface_.setPen(QColor(facts.traces[i].colour), facts.penWidth);
                    surface_.Line(from, Y(before[i]), x, Y(v[i]));
                }
            }
            break;
    }
}

}  // namespace bench
