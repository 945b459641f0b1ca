#include <QDateTime>
#include <QScopeGuard>

#include <algorithm>
#include <optional>

#include "bench/modefacts.h"
#include "bench/plot.h"
#include "bench/samplestore.h"
#include "bench/timefields.h"
#include "bench/trigger.h"
#include "link/link.h"

// A plot on the link's thread: reads, paces and stores the passes, and hands them on in batches.
namespace bench {

namespace {

// A pass's samples go to the window at most this often as they come: 30 pictures a second
// draw a trace smoothly, and each picture costs the window a wake-up, a clear and a repaint,
// and on a small machine the link the time the window takes from the board's replies.
constexpr double kFrameMs = 33.0;
// Passes quicker than this go to the window whole, at most this often (see BatchDue).
constexpr double kWholePassMs = 66.0;
// What came goes out once the board has been silent this long.
constexpr double kSilentMs = 16.0;
// A stream's pass waits this long for its first value before its status says it waits.
constexpr double kQuietBeforeWaitingMs = 100.0;
// How long a stream's reader lets bytes gather before it takes them: a millisecond's worth
// at a time rather than as each slice of bytes lands is half the wake-ups at line rate, and
// no value is stamped more than that late (a USB adapter delivers in millisecond frames
// anyway).
constexpr double kStreamGatherMs = 1.0;
// Bytes that come this soon after a pass's purge belong to a stream that was running, cut
// at an arbitrary byte; a board that starts later begins with a whole line. Covers a USB
// adapter's batching (16 ms) and a busy machine.
constexpr double kCutLineMs = 20.0;

}  // namespace

namespace {

// One plot on the link's thread: the passes of one mode, from its request until it ends.
class PlotRun {
  public:
    PlotRun(devlink::Link& link, PlotMode mode, const PlotSources& sources)
        : link_(link),
          port_(link.port()),
          waiter_(link.waiter()),
          reader_(link.reader()),
          mode_(mode),
          facts_(FactsOf(mode)),
          sources_(sources) {
        if (facts_.polled && TriggerApplies(mode) && sources.trigger.choice != TriggerChoice::Off)
            capture_.emplace(mode, sources.trigger);
    }

    ~PlotRun() { waiter_.ClearDue(); }

    // Passes until the repeat rule or a stop ends the plot. The link's end of the action
    // unwinds from any wait by WaitEnded.
    void Run() {
        for (;;) {
            // Without a port every value reads as 0 at once: one pass shows it, and repeating
            // it would only hold the board's line for nothing.
            const bool portOpen = link_.status().PortOpen();
            noPort_ = !portOpen;
            ++pass_;
            Pass();
            // Stopped (or the port lost) while it waited for its crossing: no pass to end.
            if (!began_) return;
            if (facts_.polled) PassVerdict();
            // The pass's end goes with the next batch: one delivery per pass would wake the
            // window for every pass of a fast stream, more often than it can show them.
            Add(PlotEvent{PlotEvent::Kind::PassEnd, 0, {}, Status(PlotPhase::Running)});
            if (capture_ && capture_->composed() &&
                capture_->settings().choice == TriggerChoice::Single) {
                held_ = true;
                return;
            }
            const double r = RepeatDelayMs(sources_.repeatText ? sources_.repeatText() : QString());
            if (waiter_.PlotStop() || r == 0 || !portOpen || !link_.status().PortOpen()) return;
            waiter_.WaitUntil(link_.clock().Ms() + r);
            if (waiter_.PlotStop()) return;
        }
    }

    // The status the plot ends with.
    void Ended() {
        if (pass_ > 0) {
            // Ended before its first pass, a replacement says the rest.
            Report(noPort_                      ? PlotPhase::EndedNoPort
                   : !link_.status().PortOpen() ? PlotPhase::Lost
                   : waiting_                   ? PlotPhase::EndedNoData
                   : armed_                     ? PlotPhase::EndedArmed
                   : held_                      ? PlotPhase::TriggerHeld
                                                : PlotPhase::Ended);
        }
        Flush();
    }

  private:
    PlotStatus Status(PlotPhase phase) const {
        PlotStatus s{mode_, phase, pass_, taken_, taken_ >= facts_.passSamples, disturbed_};
        if (capture_) {
            s.trigger = capture_->settings();
            s.reference = sources_.reference;
        }
        return s;
    }

    void Add(const PlotEvent& e) {
        batch_.push_back(e);
        if (e.kind == PlotEvent::Kind::PassBegin && e.wallMs == 0) {
            // The wall clock is read once a pass, for the runs' names and files.
            batch_.back().wallMs = QDateTime::currentMSecsSinceEpoch() -
                                   static_cast<qint64>(link_.clock().Ms() - e.ms);
        }
        // A pass's start and a streamed value's arrival were read from the clock just now
        // (a polled sample's time is when it was asked for, which may be long ago).
        const bool stamped = e.kind == PlotEvent::Kind::PassBegin ||
                             (e.kind == PlotEvent::Kind::Sample && !facts_.polled);
        const double now = stamped ? e.ms : link_.clock().Ms();
        if (e.kind == PlotEvent::Kind::PassBegin) passBeganMs_ = now;
        if (BatchDue(e, now)) {
            Flush();
            return;
        }
        // The board may keep the plot waiting: what came goes out once it has been silent
        // that long, and never sooner than a frame after the last batch.
        const double due = std::max(now + kSilentMs, lastFlush_ + kFrameMs);
        if (!dueSet_) {
            dueSet_ = true;
            waiter_.SetDue(due, [this] {
                dueSet_ = false;
                Flush();
            });
        } else {
            waiter_.PostponeDue(due);
        }
    }

    // A pass slower than kWholePassMs goes out as its samples come, a frame's worth at a
    // time. A quicker one goes out whole at its end, at most every kWholePassMs: a line-rate
    // stream brings some 80 passes a second and polled "AD0" at interval 0 some 27, more
    // than anyone can follow; each shown pass is whole, and a pass cut at a batch's end would
    // show as a trace flickering in length.
    bool BatchDue(const PlotEvent& e, double now) const {
        const double age = now - lastFlush_;
        const bool slowPass = now - passBeganMs_ >= kWholePassMs;
        if (e.kind == PlotEvent::Kind::PassEnd) return age >= (slowPass ? kFrameMs : kWholePassMs);
        return slowPass && age >= kFrameMs;
    }

    void Flush() {
        if (dueSet_) waiter_.ClearDue();
        dueSet_ = false;
        lastFlush_ = link_.clock().Ms();
        if (batch_.empty()) return;
        PlotBatch out;
        out.swap(batch_);
        if (sources_.deliver) sources_.deliver(std::move(out));
    }

    // A status the user waits on (waiting, an end) goes out at once; a new pass's "running"
    // with the next batch.
    void Report(PlotPhase phase, bool now = true) {
        const PlotEvent e{PlotEvent::Kind::Status, 0, {}, Status(phase)};
        if (!now) return Add(e);
        batch_.push_back(e);
        Flush();
    }

    // A free-running pass: the line purged, then the wait for the board's first value.
    void StartStream() {
        const bool between = port_.PurgeBetweenLines();
        const double purgedMs = link_.clock().Ms();
        Add(PlotEvent{PlotEvent::Kind::PassBegin, purgedMs, {}, Status(PlotPhase::Running)});
        // A board that streams sends within moments of the purge; only one that keeps
        // the plot waiting longer is said to (with the cleared grid shown meanwhile), so a
        // fast stream's status does not flicker between its passes.
        waiting_ = !waiter_.WaitForData(purgedMs + kQuietBeforeWaitingMs);
        // The first value is a whole line: the rest of a line the purge cut ("9" of "109",
        // or a bare line end) is skipped. The wait wakes as the first byte comes.
        const bool soon = !waiting_ && link_.clock().Ms() <= purgedMs + kCutLineMs;
        if (link_.status().PortOpen() && (!between || soon)) reader_.SkipCutLine();
        if (waiting_) {
            Report(PlotPhase::Waiting);
            waiter_.WaitForData();
        }
        began_ = true;
        const bool waited = waiting_;
        waiting_ = false;
        Report(PlotPhase::Running, waited);
    }

    // A polled pass: its pace read, the line purged before the first request.
    void StartPolled() {
        interval_ = MeasDelayMs(sources_.measText ? sources_.measText() : QString());
        const double base = link_.clock().Ms();
        deadline_ = base + interval_;
        // Without a port every value reads 0 at once: no crossing would ever come.
        armed_ = capture_.has_value() && !noPort_;
        if (armed_) {
            // The pass begins once its crossing has come, at the first sample kept before it.
            capture_->Reset();
            Report(PlotPhase::Armed);
        } else {
            Add(PlotEvent{PlotEvent::Kind::PassBegin, base, {}, Status(PlotPhase::Running)});
            began_ = true;
            Report(PlotPhase::Running, false);
        }
        port_.Purge();
        if (facts_.purgesTwice) {
            // A pause and a second purge: whatever the board was still sending is gone
            // before the first sample is asked for.
            waiter_.WaitUntil(link_.clock().Ms() + 20);
            port_.Purge();
        }
    }

    // One pass: the line prepared, then the mode's samples.
    void Pass() {
        taken_ = 0;
        disturbed_ = false;
        began_ = false;
        waiter_.AtSafePoint();
        reader_.SettleStaleReplies();
        if (!facts_.polled)
            StartStream();
        else
            StartPolled();
        if (armed_) return TriggeredSamples();
        for (int k = 0; k < facts_.passSamples; ++k) {
            if (k > 0 && facts_.polled && !Pace()) return;
            PlotEvent e{PlotEvent::Kind::Sample, 0, {}, {}};
            for (int j = 0; j < facts_.values; ++j) {
                // A polled mode's requests go out in the order of its traces.
                const int v =
                    facts_.polled ? Ask(facts_.traces[static_cast<size_t>(j)].letter) : Read();
                if (j == 0) e.ms = facts_.polled ? askedMs_ : readMs_;
                e.values[static_cast<size_t>(j)] = v;
            }
            if (facts_.keepsSamples && sources_.samples != nullptr)
                sources_.samples->SetOne(k, static_cast<quint8>(e.values[0]));
            // A pair that comes in after a stop request is read but not drawn (nor kept).
            if (!(facts_.dropsAfterStop && k > 0 && waiter_.PlotStop())) {
                Add(e);
                taken_ = k + 1;
            }
            if (waiter_.PlotStop()) return;
        }
    }

    // A triggered pass: the samples asked and paced as a pass's are, until the capture holds
    // the pass; what it composes is handed on as it grows.
    void TriggeredSamples() {
        for (int k = 0; !capture_->composed(); ++k) {
            if (k > 0 && !Pace()) return;
            if (armed_ && !link_.status().PortOpen()) return;
            std::array<int, 3> values{};
            for (int j = 0; j < facts_.values; ++j)
                values[static_cast<size_t>(j)] = Ask(facts_.traces[static_cast<size_t>(j)].letter);
            const int n = capture_->Feed(askedMs_, values);
            if (armed_ && capture_->triggered()) Triggered();
            const std::vector<PlotSample>& pass = capture_->samples();
            for (std::size_t i = pass.size() - static_cast<std::size_t>(n); i < pass.size(); ++i)
                Add(PlotEvent{
                    PlotEvent::Kind::Sample, capture_->startMs() + pass[i].ms, pass[i].values, {}});
            taken_ = static_cast<int>(pass.size());
            if (waiter_.PlotStop()) return;
        }
    }

    // The crossing came: the pass begins at the first sample kept before it.
    void Triggered() {
        armed_ = false;
        PlotEvent begin{
            PlotEvent::Kind::PassBegin, capture_->startMs(), {}, Status(PlotPhase::Running)};
        begin.triggerIndex = capture_->triggerIndex();
        Add(begin);
        began_ = true;
        Report(PlotPhase::Running, false);
    }

    // A value the board streams: waited for until it comes or the plot is ended.
    int Read() {
        const int v = reader_.ReadNumber(devlink::FirstByte::Unbounded, kStreamGatherMs);
        readMs_ = link_.clock().Ms();
        return v;
    }

    // A polled value: nothing goes out once the plot has been ended.
    int Ask(char letter) {
        waiter_.AtSafePoint();
        Watch();
        askedMs_ = link_.clock().Ms();
        if (const auto query = devlink::QueryOfLetter(letter))
            waiter_.SendUnlessEnded([&] { devlink::SendQuery(port_, *query); });
        return reader_.ReadNumber(devlink::FirstByte::Bounded);
    }

    // Each reply has been read up to its line end before the next request goes out: a byte
    // waiting then is one that nobody asked for (the board's own program prints), and the
    // values of the pass are mixed with such lines. Said as soon as it is seen, once a pass.
    void Watch() {
        if (disturbed_ || link_.status().PendingBytes() == 0) return;
        disturbed_ = true;
        Report(armed_ ? PlotPhase::Armed : PlotPhase::Running);
        if (sources_.disturbed) sources_.disturbed(true);
    }

    // After a polled pass: a whole pass without such lines says that the board is quiet.
    void PassVerdict() {
        Watch();
        if (!disturbed_ && taken_ >= facts_.passSamples && sources_.disturbed)
            sources_.disturbed(false);
    }

    // Polled samples after the first: the deadline advances by the interval from the
    // previous deadline, so a late sample is followed by the next one without waiting.
    // False when the plot is to stop.
    bool Pace() {
        if (waiter_.PlotStop()) return false;
        if (interval_ > 0 && link_.clock().Ms() < deadline_) waiter_.WaitUntil(deadline_);
        deadline_ += interval_;
        return !waiter_.PlotStop();
    }

    devlink::Link& link_;
    devlink::Port& port_;
    devlink::Waiter& waiter_;
    devlink::ReplyReader& reader_;
    const PlotMode mode_;
    const ModeFacts& facts_;
    const PlotSources& sources_;
    PlotBatch batch_;
    double lastFlush_ = -1e300;
    double passBeganMs_ = 0;
    bool dueSet_ = false;
    double interval_ = 0;
    double deadline_ = 0;
    int pass_ = 0;
    int taken_ = 0;         // samples of the pass handed on
    bool waiting_ = false;  // inside the wait for a stream's first value
    bool noPort_ = false;
    std::optional<TriggerCapture> capture_;  // a triggered polled plot's
    bool armed_ = false;                     // a triggered pass waits for its crossing
    bool began_ = false;                     // the pass's PassBegin went out
    bool held_ = false;                      // a single trigger's pass was taken
    bool disturbed_ = false;                 // lines nobody asked for came during this polled pass
    double readMs_ = 0;                      // when the last streamed value came in
    double askedMs_ = 0;                     // when the last request went out
};

}  // namespace

void RunPlot(devlink::Link& link, PlotMode mode, const PlotSources& sources) {
    PlotRun run(link, mode, sources);
    link.waiter().SetPlotStop(false);
    // Ends the plot on every way out: the link ending it, a conversion error, the end.
    const auto finish = qScopeGuard([&] {
        link.waiter().SetPlotStop(true);
        run.Ended();
    });
    run.Run();
}

}  // namespace bench
