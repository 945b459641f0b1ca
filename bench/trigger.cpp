#include "bench/trigger.h"

#include <algorithm>
#include <cmath>

#include "bench/measure.h"
#include "bench/modefacts.h"

namespace bench {

namespace {

constexpr int kFullScale = 255;
constexpr int kPortBits = 8;
// A product like 1.65 * 255 / 3.3 comes out a hair below 127.5; it means the half.
constexpr double kRoundingSlack = 1e-9;

int TraceCount(PlotMode mode) {
    return TriggersOnBit(mode) ? kPortBits : FactsOf(mode).values;
}

// The value the trigger looks at: the trace's reading, or the port bit as 0 or 1.
int Watched(PlotMode mode, const TriggerSettings& s, const std::array<int, 3>& values) {
    if (TriggersOnBit(mode)) return (values[0] >> s.trace) & 1;
    return values[static_cast<std::size_t>(s.trace)];
}

double Power10(int decimals) {
    return std::pow(10.0, decimals);
}

}  // namespace

bool TriggerApplies(PlotMode mode) {
    return IsPolled(mode);
}

bool TriggersOnBit(PlotMode mode) {
    return FactsOf(mode).layout == PlotLayout::Lanes;
}

TriggerSettings TriggerSettingsFor(PlotMode mode, TriggerSettings settings) {
    if (settings.trace < 0 || settings.trace >= TraceCount(mode)) settings.trace = 0;
    settings.level = std::clamp(settings.level, 0, kFullScale);
    settings.prePercent = std::clamp(settings.prePercent, 0, kTriggerMaxPrePercent);
    return settings;
}

int TriggerPreSamples(int prePercent, int passSamples) {
    return std::clamp(prePercent, 0, kTriggerMaxPrePercent) * passSamples / 100;
}

bool Crosses(const TriggerSettings& settings, PlotMode mode, int previous, int current) {
    if (TriggersOnBit(mode)) {
        const int from = settings.edge == TriggerEdge::Rising ? 0 : 1;
        return previous == from && current == 1 - from;
    }
    const int level = settings.level;
    if (settings.edge == TriggerEdge::Rising) return previous < level && level <= current;
    return previous > level && level >= current;
}

int LevelDecimals(double referenceVolts) {
    // Enough decimals that one count spans at least one step of the last one.
    int decimals = 2;
    while (decimals < 6 && referenceVolts / kFullScale < 1 / Power10(decimals)) ++decimals;
    return decimals;
}

int LevelCounts(double volts, double referenceVolts) {
    if (!(referenceVolts > 0)) return 0;
    const double counts = std::floor(volts * kFullScale / referenceVolts + 0.5 + kRoundingSlack);
    return static_cast<int>(std::clamp(counts, 0.0, double(kFullScale)));
}

double LevelVolts(int level, double referenceVolts) {
    level = std::clamp(level, 0, kFullScale);
    const double unit = Power10(LevelDecimals(referenceVolts));
    // Start near where the reading turns to `level`, then settle on the least step whose
    // count is `level`, by the very conversion that reads the value back.
    auto steps = static_cast<long long>(
        std::max(0.0, std::floor((level - 0.5) * referenceVolts / kFullScale * unit)));
    while (LevelCounts(double(steps) / unit, referenceVolts) < level) ++steps;
    while (steps > 0 && LevelCounts(double(steps - 1) / unit, referenceVolts) >= level) --steps;
    return double(steps) / unit;
}

QString TriggerLevelText(int level, const QString& reference) {
    const std::optional<double> volts = ReferenceVolts(reference);
    if (!volts) return QString::number(level);
    // QString::number ignores the locale: always a dot.
    return QString::number(LevelVolts(level, *volts), 'f', LevelDecimals(*volts)) +
           QStringLiteral(" V");
}

QString TriggerWaitingText(PlotMode mode, const TriggerSettings& settings,
                           const QString& reference) {
    const TriggerSettings s = TriggerSettingsFor(mode, settings);
    const QString edge =
        s.edge == TriggerEdge::Rising ? QStringLiteral("rising") : QStringLiteral("falling");
    QString what;
    if (TriggersOnBit(mode)) {
        what = QStringLiteral("bit %1 %2").arg(s.trace).arg(edge);
    } else {
        const ModeFacts& facts = FactsOf(mode);
        if (facts.values > 1)
            what = QString::fromLatin1(facts.traces[static_cast<std::size_t>(s.trace)].name) +
                   QLatin1Char(' ');
        what += edge + QStringLiteral(" through ") + TriggerLevelText(s.level, reference);
    }
    return ModeCaption(mode) + QStringLiteral(": waiting for trigger (") + what + QLatin1Char(')');
}

QString TriggerHeldText(PlotMode mode) {
    return ModeCaption(mode) + QStringLiteral(": triggered pass taken, held");
}

TriggerCapture::TriggerCapture(PlotMode mode, const TriggerSettings& settings)
    : mode_(mode),
      settings_(TriggerSettingsFor(mode, settings)),
      passSamples_(FactsOf(mode).passSamples),
      pre_(TriggerPreSamples(settings_.prePercent, passSamples_)),
      ring_(static_cast<std::size_t>(pre_)) {
    pass_.reserve(static_cast<std::size_t>(passSamples_));
}

void TriggerCapture::Reset() {
    ringNext_ = 0;
    seen_ = 0;
    previous_ = 0;
    triggered_ = false;
    startMs_ = 0;
    pass_.clear();
}

int TriggerCapture::Feed(double ms, const std::array<int, 3>& values) {
    if (triggered_) {
        if (composed()) return 0;
        pass_.push_back({ms - startMs_, values});
        return 1;
    }
    const int current = Watched(mode_, settings_, values);
    // Looked for once the ring holds its share and there is a sample before this one.
    const bool ready = seen_ >= std::max(pre_, 1);
    if (ready && Crosses(settings_, mode_, previous_, current)) {
        Trigger(ms, values);
        return pre_ + 1;
    }
    previous_ = current;
    if (seen_ <= pre_) ++seen_;
    if (pre_ == 0) return 0;
    ring_[static_cast<std::size_t>(ringNext_)] = {ms, values};
    ringNext_ = (ringNext_ + 1) % pre_;
    return 0;
}

void TriggerCapture::Trigger(double ms, const std::array<int, 3>& values) {
    triggered_ = true;
    // The ring is full: its oldest sample is the one the next would have replaced.
    startMs_ = pre_ > 0 ? ring_[static_cast<std::size_t>(ringNext_)].ms : ms;
    for (int i = 0; i < pre_; ++i) {
        const PlotSample& s = ring_[static_cast<std::size_t>((ringNext_ + i) % pre_)];
        pass_.push_back({s.ms - startMs_, s.values});
    }
    pass_.push_back({ms - startMs_, values});
}

}  // namespace bench
