#include "analysis/recordingrun.h"

#include <QFileInfo>

#include <algorithm>

#include "analysis/csvimport.h"

namespace analysis {

namespace {

// The overview as samples: each bucket's minima a quarter into it, its maxima three
// quarters in, so a line through them draws the envelope of what the bucket held; the first
// and the last sample at the recording's first and last row.
bench::PlotRecord OverviewRecord(const RecordingOverview& o) {
    bench::PlotRecord record;
    record.Begin(o.mode, 0);
    record.SetReference(o.reference);
    if (o.ranges.empty()) return record;
    const std::size_t buckets = o.ranges[0].size();
    const double width = (o.lastMs - o.firstMs) / double(buckets);
    record.Reserve(2 * buckets);
    const auto value = [&](std::size_t trace, std::size_t b, bool max) {
        if (trace >= o.ranges.size()) return 0;
        return max ? o.ranges[trace][b].max : o.ranges[trace][b].min;
    };
    for (std::size_t b = 0; b < buckets; ++b) {
        if (o.ranges[0][b].empty()) continue;
        const double start = o.firstMs + double(b) * width;
        for (const bool max : {false, true}) {
            // The ends at the first and the last row, so the overview spans the recording.
            double at = start + width * (max ? 0.75 : 0.25);
            if (record.samples().empty()) at = o.firstMs;
            if (max && b + 1 == buckets) at = o.lastMs;
            record.Add(at, value(0, b, max), value(1, b, max), value(2, b, max));
        }
    }
    return record;
}

}  // namespace

RecordingLoaded LoadRecording(const QString& path) {
    RecordingLoaded loaded;
    const RecordingOverview o = ReadRecordingOverview(path, kOverviewBuckets);
    if (!o.error.isEmpty()) {
        loaded.error = o.error;
        return loaded;
    }
    RecordingHeld& held = loaded.held;
    held.path = path;
    held.samples = o.samples;
    held.firstMs = o.firstMs;
    held.lastMs = o.lastMs;
    held.whole = o.samples <= kExactRows;
    loaded.run.name = QFileInfo(path).fileName();
    if (held.whole) {
        CsvImport whole = ImportCsvFile(path);
        if (!whole.error.isEmpty() || whole.runs.empty()) {
            loaded.error = whole.error.isEmpty() ? QStringLiteral("no rows") : whole.error;
            return loaded;
        }
        loaded.run = std::move(whole.runs.front());
        return loaded;
    }
    held.overview = OverviewRecord(o);
    loaded.run.record = held.overview;
    loaded.run.overview = true;
    return loaded;
}

std::optional<bench::PlotRecord> RecordForStretch(RecordingHeld& held, double fromMs, double toMs,
                                                  QString* error) {
    if (held.whole || held.samples < 2 || !(held.lastMs > held.firstMs)) return std::nullopt;
    const double span = held.lastMs - held.firstMs;
    const double from = std::max(fromMs, held.firstMs);
    const double to = std::min(toMs, held.lastMs);
    const double rows = to > from ? double(held.samples) * (to - from) / span : 0;
    if (rows >= double(kExactRows)) {
        if (!held.stretch) return std::nullopt;
        held.stretch.reset();
        return held.overview;
    }
    if (held.stretch && held.stretch->first <= from && to <= held.stretch->second)
        return std::nullopt;
    // A stretch around the one shown, a little short of the bound where the rows run
    // unevenly, so that panning a little reads nothing.
    const double width = 0.9 * double(kExactRows) * span / double(held.samples);
    const double centre = (from + to) / 2;
    const double start = std::clamp(centre - width / 2, held.firstMs, held.lastMs - width);
    RecordingSlice slice =
        ReadRecordingSlice(held.path, std::max(start, held.firstMs), start + width, kExactRows);
    if (!slice.error.isEmpty() || !slice.run) {
        if (error != nullptr) *error = slice.error;
        return std::nullopt;
    }
    const auto& samples = slice.run->record.samples();
    const double end = slice.cut && !samples.empty() ? samples.back().ms : start + width;
    held.stretch = std::make_pair(std::max(start, held.firstMs), end);
    return std::move(slice.run->record);
}

}  // namespace analysis
