#pragma once

#include <QString>

#include <array>
#include <optional>
#include <vector>

#include "bench/plotexport.h"
#include "bench/plotmode.h"

namespace bench {

// The trigger of the polled modes: instead of beginning where it happens to, a pass begins
// so that a crossing of a level sits at a chosen place in it.
enum class TriggerChoice {
    Off,     // passes begin as they always have
    Normal,  // every pass waits for a crossing; the next one arms after the repeat wait
    Single,  // one triggered pass, then the plot holds as "Stop plot" does
};
enum class TriggerEdge { Rising, Falling };

struct TriggerSettings {
    TriggerChoice choice = TriggerChoice::Off;
    // The trace's place in the sample (0 is the mode's first trace); for "Port 0...7" the bit
    // of the port value, 0 to 7.
    int trace = 0;
    // In counts, 0 to 255. A port bit ignores it: its level is 1.
    int level = 128;
    TriggerEdge edge = TriggerEdge::Rising;
    // The share of the pass before the crossing, 0 to 90 %.
    int prePercent = 20;

    bool operator==(const TriggerSettings&) const = default;
};

inline constexpr int kTriggerMaxPrePercent = 90;

// Whether a mode can be triggered: the polled ones, whose pace the bench sets.
bool TriggerApplies(PlotMode mode);
// Whether the mode's trigger looks at one bit of the port value rather than a level.
bool TriggersOnBit(PlotMode mode);
// The settings brought into range for the mode: a trace the mode has (else its first), a
// level of 0 to 255, a share of 0 to 90 %.
TriggerSettings TriggerSettingsFor(PlotMode mode, TriggerSettings settings);

// The samples before the crossing: the share of the pass's samples, rounded down (100 of 500
// at 20 %, 450 of 501 at 90 %), so that the crossing lies at or just before the share.
int TriggerPreSamples(int prePercent, int passSamples);

// Whether the step from previous to current crosses the level on the edge: rising is
// previous < level <= current, falling previous > level >= current. On a port bit, the bit
// going from 0 to 1 (rising) or from 1 to 0 (falling).
bool Crosses(const TriggerSettings& settings, PlotMode mode, int previous, int current);

// A level shown in volts, where the reference is a voltage (see bench/measure.h's
// ReferenceVolts): to the hundredth of a volt, or the thousandth where a count is smaller
// than a hundredth ("1,1 V"), so that every count has a value of its own.
int LevelDecimals(double referenceVolts);
// The count a value in volts stands for: volts * 255 / reference, rounded half up, clamped
// to 0 .. 255 (0 V is 0, the reference itself 255).
int LevelCounts(double volts, double referenceVolts);
// The least value, to LevelDecimals, whose count is `level`: 1.65 V for 128 at 3.3 V, where
// the reading turns from 127 to 128 (127.5 counts); 0 V for 0, 3.30 V for 255. LevelCounts
// of it gives `level` back.
double LevelVolts(int level, double referenceVolts);
// "1.65 V" where the reference label is a voltage, else the count: "128". A dot whatever the
// locale, as the bench's readouts.
QString TriggerLevelText(int level, const QString& reference);

// The status while a pass waits for its crossing: "AD1: waiting for trigger (rising through
// 1.65 V)", "AD0/1: waiting for trigger (AD1 falling through 128)" (the trace is named where
// the mode has more than one), "Port 0...7: waiting for trigger (bit 3 rising)".
QString TriggerWaitingText(PlotMode mode, const TriggerSettings& settings,
                           const QString& reference);
// The status once a single trigger's pass is taken: "AD1: triggered pass taken, held".
QString TriggerHeldText(PlotMode mode);

// One triggered pass, composed from the samples a polled pass takes at its pace. While armed
// it keeps the newest pre-crossing samples in a ring; crossings are looked for only once the
// ring is full (a crossing among the first samples is not taken). The crossing's sample and
// those after it follow the ring's, until the pass holds the mode's samples: the crossing is
// then sample TriggerPreSamples exactly. Each sample costs O(1); the trigger moves the ring's
// samples into the pass once.
class TriggerCapture {
  public:
    TriggerCapture(PlotMode mode, const TriggerSettings& settings);

    // Arms again for a new pass: what was kept and composed is dropped.
    void Reset();
    // One sample as the pass takes it: its time (ms, any origin) and values. Returns how many
    // samples this added to the composed pass: 0 while armed or once composed, pre + 1 at the
    // crossing, 1 after it; they are the last of samples().
    int Feed(double ms, const std::array<int, 3>& values);

    bool triggered() const { return triggered_; }
    // The pass holds all its samples; later ones are not taken.
    bool composed() const { return static_cast<int>(pass_.size()) >= passSamples_; }
    // The composed samples so far, timed from the pass's first sample (t = 0).
    const std::vector<PlotSample>& samples() const { return pass_; }
    // When the pass's first sample was taken, on the clock Feed was given; set once triggered.
    double startMs() const { return startMs_; }
    // The crossing's place in the pass.
    int triggerIndex() const { return pre_; }
    int passSamples() const { return passSamples_; }
    const TriggerSettings& settings() const { return settings_; }

  private:
    void Trigger(double ms, const std::array<int, 3>& values);

    PlotMode mode_;
    TriggerSettings settings_;
    int passSamples_;
    int pre_;
    std::vector<PlotSample> ring_;  // the newest pre_ samples, absolute times
    int ringNext_ = 0;              // where the next sample goes
    int seen_ = 0;                  // samples fed while armed, at most pre_ + 1 counted
    int previous_ = 0;              // the triggering trace's last value
    bool triggered_ = false;
    double startMs_ = 0;
    std::vector<PlotSample> pass_;
};

}  // namespace bench
