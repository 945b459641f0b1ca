// The board's program interpreter: the RAM and EEPROM programs, the call
// stack, the input queue of "Input A"; Gosub to a missing address reaches the
// built-in routines (Routines).
// It runs in batches against explicit timestamps, so a tight loop neither
// starves the I/O nor races ahead of real time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "sim/hardware.h"
#include "sim/replyline.h"
#include "sim/routines.h"
#include "sim/txline.h"

namespace qrsim {

class Interpreter {
  public:
    static constexpr std::size_t kMaxProgram = 256;
    static constexpr std::size_t kStackDepth = 16;
    static constexpr std::size_t kInputQueue = 8;
    static constexpr double kInstructionMs = 0.005;
    static constexpr int kMaxStepsPerAdvance = 2000;

    Interpreter(Hardware& hardware, TxLine& tx, const ReplyFormat& format);

    // Clears the RAM program, the input queue and any run; the EEPROM program
    // survives and starts again.
    void powerOn(double nowMs);

    void loadRam(const std::vector<std::uint16_t>& program, double now);  // and run it
    void storeEeprom(const std::vector<std::uint16_t>& program) { eeprom_ = program; }
    void stop();
    void go(double now);
    // A number line from the host for "Input A"; the oldest is dropped when full.
    void queueInput(std::uint8_t value);

    // Runs what is due by now.
    void run(double now);
    // Earliest time run() has something to do; +inf when waiting on others.
    double nextEventMs() const;

    bool running() const { return runState_ == RunState::Running; }
    const std::vector<std::uint16_t>& ramProgram() const { return ram_; }
    const std::vector<std::uint16_t>& eepromProgram() const { return eeprom_; }

  private:
    enum class RunState { Idle, Running, Stopped };
    enum class Exec { Done, Blocked };
    // What an instruction did to the program's course.
    enum class Step { Advance, InRoutine, Ended, Blocked };

    void startProgram(const std::vector<std::uint16_t>& program, double now);
    Exec execute(double now);
    Step jump(std::uint8_t op, std::uint8_t n, std::size_t& next);
    Step inputOutput(std::uint8_t op, std::uint8_t n, double now);
    void endProgram();
    bool startBuiltin(int address, double now);  // false: no such routine (no-op)
    bool runBuiltin(double now);                 // true when finished

    Hardware& hw_;
    TxLine& tx_;
    const ReplyFormat& format_;

    std::vector<std::uint16_t> ram_, eeprom_, active_;
    std::deque<std::uint8_t> inputQueue_;
    RunState runState_ = RunState::Idle;
    std::size_t pc_ = 0;
    std::vector<std::size_t> stack_;
    double progTime_ = 0;
    bool waitingInput_ = false;
    bool blockedOnTx_ = false;
    Routines routines_;
};

}  // namespace qrsim
