#pragma once

#include <QString>
#include <QStringList>

#include <span>
#include <vector>

namespace analysis {

// The models of the "Fit" menu, in its order.
enum class Model {
    Linear,       // a·t + b
    Proportional, // a·t
    Quadratic,    // a·t² + b·t + c
    ExpDecay,     // A·e^(−t/τ) + C
    ExpApproach,  // A·(1 − e^(−t/τ)) + C
    Sine,         // A·sin(2π·f·t + φ) + C
    DampedSine,   // A·e^(−t/τ)·sin(2π·f·t + φ) + C
    Formula,      // the user's formula in t with named parameters
};

// What a parameter measures, so that it can carry its unit: the trace's unit Y ("V" or
// "counts"), time in s (shown in ms or s), frequency in Hz, an angle in rad.
enum class Dimension {
    Value,          // Y
    ValuePerTime,   // Y/s
    ValuePerTime2,  // Y/s²
    Time,           // s
    Frequency,      // Hz
    Angle,          // rad
    None,           // a parameter of the user's formula
};

struct ModelInfo {
    Model model;
    QString name;        // the menu entry: "Linear", "Exponential approach", "Formula..."
    QString expression;  // "a·t + b"
    // Whether t is the run's own time (the polynomials) or the time from the range's start
    // (the exponentials and the sines).
    bool runTime;
};
const std::vector<ModelInfo>& Models();
const ModelInfo& InfoOf(Model model);

// The data to fit: times in s from the run's start, values in the trace's unit, over the
// range between the cursors (or the range shown).
struct FitInput {
    std::span<const double> t;
    std::span<const double> y;
    // Model::Formula only: the formula in t (muparser's syntax) and the start value of each
    // parameter it names (the names it uses that are not t; missing ones start at 1).
    QString formula;
    std::vector<std::pair<QString, double>> starts;
};

struct FitParameter {
    QString name;  // "a", "τ", "f", "φ", "A", "C", or the formula's own
    Dimension dimension = Dimension::None;
    double value = 0;
    double sigma = 0;  // standard uncertainty: the covariance scaled by SS_res/(n − p)
};

struct FitResult {
    Model model = Model::Linear;
    bool converged = false;
    QString message;     // why it failed, in plain words ("The fit did not converge ...")
    QString formula;     // Model::Formula: the formula fitted
    double t0 = 0;       // the time origin of the model in s (0 for the run's own time)
    double tFrom = 0;    // the range fitted, in s of the run's time
    double tTo = 0;
    std::vector<FitParameter> parameters;
    double rmse = 0;     // in the trace's unit
    double r2 = 0;       // 1 − SS_res/SS_tot about the mean
    int points = 0;
    int trace = 0;  // which trace of its run was fitted (set by whoever fits)
};

// The names of the parameters a formula uses (all but t), in the order they first appear;
// empty with *error set when the formula cannot be read.
QStringList FormulaParameters(const QString& formula, QString* error);

// Fits the model to the data. Initial values come from the data (the period from the mean
// crossings, τ from the 63 % point, ...), so that typical lesson data fits with one click.
// A fit that does not converge says so (converged false, message) and has no parameters.
FitResult Fit(Model model, const FitInput& input);

// The fitted curve at time t (s of the run's time). NaN for a result that did not converge.
double Evaluate(const FitResult& result, double t);

// "τ = 100.3 ± 0.4 ms": the uncertainty to one significant digit (two where it begins with
// 1 or 2), the value to the same place; time in ms below 1 s; yUnit is the trace's unit.
QString ParameterText(const FitParameter& parameter, const QString& yUnit);
// All of a result as text, one line a parameter, then RMSE, R² and the points; the model's
// name and which time its t is on the first line. For a failed fit, the model and why.
QString ResultText(const FitResult& result, const QString& yUnit);

}  // namespace analysis
