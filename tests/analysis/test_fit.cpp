/*
 * Checks analysis::Fit, and the functions that evaluate and print its results, against data whose
 * right answer is known. Several tests build a Case, let Sampled() turn it and a seed into a noisy
 * run, and pass both to FitCase(); the textbook and failure tests fill a FitInput by hand. Results
 * are held against the true parameters, statistics worked out in the test itself, or expected
 * text. Parameters are matched by index, so a Case's truth must be in the order in which the fit
 * reports them.
 */
#include <QtTest>

#include <cmath>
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

// The synthetic table lives in fitcases.h, which the benchmark reads too.
using namespace fitcases;

// addColumn and QFETCH carry these types in a QVariant, which needs them declared as metatypes;
// the macro has to stand at global scope, before their first use.
Q_DECLARE_METATYPE(Case)
Q_DECLARE_METATYPE(Model)
Q_DECLARE_METATYPE(Dimension)

class TestFit : public QObject {
    Q_OBJECT

  private slots:
    // Every row converges from the automatic initial values and every parameter lies within
    // four reported standard uncertainties of the truth; the residuals are the noise alone.
    void accuracy_data() {
        QTest::addColumn<Case>("c");
        for (const auto& [name, c] : Table()) QTest::newRow(qPrintable(name)) << c;
    }
    void accuracy() {
        QFETCH(Case, c);
        const Run run = Sampled(c, c.seed);
        // Clipped samples no longer carry the plain noise that the limits below assume, so such a
        // row is a mistake in the table, not in the fit.
        QVERIFY2(!run.clipped, "the table's row leaves the ADC's range");
        FitResult r = FitCase(c, run);
        QVERIFY2(r.converged, qPrintable(r.message));
        QCOMPARE(r.parameters.size(), c.truth.size());
        // c.angle is the index of the phase, negative for a model without one; parameters[0] is
        // then the amplitude. As −A·sin(x) = A·sin(x + π), the sign is moved into the phase before
        // comparing.
        if (c.angle >= 0 && r.parameters[0].value < 0) {
            // The user's sine may land on −A with φ + π: the same curve.
            r.parameters[0].value = -r.parameters[0].value;
            r.parameters[c.angle].value += std::numbers::pi;
        }
        for (size_t k = 0; k < c.truth.size(); ++k) {
            const FitParameter& p = r.parameters[k];
            // z is the error in units of the fit's own σ. The flag marks the phase, which is
            // determined only up to full turns of 2π.
            const double z =
                std::abs(Difference(p, c.truth[k], static_cast<int>(k) == c.angle)) / p.sigma;
            // σ > 0 is asked for separately, since a negative σ would make z negative and pass the
            // limit.
            QVERIFY2(p.sigma > 0 && z <= 4,
                     qPrintable(QStringLiteral("%1 = %2 ± %3, truth %4 (%5 σ)")
                                    .arg(p.name)
                                    .arg(p.value, 0, 'g', 8)
                                    .arg(p.sigma, 0, 'g', 3)
                                    .arg(c.truth[k], 0, 'g', 8)
                                    .arg(z, 0, 'f', 1)));
        }
        // Rounded Gaussian noise: σ² + 1/12. A wrong time origin in Evaluate shows here.
        const double expected = std::sqrt(c.noise * c.noise + 1.0 / 12);
        QVERIFY2(std::abs(r.rmse / expected - 1) < 0.15,
                 qPrintable(QStringLiteral("RMSE %1, noise %2").arg(r.rmse).arg(expected)));
        QCOMPARE(r.points, c.n);
        QCOMPARE(r.tFrom, run.t.front());
        QCOMPARE(r.tTo, run.t.back());
        // Models that use the run's time report 0 as their origin; the others count from the first
        // sample.
        QCOMPARE(r.t0, analysis::InfoOf(c.model).runTime ? 0.0 : run.t.front());

        // Where the data allow it: a large amplitude, 1 count of noise, τ at 10–50 % of the
        // run, at least two periods (for a damped sine, before it fades), and the table's
        // 2000 samples; 500 hold τ to only 0.4–0.7 % (one σ).
        if (c.n >= 2000 && c.amplitude >= 100 && c.noise == 1) {
            // A negative index means that the model has no such parameter, and its condition then
            // counts as met.
            const int tau = IndexOf(r, QStringLiteral("τ")), f = IndexOf(r, QStringLiteral("f"));
            const bool tauOk = tau < 0 || (c.tauShare >= 0.1 && c.tauShare <= 0.5);
            const bool fOk = f < 0 || c.periods >= 2;
            // Both conditions guard both checks, as a damped sine has τ and f: with τ at 30 % of
            // the run but a single period, neither is checked.
            if (tauOk && fOk && tau >= 0) {
                QVERIFY(std::abs(r.parameters[tau].value / c.truth[tau] - 1) < 0.01);
            }
            if (tauOk && fOk && f >= 0) {
                QVERIFY(std::abs(r.parameters[f].value / c.truth[f] - 1) < 0.001);
            }
        }
    }

    // Over many noise seeds the fitted τ and f scatter as much as their reported
    // uncertainties say.
    void calibration_data() {
        QTest::addColumn<Case>("c");
        QTest::addColumn<QStringList>("tracked");
        // 0.1 / 1.996 ≈ 0.050 is τ as a share of the run, which lasts 1.996 s. The sine below
        // gives its frequency as periods per run in the same way: 3.9 · 1.996 ≈ 7.8.
        QTest::newRow("exp approach τ 100 ms")
            << Exponential(Model::ExpApproach, 100, 0.1 / 1.996, 0.0, 2)
            << QStringList{QStringLiteral("τ")};
        QTest::newRow("sine 3.9 Hz")
            << Sine(60, 3.9 * 1.996, 0.7, 128, 0.5, 3) << QStringList{QStringLiteral("f")};
        QTest::newRow("damped sine") << Damped(100, 5, 0.4, -1.0, 0.0, 2)
                                     << QStringList{QStringLiteral("τ"), QStringLiteral("f")};
    }
    void calibration() {
        QFETCH(Case, c);
        QFETCH(QStringList, tracked);
        // 200 seeds tell the scatter to about ±5 %.
        const int seeds = 200;
        // Each tracked name repeats the fits with the same seeds, 1000 to 1199; only the parameter
        // read from them differs.
        for (const QString& name : tracked) {
            std::vector<double> values, sigmas;
            for (int s = 0; s < seeds; ++s) {
                const FitResult r = FitCase(c, Sampled(c, 1000 + s));
                QVERIFY2(r.converged, qPrintable(r.message));
                const int k = IndexOf(r, name);
                values.push_back(r.parameters[k].value);
                sigmas.push_back(r.parameters[k].sigma);
            }
            double mean = 0, meanSigma = 0, var = 0;
            for (size_t i = 0; i < values.size(); ++i) {
                mean += values[i] / seeds;
                meanSigma += sigmas[i] / seeds;
            }
            // Needs the finished mean from the loop above; seeds − 1 gives the unbiased sample
            // variance.
            for (double v : values) var += (v - mean) * (v - mean) / (seeds - 1);
            // Near 1 the reported σ matches the real scatter; above 1 the fit claims too much
            // precision, below 1 too little.
            const double ratio = std::sqrt(var) / meanSigma;
            // The scatter of 200 values is itself uncertain by about 1 / √(2 · 199) ≈ 0.05, so the
            // limit is some five times that.
            QVERIFY2(std::abs(ratio - 1) < 0.25,
                     qPrintable(QStringLiteral("%1: scatter/σ = %2").arg(name).arg(ratio)));
        }
    }

    // The polynomials' uncertainties against the textbook formulas on a small data set.
    void textbook_data() {
        QTest::addColumn<Model>("model");
        QTest::newRow("linear") << Model::Linear;
        QTest::newRow("proportional") << Model::Proportional;
        QTest::newRow("quadratic") << Model::Quadratic;
    }
    void textbook() {
        QFETCH(Model, model);
        const std::vector<double> t = {0.5, 1.0, 1.5, 2.0, 2.5, 3.0, 3.5};
        const std::vector<double> y = {1.9, 3.2, 3.8, 5.3, 5.9, 7.4, 7.8};
        const double n = static_cast<double>(t.size());
        std::vector<double> value, sigma;
        // Closed-form least squares about the means. Here tm = 2, sxx = 7 and sxy = 14.1, so a ≈
        // 2.014 and b ≈ 5.043 − 2 · 2.014 ≈ 1.014. Two parameters leave n − 2 = 5 degrees of
        // freedom.
        if (model == Model::Linear) {
            double tm = 0, ym = 0, sxx = 0, sxy = 0, ss = 0;
            for (size_t i = 0; i < t.size(); ++i) tm += t[i] / n, ym += y[i] / n;
            for (size_t i = 0; i < t.size(); ++i) {
                sxx += (t[i] - tm) * (t[i] - tm);
                sxy += (t[i] - tm) * (y[i] - ym);
            }
            const double a = sxy / sxx, b = ym - a * tm;
            for (size_t i = 0; i < t.size(); ++i) ss += std::pow(y[i] - a * t[i] - b, 2);
            const double s2 = ss / (n - 2);
            value = {a, b};
            sigma = {std::sqrt(s2 / sxx), std::sqrt(s2 * (1 / n + tm * tm / sxx))};
        } else if (model == Model::Proportional) {
            // The line is forced through the origin, so the sums are taken about 0 and not about
            // the means: stt = 35, sty = 84.7 and a = 2.42. One parameter leaves n − 1 = 6 degrees
            // of freedom.
            double stt = 0, sty = 0, ss = 0;
            for (size_t i = 0; i < t.size(); ++i) stt += t[i] * t[i], sty += t[i] * y[i];
            const double a = sty / stt;
            for (size_t i = 0; i < t.size(); ++i) ss += std::pow(y[i] - a * t[i], 2);
            value = {a};
            sigma = {std::sqrt(ss / (n - 1) / stt)};
        } else {
            // Normal equations by Cramer's rule, the inverse by cofactors.
            double S[5] = {0, 0, 0, 0, 0}, R[3] = {0, 0, 0};
            // S[k] sums t^k and R[k] sums t^k·y, so S[0] is the number of points.
            for (size_t i = 0; i < t.size(); ++i) {
                for (int k = 0; k < 5; ++k) S[k] += std::pow(t[i], k);
                for (int k = 0; k < 3; ++k) R[k] += std::pow(t[i], k) * y[i];
            }
            // M[i][j] = Σ t^(4−i−j) for the parameters (a, b, c) of a·t² + b·t + c.
            double M[3][3];
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j) M[i][j] = S[4 - i - j];
            // Highest power first, to match the rows of M.
            const double v[3] = {R[2], R[1], R[0]};
            auto det = [](const double m[3][3]) {
                return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                       m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
            };
            const double d = det(M);
            double p[3];
            // p[k] is the determinant of M with column k replaced by the right-hand side, divided
            // by that of M.
            for (int k = 0; k < 3; ++k) {
                double Mk[3][3];
                for (int i = 0; i < 3; ++i)
                    for (int j = 0; j < 3; ++j) Mk[i][j] = j == k ? v[i] : M[i][j];
                p[k] = det(Mk) / d;
            }
            double ss = 0;
            for (size_t i = 0; i < t.size(); ++i) {
                ss += std::pow(y[i] - (p[0] * t[i] * t[i] + p[1] * t[i] + p[2]), 2);
            }
            const double s2 = ss / (n - 3);
            // Diagonal of the inverse: cofactor over determinant.
            const double c00 = M[1][1] * M[2][2] - M[1][2] * M[2][1];
            // Diagonal cofactors have a positive sign, so the 2×2 minors are used as they are.
            const double c11 = M[0][0] * M[2][2] - M[0][2] * M[2][0];
            const double c22 = M[0][0] * M[1][1] - M[0][1] * M[1][0];
            value = {p[0], p[1], p[2]};
            sigma = {std::sqrt(s2 * c00 / d), std::sqrt(s2 * c11 / d), std::sqrt(s2 * c22 / d)};
        }
        FitInput in;
        in.t = t;
        in.y = y;
        const FitResult r = analysis::Fit(model, in);
        QVERIFY2(r.converged, qPrintable(r.message));
        QCOMPARE(r.parameters.size(), value.size());
        for (size_t k = 0; k < value.size(); ++k) {
            // Adding 1 keeps the limit workable for a coefficient near zero, where a purely
            // relative one would be too tight. σ is compared by ratio.
            QVERIFY(std::abs(r.parameters[k].value - value[k]) < 1e-9 * (1 + std::abs(value[k])));
            QVERIFY(std::abs(r.parameters[k].sigma / sigma[k] - 1) < 1e-9);
        }
    }

    // A fit that cannot succeed says why, in plain words, and has no parameters.
    void failures_data() {
        QTest::addColumn<Model>("model");
        QTest::addColumn<std::vector<double>>("y");
        QTest::addColumn<QString>("formula");
        QTest::addColumn<QString>("prefix");
        const QString notConverged = QStringLiteral("The fit did not converge: ");
        std::vector<double> wave;
        // A noise-free sine between 68 and 188, so the rows that use it fail because of the
        // formula or the NaN and not the wave.
        for (int i = 0; i < 200; ++i) wave.push_back(128 + 60 * std::sin(i * 0.2));
        std::vector<double> withNan = wave;
        withNan[77] = std::nan("");
        QTest::newRow("two points for a line")
            << Model::Linear << std::vector<double>{1, 2} << QString() << "Too few points";
        QTest::newRow("five points for a damped sine")
            << Model::DampedSine << std::vector<double>{1, 2, 3, 2, 1} << QString()
            << "Too few points";
        // An amplitude of 0 describes constant data perfectly, and τ, or a sine's f and φ, then
        // has no effect on the curve and cannot be determined.
        QTest::newRow("exponential on constant data")
            << Model::ExpDecay << std::vector<double>(200, 100.0) << QString() << notConverged;
        QTest::newRow("sine on constant data")
            << Model::Sine << std::vector<double>(200, 100.0) << QString() << notConverged;
        QTest::newRow("a value that is not a number")
            << Model::Sine << withNan << QString() << notConverged;
        QTest::newRow("unreadable formula")
            << Model::Formula << wave << QStringLiteral("a*(t+") << "The formula cannot be read: ";
        QTest::newRow("unknown function") << Model::Formula << wave << QStringLiteral("a*foo(t)")
                                          << "The formula cannot be read: ";
        // Only the product a·b shapes the curve: 2·3 and 1·6 fit equally well, so neither factor
        // has a value of its own.
        QTest::newRow("parameters that only act together")
            << Model::Formula << wave << QStringLiteral("a*b*t + c") << notConverged;
        // The radicand is at most −1 for any real a, so there is no start from which the curve
        // could be computed.
        QTest::newRow("formula that gives no number")
            << Model::Formula << wave << QStringLiteral("sqrt(-1 - a*a) + t") << notConverged;
    }
    void failures() {
        QFETCH(Model, model);
        QFETCH(std::vector<double>, y);
        QFETCH(QString, formula);
        QFETCH(QString, prefix);
        std::vector<double> t;
        for (size_t i = 0; i < y.size(); ++i) t.push_back(0.3 + 0.004 * static_cast<double>(i));
        FitInput in;
        in.t = t;
        in.y = y;
        in.formula = formula;
        const FitResult r = analysis::Fit(model, in);
        QVERIFY(!r.converged);
        QVERIFY2(r.message.startsWith(prefix), qPrintable(r.message));
        QVERIFY(r.message.size() > prefix.size() + 5);  // and says why
        QVERIFY(r.parameters.empty());
        // A failed result can still be passed on: Evaluate gives NaN although there are no
        // parameters, and ResultText carries the message.
        QVERIFY(std::isnan(analysis::Evaluate(r, 0.5)));
        const QString text = analysis::ResultText(r, QStringLiteral("counts"));
        QVERIFY(text.contains(r.message));
        QVERIFY(
            text.startsWith(QString(analysis::InfoOf(model).name).remove(QStringLiteral("..."))));
    }

    void formulaParameters_data() {
        QTest::addColumn<QString>("formula");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<bool>("readable");
        // zeta occurs twice but is listed once, at its first place; t is the time and is not
        // listed.
        QTest::newRow("order of appearance")
            << "zeta*exp(-t/tau) + C + zeta" << QStringList{"zeta", "tau", "C"} << true;
        QTest::newRow("functions and constants are not parameters")
            << "A*sin(2*_pi*f*t) + sqrt(t)" << QStringList{"A", "f"} << true;
        QTest::newRow("none") << "3*t^2" << QStringList{} << true;
        QTest::newRow("unbalanced") << "a*(t+1" << QStringList{} << false;
        QTest::newRow("empty") << "" << QStringList{} << false;
    }
    void formulaParameters() {
        QFETCH(QString, formula);
        QFETCH(QStringList, names);
        QFETCH(bool, readable);
        // Filled beforehand, so the readable rows show that a successful call clears an old
        // message.
        QString error = QStringLiteral("stale");
        QCOMPARE(analysis::FormulaParameters(formula, &error), names);
        QCOMPARE(error.isEmpty(), readable);
    }

    // A formula's curve evaluates through the parser with the run's time; it matches the
    // built-in model fitted to the same data, whose t starts at the range's start.
    void formulaMatchesBuiltIn() {
        const Case c = Sine(90, 4, 0.4, 128, 0.7, 2);
        const Run run = Sampled(c, 7);
        const FitResult sine = FitCase(c, run);
        QVERIFY2(sine.converged, qPrintable(sine.message));
        Case f = c;
        f.model = Model::Formula;
        // The formula sees the run's time, so the start at 0.7 s is subtracted by hand and p means
        // the same phase as the built-in one. The names appear in the order A, f, p, C, like the
        // sine's parameters, which lets the loop below compare by index.
        f.formula = QStringLiteral("A*sin(2*_pi*f*(t - 0.7) + p) + C");
        // The starts are near the truth. f is 1 % off, a slip of 0.04 periods over the run's four;
        // a start far away could settle in another minimum.
        f.starts = {{"A", 80}, {"f", c.truth[1] * 1.01}, {"p", 0.5}, {"C", 120}};
        const FitResult formula = FitCase(f, run);
        QVERIFY2(formula.converged, qPrintable(formula.message));
        QCOMPARE(formula.t0, 0.0);
        for (size_t k = 0; k < 4; ++k) {
            const FitParameter& a = sine.parameters[k];
            const FitParameter& b = formula.parameters[k];
            // Both fits see the same samples, noise included, so they must agree far more closely
            // than σ.
            QVERIFY2(std::abs(Difference(a, b.value)) < 1e-3 * a.sigma, qPrintable(a.name));
            QVERIFY(std::abs(a.sigma / b.sigma - 1) < 1e-3);
        }
        // These lie at the start, inside and near the end of the run, which stops at 0.7 + 1.996 =
        // 2.696 s.
        for (double t : {0.7, 1.3, 2.69}) {
            QVERIFY(std::abs(analysis::Evaluate(sine, t) - analysis::Evaluate(formula, t)) < 1e-3);
        }
    }

    void parameterText_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<Dimension>("dimension");
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("sigma");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<QString>("text");
        // σ is rounded to one digit, or to two if it begins with 1 or 2, and the value to the same
        // decimal place: 0.0004 s becomes 0.4 ms, 0.0123 s becomes 0.012 s. The unit passed in
        // matters for values and their rates, not for times.
        QTest::newRow("ms") << "τ" << Dimension::Time << 0.1003 << 0.0004 << "V"
                            << "τ = 100.3 ± 0.4 ms";
        QTest::newRow("s, leading 1") << "τ" << Dimension::Time << 2.34567 << 0.0123 << "V"
                                      << "τ = 2.346 ± 0.012 s";
        QTest::newRow("Hz, leading 2") << "f" << Dimension::Frequency << 3.90123 << 0.00234 << "V"
                                       << "f = 3.9012 ± 0.0023 Hz";
        // The prefix follows the value and σ shares it: 1234.7 Hz becomes 1.235 kHz, so 6.7 Hz
        // becomes 0.007 kHz.
        QTest::newRow("kHz") << "f" << Dimension::Frequency << 1234.7 << 6.7 << "V"
                             << "f = 1.235 ± 0.007 kHz";
        QTest::newRow("counts") << "A" << Dimension::Value << 101.37 << 0.52 << "counts"
                                << "A = 101.4 ± 0.5 counts";
        QTest::newRow("V") << "C" << Dimension::Value << 1.23456 << 0.0031 << "V"
                           << "C = 1.235 ± 0.003 V";
        QTest::newRow("V/s, negative") << "a" << Dimension::ValuePerTime << -12.3412 << 0.25 << "V"
                                       << "a = -12.34 ± 0.25 V/s";
        QTest::newRow("counts/s²") << "a" << Dimension::ValuePerTime2 << 3.2104 << 0.04 << "counts"
                                   << "a = 3.21 ± 0.04 counts/s²";
        QTest::newRow("rad") << "φ" << Dimension::Angle << 0.7854 << 0.0123 << "V"
                             << "φ = 0.785 ± 0.012 rad";
        QTest::newRow("large σ") << "A" << Dimension::Value << 123.456 << 27.0 << "V"
                                 << "A = 123 ± 27 V";
        // Rounding also reaches left of the decimal point: 3456 keeps one digit, 3000, and the
        // value is then rounded to whole thousands.
        QTest::newRow("σ in thousands") << "k" << Dimension::None << 12345.6 << 3456.0 << "V"
                                        << "k = 12000 ± 3000";
        // At two decimals −0.0004 is zero, and its sign must go too.
        QTest::newRow("no minus zero") << "b" << Dimension::Value << -0.0004 << 0.03 << "V"
                                       << "b = 0.00 ± 0.03 V";
    }
    void parameterText() {
        QFETCH(QString, name);
        QFETCH(Dimension, dimension);
        QFETCH(double, value);
        QFETCH(double, sigma);
        QFETCH(QString, unit);
        QFETCH(QString, text);
        QCOMPARE(analysis::ParameterText({name, dimension, value, sigma}, unit), text);
    }

    void resultText() {
        const Case c = Exponential(Model::ExpDecay, 100, 0.2, 0.5, 1);
        const FitResult r = FitCase(c, Sampled(c, 3));
        QVERIFY2(r.converged, qPrintable(r.message));
        const QStringList lines = analysis::ResultText(r, QStringLiteral("counts")).split('\n');
        // A headline, three parameters, then RMSE, R² and the number of points.
        QCOMPARE(lines.size(), 1 + 3 + 3);
        QCOMPARE(lines[0], QStringLiteral("Exponential decay: A·e^(−t/τ) + C, t from the "
                                          "range's start at 0.5000 s"));
        const QRegularExpression parameter(
            QStringLiteral("^(A|τ|C) = \\d+\\.\\d+ ± \\d+\\.\\d+ (counts|ms)$"));
        for (int k = 1; k <= 3; ++k)
            QVERIFY2(parameter.match(lines[k]).hasMatch(), qPrintable(lines[k]));
        // τ is 0.2 of the 1.996 s run, about 399 ms; fixing just the first two digits leaves room
        // for the noise.
        QVERIFY(lines[2].startsWith(QStringLiteral("τ = 39")));
        QVERIFY(QRegularExpression(QStringLiteral("^RMSE = 1\\.0\\d counts$"))
                    .match(lines[4])
                    .hasMatch());
        QVERIFY(
            QRegularExpression(QStringLiteral("^R² = 0\\.99\\d\\d$")).match(lines[5]).hasMatch());
        QCOMPARE(lines[6], QStringLiteral("points = 500"));

        // A line uses the run's time, so its headline gives no start, unlike the exponential's
        // above.
        const Case l = Polynomial(Model::Linear, 0, 20, 3, 0.004, 1);
        const FitResult lr = FitCase(l, Sampled(l, 4));
        QCOMPARE(analysis::ResultText(lr, "V").split('\n').front(),
                 QStringLiteral("Linear: a·t + b, t: the run's time"));
    }
};

QTEST_GUILESS_MAIN(TestFit)
#include "test_fit.moc"
