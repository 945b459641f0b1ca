// The curve fits' accuracy and speed: the synthetic table of the fit's test (every row
// fitted from its automatic initial values), the spread of τ and f over many noise seeds
// against their reported uncertainties, and the median time of each model's fit.
#include <QElapsedTimer>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <numbers>
#include <random>

#include "analysis/fit.h"
#include "tests/analysis/fitcases.h"

using analysis::Dimension;
using analysis::FitInput;
using analysis::FitParameter;
using analysis::FitResult;
using analysis::Model;

namespace {

// The test's own table (tests/analysis/fitcases.h), so that the figures printed here are
// the ones the test holds the fit to.
using namespace fitcases;

// v must not be empty. The callers here pass 51 or 7 times, odd counts, so the element at size / 2
// is the exact middle.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Fits each row once, on samples drawn with the row's own seed. A row that does not converge
// counts in the total only and takes no part in the sigma or precision figures.
void AccuracyTable() {
    int converged = 0, within = 0, rows = 0;
    double worstZ = 0, worstTau = 0, worstF = 0;
    QString worstRow, worstTauRow, worstFRow;
    int precise = 0;
    for (const auto& [name, c] : Table()) {
        ++rows;
        const Run run = Sampled(c, c.seed);
        FitResult r = FitCase(c, run);
        if (!r.converged) {
            std::printf("  did not converge: %s: %s\n", qPrintable(name), qPrintable(r.message));
            continue;
        }
        ++converged;
        // A negative amplitude with phase p draws the same curve as the positive one with p + pi,
        // since -sin(x) = sin(x + pi). Without this step a correct fit that landed on the other
        // form would count as a large error.
        if (c.angle >= 0 && r.parameters[0].value < 0) {
            r.parameters[0].value = -r.parameters[0].value;
            r.parameters[c.angle].value += std::numbers::pi;
        }
        // The row is judged by its worst parameter: errors of 0.5, 1.2 and 4.3 sigma give 4.3, and
        // the row misses the limit of 4. The angle is flagged to Difference, as it is the one
        // parameter that repeats after a full turn.
        double rowZ = 0;
        for (size_t k = 0; k < c.truth.size(); ++k) {
            const FitParameter& p = r.parameters[k];
            rowZ =
                std::max(rowZ, std::abs(Difference(p, c.truth[k], static_cast<int>(k) == c.angle)) /
                                   p.sigma);
        }
        if (rowZ <= 4) ++within;
        if (rowZ > worstZ) {
            worstZ = rowZ;
            worstRow = name;
        }
        if (c.n >= 2000 && c.amplitude >= 100 && c.noise == 1) {
            // A negative index means that the model has no such parameter. Its condition then
            // passes by itself, so a plain sine needs only its two periods, while the last test
            // below drops models with neither τ nor f.
            const int tau = IndexOf(r, QStringLiteral("τ")), f = IndexOf(r, QStringLiteral("f"));
            const bool tauOk = tau < 0 || (c.tauShare >= 0.1 && c.tauShare <= 0.5);
            const bool fOk = f < 0 || c.periods >= 2;
            if (tauOk && fOk && (tau >= 0 || f >= 0)) {
                ++precise;
                if (tau >= 0) {
                    // Relative error as a fraction: a fitted 0.404 against a true 0.4 gives 0.01,
                    // printed as 1 %.
                    const double e = std::abs(r.parameters[tau].value / c.truth[tau] - 1);
                    if (e > worstTau) worstTau = e, worstTauRow = name;
                }
                if (f >= 0) {
                    const double e = std::abs(r.parameters[f].value / c.truth[f] - 1);
                    if (e > worstF) worstF = e, worstFRow = name;
                }
            }
        }
    }
    std::printf("Accuracy table: %d rows (500 samples; the precise rows 2000)\n", rows);
    std::printf("  converged: %d of %d; every parameter within 4 sigma: %d of %d\n", converged,
                rows, within, rows);
    std::printf("  worst |error|/sigma: %.2f (%s)\n", worstZ, qPrintable(worstRow));
    std::printf(
        "Precise rows (2000 samples, A >= 100 counts, noise 1, tau 10-50 %%, >= 2 periods): %d\n",
        precise);
    std::printf("  worst tau error: %.3f %% (%s), bar 1 %%\n", 100 * worstTau,
                qPrintable(worstTauRow));
    std::printf("  worst f error: %.4f %% (%s), bar 0.1 %%\n", 100 * worstF, qPrintable(worstFRow));
}

// Checks the reported sigma against the real scatter of repeated fits. A ratio near 1 means they
// agree; above 1 the fits scatter more than their sigma claims, below 1 less.
void Calibration() {
    struct Row {
        const char* name;
        Case c;
        std::vector<QString> tracked;
    };
    // The window is 1.996 s, 499 steps of 4 ms. Dividing by it turns 100 ms into a share of the
    // window, and multiplying turns 3.9 Hz into about 7.78 periods.
    const std::vector<Row> rows = {
        {"exp approach tau 100 ms",
         Exponential(Model::ExpApproach, 100, 0.1 / 1.996, 0.0, 2),
         {QStringLiteral("τ")}},
        {"sine 3.9 Hz", Sine(60, 3.9 * 1.996, 0.7, 128, 0.5, 3), {QStringLiteral("f")}},
        {"damped sine",
         Damped(100, 5, 0.4, -1.0, 0.0, 2),
         {QStringLiteral("τ"), QStringLiteral("f")}},
    };
    const int seeds = 200;
    std::printf(
        "Calibration over %d noise seeds: scatter of the fitted value / mean reported "
        "sigma (bar 0.75..1.25)\n",
        seeds);
    for (const Row& row : rows) {
        std::vector<FitResult> fits;
        // Only the noise seed changes, from 1000 to 1199. The fits are kept, so both tracked
        // parameters of the damped sine are read from the same 200 results.
        for (int s = 0; s < seeds; ++s) fits.push_back(FitCase(row.c, Sampled(row.c, 1000 + s)));
        for (const QString& name : row.tracked) {
            double mean = 0, meanSigma = 0, var = 0;
            int n = 0;
            for (const FitResult& r : fits) {
                if (!r.converged) continue;
                const FitParameter& p = r.parameters[IndexOf(r, name)];
                mean += p.value;
                meanSigma += p.sigma;
                ++n;
            }
            mean /= n;
            meanSigma /= n;
            // A second pass, because the deviations need the finished mean. It skips the same fits
            // as the first, so n still matches; dividing by n - 1 gives the sample variance, e.g.
            // 1, 2, 3 give (1 + 0 + 1) / 2 = 1.
            for (const FitResult& r : fits) {
                if (!r.converged) continue;
                const double v = r.parameters[IndexOf(r, name)].value;
                var += (v - mean) * (v - mean) / (n - 1);
            }
            std::printf("  %-24s %-2s converged %3d, scatter %.4g, mean sigma %.4g, ratio %.3f\n",
                        row.name, qPrintable(name), n, std::sqrt(var), meanSigma,
                        std::sqrt(var) / meanSigma);
        }
    }
}

// Median time of repeated fits of one run with n samples over 2 s.
double TimeFit(const Case& shape, int n, int repeats, bool* ok) {
    Case c = shape;
    c.n = n;
    // The step shrinks as n grows, so the window stays 1.996 s: 4 ms at 500 samples, about 0.02 ms
    // at 100,000. The curve keeps its shape and only the number of points changes.
    c.dt = 1.996 / (n - 1);
    // Sampled once and outside the timer, so the repeats fit identical data and the making of it
    // is not timed.
    const Run run = Sampled(c, 42);
    std::vector<double> ms;
    *ok = true;
    for (int i = 0; i < repeats; ++i) {
        QElapsedTimer timer;
        timer.start();
        const FitResult r = FitCase(c, run);
        ms.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        *ok = *ok && r.converged;
    }
    return Median(ms);
}

void Timings() {
    struct Row {
        const char* name;
        Case c;
    };
    // n and dt are left unset here because TimeFit fills them in. The starts 70, 0.3 and 70 differ
    // from the signal's 90, 0.4 and 60, so the fit has to move all three parameters.
    Case formula;
    formula.model = Model::Formula;
    formula.formula = QStringLiteral("A*exp(-t/tau) + C");
    formula.signal = [](double t) { return 90 * std::exp(-t / 0.4) + 60; };
    formula.starts = {{"A", 70}, {"tau", 0.3}, {"C", 70}};
    formula.noise = 2;
    const std::vector<Row> rows = {
        {"Linear", Polynomial(Model::Linear, 0, 30, 0.5, 0.004, 2)},
        {"Proportional", Polynomial(Model::Proportional, 0, 50, 1.0, 0.004, 2)},
        {"Quadratic", Polynomial(Model::Quadratic, 20, -60, 0.5, 0.004, 2)},
        {"Exponential decay", Exponential(Model::ExpDecay, 100, 0.2, 0.5, 2)},
        {"Exponential approach", Exponential(Model::ExpApproach, -80, 0.5, 0.5, 2)},
        {"Sine", Sine(80, 7.8, 1.0, 128, 0.5, 2)},
        {"Damped sine", Damped(100, 10, 0.5, -1.0, 0.5, 2)},
        {"Formula A*exp(-t/tau) + C", formula},
    };
    std::printf(
        "Timings: median of repeated fits (bars: built-ins 5 ms at 500, 200 ms at "
        "100000; formula 1 s at 100000)\n");
    for (const Row& row : rows) {
        bool ok500 = false, okBig = false;
        // The large fits are repeated less often, 7 times against 51. One repeat that fails to
        // converge marks the whole figure, though its time still counts in the median.
        const double small = TimeFit(row.c, 500, 51, &ok500);
        const double big = TimeFit(row.c, 100000, 7, &okBig);
        std::printf("  %-26s 500: %8.3f ms%s   100000: %8.1f ms%s\n", row.name, small,
                    ok500 ? "" : " (not converged)", big, okBig ? "" : " (not converged)");
    }
}

}  // namespace

// The bars are printed for the reader to compare; the exit status is 0 whatever the figures are.
int main() {
    AccuracyTable();
    Calibration();
    Timings();
    return 0;
}
