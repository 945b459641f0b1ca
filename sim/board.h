// The simulated board: the firmware's host protocol, the program interpreter,
// the simulated port, PWM and analogue inputs, and the line towards the host.
// Board puts them together; each lives in its own class (Protocol,
// Interpreter with its Routines, Hardware, StreamSource) sharing one
// transmit line.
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
#include <optional>
#include <string_view>
#include <vector>

#include "sim/hardware.h"
#include "sim/interpreter.h"
#include "sim/protocol.h"
#include "sim/replyline.h"
#include "sim/stream.h"
#include "sim/txline.h"

namespace qrsim {

class Board {
  public:
    static constexpr std::size_t kMaxProgram = Interpreter::kMaxProgram;
    static constexpr std::size_t kInboxCapacity = Protocol::kInboxCapacity;
    static constexpr std::size_t kStackDepth = Interpreter::kStackDepth;
    static constexpr std::size_t kInputQueue = Interpreter::kInputQueue;
    static constexpr double kInstructionMs = Interpreter::kInstructionMs;
    static constexpr int kMaxStepsPerAdvance = Interpreter::kMaxStepsPerAdvance;
    static constexpr double kMaxLagMs = qrsim::kMaxLagMs;
    static constexpr double kDefaultTableRate = Hardware::kDefaultTableRate;
    static constexpr double kScopeIntervalMs = Routines::kScopeIntervalMs;
    static constexpr int kScopeSamples = Routines::kScopeSamples;
    static constexpr double kLowPassTauMs = Hardware::kLowPassTauMs;

    explicit Board(const BoardConfig& config = {}, double nowMs = 0);

    // Power-on: registers, variables, PWM, RAM program and parser state are
    // cleared, the sine table is loaded, and a stored EEPROM program starts.
    void powerOn(double nowMs);

    // --- host side --------------------------------------------------------
    std::size_t inboxSpace() const { return protocol_.inboxSpace(); }
    // Queues bytes from the host; at most inboxSpace() of them are kept.
    void hostBytes(std::string_view bytes, double nowMs) { protocol_.hostBytes(bytes, nowMs); }
    std::uint64_t receivedCount() const { return protocol_.receivedCount(); }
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
    const Registers& registers() const { return hardware_.registers(); }
    bool running() const { return interpreter_.running(); }
    const std::array<std::uint8_t, 256>& table() const { return hardware_.table(); }
    const std::vector<std::uint16_t>& ramProgram() const { return interpreter_.ramProgram(); }
    const std::vector<std::uint16_t>& eepromProgram() const { return interpreter_.eepromProgram(); }
    std::size_t pendingOutput() const { return tx_.pending(); }
    bool streaming() const { return stream_.active(); }
    // The simulated hardware: readings of the pins and analogue inputs, the variables.
    Hardware& hardware() { return hardware_; }

    // --- knobs for tests and the control socket ------------------------------
    void forceAnalog(int channel, std::optional<std::uint8_t> value, double nowMs) {
        hardware_.forceAnalog(channel, value, nowMs);
    }
    void forcePins(std::optional<std::uint8_t> value) { hardware_.forcePins(value); }
    void setReplyDelayMs(double ms) { protocol_.setReplyDelayMs(ms); }
    void setSilent(bool silent) { protocol_.setSilent(silent); }
    void setCrlf(bool crlf) { format_.crlf = crlf; }
    bool crlf() const { return format_.crlf; }
    // Raw bytes to the host, paced like everything else; false if too much is
    // already waiting.
    bool inject(std::string_view bytes, double nowMs) { return tx_.push(bytes, nowMs); }
    void startStream(const StreamSetup& setup, double nowMs) { stream_.start(setup, nowMs); }
    void stopStream() { stream_.stop(); }

  private:
    ReplyFormat format_;
    TxLine tx_;
    std::uint64_t sent_ = 0;
    Hardware hardware_;
    Interpreter interpreter_;
    Protocol protocol_;
    StreamSource stream_;
};

}  // namespace qrsim
