#pragma once

#include <QString>

#include <optional>

namespace bench {

// A time field's number: surrounding blanks removed; optional sign, digits with at most
// one "." or "," as decimal separator, optional exponent ("e"/"E", optionally signed
// digits). Any other text, one without digits, or one beyond a double is no number.
std::optional<double> TimeFieldNumber(const QString& text);
// As above, with no number read as 0.
double ReadTimeField(const QString& text);
// Why a time field's text starts no plot, or nullopt when it is a number: "abc is no
// number: the plot did not start" (pressed: a mode button was just pressed), "... is no
// number: a plot does not start" while it is typed.
std::optional<QString> TimeFieldProblem(const QString& text, bool pressed);

// RepeatDelay: Edit21's seconds in milliseconds.
double RepeatDelayMs(const QString& edit21);
// MeasDelay: Edit10's seconds per grid division as the sample interval in milliseconds
// (50 samples to a division: seconds * 20).
double MeasDelayMs(const QString& edit10);

}  // namespace bench
