/*
 * Turns a run's record into names, units and columns of numbers, and keeps the session's list of
 * runs. Counts become volts only where both the trace and the run's reference allow it. Follow
 * copies new passes from the bench's history into the list, and seen_ holds the newest serial
 * taken so that a later call passes over it. Renaming, ticking or fitting marks a run kept, which
 * is what holds it in the list once its pass has left the history.
 */
#include "analysis/run.h"

#include <QDateTime>

#include <algorithm>

#include "bench/measure.h"
#include "bench/plothistory.h"

namespace analysis {

namespace {

constexpr double kFullScale = 255.0;

}  // namespace

QString DefaultRunName(const bench::PlotRecord& record, int pass) {
    QString name = record.mode() ? bench::ModeCaption(*record.mode()) : QStringLiteral("Run");
    if (pass > 0) name += QStringLiteral(" pass %1").arg(pass);
    // A start of 0 leaves the time out of the name.
    if (record.wallStartMs() != 0) {
        const QDateTime start = QDateTime::fromMSecsSinceEpoch(record.wallStartMs());
        name += QStringLiteral(", ") + start.toString(QStringLiteral("HH:mm:ss"));
    }
    return name;
}

std::optional<double> RunReferenceVolts(const Run& run) {
    return bench::ReferenceVolts(run.record.reference());
}

// TraceUnit and TraceValues both ask this, so the unit shown and the scaling applied agree. The
// run's record needs a mode, since facts() dereferences it, and trace is used as an index without
// a bounds check.
bool TraceInVolts(const Run& run, int trace) {
    return run.facts().traces[static_cast<std::size_t>(trace)].analogue &&
           RunReferenceVolts(run).has_value();
}

QString TraceUnit(const Run& run, int trace) {
    return TraceInVolts(run, trace) ? QStringLiteral("V") : QStringLiteral("counts");
}

QString TraceName(const Run& run, int trace) {
    return QString::fromLatin1(run.facts().traces[static_cast<std::size_t>(trace)].name);
}

std::vector<double> TimesS(const Run& run) {
    std::vector<double> t;
    t.reserve(run.size());
    for (const auto& s : run.record.samples()) t.push_back(s.ms / 1000.0);
    return t;
}

std::vector<double> TraceCounts(const Run& run, int trace) {
    std::vector<double> y;
    y.reserve(run.size());
    for (const auto& s : run.record.samples())
        y.push_back(s.values[static_cast<std::size_t>(trace)]);
    return y;
}

std::vector<double> TraceValues(const Run& run, int trace) {
    std::vector<double> y = TraceCounts(run, trace);
    if (TraceInVolts(run, trace)) {
        // TraceInVolts has just found a reference, so it can be dereferenced. With a 5 V reference
        // a count of 51 becomes 51 × 5 / 255 = 1 V.
        const double scale = *RunReferenceVolts(run) / kFullScale;
        for (double& v : y) v *= scale;
    }
    return y;
}

bool RunSet::Follow(const bench::PlotHistory& history) {
    bool changed = false;
    // An empty history gives the largest serial there is, so the runs not kept that follow a pass
    // all count as older and go.
    const std::uint64_t oldest = history.size() > 0 ? history.at(0).serial : UINT64_MAX;
    // A run that follows a pass gone from the history goes with it, unless it is kept.
    const std::size_t before = runs_.size();
    runs_.remove_if([&](const Run& run) {
        return !run.kept && run.historySerial != 0 && run.historySerial < oldest;
    });
    changed = runs_.size() != before;
    for (std::size_t i = 0; i < history.size(); ++i) {
        const bench::PlotHistory::Entry& entry = history.at(i);
        // A pass seen before is not brought back, also after the user deleted its run.
        if (entry.serial <= seen_) continue;
        // Relies on serials rising through the history: once 7 is taken, an entry with serial 6
        // met later would be skipped.
        seen_ = entry.serial;
        Run run;
        run.historySerial = entry.serial;
        run.record = entry.record;
        run.pass = entry.pass;
        run.name = DefaultRunName(entry.record, entry.pass);
        Add(std::move(run));
        changed = true;
    }
    return changed;
}

void RunSet::SkipHistory(const bench::PlotHistory& history) {
    // The last entry is the newest; max keeps seen_ from moving back, which would let Follow add
    // old passes again.
    if (history.size() > 0) seen_ = std::max(seen_, history.at(history.size() - 1).serial);
}

std::uint64_t RunSet::Add(Run run) {
    // Replaces whatever id the caller's run carried. Counting starts at 1, which leaves 0 free to
    // mean no run.
    run.id = nextId_++;
    runs_.push_back(std::move(run));
    return runs_.back().id;
}

bool RunSet::Remove(std::uint64_t id) {
    const auto it =
        std::find_if(runs_.begin(), runs_.end(), [id](const Run& r) { return r.id == id; });
    if (it == runs_.end()) return false;
    runs_.erase(it);
    return true;
}

Run* RunSet::Find(std::uint64_t id) {
    const auto it =
        std::find_if(runs_.begin(), runs_.end(), [id](const Run& r) { return r.id == id; });
    return it == runs_.end() ? nullptr : &*it;
}

const Run* RunSet::Find(std::uint64_t id) const {
    // The other Find only searches, and its result turns const again on return.
    return const_cast<RunSet*>(this)->Find(id);
}

const Run* RunSet::FindBySerial(std::uint64_t serial) const {
    // 0 marks runs that follow no pass, so a search for it would hit the first imported or
    // synthetic one.
    if (serial == 0) return nullptr;
    const auto it = std::find_if(runs_.begin(), runs_.end(),
                                 [serial](const Run& r) { return r.historySerial == serial; });
    return it == runs_.end() ? nullptr : &*it;
}

void RunSet::Rename(std::uint64_t id, const QString& name) {
    if (Run* run = Find(id)) {
        run->name = name;
        run->kept = true;
    }
}

void RunSet::Tick(std::uint64_t id, bool ticked) {
    if (Run* run = Find(id)) {
        run->ticked = ticked;
        // Unticking does not take kept back.
        if (ticked) run->kept = true;
    }
}

void RunSet::SetFit(std::uint64_t id, FitResult result) {
    Run* run = Find(id);
    if (run == nullptr) return;
    run->kept = true;
    // The model is the key: a second fit of one model takes the first one's place in the list, a
    // new model goes to the end.
    const auto same = std::find_if(run->fits.begin(), run->fits.end(),
                                   [&](const FitResult& f) { return f.model == result.model; });
    if (same != run->fits.end())
        *same = std::move(result);
    else
        run->fits.push_back(std::move(result));
}

}  // namespace analysis
