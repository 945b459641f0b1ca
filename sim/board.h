// The simulated board: the firmware's host protocol, the program interpreter,
// the simulated port, PWM and analogue inputs, and the line towards the host.
//
// Everything here is driven by explicit timestamps (milliseconds on any
// monotonic scale), so the model runs the same on a real clock and under a
// test that steps time by hand. Nothing blocks and nothing allocates without
// bound: the inbox, the transmit buffer, the program, the call stack and the
// input queue all have fixed limits.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/txline.h"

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

enum class StreamKind { Ramp, Pairs, Xy, Bits, Const, Adc0, Random, Digits, Big };

struct StreamSetup {
    StreamKind kind = StreamKind::Ramp;
    double rate = 0;                     // values per second; 0 = as fast as the line allows
    std::optional<std::uint64_t> count;  // stop after this many values
    std::uint64_t constValue = 0;        // for StreamKind::Const
};

class Board {
  public:
    static constexpr std::size_t kMaxProgram = 256;
    static constexpr std::size_t kInboxCapacity = 4096;
    static constexpr std::size_t kStackDepth = 16;
    static constexpr std::size_t kInputQueue = 8;
    static constexpr double kInstructionMs = 0.005;
    static constexpr int kMaxStepsPerAdvance = 2000;
    static constexpr double kMaxLagMs = 5.0;
    static constexpr double kDefaultTableRate = 1000.0;  // table entries per second
    static constexpr double kScopeIntervalMs = 1.0;
    static constexpr int kScopeSamples = 256;
    static constexpr double kLowPassTauMs = 100.0;

    explicit Board(const BoardConfig& config = {}, double nowMs = 0);

    // Power-on: registers, variables, PWM, RAM program and parser state are
    // cleared, the sine table is loaded, and a stored EEPROM program starts.
    void powerOn(double nowMs);

    // --- host side --------------------------------------------------------
    std::size_t inboxSpace() const { return kInboxCapacity - inbox_.size(); }
    // Queues bytes from the host; at most inboxSpace() of them are kept.
    void hostBytes(std::string_view bytes, double nowMs);
    std::uint64_t receivedCount() const { return received_; }
    // Bytes put on the line since start (also those no host was there to take).
    std::uint64_t sentCount() const { return sent_; }

    // Runs everything that is due by nowMs: pending host bytes, the program,
    // a built-in routine, the control stream.
    void advance(double nowMs);
    // Bytes whose turn on the line has come (see TxLine).
    std::size_t transmit(double nowMs, char* out, std::size_t max);
    // Earliest time advance() or transmit() has something to do; +inf when
    // only new host bytes can change anything.
    double nextEventMs() const;

    // --- state, as the host or a test sees it ----------------------------------
    const Registers& registers() const { return regs_; }
    std::uint8_t analogInput(int channel, double nowMs);  // 0..2, noise included
    std::uint8_t pins() const;
    bool running() const { return runState_ == RunState::Running; }
    const std::array<std::uint8_t, 256>& table() const { return table_; }
    const std::vector<std::uint16_t>& ramProgram() const { return ram_; }
    const std::vector<std::uint16_t>& eepromProgram() const { return eeprom_; }
    std::size_t pendingOutput() const { return tx_.pending(); }
    bool streaming() const { return stream_.has_value(); }

    // --- knobs for tests and the control socket ------------------------------
    void setVariable(int index, std::uint8_t value);  // 0..3 = A..D
    void forceAnalog(int channel, std::optional<std::uint8_t> value, double nowMs);
    void forcePins(std::optional<std::uint8_t> value) { forcedPins_ = value; }
    void setReplyDelayMs(double ms) { replyDelayMs_ = ms < 0 ? 0 : ms; }
    void setSilent(bool silent) { silent_ = silent; }
    void setCrlf(bool crlf) { crlf_ = crlf; }
    bool crlf() const { return crlf_; }
    // Raw bytes to the host, paced like everything else; false if too much is
    // already waiting.
    bool inject(std::string_view bytes, double nowMs) { return tx_.push(bytes, nowMs); }
    void startStream(const StreamSetup& setup, double nowMs);
    void stopStream() { stream_.reset(); }

  private:
    enum class ParseState { Idle, SetArg, BlockCount, BlockWords, Table };
    enum class RunState { Idle, Running, Stopped };
    enum class FieldResult { Taken, Skipped, End, Abort };
    enum class BuiltinKind { None, Scope, ScopePair, Sweep };

    struct NumberField {
        bool negative = false;
        bool sign = false;
        bool digits = false;
        std::uint32_t value = 0;
        FieldResult feed(char c);
        std::uint32_t result() const { return negative ? 0u - value : value; }
        void reset() { *this = NumberField{}; }
    };

    struct LowPass {
        double y0 = 0, t0 = 0, target = 0;
        double at(double t) const;
        void retarget(double t, double newTarget);
    };

    struct Builtin {
        BuiltinKind kind = BuiltinKind::None;
        double start = 0;
        int samplesTaken = 0;  // sample steps done
        int linesSent = 0;
        std::uint8_t sweepTop = 0;
        std::vector<std::uint8_t> values;  // lines to send, in order
    };

    struct StreamState {
        StreamSetup setup;
        double nextAt = 0;
        std::uint64_t index = 0;
    };

    // protocol
    void processInbox(double now);
    void handleByte(char c, double now);
    void dispatch(char c, double now);
    void finishField(double now);
    void abortBlock();
    void answerQuery(char letter, double now);
    std::string line(std::uint64_t value) const;
    void setRegister(char letter, std::uint8_t value, double now);
    void stopProgram();
    void goProgram(double now);

    // program
    void startProgram(const std::vector<std::uint16_t>& program, double now);
    void runProgram(double now);
    enum class Exec { Done, Blocked };
    Exec execute(double now);
    // What an instruction did to the program's course.
    enum class Step { Advance, InRoutine, Ended, Blocked };
    Step jump(std::uint8_t op, std::uint8_t n, std::size_t& next);
    Step inputOutput(std::uint8_t op, std::uint8_t n, double now);
    void endProgram();
    bool startBuiltin(int address, double now);  // false: no such routine (no-op)
    bool runBuiltin(double now);                 // true when finished
    std::uint8_t sampleAd(int channel, double t);

    // hardware
    void setPwm(int which, std::uint8_t value, double now);
    double tablePhaseAt(double t) const;
    void rebaseTable(double t, double ratePerSecond);
    std::uint8_t tableValueAt(double t) const;
    int noise();
    std::uint64_t nextRandom();

    // control stream
    void runStream(double now);
    std::string streamValue(std::uint64_t index, double now);

    BoardConfig config_;
    std::uint64_t rng_ = 0;
    Registers regs_;
    std::array<std::uint8_t, 256> table_{};  // waveform table = data RAM of [B+]
    double tablePhase0_ = 0, tableT0_ = 0, tableRate_ = kDefaultTableRate;
    LowPass ad1_, ad2_;
    std::array<std::optional<std::uint8_t>, 3> forcedAd_{};
    std::optional<std::uint8_t> forcedPins_;

    std::deque<char> inbox_;
    std::uint64_t received_ = 0;
    std::uint64_t sent_ = 0;
    ParseState parse_ = ParseState::Idle;
    char setLetter_ = 0;
    char blockLetter_ = 0;
    std::uint64_t blockRemaining_ = 0;
    std::vector<std::uint16_t> staged_;
    std::array<std::uint8_t, 256> stagedTable_{};
    std::size_t stagedTableCount_ = 0;
    NumberField field_;
    NumberField inputField_;
    std::deque<std::uint8_t> inputQueue_;
    char pendingQuery_ = 0;
    double pendingQueryAt_ = 0;
    double replyDelayMs_ = 0;
    bool silent_ = false;
    bool crlf_ = false;

    std::vector<std::uint16_t> ram_, eeprom_, active_;
    RunState runState_ = RunState::Idle;
    std::size_t pc_ = 0;
    std::vector<std::size_t> stack_;
    double progTime_ = 0;
    bool waitingInput_ = false;
    bool blockedOnTx_ = false;
    Builtin builtin_;

    std::optional<StreamState> stream_;
    bool streamBlocked_ = false;
    TxLine tx_;
};

// The waveform table loaded at power-on and by the Sin routine:
// 127 * sin(2*pi*i/256) + 127, rounded.
std::array<std::uint8_t, 256> sineTable();

}  // namespace qrsim
