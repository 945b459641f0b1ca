/*
 * Turns a board name and a scroll bar position into a set command with its label text, and sends
 * it through a port. The name is resolved to a board, the position then picks an entry from that
 * board's table, and the result travels as a BarAction until PerformBarAction carries it out. An
 * unknown name or a position outside the table ends in nullopt, so no command is built.
 */
#include "bench/profiles.h"

#include <QStringList>

#include <algorithm>
#include <array>

#include "link/port.h"
#include "link/protocol.h"

namespace bench {

using devlink::Board;

namespace {

// Divisors fall as the position rises, so the bar raises the frequency to the right. Both tables
// need eleven entries to match the 0..10 limits in Clamped and ScrollBar4Action.
constexpr std::array<int, 11> kPicoDivisors{250, 166, 125, 100, 50, 25, 20, 10, 5, 2, 1};
constexpr std::array<int, 11> kCh32Divisors{187, 125, 93, 75, 38, 18, 15, 7, 3, 2, 1};

const QStringList& TinyReferenceLabels() {
    // The index here is also the value sent to the board, so reordering the labels would change
    // what each command means.
    static const QStringList labels{"0,55 V", "1,1 V", "1,5 V", "2,5 V", "4,3 V", "VDD"};
    return labels;
}
const QStringList& NanoReferenceLabels() {
    static const QStringList labels{"1,1 V", "Ext", "VDD"};
    return labels;
}
const QStringList& NanoFrequencyLabels() {
    static const QStringList labels{"30 Hz", "120 Hz", "490 Hz", "3,9 kHz", "31 kHz"};
    return labels;
}
// Indexed by 7 - position, so the bar raises the frequency to the right.
const QStringList& TinyFrequencyLabels() {
    static const QStringList labels{"78.1 kHz", "39.1 kHz", "19.5 kHz", "9.8 kHz",
                                    "4.9 kHz",  "1.2 kHz",  "305 Hz",   "76 Hz"};
    return labels;
}

int Clamped(const std::array<int, 11>& table, int pos) {
    return table[static_cast<size_t>(std::clamp(pos, 0, 10))];
}

}  // namespace

int PicoDivisor(int pos) {
    return Clamped(kPicoDivisors, pos);
}

int Ch32Divisor(int pos) {
    return Clamped(kCh32Divisors, pos);
}

QString FrequencyText(int r, const QLocale& locale) {
    // r / 10 has at most one decimal, so integer digits give the general form exactly.
    const qint64 v = r;
    // Widened to 64 bits first, because negating the lowest int would overflow.
    const qint64 magnitude = v < 0 ? -v : v;
    QString text = QString::number(magnitude / 10);
    if (magnitude % 10 != 0) text += locale.decimalPoint() + QString::number(magnitude % 10);
    return v < 0 ? QStringLiteral("-") + text : text;
}

QString PicoCh32Label(int divisor, int numerator, const QLocale& locale) {
    if (divisor <= 0) return {};
    // Adding half the divisor before dividing rounds to nearest, with everything doubled to stay
    // in integers: 1875 / 2 gives 3752 / 4 = 938, shown as 93.8. Halves go up only for numerators
    // that are not negative.
    const qint64 r = (2 * qint64{numerator} + divisor) / (2 * qint64{divisor});
    return FrequencyText(static_cast<int>(r), locale) + QStringLiteral(" kHz");
}

std::optional<ProfileRow> ProfileFor(const QByteArray& name) {
    const auto board = devlink::BoardFromName(name);
    if (!board) return std::nullopt;
    switch (*board) {
        case Board::Pico:
            // The start labels are fixed text that must agree with the tables: position 0 is
            // divisor 250, and 2500 / 250 = 10 reads as 1 kHz.
            return ProfileRow{10, 0, "1 kHz", false, {}, {}, "3,3 V"};
        case Board::Nano:
            return ProfileRow{4, 2, "490 Hz", true, 2, 2, "VDD"};
        case Board::Tiny:
            return ProfileRow{7, 2, "1,2 kHz", true, 5, 3, "2,5 V"};
        case Board::CH32:
            return ProfileRow{10, 10, "187,5 kHz", false, {}, {}, "VDD"};
    }
    return std::nullopt;
}

std::optional<BarAction> ScrollBar3Action(const QByteArray& name, int pos) {
    const auto board = devlink::BoardFromName(name);
    const QStringList* labels = nullptr;
    if (board == Board::Tiny) labels = &TinyReferenceLabels();
    if (board == Board::Nano) labels = &NanoReferenceLabels();
    // The null test comes first, since labels stays null for other boards and unknown names.
    if (labels == nullptr || pos < 0 || pos >= labels->size()) return std::nullopt;
    return BarAction{devlink::SetTarget::AdcReference, pos, labels->at(pos), false};
}

std::optional<BarAction> ScrollBar4Action(const QByteArray& name, int pos, const QLocale& locale) {
    const auto board = devlink::BoardFromName(name);
    if (board == Board::Nano) {
        if (pos < 0 || pos >= NanoFrequencyLabels().size()) return std::nullopt;
        return BarAction{devlink::SetTarget::PwmFrequency, pos, NanoFrequencyLabels().at(pos),
                         false};
    }
    if (board == Board::Tiny) {
        // The index is sent, not the position: position 2 gives index 5, "1.2 kHz", while position
        // 8 gives -1 and is refused.
        const int index = 7 - pos;
        if (index < 0 || index >= TinyFrequencyLabels().size()) return std::nullopt;
        return BarAction{devlink::SetTarget::PwmFrequency, index, TinyFrequencyLabels().at(index),
                         false};
    }
    // Checked here because the divisor lookups clamp: position 11 would otherwise send divisor 1.
    if (pos < 0 || pos > 10) return std::nullopt;
    if (board == Board::Pico) {
        const int d = PicoDivisor(pos);
        return BarAction{devlink::SetTarget::PwmFrequency, d, PicoCh32Label(d, 2500, locale), true};
    }
    if (board == Board::CH32) {
        const int d = Ch32Divisor(pos);
        return BarAction{devlink::SetTarget::PwmFrequency, d, PicoCh32Label(d, 1875, locale), true};
    }
    return std::nullopt;
}

void PerformBarAction(devlink::Port& port, const BarAction& action,
                      const std::function<void(const QString&)>& setLabel) {
    // Calling an empty std::function throws, hence the test; the command is sent even without a
    // label setter.
    if (action.labelFirst && setLabel) setLabel(action.label);
    devlink::SendSet(port, action.target, action.value);
    if (!action.labelFirst && setLabel) setLabel(action.label);
}

}  // namespace bench
