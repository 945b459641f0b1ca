#pragma once

#include <QString>

namespace bench {

// A time field's number: surrounding blanks removed; optional sign, digits with at most
// one "." or "," as decimal separator, optional exponent ("e"/"E", optionally signed
// digits). Any other text, or one without digits, reads as 0.
double ReadTimeField(const QString& text);

// RepeatDelay: Edit21's seconds in milliseconds.
double RepeatDelayMs(const QString& edit21);
// MeasDelay: Edit10's seconds per grid division as the sample interval in milliseconds
// (50 samples to a division: seconds * 20).
double MeasDelayMs(const QString& edit10);

}  // namespace bench
