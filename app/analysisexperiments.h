#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "analysis/experiment.h"
#include "analysis/run.h"
#include "editor/fileactions.h"

namespace app {

class AnalysisWindow;

// The analysis window's files of runs: "Open data..." (a CSV file the program wrote, or a
// recording) and "Save experiment..." / "Open experiment..." (*.mvx), which carry the
// session's runs, recordings and note with what the bench adds.
class AnalysisExperiments {
  public:
    // What only the main window knows, for an experiment file (AnalysisWindow::BenchParts).
    using BenchParts = std::function<analysis::Experiment()>;

    explicit AnalysisExperiments(AnalysisWindow& window);

    void SetBenchParts(BenchParts parts) { benchParts_ = std::move(parts); }
    bool OpenData();
    bool SaveExperimentFile();
    bool OpenExperimentFile();

  private:
    std::optional<analysis::Experiment> ExperimentToSave();
    void AddOpened(const std::vector<analysis::Run>& runs, bool recordings);

    AnalysisWindow& w_;
    editor::FileDialogState dataDialog_, experimentDialog_;
    BenchParts benchParts_;
};

}  // namespace app
