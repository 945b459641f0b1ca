// The registers, the pin model, PWM with its low-pass inputs and the waveform table.
#include "sim/hardware.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace qrsim {

namespace {

// Advances the caller's state x and returns a scrambled copy of it, so neighbouring seeds such as
// 1 and 2 start from unrelated values.
std::uint64_t splitmix(std::uint64_t& x) {
    std::uint64_t z = (x += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

}  // namespace

std::array<std::uint8_t, 256> sineTable() {
    std::array<std::uint8_t, 256> t{};
    for (int i = 0; i < 256; ++i) {
        // Offset and amplitude are both 127, so entries span 0 to 254: i = 0 gives 127, i = 64
        // gives 254 and i = 192 gives 0.
        const double v = 127.0 * std::sin(2.0 * std::numbers::pi * i / 256.0) + 127.0;
        t[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(std::lround(v));
    }
    return t;
}

// Exponential approach from y0 to target. From 0 towards 200, 100 ms (one time constant) gives
// about 126. Times before t0 yield y0.
double Hardware::LowPass::at(double t) const {
    const double dt = std::max(0.0, t - t0);
    return target + (y0 - target) * std::exp(-dt / kLowPassTauMs);
}

void Hardware::LowPass::retarget(double t, double newTarget) {
    // Must come first: at() still needs the old t0 and target to find the level the new curve
    // starts from.
    y0 = at(t);
    t0 = std::max(t, t0);
    target = newTarget;
}

Hardware::Hardware(const BoardConfig& config) : noise_(config.noise) {
    std::uint64_t s = config.seed;
    rng_ = splitmix(s);
    // A xorshift state of zero would stay zero for good, so that one outcome is replaced.
    if (rng_ == 0) rng_ = 1;
}

// The generator is not reseeded here, so noise carries on across a power cycle instead of
// repeating.
void Hardware::powerOn(double nowMs) {
    regs_ = Registers{};
    table_ = sineTable();
    tablePhase0_ = 0;
    tableT0_ = nowMs;
    tableRate_ = kDefaultTableRate;
    ad1_ = LowPass{0, nowMs, 0};
    ad2_ = LowPass{0, nowMs, 0};
}

void Hardware::setVariable(int index, std::uint8_t value) {
    switch (index) {
        case 0:
            regs_.a = value;
            break;
        case 1:
            regs_.b = value;
            break;
        case 2:
            regs_.c = value;
            break;
        case 3:
            regs_.d = value;
            break;
        default:
            break;
    }
}

// Register and filter change together; writing the register alone would leave the analogue input
// settling towards the old value.
void Hardware::setPwm(int which, std::uint8_t value, double now) {
    if (which == 1) {
        regs_.pwm1 = value;
        ad1_.retarget(now, value);
    } else {
        regs_.pwm2 = value;
        ad2_.retarget(now, value);
    }
}

double Hardware::tablePhaseAt(double t) const {
    const double dt = std::max(0.0, t - tableT0_);
    return tablePhase0_ + tableRate_ * dt / 1000.0;
}

// The phase is taken at the old rate before the start time and rate change, so the waveform does
// not jump. At 1000 entries per second, 300 ms after phase 0 gives 300, stored as 44.
void Hardware::rebaseTable(double t, double ratePerSecond) {
    tablePhase0_ = std::fmod(tablePhaseAt(t), 256.0);
    tableT0_ = std::max(t, tableT0_);
    tableRate_ = ratePerSecond;
}

std::uint8_t Hardware::tableValueAt(double t) const {
    const double p = std::fmod(tablePhaseAt(t), 256.0);
    // fmod keeps the sign of its argument, so the clamp holds the index inside the table even for
    // a negative phase.
    const auto idx = static_cast<std::size_t>(std::clamp(std::floor(p), 0.0, 255.0));
    return table_[idx];
}

std::uint64_t Hardware::nextRandom() {
    // xorshift64*: small, fast and the same everywhere for a given seed.
    rng_ ^= rng_ >> 12;
    rng_ ^= rng_ << 25;
    rng_ ^= rng_ >> 27;
    return rng_ * 0x2545F4914F6CDD1Dull;
}

int Hardware::noise() {
    if (noise_ <= 0) return 0;
    // A noise_ of 2 gives a span of 5: remainders 0 to 4 become -2 to +2.
    const auto span = static_cast<std::uint64_t>(2 * noise_ + 1);
    return static_cast<int>((nextRandom() >> 32) % span) - noise_;
}

std::uint8_t Hardware::analogInput(int channel, double t) {
    if (channel < 0 || channel > 2) return 0;
    if (forcedAd_[static_cast<std::size_t>(channel)])
        return *forcedAd_[static_cast<std::size_t>(channel)];
    double v = 0;
    switch (channel) {
        case 0:
            v = tableValueAt(t);
            break;
        case 1:
            v = std::round(ad1_.at(t));
            break;
        default:
            v = std::round(ad2_.at(t));
            break;
    }
    v += noise();
    // Noise can push a reading out of range, so it is clamped before the cast: 254 + 3 reads 255
    // rather than wrapping to 1.
    return static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0));
}

void Hardware::forceAnalog(int channel, std::optional<std::uint8_t> value, double) {
    if (channel >= 0 && channel <= 2) forcedAd_[static_cast<std::size_t>(channel)] = value;
}

std::uint8_t Hardware::pins() const {
    // Outputs read back what they drive; inputs read the forced level, or
    // else the pull-up where no pull-down fights it.
    const std::uint8_t level =
        forcedPins_ ? *forcedPins_ : static_cast<std::uint8_t>(regs_.pullup & ~regs_.pulldown);
    // With pdir 0x0F, pout 0x05, pullup 0xF0, pulldown 0x80 and nothing forced, level is 0x70 and
    // the result is 0x75.
    return static_cast<std::uint8_t>((regs_.pout & regs_.pdir) | (level & ~regs_.pdir));
}

}  // namespace qrsim
