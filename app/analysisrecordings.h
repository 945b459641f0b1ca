#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <optional>

#include "analysis/recordingrun.h"
#include "analysis/run.h"
#include "bench/plotmode.h"

class QTimer;

namespace app {

class AnalysisWindow;

// The analysis window's recordings: how each recording run is held, read anew as its file
// grows, a long one's stretch read from its file where the view zooms in, and its exact
// rows or the whole file read where a measure, a fit or a file needs them.
class AnalysisRecordings {
  public:
    // A growing recording is read again at most once a second (ReadGrown: a long one less
    // often).
    static constexpr qint64 kGrowMs = 1000;

    explicit AnalysisRecordings(AnalysisWindow& window);

    // AnalysisWindow::AddRecording, RecordingGrew and recordingOf.
    std::uint64_t Add(const QString& path, std::optional<bench::PlotMode> mode,
                      const QString& reference);
    void Grew(const QString& path);
    const analysis::RecordingHeld* Of(std::uint64_t runId) const;
    // The run with this id is held whole, with no file behind it (an experiment's).
    void HoldWhole(std::uint64_t runId) { recordings_[runId] = analysis::RecordingHeld{}; }
    void Forget(std::uint64_t runId) { recordings_.erase(runId); }
    void Clear();

    // The selected recording's stretch follows the range the view shows.
    void FollowStretch();
    // "Whole data": a recording zoomed into goes back to its overview.
    void ShowWholeData();
    // The exact rows of a recording shown as its overview between two times (s), at most
    // analysis::kExactRows; the last ones read are kept for the next ask.
    const analysis::Run* ExactRows(const analysis::Run& run, double fromS, double toS,
                                   bool* cut = nullptr) const;
    // A recording held as its overview read whole from its file, as the window names it
    // and with its fits; nothing (and a box saying why) when it cannot be read.
    std::optional<analysis::Run> WholeRecording(const analysis::Run& run,
                                                const analysis::RecordingHeld& held) const;

  private:
    void ReadGrown();

    AnalysisWindow& w_;
    std::map<std::uint64_t, analysis::RecordingHeld> recordings_;  // by run id
    QStringList grown_;
    QTimer* growTimer_ = nullptr;
    struct Exact {
        QString path;
        double fromS = 0, toS = 0;
        analysis::Run run;
        bool cut = false;
    };
    mutable std::optional<Exact> exact_;
};

}  // namespace app
