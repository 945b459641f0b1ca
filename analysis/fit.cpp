/*
 * Fits a model, built in or typed as a formula, to samples of a run and turns the result into
 * text. Fit checks the input, then hands polynomials to closed-form least squares and the other
 * built-in models to an initial-value search followed by Levenberg–Marquardt. Formulas take the
 * same iterative solver with start values from the caller and a finite-difference Jacobian. Each
 * path fills one FitResult, and RMSE and R² are then computed through Evaluate, so the figures
 * describe the curve that Evaluate returns. Parameters travel as plain arrays whose order
 * ParametersOf, ModelValue, CurveDf and the start values must share. Fit silences GSL's error
 * handler before it calls the library, because the code below relies on returned status codes.
 */
#include "analysis/fit.h"

#include <gsl/gsl_errno.h>
#include <gsl/gsl_fft_real.h>
#include <gsl/gsl_fit.h>
#include <gsl/gsl_min.h>
#include <gsl/gsl_multifit.h>
#include <gsl/gsl_multifit_nlinear.h>
#include <muParser.h>
#include <omp.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <numbers>
#include <string>

namespace analysis {
namespace {

// Model frequencies are in cycles per unit of time, so this factor turns f·t into radians.
constexpr double kTwoPi = 2 * std::numbers::pi;
// Marks a curve value that cannot be computed; Evaluate returns it rather than reporting an error.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Stands in for a residual that is not a number, so that the trust region rejects the step
// that led there instead of the whole fit stopping on it.
constexpr double kHuge = 1e100;

// Running out of these steps counts as a failure in Solve, even if the last position looks
// plausible; the message quotes the number.
constexpr size_t kMaxIterations = 200;
constexpr double kXtol = 1e-10;
constexpr double kGtol = 1e-10;
constexpr double kFtol = 1e-12;
// Columns of the Jacobian that QR finds dependent to this precision make the covariance
// singular. A finite-difference Jacobian is only good to about √ε.
constexpr double kDependentAnalytic = 1e-10;
// √ε is about 1.5e-8 for a double, so this limit sits well above the noise of forward differences;
// with the analytic limit, noise could pass for independence.
constexpr double kDependentNumeric = 1e-6;

// The initial-value scans work on at most this many of the points (the frequency scan on
// more where the periods need them): enough to find the basin, while the fit itself uses
// every point.
constexpr size_t kScanPoints = 2000;
// A floor for the frequency scan, not a ceiling: ScanFrequency raises it when the candidate
// periods need more points.
constexpr size_t kHarmonicPoints = 256;

// The handler is global to the process, so switching it off affects other users of GSL too. Solve
// and Refine depend on this having run: they expect an error code where the default handler would
// abort.
void QuietGsl() {
    // Every failure ends up in the FitResult; GSL's default handler would abort the program.
    static const bool once = [] {
        // Runs once, in the initialiser of a function-local static, which C++ makes safe when
        // several threads fit at the same time.
        gsl_set_error_handler_off();
        return true;
    }();
    (void)once;
}

// muparser as Debian builds it: narrow strings, taken as UTF-8.
mu::string_type ToMu(const QString& text) {
    return text.toStdString();
}
QString FromMu(const mu::string_type& text) {
    return QString::fromStdString(text);
}

// The opening of a message that the caller completes with a reason and a full stop, so that the
// two read as one sentence.
const QString kNotConverged = QStringLiteral("The fit did not converge: ");

// The dimension travels with the name into FitParameter, where ParameterText picks the unit from
// it.
struct ParameterKind {
    QString name;
    Dimension dimension;
};

// The order here is the layout of every parameter array of the built-in models. Changing it means
// changing ModelValue, CurveDf, the start vectors in FitCurve, the results in FitPolynomial and
// the index of f used for normalising. The list's size is also the parameter count that Fit
// compares with the number of points.
std::vector<ParameterKind> ParametersOf(Model model) {
    using D = Dimension;
    switch (model) {
        case Model::Linear:
            return {{"a", D::ValuePerTime}, {"b", D::Value}};
        case Model::Proportional:
            return {{"a", D::ValuePerTime}};
        case Model::Quadratic:
            return {{"a", D::ValuePerTime2}, {"b", D::ValuePerTime}, {"c", D::Value}};
        case Model::ExpDecay:
        case Model::ExpApproach:
            return {{"A", D::Value}, {QStringLiteral("τ"), D::Time}, {"C", D::Value}};
        case Model::Sine:
            return {{"A", D::Value},
                    {"f", D::Frequency},
                    {QStringLiteral("φ"), D::Angle},
                    {"C", D::Value}};
        case Model::DampedSine:
            return {{"A", D::Value},
                    {QStringLiteral("τ"), D::Time},
                    {"f", D::Frequency},
                    {QStringLiteral("φ"), D::Angle},
                    {"C", D::Value}};
        // A formula's parameters come from its text through FormulaParameters, so there is no
        // fixed list; Fit branches off to FitFormula before it would use this empty one as a
        // count.
        case Model::Formula:
            return {};
    }
    return {};
}

// A built-in model at tt (t − t0), parameters in the order of ParametersOf.
double ModelValue(Model model, const double* p, double tt) {
    switch (model) {
        case Model::Linear:
            return p[0] * tt + p[1];
        case Model::Proportional:
            return p[0] * tt;
        case Model::Quadratic:
            // Horner's form: (a·t + b)·t + c.
            return (p[0] * tt + p[1]) * tt + p[2];
        case Model::ExpDecay:
            // p[1] = 0 divides by zero here. The result may be infinite or not a number, which
            // CurveF replaces before the solver sees it.
            return p[0] * std::exp(-tt / p[1]) + p[2];
        case Model::ExpApproach:
            return p[0] * (1 - std::exp(-tt / p[1])) + p[2];
        case Model::Sine:
            return p[0] * std::sin(kTwoPi * p[1] * tt + p[2]) + p[3];
        case Model::DampedSine:
            return p[0] * std::exp(-tt / p[1]) * std::sin(kTwoPi * p[2] * tt + p[3]) + p[4];
        case Model::Formula:
            return kNaN;
    }
    return kNaN;
}

// Brings an angle into (−π, π]. For example 3π/2 becomes −π/2, and −π becomes π so that the two
// equal ends have one spelling.
double WrapAngle(double phi) {
    double wrapped = std::remainder(phi, kTwoPi);  // [−π, π]
    return wrapped <= -std::numbers::pi ? wrapped + kTwoPi : wrapped;
}

// ---------------------------------------------------------------------------------------
// The built-in nonlinear models: residuals and analytic Jacobians.

struct Curve {
    Model model;
    // Borrowed, like y: both arrays must stay alive and unmoved until Solve returns, since GSL
    // calls back with this struct.
    const double* t;  // time from the range's start
    const double* y;
    size_t n;
};

// The residual callback for GSL: model minus data at each point. The sign must agree with CurveDf,
// which differentiates the model itself.
int CurveF(const gsl_vector* x, void* data, gsl_vector* f) {
    const auto* c = static_cast<const Curve*>(data);
    // Five is the largest parameter count of a built-in model (the damped sine); a model with more
    // needs a larger array here, in CurveDf and in Evaluate.
    double p[5];
    for (size_t k = 0; k < x->size; ++k) p[k] = gsl_vector_get(x, k);
    for (size_t i = 0; i < c->n; ++i) {
        const double r = ModelValue(c->model, p, c->t[i]) - c->y[i];
        // The square of kHuge is 1e200, still finite, so the sum of squares stays comparable and a
        // step into such a region looks bad instead of turning the sum into a NaN.
        gsl_vector_set(f, i, std::isfinite(r) ? r : kHuge);
    }
    return GSL_SUCCESS;
}

// Fills one row per point with the derivatives of ModelValue by each parameter, in the order of
// ParametersOf. A change to a formula there needs the matching change here, or the solver is
// steered by slopes of another curve.
int CurveDf(const gsl_vector* x, void* data, gsl_matrix* J) {
    const auto* c = static_cast<const Curve*>(data);
    double p[5];
    for (size_t k = 0; k < x->size; ++k) p[k] = gsl_vector_get(x, k);
    for (size_t i = 0; i < c->n; ++i) {
        const double tt = c->t[i];
        // GSL stores matrices row by row, so the columns of point i lie next to each other and can
        // be written through one pointer.
        double* row = gsl_matrix_ptr(J, i, 0);
        switch (c->model) {
            case Model::ExpDecay: {
                const double e = std::exp(-tt / p[1]);
                row[0] = e;
                // d/dτ of A·e^(−t/τ) is A·e^(−t/τ)·t/τ². With A = 2, τ = 1 and t = 1 that is
                // 2·0.368 = 0.736.
                row[1] = p[0] * e * tt / (p[1] * p[1]);
                row[2] = 1;
                break;
            }
            case Model::ExpApproach: {
                const double e = std::exp(-tt / p[1]);
                row[0] = 1 - e;
                // The same derivative as for the decay with the sign turned, because the
                // exponential is subtracted in this model.
                row[1] = -p[0] * e * tt / (p[1] * p[1]);
                row[2] = 1;
                break;
            }
            case Model::Sine: {
                const double arg = kTwoPi * p[1] * tt + p[2];
                const double s = std::sin(arg), co = std::cos(arg);
                row[0] = s;
                // The derivative by f carries the factor 2π·t from the argument, so late points
                // weigh most on the frequency; the one by φ below lacks it.
                row[1] = p[0] * co * kTwoPi * tt;
                row[2] = p[0] * co;
                row[3] = 1;
                break;
            }
            case Model::DampedSine: {
                const double e = std::exp(-tt / p[1]);
                const double arg = kTwoPi * p[2] * tt + p[3];
                const double s = std::sin(arg), co = std::cos(arg);
                row[0] = e * s;
                // Here p[1] is τ and p[2] is f: τ sits between amplitude and frequency, unlike in
                // the plain sine.
                row[1] = p[0] * e * s * tt / (p[1] * p[1]);
                row[2] = p[0] * e * co * kTwoPi * tt;
                row[3] = p[0] * e * co;
                row[4] = 1;
                break;
            }
            default:
                return GSL_EINVAL;
        }
        for (size_t k = 0; k < x->size; ++k) {
            // An entry that is not finite would spoil the whole factorisation; a zero merely means
            // that this point says nothing about the parameter.
            if (!std::isfinite(row[k])) row[k] = 0;
        }
    }
    return GSL_SUCCESS;
}

// ---------------------------------------------------------------------------------------
// The user's formula: muparser's bulk mode reads every variable as an array of the bulk's
// length, so each parameter is an array filled with its current value.

struct FormulaCurve {
    // Keeps the addresses of t and of each array in parameters once they are defined as variables,
    // so none of these vectors may be resized after that. FormulaF refills them in place.
    mu::Parser parser;
    std::vector<double> t;
    std::vector<std::vector<double>> parameters;
    std::vector<double> out;
    const double* y = nullptr;
};

// The residual callback for a formula: writes the trial parameters into the parser's arrays,
// evaluates all points in one bulk call and subtracts the data.
int FormulaF(const gsl_vector* x, void* data, gsl_vector* f) {
    auto* c = static_cast<FormulaCurve*>(data);
    for (size_t k = 0; k < c->parameters.size(); ++k) {
        // Every element gets the same value, since the bulk call reads element i of each variable
        // for point i.
        std::fill(c->parameters[k].begin(), c->parameters[k].end(), gsl_vector_get(x, k));
    }
    try {
        c->parser.Eval(c->out.data(), static_cast<int>(c->out.size()));
    } catch (...) {
        return GSL_EBADFUNC;  // never let an exception cross GSL's C frames
    }
    for (size_t i = 0; i < c->out.size(); ++i) {
        const double r = c->out[i] - c->y[i];
        // Same substitution as in CurveF, for a formula that leaves its domain, such as a
        // logarithm of a negative number.
        gsl_vector_set(f, i, std::isfinite(r) ? r : kHuge);
    }
    return GSL_SUCCESS;
}

// ---------------------------------------------------------------------------------------
// Levenberg–Marquardt and the scaled covariance.

struct Solution {
    // Stays false on every early return; why then holds the message, and x and sigma are not to be
    // used.
    bool ok = false;
    QString why;
    std::vector<double> x;
    std::vector<double> sigma;
};

// Runs the trust-region solver from x0 and derives standard errors from the Jacobian at the
// solution. fdf.p must equal x0.size(), and fdf.n must exceed it, since the variance is divided by
// n − p; the callers check the point count first. epsrel is the limit for dependent columns and
// depends on how the Jacobian is made.
Solution Solve(gsl_multifit_nlinear_fdf& fdf, std::vector<double> x0, double epsrel) {
    Solution s;
    const size_t n = fdf.n, p = x0.size();
    gsl_multifit_nlinear_parameters params = gsl_multifit_nlinear_default_parameters();
    params.trs = gsl_multifit_nlinear_trs_lm;
    std::unique_ptr<gsl_multifit_nlinear_workspace, decltype(&gsl_multifit_nlinear_free)> w(
        gsl_multifit_nlinear_alloc(gsl_multifit_nlinear_trust, &params, n, p),
        &gsl_multifit_nlinear_free);
    if (!w) {
        s.why = kNotConverged + QStringLiteral("there is not enough memory for these points.");
        return s;
    }
    // A view onto x0, not a copy, which is why x0 is taken by value and kept until the solver has
    // been initialised.
    gsl_vector_view start = gsl_vector_view_array(x0.data(), p);
    int info = 0;
    int status = gsl_multifit_nlinear_init(&start.vector, &fdf, w.get());
    if (status == GSL_SUCCESS) {
        // The three tolerances limit the relative step, the gradient and the change of the sum of
        // squares; info receives which one ended the run and is not evaluated here.
        status = gsl_multifit_nlinear_driver(kMaxIterations, kXtol, kGtol, kFtol, nullptr, nullptr,
                                             &info, w.get());
    }
    if (status == GSL_EMAXITER) {
        s.why = kNotConverged +
                QStringLiteral("no stable solution within %1 steps; try another range or model.")
                    .arg(kMaxIterations);
        return s;
    }
    if (status != GSL_SUCCESS) {
        s.why = kNotConverged + QString::fromUtf8(gsl_strerror(status)) + QLatin1Char('.');
        return s;
    }

    // Both vectors belong to the workspace, so the solution is copied into s before w is released.
    const gsl_vector* x = gsl_multifit_nlinear_position(w.get());
    const gsl_vector* f = gsl_multifit_nlinear_residual(w.get());
    double ss = 0;
    for (size_t i = 0; i < n; ++i) {
        const double r = gsl_vector_get(f, i);
        // The negated comparison also catches a NaN, for which every comparison is false. A
        // residual at kHuge means the model had no value at that point, so the position is no
        // usable solution even though the solver stopped there.
        if (!(std::abs(r) < kHuge / 2)) {
            s.why = kNotConverged + QStringLiteral("the model gives no number for some points.");
            return s;
        }
        ss += r * r;
    }
    s.x.resize(p);
    for (size_t k = 0; k < p; ++k) s.x[k] = gsl_vector_get(x, k);

    std::unique_ptr<gsl_matrix, decltype(&gsl_matrix_free)> covar(gsl_matrix_alloc(p, p),
                                                                  &gsl_matrix_free);
    // GSL sets the rows and columns of dependent parameters to zero in the covariance; the test
    // for c > 0 below turns that into a failure.
    gsl_multifit_nlinear_covar(gsl_multifit_nlinear_jac(w.get()), epsrel, covar.get());
    // GSL leaves the covariance unscaled: (JᵀJ)⁻¹, as if each point's error were 1.
    const double scale = ss / static_cast<double>(n - p);
    // With ss = 0.6, n = 63 and p = 3 the scale is 0.01; a diagonal entry of 4 then gives a
    // standard error of √0.04 = 0.2.
    s.sigma.resize(p);
    for (size_t k = 0; k < p; ++k) {
        const double c = gsl_matrix_get(covar.get(), k, k);
        // Tests the unscaled entry on purpose: an exact fit has ss = 0 and therefore sigma 0,
        // which is a valid result and must not be taken for an undetermined parameter.
        if (!(c > 0) || !std::isfinite(c) || !std::isfinite(s.x[k])) {
            s.why = kNotConverged + QStringLiteral(
                                        "these data do not determine all of its "
                                        "parameters.");
            return s;
        }
        s.sigma[k] = std::sqrt(c * scale);
    }
    s.ok = true;
    return s;
}

// ---------------------------------------------------------------------------------------
// Initial values.

// Brent's minimiser on a bracket (lo, mid, hi) with fn(mid) below both ends; mid when the
// points do not bracket a minimum.
double Refine(const std::function<double(double)>& fn, double lo, double mid, double hi) {
    // GSL takes a plain function pointer with a void pointer, so the callable is handed over
    // through this struct; it lives on the stack for the whole search.
    struct Box {
        const std::function<double(double)>* fn;
    } box{&fn};
    gsl_function g;
    g.function = [](double x, void* b) {
        const double v = (*static_cast<Box*>(b)->fn)(x);
        // GSL's minimiser treats an infinite or undefined value as an error; the largest double
        // keeps the search going and just makes the place unattractive.
        return std::isfinite(v) ? v : std::numeric_limits<double>::max();
    };
    g.params = &box;
    std::unique_ptr<gsl_min_fminimizer, decltype(&gsl_min_fminimizer_free)> m(
        gsl_min_fminimizer_alloc(gsl_min_fminimizer_brent), &gsl_min_fminimizer_free);
    // The set call evaluates the three points and refuses a bracket without a minimum inside. The
    // scan's best candidate is then good enough as a start value.
    if (!m || gsl_min_fminimizer_set(m.get(), &g, mid, lo, hi) != GSL_SUCCESS) return mid;
    // The cap matters when the interval straddles zero, as log τ can for τ near 1: the relative
    // tolerance is then zero and the interval test cannot succeed.
    for (int i = 0; i < 40; ++i) {
        if (gsl_min_fminimizer_iterate(m.get()) != GSL_SUCCESS) break;
        const double a = gsl_min_fminimizer_x_lower(m.get());
        const double b = gsl_min_fminimizer_x_upper(m.get());
        if (gsl_min_test_interval(a, b, 0, 1e-3) == GSL_SUCCESS) break;
    }
    return gsl_min_fminimizer_x_minimum(m.get());
}

// Evenly spread points of the data for the scans.
struct Sample {
    std::vector<double> t;  // from the range's start
    std::vector<double> y;
};

// Picks up to most points with both ends included, or all of them when there are fewer. At least
// two are asked for, so that the spacing is defined.
Sample Thin(const std::vector<double>& t, std::span<const double> y, size_t most) {
    Sample s;
    const size_t n = t.size();
    const size_t m = std::min(n, std::max<size_t>(most, 2));
    s.t.reserve(m);
    s.y.reserve(m);
    for (size_t k = 0; k < m; ++k) {
        // Integer arithmetic spreads the indices: for n = 10 and m = 4 they are 0, 3, 6 and 9. The
        // case m == 1 avoids dividing by zero.
        const size_t i = m == 1 ? 0 : k * (n - 1) / (m - 1);
        s.t.push_back(t[i]);
        s.y.push_back(y[i]);
    }
    return s;
}

// y ≈ level + amplitude·e^(−t/τ): τ from a scan of candidates, each solved linearly for level
// and amplitude, the smallest residual winning. Unlike the 63 % point this also works when
// the run ends long before the curve settles.
struct ExpStart {
    double level = 0;
    double amplitude = 0;
    double tau = 1;
};

// For a fixed τ the model is a straight line in x = e^(−t/τ), so each candidate costs one linear
// fit and needs no start value. If no candidate gives finite figures, the defaults of ExpStart are
// returned.
ExpStart ExpInitial(const Sample& s, double span) {
    const size_t m = s.t.size();
    std::vector<double> x(m);
    ExpStart best;
    double bestSs = std::numeric_limits<double>::infinity();
    const double ratio = 1.15;
    // A geometric grid from 0.002 to 50 spans: 73 candidates, each 15 % above the last, so short
    // and long time constants are covered equally finely.
    for (double tau = span * 0.002; tau < span * 50; tau *= ratio) {
        for (size_t i = 0; i < m; ++i) x[i] = std::exp(-s.t[i] / tau);
        double c0, c1, cov00, cov01, cov11, ss;
        gsl_fit_linear(x.data(), 1, s.y.data(), 1, m, &c0, &c1, &cov00, &cov01, &cov11, &ss);
        // An x column that is nearly constant can make the line's coefficients undefined; such
        // candidates are passed over.
        if (std::isfinite(ss) && std::isfinite(c0) && std::isfinite(c1) && ss < bestSs) {
            bestSs = ss;
            best = {c0, c1, tau};
        }
    }
    return best;
}

// y ≈ e^(−rate·t)·(a·sin 2πft + b·cos 2πft) + c solved by linear least squares for one f
// and rate; the residual sum of squares tells how well f (and rate) fit.
class Harmonic {
  public:
    explicit Harmonic(const Sample& s)
        : s_(s),
          X_(gsl_matrix_alloc(s.t.size(), 3), &gsl_matrix_free),
          c_(gsl_vector_alloc(3), &gsl_vector_free),
          cov_(gsl_matrix_alloc(3, 3), &gsl_matrix_free),
          work_(gsl_multifit_linear_alloc(s.t.size(), 3), &gsl_multifit_linear_free) {}

    // Returns the residual sum of squares, and the coefficients through those pointers that are
    // given. The matrix is rewritten on each call, so one object serves a whole scan without
    // allocating again, but not two threads at once.
    double Solve(double f, double rate, double* a = nullptr, double* b = nullptr,
                 double* c = nullptr) {
        const size_t m = s_.t.size();
        for (size_t i = 0; i < m; ++i) {
            const double e = rate == 0 ? 1.0 : std::exp(-rate * s_.t[i]);
            const double arg = kTwoPi * f * s_.t[i];
            gsl_matrix_set(X_.get(), i, 0, e * std::sin(arg));
            gsl_matrix_set(X_.get(), i, 1, e * std::cos(arg));
            gsl_matrix_set(X_.get(), i, 2, 1.0);
        }
        gsl_vector_const_view y = gsl_vector_const_view_array(s_.y.data(), m);
        double ss = 0;
        if (gsl_multifit_linear(X_.get(), &y.vector, c_.get(), cov_.get(), &ss, work_.get()) !=
            GSL_SUCCESS) {
            // Infinity loses every comparison in the scans, so a failed solve drops out without a
            // check by the caller.
            return std::numeric_limits<double>::infinity();
        }
        if (a) *a = gsl_vector_get(c_.get(), 0);
        if (b) *b = gsl_vector_get(c_.get(), 1);
        if (c) *c = gsl_vector_get(c_.get(), 2);
        return ss;
    }

  private:
    // A reference: the Sample must outlive this object and keep its size, because the matrix and
    // workspace are allocated for that number of points.
    const Sample& s_;
    std::unique_ptr<gsl_matrix, decltype(&gsl_matrix_free)> X_;
    std::unique_ptr<gsl_vector, decltype(&gsl_vector_free)> c_;
    std::unique_ptr<gsl_matrix, decltype(&gsl_matrix_free)> cov_;
    std::unique_ptr<gsl_multifit_linear_workspace, decltype(&gsl_multifit_linear_free)> work_;
};

// The strongest peaks of the spectrum, as periods over the span. The times are taken as
// evenly spaced, which is enough to point the scan at the right place.
std::vector<double> SpectralPeaks(std::span<const double> y, size_t count) {
    const size_t n = y.size();
    // The radix-2 transform needs a power of two, so the data are padded with zeros: 1000 points
    // become 1024.
    size_t len = 1;
    while (len < n) len *= 2;
    double mean = 0;
    for (double v : y) mean += v;
    mean /= static_cast<double>(n);
    std::vector<double> data(len, 0.0);
    // Without removing the mean, the padding would turn an offset into a step, whose spectrum
    // could bury a weak oscillation at low frequencies.
    for (size_t i = 0; i < n; ++i) data[i] = y[i] - mean;
    if (gsl_fft_real_radix2_transform(data.data(), 1, len) != GSL_SUCCESS) return {};
    // Half-complex order: re(k) at k, im(k) at len − k.
    std::vector<double> power(len / 2 + 1, 0.0);
    // Bin 0 (the constant part) and the last one stay at zero, so each inner bin has two
    // neighbours to compare with.
    for (size_t k = 1; k < len / 2; ++k) {
        power[k] = data[k] * data[k] + data[len - k] * data[len - k];
    }
    std::vector<std::pair<double, size_t>> peaks;
    for (size_t k = 1; k + 1 < power.size(); ++k) {
        // Equality counts as a peak, so two equal neighbouring bins at the top are both listed
        // rather than both lost.
        if (power[k] >= power[k - 1] && power[k] >= power[k + 1]) peaks.push_back({power[k], k});
    }
    // Pairs are ordered by power first, strongest in front; equal powers fall back to the higher
    // bin.
    std::sort(peaks.begin(), peaks.end(), std::greater<>());
    std::vector<double> periods;
    for (size_t i = 0; i < std::min(count, peaks.size()); ++i) {
        // Bin k holds k cycles over the padded length, and the data cover n − 1 of its len steps.
        // With n = 1000 and len = 1024, bin 41 stands for 41·999/1024 ≈ 40 periods in the span.
        periods.push_back(static_cast<double>(peaks[i].second) * static_cast<double>(n - 1) /
                          static_cast<double>(len));
    }
    return periods;
}

struct SineStart {
    double amplitude = 0;
    double frequency = 1;
    double phase = 0;
    double offset = 0;
};

SineStart SineFromLinear(double f, double a, double b, double c) {
    // a·sin θ + b·cos θ = A·sin(θ + φ) with a = A·cos φ, b = A·sin φ.
    return {std::hypot(a, b), f, std::atan2(b, a), c};
}

// The frequency from a scan over candidates in periods per span: the first few periods on a
// fine grid (a fraction of a period has no spectral peak) and around the spectrum's
// strongest peaks; the best residual wins and Brent's method refines it.
double ScanFrequency(std::span<const double> y, const std::vector<double>& t, double span,
                     double rate, std::unique_ptr<Sample>* kept) {
    // Each candidate carries its own grid step, since the winner's step becomes the half-width of
    // the bracket for the refinement.
    std::vector<std::pair<double, double>> candidates;  // periods, grid step
    for (double p = 0.15; p < 3.05; p += 0.15) candidates.push_back({p, 0.15});
    double most = 3;
    for (double peak : SpectralPeaks(y, 3)) {
        // A peak is good to about one period, so the scan covers one period to either side: a peak
        // at 40 is tried from 39 to 41 in nine steps. The lower limit keeps the frequency above
        // zero.
        for (double p = std::max(0.1, peak - 1.0); p <= peak + 1.0; p += 0.25) {
            candidates.push_back({p, 0.25});
        }
        most = std::max(most, peak + 1.0);
    }
    // Enough points per period that the thinned data do not alias.
    auto sample = std::make_unique<Sample>(
        Thin(t, y, std::max(kHarmonicPoints, static_cast<size_t>(8 * (most + 1)))));
    Harmonic h(*sample);
    // Works in periods per span and divides by span to get the frequency, so the grids above do
    // not depend on how long the range is.
    auto ssAt = [&](double periods) { return h.Solve(periods / span, rate); };
    // The first candidate is the fallback if no solve succeeds.
    double best = candidates.front().first, step = 0.15;
    double bestSs = std::numeric_limits<double>::infinity();
    for (const auto& [p, s] : candidates) {
        const double ss = ssAt(p);
        if (ss < bestSs) {
            bestSs = ss;
            best = p;
            step = s;
        }
    }
    const double lo = std::max(best - step, 1e-3);
    // Refine wants a minimum enclosed by worse ends. If an end is as good as the winner or better,
    // the winner is kept unrefined.
    const double refined = ssAt(lo) > bestSs && ssAt(best + step) > bestSs
                               ? Refine(ssAt, lo, best, best + step)
                               : best;
    // Hands the thinned points to the caller, who solves for amplitude and phase on the same
    // points. Moving the pointer leaves the Sample at its address, so the reference held by h
    // stays valid.
    if (kept) *kept = std::move(sample);
    return refined / span;
}

// Once the frequency is known, a last linear solve gives the other three start values, so the
// nonlinear fit starts close on all of them.
SineStart SineInitial(std::span<const double> y, const std::vector<double>& t, double span) {
    std::unique_ptr<Sample> sample;
    const double f = ScanFrequency(y, t, span, 0, &sample);
    Harmonic h(*sample);
    double a = 0, b = 0, c = 0;
    h.Solve(f, 0, &a, &b, &c);
    return SineFromLinear(f, a, b, c);
}

struct DampedStart {
    // Its amplitude is the one at the range's start, where the envelope is 1.
    SineStart sine;
    double tau = 1;
};

// The frequency as for a sine, then τ from a scan at that frequency, then each refined in
// turn with the other held.
DampedStart DampedInitial(std::span<const double> y, const std::vector<double>& t, double span) {
    std::unique_ptr<Sample> sample;
    double f = ScanFrequency(y, t, span, 0, &sample);
    Harmonic h(*sample);
    // In log τ, so that one grid step is the same factor everywhere.
    const double ratio = 1.4;
    // log(span) is the value that remains if no candidate can be solved.
    double logTau = std::log(span), bestSs = std::numeric_limits<double>::infinity();
    // 21 candidates from 0.03 to 30 spans, each 1.4 times the last. They are solved as a rate,
    // 1/τ, because that is what Harmonic takes.
    for (double tau = span * 0.03; tau < span * 30; tau *= ratio) {
        const double ss = h.Solve(f, 1 / tau);
        if (ss < bestSs) {
            bestSs = ss;
            logTau = std::log(tau);
        }
    }
    // Captures f by reference, so the second refinement of τ below uses the improved frequency
    // without a new function.
    auto ssAtTau = [&](double lt) { return h.Solve(f, std::exp(-lt)); };
    const double step = std::log(ratio);
    logTau = Refine(ssAtTau, logTau - step, logTau, logTau + step);
    const double rate = std::exp(-logTau);
    auto ssAtF = [&](double ff) { return h.Solve(ff, rate); };
    // A quarter of a period over the span, the grid step used around the spectral peaks.
    const double df = 0.25 / span;
    // Skipped for very slow oscillations, where the lower end of the bracket would reach zero or
    // less.
    if (f > df) f = Refine(ssAtF, f - df, f, f + df);
    logTau = Refine(ssAtTau, logTau - step, logTau, logTau + step);
    double a = 0, b = 0, c = 0;
    h.Solve(f, std::exp(-logTau), &a, &b, &c);
    return {SineFromLinear(f, a, b, c), std::exp(logTau)};
}

// ---------------------------------------------------------------------------------------

FitResult Failed(FitResult r, const QString& why) {
    r.converged = false;
    r.message = why;
    r.parameters.clear();
    return r;
}

// RMSE and R² of a converged result over its data.
void Summarise(FitResult& r, std::span<const double> t, std::span<const double> y) {
    // The caller must have set converged and the parameters before, because Evaluate returns NaN
    // for anything else. t is the run's time as given, not shifted: Evaluate subtracts t0 itself.
    const size_t n = y.size();
    double mean = 0;
    for (double v : y) mean += v;
    mean /= static_cast<double>(n);
    double ssRes = 0, ssTot = 0;
    for (size_t i = 0; i < n; ++i) {
        const double d = y[i] - Evaluate(r, t[i]);
        ssRes += d * d;
        ssTot += (y[i] - mean) * (y[i] - mean);
    }
    // Divides by n, not by n − p as the parameter errors do: this is the plain root mean square of
    // the deviations.
    r.rmse = std::sqrt(ssRes / static_cast<double>(n));
    // The exact case is taken out first, since constant data fitted perfectly would otherwise give
    // 0/0.
    r.r2 = ssRes == 0 ? 1.0 : 1.0 - ssRes / ssTot;
}

// Pairs values and errors with names by position; x and sigma must be in the order of ParametersOf
// and at least as long.
std::vector<FitParameter> Named(Model model, const std::vector<double>& x,
                                const std::vector<double>& sigma) {
    std::vector<FitParameter> out;
    const std::vector<ParameterKind> named = ParametersOf(model);
    for (size_t k = 0; k < named.size(); ++k) {
        out.push_back({named[k].name, named[k].dimension, x[k], sigma[k]});
    }
    return out;
}

// Solves the models that are linear in their parameters directly, without start values or
// iterations, on the run's own time.
FitResult FitPolynomial(Model model, const FitInput& in, FitResult r) {
    const size_t n = in.t.size();
    std::vector<double> x, sigma;
    if (model == Model::Linear) {
        double c0, c1, cov00, cov01, cov11, ss;
        // GSL scales these covariances by SS_res/(n − 2) itself.
        gsl_fit_linear(in.t.data(), 1, in.y.data(), 1, n, &c0, &c1, &cov00, &cov01, &cov11, &ss);
        // GSL returns the intercept first, the model lists the slope first. For y = 2t + 1, c0 = 1
        // and c1 = 2 become {2, 1}.
        x = {c1, c0};
        sigma = {std::sqrt(cov11), std::sqrt(cov00)};
    } else if (model == Model::Proportional) {
        double c1, cov11, ss;
        // Scaled by SS_res/(n − 1) in GSL.
        gsl_fit_mul(in.t.data(), 1, in.y.data(), 1, n, &c1, &cov11, &ss);
        x = {c1};
        sigma = {std::sqrt(cov11)};
    } else {
        std::unique_ptr<gsl_matrix, decltype(&gsl_matrix_free)> X(gsl_matrix_alloc(n, 3),
                                                                  &gsl_matrix_free);
        std::unique_ptr<gsl_vector, decltype(&gsl_vector_free)> c(gsl_vector_alloc(3),
                                                                  &gsl_vector_free);
        std::unique_ptr<gsl_matrix, decltype(&gsl_matrix_free)> cov(gsl_matrix_alloc(3, 3),
                                                                    &gsl_matrix_free);
        std::unique_ptr<gsl_multifit_linear_workspace, decltype(&gsl_multifit_linear_free)> work(
            gsl_multifit_linear_alloc(n, 3), &gsl_multifit_linear_free);
        for (size_t i = 0; i < n; ++i) {
            // The columns follow the parameter order a, b, c, so the coefficients can be copied
            // out by index.
            gsl_matrix_set(X.get(), i, 0, in.t[i] * in.t[i]);
            gsl_matrix_set(X.get(), i, 1, in.t[i]);
            gsl_matrix_set(X.get(), i, 2, 1.0);
        }
        gsl_vector_const_view y = gsl_vector_const_view_array(in.y.data(), n);
        double ss = 0;
        // The covariance comes back as s²·(XᵀX)⁻¹ with s² = SS_res/(n − 3).
        const int status =
            gsl_multifit_linear(X.get(), &y.vector, c.get(), cov.get(), &ss, work.get());
        // The solver itself succeeds on dependent columns by leaving out small singular values, so
        // the rank has to be asked for. Samples at just two distinct times, for instance, fit
        // countless parabolas.
        if (status != GSL_SUCCESS || gsl_multifit_linear_rank(1e-12, work.get()) < 3) {
            return Failed(r,
                          kNotConverged + QStringLiteral("these data do not determine all of its "
                                                         "parameters."));
        }
        for (size_t k = 0; k < 3; ++k) {
            x.push_back(gsl_vector_get(c.get(), k));
            sigma.push_back(std::sqrt(gsl_matrix_get(cov.get(), k, k)));
        }
    }
    for (size_t k = 0; k < x.size(); ++k) {
        // Catches the straight lines too: if all times are equal, or all zero for the proportional
        // model, the slope is 0/0.
        if (!std::isfinite(x[k]) || !std::isfinite(sigma[k])) {
            return Failed(r, kNotConverged + QStringLiteral("these data do not determine all "
                                                            "of its parameters."));
        }
    }
    r.converged = true;
    r.parameters = Named(model, x, sigma);
    Summarise(r, in.t, in.y);
    return r;
}

// Shifts time to the range's start, finds start values for the model, runs Solve and brings the
// answer into its usual form. Good start values matter because the solver descends into the
// nearest minimum, and a sine has many in f.
FitResult FitCurve(Model model, const FitInput& in, FitResult r) {
    const size_t n = in.t.size();
    std::vector<double> t(n);
    for (size_t i = 0; i < n; ++i) t[i] = in.t[i] - r.t0;
    // The scans are measured in this span and divide by it, so a range whose samples all share one
    // time is turned away first.
    const double span = r.tTo - r.tFrom;
    if (!(span > 0)) {
        return Failed(r, kNotConverged + QStringLiteral("the range has no duration."));
    }

    std::vector<double> x0;
    switch (model) {
        case Model::ExpDecay:
        case Model::ExpApproach: {
            const ExpStart e = ExpInitial(Thin(t, in.y, kScanPoints), span);
            // level + B·e^(−t/τ) is A·e^(−t/τ) + C with A = B, or A·(1 − e^(−t/τ)) + C
            // with A = −B and C = level + B.
            if (model == Model::ExpDecay) {
                x0 = {e.amplitude, e.tau, e.level};
            } else {
                // For y = 5 − 3·e^(−t/τ) the scan gives level 5 and amplitude −3, which become A =
                // 3 and C = 2: 3·(1 − e^(−t/τ)) + 2.
                x0 = {-e.amplitude, e.tau, e.level + e.amplitude};
            }
            break;
        }
        case Model::Sine: {
            const SineStart s = SineInitial(in.y, t, span);
            x0 = {s.amplitude, s.frequency, s.phase, s.offset};
            break;
        }
        case Model::DampedSine: {
            const DampedStart d = DampedInitial(in.y, t, span);
            x0 = {d.sine.amplitude, d.tau, d.sine.frequency, d.sine.phase, d.sine.offset};
            break;
        }
        default:
            return Failed(r, kNotConverged + QStringLiteral("unknown model."));
    }

    // Points into t and the caller's values; both outlive the call to Solve.
    Curve curve{model, t.data(), in.y.data(), n};
    gsl_multifit_nlinear_fdf fdf{};
    fdf.f = CurveF;
    fdf.df = CurveDf;
    fdf.fvv = nullptr;
    fdf.n = n;
    fdf.p = x0.size();
    fdf.params = &curve;
    Solution s = Solve(fdf, x0, kDependentAnalytic);
    if (!s.ok) return Failed(r, s.why);

    if (model == Model::Sine || model == Model::DampedSine) {
        // One answer for the many that draw the same curve: f > 0, A > 0, φ in (−π, π].
        const size_t fi = model == Model::Sine ? 1 : 2;
        // References, so the changes land in s.x. The errors stay as they are: turning a sign or
        // adding a constant does not alter a standard error.
        double& A = s.x[0];
        double& f = s.x[fi];
        double& phi = s.x[fi + 1];
        // sin(−2πft + φ) = −sin(2πft − φ), so turning f around negates both the phase and the
        // amplitude. This must come before the amplitude test, as it can make A negative.
        if (f < 0) {
            f = -f;
            phi = -phi;
            A = -A;
        }
        if (A < 0) {
            A = -A;
            // −sin θ = sin(θ + π). For example A = −2, φ = 3 becomes A = 2, φ = 6.14, which wraps
            // to −0.14.
            phi += std::numbers::pi;
        }
        phi = WrapAngle(phi);
    }
    r.converged = true;
    r.parameters = Named(model, s.x, s.sigma);
    Summarise(r, in.t, in.y);
    return r;
}

// Reads the parameter names from the text, binds one array per name to a parser and fits with the
// same solver as the curves. Messages about the text itself have their own opening, apart from
// those about the fit.
FitResult FitFormula(const FitInput& in, FitResult r) {
    QString error;
    const QStringList names = FormulaParameters(in.formula, &error);
    if (!error.isEmpty()) {
        return Failed(r, QStringLiteral("The formula cannot be read: ") + error);
    }
    if (names.isEmpty()) {
        return Failed(r, QStringLiteral("The formula has no parameter to fit."));
    }
    const size_t n = in.t.size(), p = static_cast<size_t>(names.size());
    // The same test as in Fit, made here because the parameter count is known only after parsing.
    if (n <= p) {
        return Failed(r, QStringLiteral("Too few points: %1 for %2 parameters; a fit needs more "
                                        "points than parameters.")
                             .arg(n)
                             .arg(p));
    }
    // The bulk call takes its length as an int.
    if (n > static_cast<size_t>(INT_MAX)) {
        return Failed(r, kNotConverged + QStringLiteral("too many points."));
    }

    FormulaCurve curve;
    curve.t.assign(in.t.begin(), in.t.end());
    curve.parameters.assign(p, std::vector<double>(n, 1.0));
    curve.out.resize(n);
    curve.y = in.y.data();
    // Parameters without a start value begin at 1. A start whose name is not in the formula is
    // ignored, and of two with the same name the later one counts.
    std::vector<double> x0(p, 1.0);
    for (size_t k = 0; k < p; ++k) {
        for (const auto& [name, value] : in.starts) {
            if (name == names[static_cast<qsizetype>(k)]) x0[k] = value;
        }
    }
    try {
        // The arrays have their final size by now; the parser keeps these addresses for the whole
        // fit.
        curve.parser.DefineVar(ToMu(QStringLiteral("t")), curve.t.data());
        for (size_t k = 0; k < p; ++k) {
            curve.parser.DefineVar(ToMu(names[static_cast<qsizetype>(k)]),
                                   curve.parameters[k].data());
        }
        curve.parser.SetExpr(ToMu(in.formula));
        // Parsing happens at the first evaluation, so this call brings syntax errors to light
        // before the solver starts. It also makes the number of results known: a text such as "a,
        // b" gives two.
        curve.parser.Eval();
        if (curve.parser.GetNumResults() != 1) {
            return Failed(r, QStringLiteral("The formula cannot be read: it gives more than one "
                                            "value."));
        }
    } catch (mu::Parser::exception_type& e) {
        return Failed(r, QStringLiteral("The formula cannot be read: ") + FromMu(e.GetMsg()));
    }

    // muparser evaluates a bulk in an OpenMP team. One thread is as quick for a run's size
    // (100,000 samples: 105 ms alone against 120 to 165 ms with a team), and a team's
    // spinning threads would take the cores from the link thread on a busy machine.
    omp_set_num_threads(1);
    gsl_multifit_nlinear_fdf fdf{};
    fdf.f = FormulaF;
    fdf.df = nullptr;  // forward differences
    fdf.fvv = nullptr;
    fdf.n = n;
    fdf.p = p;
    fdf.params = &curve;
    // The coarser limit for dependence, since this Jacobian comes from differences.
    const Solution s = Solve(fdf, x0, kDependentNumeric);
    if (!s.ok) return Failed(r, s.why);

    r.converged = true;
    for (size_t k = 0; k < p; ++k) {
        r.parameters.push_back(
            {names[static_cast<qsizetype>(k)], Dimension::None, s.x[k], s.sigma[k]});
    }
    Summarise(r, in.t, in.y);
    // Summarise evaluates point by point through another parser, and one value that is not a
    // number makes the RMSE one as well.
    if (!std::isfinite(r.rmse)) {
        return Failed(r, kNotConverged + QStringLiteral("the model gives no number for some "
                                                        "points."));
    }
    return r;
}

// The parser behind Evaluate for a formula: drawing a curve asks for one point at a time, so
// the last formula stays parsed and only its values change.
struct FormulaEvaluator {
    QString formula;
    QStringList names;
    // The parser is bound to the addresses of t and of the elements of values, so the object stays
    // where it was created and values keeps its size.
    double t = 0;
    std::vector<double> values;
    mu::Parser parser;
    // Remembered along with the formula, so a text that cannot be parsed is not parsed again for
    // each point.
    bool ok = false;
};

// Returns the calling thread's cached parser, rebuilt when the formula or the list of names
// differs. Being thread-local it needs no lock. The reference holds until a call on the same
// thread with another formula.
FormulaEvaluator& EvaluatorFor(const FitResult& result) {
    thread_local std::unique_ptr<FormulaEvaluator> cached;
    QStringList names;
    // The order of the names is part of the comparison, because Evaluate writes the values by
    // position.
    for (const FitParameter& p : result.parameters) names.push_back(p.name);
    if (!cached || cached->formula != result.formula || cached->names != names) {
        // A fresh object instead of a cleared one, so no variable of the former formula stays
        // defined.
        cached = std::make_unique<FormulaEvaluator>();
        cached->formula = result.formula;
        cached->names = names;
        cached->values.assign(static_cast<size_t>(names.size()), 0.0);
        try {
            cached->parser.DefineVar(ToMu(QStringLiteral("t")), &cached->t);
            for (qsizetype k = 0; k < names.size(); ++k) {
                cached->parser.DefineVar(ToMu(names[k]), &cached->values[static_cast<size_t>(k)]);
            }
            cached->parser.SetExpr(ToMu(result.formula));
            cached->parser.Eval();
            cached->ok = true;
        } catch (mu::Parser::exception_type&) {
            cached->ok = false;
        }
    }
    return *cached;
}

QString Decimal(double v, int decimals) {
    QString s = QString::number(v, 'f', decimals);
    // No "-0.0" for a value that rounds to zero.
    if (s.startsWith(QLatin1Char('-')) &&
        std::all_of(s.begin() + 1, s.end(), [](QChar c) { return c == '0' || c == '.'; })) {
        // −0.04 with one decimal prints as "-0.0", which becomes "0.0"; "-0.1" has another digit
        // and keeps its sign.
        s.remove(0, 1);
    }
    return s;
}

// v rounded to the decimal place 10^place.
QString RoundedTo(double v, int place) {
    if (place >= 0) {
        const double unit = std::pow(10.0, place);
        // For 1234 and place 2: 12.34 rounds to 12 and gives "1200".
        return Decimal(std::round(v / unit) * unit, 0);
    }
    return Decimal(v, -place);
}

// A figure to three significant digits without an exponent.
QString Significant(double v) {
    if (v == 0 || !std::isfinite(v)) return QString::number(v);
    const int e = static_cast<int>(std::floor(std::log10(std::abs(v))));
    // The leading digit stands at 10^e, so the third is at e − 2: 1234 gives place 1 and "1230",
    // 0.01234 gives place −4 and "0.0123".
    return RoundedTo(v, e - 2);
}

}  // namespace

const std::vector<ModelInfo>& Models() {
    // The last field tells whether t is the run's time (true) or counts from the range's start.
    // Fit sets t0 by it and ResultText words its first line by it, so both follow this table.
    static const std::vector<ModelInfo> models = {
        {Model::Linear, QStringLiteral("Linear"), QStringLiteral("a·t + b"), true},
        {Model::Proportional, QStringLiteral("Proportional"), QStringLiteral("a·t"), true},
        {Model::Quadratic, QStringLiteral("Quadratic"), QStringLiteral("a·t² + b·t + c"), true},
        {Model::ExpDecay, QStringLiteral("Exponential decay"), QStringLiteral("A·e^(−t/τ) + C"),
         false},
        {Model::ExpApproach, QStringLiteral("Exponential approach"),
         QStringLiteral("A·(1 − e^(−t/τ)) + C"), false},
        {Model::Sine, QStringLiteral("Sine"), QStringLiteral("A·sin(2π·f·t + φ) + C"), false},
        {Model::DampedSine, QStringLiteral("Damped sine"),
         QStringLiteral("A·e^(−t/τ)·sin(2π·f·t + φ) + C"), false},
        {Model::Formula, QStringLiteral("Formula..."), QStringLiteral("your formula in t"), true},
    };
    return models;
}

// The reference points into the static table and stays valid for the rest of the program. A model
// missing from the table gets the first entry.
const ModelInfo& InfoOf(Model model) {
    for (const ModelInfo& info : Models()) {
        if (info.model == model) return info;
    }
    return Models().front();
}

// Lists the unknown names of a formula in order of appearance: "a*t + b" gives a and b. An empty
// list can mean an error or a formula without parameters, so the caller has to look at error to
// tell them apart.
QStringList FormulaParameters(const QString& formula, QString* error) {
    // muparser asks this factory for every name it does not know, in the order they appear.
    struct Found {
        std::deque<double> storage;  // stable addresses for the parser
        QStringList names;
    } found;
    auto factory = [](const mu::char_type* name, void* data) -> double* {
        auto* f = static_cast<Found*>(data);
        f->names.push_back(FromMu(name));
        f->storage.push_back(1.0);
        return &f->storage.back();
    };
    double t = 0;
    try {
        mu::Parser parser;
        // Defined beforehand, so that t is not taken for a parameter to fit.
        parser.DefineVar(ToMu(QStringLiteral("t")), &t);
        parser.SetVarFactory(factory, &found);
        parser.SetExpr(ToMu(formula));
        parser.Eval();
    } catch (mu::Parser::exception_type& e) {
        if (error) *error = FromMu(e.GetMsg());
        return {};
    }
    // Cleared on success, so text left from an earlier call does not look like a failure.
    if (error) error->clear();
    return found.names;
}

// The entry point: records model, range and point count first, so that a failure carries them too,
// then validates and picks the method. Failures come back as a result with converged false and a
// message.
FitResult Fit(Model model, const FitInput& input) {
    QuietGsl();
    FitResult r;
    r.model = model;
    if (model == Model::Formula) r.formula = input.formula;
    // The shorter length keeps the range below within both arrays until the mismatch is reported.
    const size_t n = std::min(input.t.size(), input.y.size());
    r.points = static_cast<int>(n);
    if (n > 0) {
        const auto [lo, hi] = std::minmax_element(input.t.begin(), input.t.begin() + n);
        r.tFrom = *lo;
        r.tTo = *hi;
    }
    // Counting from the first sample keeps exponentials in reach: at 1000 s of run time with τ =
    // 0.1 s, e^(−10000) is zero in a double and the amplitude could not be found.
    if (!InfoOf(model).runTime) r.t0 = n > 0 ? input.t[0] : 0;
    if (input.t.size() != input.y.size()) {
        return Failed(r, QStringLiteral("The times and the values do not pair up."));
    }
    for (size_t i = 0; i < n; ++i) {
        // One NaN or infinity would run through every sum, so the data are refused as a whole.
        if (!std::isfinite(input.t[i]) || !std::isfinite(input.y[i])) {
            return Failed(r, kNotConverged + QStringLiteral("the data hold values that are not "
                                                            "numbers."));
        }
    }
    if (model == Model::Formula) return FitFormula(input, r);

    const size_t p = ParametersOf(model).size();
    // With n equal to p the curve could pass through every point and n − p, the divisor of the
    // error estimate, would be zero.
    if (n <= p) {
        return Failed(r, QStringLiteral("Too few points: %1 for %2 parameters; a fit needs more "
                                        "points than parameters.")
                             .arg(n)
                             .arg(p));
    }
    switch (model) {
        case Model::Linear:
        case Model::Proportional:
        case Model::Quadratic:
            return FitPolynomial(model, input, r);
        default:
            return FitCurve(model, input, r);
    }
}

// Takes the run's time for every model and applies the shift by t0 itself. Results that did not
// converge give NaN, so a caller need not check first.
double Evaluate(const FitResult& result, double t) {
    if (!result.converged) return kNaN;
    if (result.model == Model::Formula) {
        FormulaEvaluator& e = EvaluatorFor(result);
        if (!e.ok) return kNaN;
        for (size_t k = 0; k < result.parameters.size(); ++k) {
            // Written on every call, since the cached parser may have served another result with
            // the same formula but other values.
            e.values[k] = result.parameters[k].value;
        }
        e.t = t;
        try {
            return e.parser.Eval();
        } catch (mu::Parser::exception_type&) {
            return kNaN;
        }
    }
    const std::vector<ParameterKind> named = ParametersOf(result.model);
    // Guards the fixed array and the fields read by ModelValue against a result whose parameters
    // do not match its model.
    if (result.parameters.size() != named.size()) return kNaN;
    double p[5];
    for (size_t k = 0; k < named.size(); ++k) p[k] = result.parameters[k].value;
    return ModelValue(result.model, p, t - result.t0);
}

// Formats one line such as "τ = 12.3 ± 0.4 ms": first the unit by dimension, then the rounding by
// the size of the error.
QString ParameterText(const FitParameter& parameter, const QString& yUnit) {
    double v = parameter.value, s = parameter.sigma;
    QString unit;
    switch (parameter.dimension) {
        case Dimension::Value:
            unit = yUnit;
            break;
        case Dimension::ValuePerTime:
            unit = yUnit + QStringLiteral("/s");
            break;
        case Dimension::ValuePerTime2:
            unit = yUnit + QStringLiteral("/s²");
            break;
        case Dimension::Time:
            // The value alone picks the unit, and value and error are scaled together so that they
            // stay comparable: 0.0123 ± 0.0004 s becomes 12.3 ± 0.4 ms.
            if (std::abs(v) < 1) {
                v *= 1000;
                s *= 1000;
                unit = QStringLiteral("ms");
            } else {
                unit = QStringLiteral("s");
            }
            break;
        case Dimension::Frequency:
            if (std::abs(v) >= 1000) {
                v /= 1000;
                s /= 1000;
                unit = QStringLiteral("kHz");
            } else {
                unit = QStringLiteral("Hz");
            }
            break;
        case Dimension::Angle:
            unit = QStringLiteral("rad");
            break;
        case Dimension::None:
            break;
    }
    QString body;
    if (std::isfinite(s) && s > 0 && std::isfinite(v)) {
        // The decimal place of the error's leading digit. Rounding in log10 can miss by one next
        // to a power of ten, which the two corrections below put right.
        int e = static_cast<int>(std::floor(std::log10(s)));
        const double scaled = s / std::pow(10.0, e);
        if (scaled >= 10) ++e;
        if (scaled < 1) --e;
        const int lead = static_cast<int>(s / std::pow(10.0, e));
        // Two digits where one would round a leading 1 or 2 too coarsely.
        const int place = lead <= 2 ? e - 1 : e;
        // An error of 0.047 leads with 4 and is shown as 0.05, so 1.23456 becomes 1.23; an error
        // of 0.0137 leads with 1, keeps two digits as 0.014 and the value becomes 1.235.
        body = RoundedTo(v, place) + QStringLiteral(" ± ") + RoundedTo(s, place);
    } else {
        body = QString::number(v, 'g', 6);
        // An exact fit has the error 0, which has no leading digit to round by; an error that is
        // not a number is left out.
        if (s == 0) body += QStringLiteral(" ± 0");
    }
    QString text = parameter.name + QStringLiteral(" = ") + body;
    if (!unit.isEmpty()) text += QLatin1Char(' ') + unit;
    return text;
}

QString ResultText(const FitResult& result, const QString& yUnit) {
    const ModelInfo& info = InfoOf(result.model);
    QString name = info.name;
    if (name.endsWith(QStringLiteral("..."))) name.chop(3);
    // A failed fit has no parameters or figures to list, so the message takes their place.
    if (!result.converged) return name + QLatin1Char('\n') + result.message;
    const QString expression = result.model == Model::Formula ? result.formula : info.expression;
    QStringList lines;
    lines << name + QStringLiteral(": ") + expression + QStringLiteral(", ") +
                 (info.runTime ? QStringLiteral("t: the run's time")
                               : QStringLiteral("t from the range's start at %1 s")
                                     .arg(Decimal(result.t0, 4)));
    // The unit of the values is passed on; ParameterText combines it with time where the dimension
    // asks for it.
    for (const FitParameter& p : result.parameters) lines << ParameterText(p, yUnit);
    lines << QStringLiteral("RMSE = ") + Significant(result.rmse) + QLatin1Char(' ') + yUnit;
    lines << QStringLiteral("R² = ") + Decimal(result.r2, 4);
    lines << QStringLiteral("points = %1").arg(result.points);
    return lines.join(QLatin1Char('\n'));
}

}  // namespace analysis
