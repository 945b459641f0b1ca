#pragma once
// The synthetic runs the curve fits are held to: the test's table and the benchmark's
// figures come from this one table.
#include <QString>

#include <cmath>
#include <functional>
#include <numbers>
#include <random>
#include <utility>
#include <vector>

#include "analysis/fit.h"

namespace fitcases {

using analysis::Dimension;
using analysis::FitInput;
using analysis::FitParameter;
using analysis::FitResult;
using analysis::Model;

constexpr double kTwoPi = 2 * std::numbers::pi;

// One synthetic run: the true curve in the run's time, its parameters in the fit's order
// and how it was sampled. Values are 8-bit ADC readings: rounded, and the table keeps them
// inside 0..255 so that no reading clips.
struct Case {
    Model model = Model::Linear;
    std::function<double(double)> signal;
    std::vector<double> truth;
    double tStart = 0;
    double dt = 0.004;
    int n = 500;
    double noise = 1;
    unsigned seed = 1;
    QString formula;
    std::vector<std::pair<QString, double>> starts;
    double amplitude = 0;  // for deciding which rows must be precise
    double tauShare = 0;   // τ over the span
    double periods = 0;    // periods over the span (damped: within τ)
    int angle = -1;        // a formula's parameter that is a phase
};

struct Run {
    std::vector<double> t, y;
    bool clipped = false;
};

inline Run Sampled(const Case& c, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> gauss(0.0, c.noise);
    Run r;
    for (int i = 0; i < c.n; ++i) {
        const double t = c.tStart + c.dt * i;
        const double v = std::round(c.signal(t) + gauss(rng));
        r.clipped = r.clipped || v < 0 || v > 255;
        r.t.push_back(t);
        r.y.push_back(std::clamp(v, 0.0, 255.0));
    }
    return r;
}

inline FitResult FitCase(const Case& c, const Run& r) {
    FitInput in;
    in.t = r.t;
    in.y = r.y;
    in.formula = c.formula;
    in.starts = c.starts;
    return analysis::Fit(c.model, in);
}

inline double Span(const Case& c) {
    return c.dt * (c.n - 1);
}

// More samples over the same 2 s.
inline void Resample(Case& c, int n) {
    if (n == c.n) return;
    c.n = n;
    c.dt = 1.996 / (n - 1);
}

// The built-in models' true curves, written out here rather than taken from the fit.
inline Case Exponential(Model model, double A, double tauShare, double tStart, double noise,
                        int n = 500) {
    Case c;
    Resample(c, n);
    c.model = model;
    c.tStart = tStart;
    c.noise = noise;
    const double T = Span(c), tau = tauShare * T, end = std::exp(-T / tau);
    // Centre the curve on mid-scale.
    const double C = model == Model::ExpDecay ? 128 - A * (1 + end) / 2 : 128 - A * (1 - end) / 2;
    if (model == Model::ExpDecay) {
        c.signal = [=](double t) { return A * std::exp(-(t - tStart) / tau) + C; };
    } else {
        c.signal = [=](double t) { return A * (1 - std::exp(-(t - tStart) / tau)) + C; };
    }
    c.truth = {A, tau, C};
    c.amplitude = std::abs(A);
    c.tauShare = tauShare;
    return c;
}

inline Case Sine(double A, double periods, double phi, double C, double tStart, double noise,
                 int n = 500) {
    Case c;
    Resample(c, n);
    c.model = Model::Sine;
    c.tStart = tStart;
    c.noise = noise;
    const double f = periods / Span(c);
    c.signal = [=](double t) { return A * std::sin(kTwoPi * f * (t - tStart) + phi) + C; };
    c.truth = {A, f, phi, C};
    c.amplitude = A;
    c.periods = periods;
    return c;
}

inline Case Damped(double A, double periods, double tauShare, double phi, double tStart,
                   double noise, int n = 500) {
    Case c;
    Resample(c, n);
    c.model = Model::DampedSine;
    c.tStart = tStart;
    c.noise = noise;
    const double T = Span(c), f = periods / T, tau = tauShare * T, C = 128;
    c.signal = [=](double t) {
        const double u = t - tStart;
        return A * std::exp(-u / tau) * std::sin(kTwoPi * f * u + phi) + C;
    };
    c.truth = {A, tau, f, phi, C};
    c.amplitude = A;
    c.tauShare = tauShare;
    c.periods = f * tau;
    return c;
}

// A polynomial in the run's time whose readings centre on mid-scale.
inline Case Polynomial(Model model, double a2, double a1, double tStart, double dt, double noise) {
    Case c;
    c.model = model;
    c.tStart = tStart;
    c.dt = dt;
    c.noise = noise;
    double lo = 1e300, hi = -1e300;
    for (int i = 0; i < c.n; ++i) {
        const double t = tStart + dt * i;
        lo = std::min(lo, a2 * t * t + a1 * t);
        hi = std::max(hi, a2 * t * t + a1 * t);
    }
    const double a0 = model == Model::Proportional ? 0 : 128 - (lo + hi) / 2;
    c.signal = [=](double t) { return a2 * t * t + a1 * t + a0; };
    if (model == Model::Linear) c.truth = {a1, a0};
    if (model == Model::Proportional) c.truth = {a1};
    if (model == Model::Quadratic) c.truth = {a2, a1, a0};
    return c;
}

// The accuracy table. Every model over the ranges lesson data cover: slopes and curvatures
// of either sign, ranges that start late in the run, 1 to 4 counts of noise; exponentials
// with τ from 2 % to 200 % of the run and either sign; sines from 0.3 to 40 periods at any
// phase. Damped sines need about half a period before they fade (f·τ ≥ 0.5): with less,
// the decay and the frequency cannot be told apart, so those rows are left out. The formula
// rows start from a user's rough guesses (or from 1 where the formula is linear in them).
inline std::vector<std::pair<QString, Case>> Table() {
    std::vector<std::pair<QString, Case>> rows;
    auto add = [&](const QString& name, Case c) {
        c.seed = static_cast<unsigned>(rows.size()) + 1;
        rows.push_back({name, std::move(c)});
    };
    const double noises[] = {1, 2, 3, 4};
    const double starts[] = {0, 0.5, 2.4, 10};

    const double slopes[] = {-55, -25, -5, 0.5, 8, 30, 55};
    for (int i = 0; i < 26; ++i) {
        const double a = slopes[i % 7], t0 = starts[i % 4], dt = i % 3 == 2 ? 0.002 : 0.004;
        add(QStringLiteral("linear a=%1 from %2 s #%3").arg(a).arg(t0).arg(i),
            Polynomial(Model::Linear, 0, a, t0, dt, noises[i % 4]));
    }
    // Through the run's origin, so the range starts late enough that readings stay above 0.
    const double propStarts[] = {0.5, 1.0, 2.0};
    for (int i = 0; i < 26; ++i) {
        const double t0 = propStarts[i % 3];
        const double hi = 230 / (t0 + 2.0), lo = 25 / t0;
        const double a = lo + (hi - lo) * ((i * 7) % 13) / 12.0;
        add(QStringLiteral("proportional a=%1 from %2 s #%3").arg(a, 0, 'f', 1).arg(t0).arg(i),
            Polynomial(Model::Proportional, 0, a, t0, 0.004, noises[i % 4]));
    }
    for (int i = 0; i < 26; ++i) {
        // Depth ±(20..100) counts over the span, the vertex anywhere from before to after it.
        const double T = 1.996, depth = (i % 2 ? -1 : 1) * (20 + 80 * ((i * 5) % 9) / 8.0);
        const double t0 = starts[i % 4], vertex = t0 + T * (-0.5 + 2.0 * ((i * 3) % 7) / 6.0);
        const double a2 = depth / (T * T);
        add(QStringLiteral("quadratic depth %1 #%2").arg(depth, 0, 'f', 0).arg(i),
            Polynomial(Model::Quadratic, a2, -2 * a2 * vertex, t0, 0.004, noises[i % 4]));
    }

    const double shares[] = {0.02, 0.05, 0.1, 0.2, 0.35, 0.5, 1.0, 2.0};
    const double amps[] = {100, -60, 120, 20, -110, 45, 80, -30, 105, -120};
    for (Model m : {Model::ExpDecay, Model::ExpApproach}) {
        const QString kind =
            m == Model::ExpDecay ? QStringLiteral("decay") : QStringLiteral("approach");
        for (int i = 0; i < 30; ++i) {
            const double share = shares[i % 8], A = amps[(i * 3) % 10];
            add(QStringLiteral("exp %1 tau %2% A=%3 #%4").arg(kind).arg(share * 100).arg(A).arg(i),
                Exponential(m, A, share, starts[i % 3], noises[(i / 2) % 4]));
        }
    }

    const double periods[] = {0.3, 0.5, 0.8, 1.2, 2, 3.7, 5, 10, 20, 40};
    const double sineAmps[] = {110, 20, 60, 100, 35, 85, 105};
    for (int i = 0; i < 30; ++i) {
        const double P = periods[i % 10], A = sineAmps[i % 7], noise = noises[(i / 3) % 4];
        const double phi = -3.0 + 6.1 * ((i * 7) % 11) / 10.0;
        const double room = 127 - A - 4 * noise;
        const double C = 128 + room * (((i * 3) % 5) - 2) / 2.5;
        add(QStringLiteral("sine %1 periods A=%2 #%3").arg(P).arg(A).arg(i),
            Sine(A, P, phi, C, starts[i % 3], noise));
    }

    const double dPeriods[] = {2, 3, 5, 10, 20, 40};
    const double dShares[] = {0.1, 0.2, 0.5, 1.0, 2.0};
    int k = 0;
    for (double P : dPeriods) {
        for (double share : dShares) {
            if (P * share < 0.5) continue;
            const double A = sineAmps[k % 7], phi = -3.0 + 6.1 * ((k * 7) % 11) / 10.0;
            add(QStringLiteral("damped %1 periods tau %2% #%3").arg(P).arg(share * 100).arg(k),
                Damped(A, P, share, phi, starts[k % 3], noises[(k / 2) % 4]));
            ++k;
        }
    }

    // Rows where the data pin τ to 1 % and f to 0.1 %: amplitude of at least 100 counts,
    // 1 count of noise, τ at 10–50 % of the run, two periods or more (for a damped sine,
    // within τ). With 500 samples τ at 50 % is only good to 0.7 % (one σ), so these rows
    // take 2000 samples over the same 2 s.
    const double preciseShares[] = {0.1, 0.2, 0.35, 0.5};
    for (int i = 0; i < 8; ++i) {
        const Model m = i % 2 ? Model::ExpApproach : Model::ExpDecay;
        const double A = (i % 3 ? 1 : -1) * (100 + 5 * i), share = preciseShares[i / 2];
        add(QStringLiteral("precise exp tau %1% A=%2 #%3").arg(share * 100).arg(A).arg(i),
            Exponential(m, A, share, starts[i % 3], 1, 2000));
    }
    const double precisePeriods[] = {2, 3.9, 7.8, 15, 25, 40};
    for (int i = 0; i < 6; ++i) {
        add(QStringLiteral("precise sine %1 periods #%2").arg(precisePeriods[i]).arg(i),
            Sine(100 + 3 * i, precisePeriods[i], -2.9 + 1.1 * i, 128, starts[i % 3], 1, 2000));
    }
    const std::pair<double, double> preciseDamped[] = {{20, 0.1},  {40, 0.1}, {10, 0.2},
                                                       {20, 0.35}, {6, 0.5},  {25, 0.5}};
    for (int i = 0; i < 6; ++i) {
        const auto [P, share] = preciseDamped[i];
        add(QStringLiteral("precise damped %1 periods tau %2% #%3").arg(P).arg(share * 100).arg(i),
            Damped(100 + 3 * i, P, share, 2.8 - 1.1 * i, starts[i % 3], 1, 2000));
    }

    for (int i = 0; i < 30; ++i) {
        Case c;
        c.model = Model::Formula;
        c.noise = noises[i % 4];
        const double s = 1 + 0.3 * (((i * 5) % 7) - 3) / 3.0;  // 0.7 .. 1.3 of the truth
        switch (i % 4) {
            case 0: {  // linear in its parameters: converges from the default starts
                const double a = -30 + 60 * ((i * 3) % 8) / 7.0, b = 10 - i * 0.7;
                const double cc = 128 - a * 2 - b;
                c.formula = QStringLiteral("a*t^2 + b*t + c");
                c.signal = [=](double t) { return a * t * t + b * t + cc; };
                c.truth = {a, b, cc};
                break;
            }
            case 1: {
                const double A = 60 + 2 * i, tau = 0.05 + 0.05 * i, C = 128 - A / 2;
                c.formula = QStringLiteral("A*exp(-t/tau) + C");
                c.signal = [=](double t) { return A * std::exp(-t / tau) + C; };
                c.truth = {A, tau, C};
                c.starts = {{"A", A * s}, {"tau", tau / s}, {"C", C + 10}};
                break;
            }
            case 2: {  // the run's time: phase at t = 0 of the run, the range later
                c.tStart = 1.3;
                const double A = 40 + 2 * i, f = 0.5 + 0.6 * i, p = -2.5 + 0.17 * i, C = 120;
                c.formula = QStringLiteral("A*sin(2*_pi*f*t + p) + C");
                c.signal = [=](double t) { return A * std::sin(kTwoPi * f * t + p) + C; };
                c.truth = {A, f, p, C};
                c.angle = 2;
                // A user reads the frequency off the plot to a few percent.
                c.starts = {{"A", A * s},
                            {"f", f * (1 + 0.01 * ((i % 3) - 1))},
                            {"p", p + 0.3},
                            {"C", C - 5}};
                break;
            }
            default: {
                const double A = 90, k = 1.5 + 0.2 * i, B = 8 - i * 0.5, C = 30;
                c.formula = QStringLiteral("A*exp(-k*t) + B*t + C");
                c.signal = [=](double t) { return A * std::exp(-k * t) + B * t + C; };
                c.truth = {A, k, B, C};
                c.starts = {{"A", A * s}, {"k", k / s}, {"B", 0}, {"C", C + 10}};
                break;
            }
        }
        add(QStringLiteral("formula %1 #%2").arg(c.formula).arg(i), c);
    }
    return rows;
}

inline double Difference(const FitParameter& p, double truth, bool angle = false) {
    const double d = p.value - truth;
    return angle || p.dimension == Dimension::Angle ? std::remainder(d, kTwoPi) : d;
}

inline int IndexOf(const FitResult& r, const QString& name) {
    for (size_t k = 0; k < r.parameters.size(); ++k) {
        if (r.parameters[k].name == name) return static_cast<int>(k);
    }
    return -1;
}

}  // namespace fitcases
