#pragma once

#include <QString>

#include <cstdint>
#include <iterator>
#include <list>
#include <optional>
#include <span>
#include <vector>

#include "analysis/fit.h"
#include "bench/modefacts.h"
#include "bench/plotexport.h"

namespace bench {
class PlotHistory;
}

namespace analysis {

// One run: a kept pass (or a recording, or imported data) with what is needed to show it in
// real units: its mode, samples and recorded times, the reference shown when it was taken
// and its wall-clock start, all in its record. Its fits stay with it.
struct Run {
    std::uint64_t id = 0;             // unique in the session
    std::uint64_t historySerial = 0;  // the kept pass it follows; 0 when it follows none
    QString name;
    bench::PlotRecord record;
    int pass = 0;
    bool kept = false;    // ticked, renamed or fitted: stays until the user deletes it
    bool ticked = false;  // drawn
    // Its samples are a long recording's overview (each bucket's minima, then maxima), not
    // rows it was taken with: drawn as an envelope, never read as rows.
    bool overview = false;
    std::vector<FitResult> fits;  // one per model (a new fit of the same model replaces it)

    const bench::ModeFacts& facts() const { return bench::FactsOf(*record.mode()); }
    int traceCount() const { return facts().values; }
    std::size_t size() const { return record.samples().size(); }
};

// "AD1 pass 3, 10:32:15": the mode's caption, the pass and the local time its pass began.
QString DefaultRunName(const bench::PlotRecord& record, int pass);

// The run's reference in volts, where its label was a voltage.
std::optional<double> RunReferenceVolts(const Run& run);
// Whether the trace is shown in volts: an analogue trace of a run taken with a voltage
// reference.
bool TraceInVolts(const Run& run, int trace);
// "V" or "counts".
QString TraceUnit(const Run& run, int trace);
// A trace's name as the bench names it ("AD1").
QString TraceName(const Run& run, int trace);

// The recorded times in seconds from the run's start.
std::vector<double> TimesS(const Run& run);
// One trace in the unit TraceUnit says (volts = raw × reference / 255).
std::vector<double> TraceValues(const Run& run, int trace);
// One trace's raw readings, 0 to 255.
std::vector<double> TraceCounts(const Run& run, int trace);

// The runs of a session: they follow the bench's kept passes, and the ones the user keeps
// stay when their pass leaves the history.
class RunSet {
  public:
    // Adds a run for every kept pass not seen yet and drops the runs that are not kept whose
    // pass has left the history. Returns whether anything changed.
    bool Follow(const bench::PlotHistory& history);
    // Adds a run of one's own (a synthetic or imported one); returns its id. One that
    // follows no pass (historySerial 0) Follow never drops.
    std::uint64_t Add(Run run);
    bool Remove(std::uint64_t id);
    // Drops every run (the ids go on counting, the passes seen stay seen).
    void Clear() { runs_.clear(); }
    // The passes now in the history count as seen: Follow adds none of them.
    void SkipHistory(const bench::PlotHistory& history);

    Run* Find(std::uint64_t id);
    const Run* Find(std::uint64_t id) const;
    // The run that follows the history entry with this serial, if any.
    const Run* FindBySerial(std::uint64_t serial) const;
    // The newest run, or nullptr.
    const Run* Newest() const { return runs_.empty() ? nullptr : &runs_.back(); }

    // Renaming, ticking and fitting keep a run.
    void Rename(std::uint64_t id, const QString& name);
    void Tick(std::uint64_t id, bool ticked);
    void SetFit(std::uint64_t id, FitResult result);

    // Oldest first. A run stays where it is in memory until it is removed, so that a view
    // of it (the window's table) is not left pointing at a moved one when others come or go.
    const std::list<Run>& runs() const { return runs_; }
    const Run& at(std::size_t i) const { return *std::next(runs_.begin(), std::ptrdiff_t(i)); }

  private:
    std::list<Run> runs_;
    std::uint64_t nextId_ = 1;
    std::uint64_t seen_ = 0;  // the newest history serial taken
};

}  // namespace analysis
