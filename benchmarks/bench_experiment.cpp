// The experiment file's save and open: 50 runs of 500 samples ("AD0/1/2") and a 10-minute
// recording of three channels at 4 ms (150,000 rows), each timed over a few rounds; the bar
// is under 1 s for either.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "analysis/experiment.h"

using analysis::Experiment;
using analysis::Run;

namespace {

Run MakeRun(int samples, double stepMs) {
    Run run;
    run.name = QStringLiteral("AD0/1/2 pass 1");
    run.record.Begin(bench::PlotMode::AD012, 0, 1767522615000);
    run.record.SetReference(QStringLiteral("3,3 V"));
    run.record.Reserve(std::size_t(samples));
    // The three ramps stay within 0 to 255 and differ from one another: sample 100 gives 100, 300
    // % 256 = 44 and 155. At 4 ms a sample, the last of 150,000 lies at 599,996 ms.
    for (int i = 0; i < samples; ++i)
        run.record.Add(i * stepMs, i % 256, (i * 3) % 256, 255 - i % 256);
    return run;
}

// Sorts its own copy, so the caller's values keep their round order. v must hold at least one
// value; an even count gives the upper of the two middle ones.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // An argument that is no number reads as 0 and is raised to 1, so the medians and maxima below
    // have a value to work on.
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    Experiment experiment;
    experiment.listing = {"        <<<", "0x2800  A = A + 1", "        >>>"};
    for (int i = 0; i < 50; ++i) experiment.runs.push_back(MakeRun(500, 4.0));
    experiment.recordings.push_back(MakeRun(150000, 4.0));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bench.mvx"));
    std::vector<double> saves, opens;
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer timer;
        timer.start();
        const analysis::ExperimentSaved saved = analysis::SaveExperiment(path, experiment);
        saves.push_back(timer.nsecsElapsed() / 1e6);
        if (!saved.ok) {
            std::fprintf(stderr, "save failed: %s\n", qPrintable(saved.error));
            return 1;
        }
        // Restarting here keeps the check of the save out of the opening time.
        timer.restart();
        const analysis::ExperimentOpened opened = analysis::OpenExperiment(path);
        opens.push_back(timer.nsecsElapsed() / 1e6);
        // The result is tested before it is dereferenced; the row count then tells a full
        // recording from a short one.
        if (!opened.experiment || opened.experiment->recordings.size() != 1 ||
            opened.experiment->recordings[0].size() != 150000) {
            std::fprintf(stderr, "open failed: %s\n", qPrintable(opened.error));
            return 1;
        }
    }
    std::printf("experiment: 50 runs x 500 samples + 150,000-sample recording, %.1f MB\n",
                QFileInfo(path).size() / 1e6);
    std::printf("save: median %.0f ms, worst %.0f ms (bar 1000 ms)\n", Median(saves),
                *std::max_element(saves.begin(), saves.end()));
    std::printf("open: median %.0f ms, worst %.0f ms (bar 1000 ms)\n", Median(opens),
                *std::max_element(opens.begin(), opens.end()));
    // The bar is only printed: a slow run still exits with 0, a failed save or open with 1.
    return 0;
}
