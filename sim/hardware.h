// The board's simulated hardware: registers and variables, the port pins,
// PWM with its low-pass analogue inputs, and the waveform table that plays on
// the analogue output and doubles as the data memory.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace qrsim {

struct BoardConfig {
    std::uint64_t seed = 1;
    int noise = 0;  // +-counts added to simulated (not forced) analogue readings
    bool crlf = false;
};

struct Registers {
    std::uint8_t a = 0, b = 0, c = 0, d = 0;
    std::uint8_t pout = 0, pdir = 0, pullup = 0, pulldown = 0;
    std::uint8_t pwm1 = 0, pwm2 = 0;
    std::uint8_t wref = 0, vfreq = 0;
};

// How far behind real time a producer (the program, a stream) may fall before
// it resumes at the present instead of racing to catch up.
inline constexpr double kMaxLagMs = 5.0;

class Hardware {
  public:
    static constexpr double kDefaultTableRate = 1000.0;  // table entries per second
    static constexpr double kLowPassTauMs = 100.0;

    explicit Hardware(const BoardConfig& config);

    // Clears registers, PWM and analogue state and reloads the sine table;
    // forced inputs are test knobs and stay.
    void powerOn(double nowMs);

    Registers& registers() { return regs_; }
    const Registers& registers() const { return regs_; }
    std::array<std::uint8_t, 256>& table() { return table_; }
    const std::array<std::uint8_t, 256>& table() const { return table_; }

    void setVariable(int index, std::uint8_t value);  // 0..3 = A..D
    void setPwm(int which, std::uint8_t value, double now);
    // Lets the table play on from its present phase at a new rate.
    void rebaseTable(double t, double ratePerSecond);

    std::uint8_t analogInput(int channel, double t);  // 0..2, noise included
    std::uint8_t pins() const;
    void forceAnalog(int channel, std::optional<std::uint8_t> value, double nowMs);
    void forcePins(std::optional<std::uint8_t> value) { forcedPins_ = value; }

    std::uint64_t nextRandom();

  private:
    struct LowPass {
        double y0 = 0, t0 = 0, target = 0;
        double at(double t) const;
        void retarget(double t, double newTarget);
    };

    double tablePhaseAt(double t) const;
    std::uint8_t tableValueAt(double t) const;
    int noise();

    int noise_ = 0;
    std::uint64_t rng_ = 0;
    Registers regs_;
    std::array<std::uint8_t, 256> table_{};  // waveform table = data RAM of [B+]
    double tablePhase0_ = 0, tableT0_ = 0, tableRate_ = kDefaultTableRate;
    LowPass ad1_, ad2_;
    std::array<std::optional<std::uint8_t>, 3> forcedAd_{};
    std::optional<std::uint8_t> forcedPins_;
};

// The waveform table loaded at power-on and by the Sin routine:
// 127 * sin(2*pi*i/256) + 127, rounded.
std::array<std::uint8_t, 256> sineTable();

}  // namespace qrsim
