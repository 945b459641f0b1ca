#pragma once

#include <QByteArray>
#include <QLocale>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <optional>

#include "link/protocol.h"

namespace devlink {
class Port;
}

namespace bench {

// PWM divisors of the frequency bar (ScrollBar4) for the two boards that take a divisor,
// indexed by the bar position 0..10. Positions outside that range are clamped.
int PicoDivisor(int pos);
int Ch32Divisor(int pos);

// r / 10 as a general-form number: no trailing zeros, no separator for whole numbers, the
// locale's decimal separator otherwise (only the computed frequency labels follow the
// locale). Digits are always ASCII.
QString FrequencyText(int r, const QLocale& locale);

// Label of a divisor on "Pico" (numerator 2500) or "CH32" (numerator 1875):
// r = numerator / divisor rounded to the nearest integer (halves up), in integers,
// shown as r / 10 followed by " kHz". Empty for a divisor that is not positive.
QString PicoCh32Label(int divisor, int numerator, const QLocale& locale);

// What Devices applies for a board, in its order: ScrollBar4 maximum, position, Label12;
// ScrollBar3 enabled, then (only when set) maximum, position; then Label11.
struct ProfileRow {
    int max4;
    int pos4;
    QString label12;
    bool enabled3;
    std::optional<int> max3;
    std::optional<int> pos3;
    QString label11;
};

// The profile of a board name (exact, case-sensitive); nullopt for any other name, which
// leaves bars and labels as they are.
std::optional<ProfileRow> ProfileFor(const QByteArray& board);

// One change of a board bar: a set command (target, value) and the label's new text.
// labelFirst tells the order: the label before the command ("Pico", "CH32") or after it.
struct BarAction {
    devlink::SetTarget target;
    qint32 value;
    QString label;
    bool labelFirst;
};

// ScrollBar3Change (the ADC reference): "Tiny" and "Nano" only; nullopt for other boards
// and for positions outside the board's range.
std::optional<BarAction> ScrollBar3Action(const QByteArray& board, int pos);

// ScrollBar4Change (the PWM frequency): "Nano" index p, "Tiny" index 7 - p, "Pico"/"CH32"
// the divisor at p with a computed label; nullopt for other boards and out-of-range
// positions.
std::optional<BarAction> ScrollBar4Action(const QByteArray& board, int pos, const QLocale& locale);

// Sets the label and sends the set command in the action's order.
void PerformBarAction(devlink::Port& port, const BarAction& action,
                      const std::function<void(const QString&)>& setLabel);

}  // namespace bench
