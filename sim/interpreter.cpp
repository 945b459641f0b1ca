// The program interpreter: the instruction set, the call stack and "Input A".
#include <algorithm>
#include <array>
#include <limits>
#include <optional>

#include "sim/interpreter.h"

namespace qrsim {

namespace {

// Opcodes are the high byte of a program word. Two runs must stay contiguous: kGoto to kDLoop,
// which movesProgramCounter() tests as a range, and kAd0 to kAd2, whose distance from kAd0 is the
// analogue channel.
enum Op : std::uint8_t {
    kSetA = 0x01,
    kSetB = 0x02,
    kSetC = 0x03,
    kSetD = 0x04,
    kSetPout = 0x08,
    kSetPdir = 0x09,
    kSetPullup = 0x0A,
    kSetPulldown = 0x0B,
    kSetPwm1 = 0x10,
    kSetPwm2 = 0x11,
    kAndN = 0x12,
    kOrN = 0x13,
    kDelayUs = 0x18,
    kDelayMs = 0x19,
    kDelayS = 0x1A,
    kDelayMin = 0x1B,
    kGoto = 0x20,
    kGosub = 0x21,
    kIfEq = 0x22,
    kIfGt = 0x23,
    kIfLt = 0x24,
    kCLoop = 0x25,
    kDLoop = 0x26,
    kInc = 0x28,
    kDec = 0x29,
    kAdd = 0x2A,
    kSub = 0x2B,
    kMul = 0x2C,
    kDiv = 0x2D,
    kAnd = 0x2E,
    kOr = 0x2F,
    kXor = 0x30,
    kShl = 0x31,
    kShr = 0x32,
    kNot = 0x33,
    kBfromA = 0x34,
    kAfromB = 0x35,
    kCfromA = 0x36,
    kAfromC = 0x37,
    kDfromA = 0x38,
    kAfromD = 0x39,
    kLoadInc = 0x3A,
    kStoreInc = 0x3B,
    kAd0 = 0x3C,
    kAd1 = 0x3D,
    kAd2 = 0x3E,
    kPin = 0x3F,
    kPin0 = 0x40,
    kInput = 0x41,
    kPrint = 0x42,
    kPwm1A = 0x43,
    kPwm2A = 0x44,
    kPoutA = 0x45,
    kReturn = 0x48,
    kEnd = 0x49,
    kNop = 0x4A,
};

// Keeps the low byte, so register arithmetic wraps: 200 + 100 gives 44, and 0 - 1 gives 255.
std::uint8_t u8(int v) {
    return static_cast<std::uint8_t>(v & 0xFF);
}

// Instructions that only change registers, as a table indexed by opcode.
using RegisterOp = void (*)(Registers& r, std::uint8_t n);

struct RegisterRow {
    Op op;
    RegisterOp apply;
};

// These handlers see only the registers and the operand, so anything that needs a time, the table
// or a queue belongs in inputOutput(). That is why the PWM writes are absent: they must also
// retarget the low-pass. Division by zero yields 255, and multiplication keeps the low byte, so 20
// * 20 gives 144.
constexpr RegisterRow kRegisterRows[] = {
    {kSetA, [](Registers& r, std::uint8_t n) { r.a = n; }},
    {kSetB, [](Registers& r, std::uint8_t n) { r.b = n; }},
    {kSetC, [](Registers& r, std::uint8_t n) { r.c = n; }},
    {kSetD, [](Registers& r, std::uint8_t n) { r.d = n; }},
    {kSetPout, [](Registers& r, std::uint8_t n) { r.pout = n; }},
    {kSetPdir, [](Registers& r, std::uint8_t n) { r.pdir = n; }},
    {kSetPullup, [](Registers& r, std::uint8_t n) { r.pullup = n; }},
    {kSetPulldown, [](Registers& r, std::uint8_t n) { r.pulldown = n; }},
    {kAndN, [](Registers& r, std::uint8_t n) { r.a = u8(r.a & n); }},
    {kOrN, [](Registers& r, std::uint8_t n) { r.a = u8(r.a | n); }},
    {kInc, [](Registers& r, std::uint8_t) { r.a = u8(r.a + 1); }},
    {kDec, [](Registers& r, std::uint8_t) { r.a = u8(r.a - 1); }},
    {kAdd, [](Registers& r, std::uint8_t) { r.a = u8(r.a + r.b); }},
    {kSub, [](Registers& r, std::uint8_t) { r.a = u8(r.a - r.b); }},
    {kMul, [](Registers& r, std::uint8_t) { r.a = u8(r.a * r.b); }},
    {kDiv, [](Registers& r, std::uint8_t) { r.a = r.b == 0 ? 255 : u8(r.a / r.b); }},
    {kAnd, [](Registers& r, std::uint8_t) { r.a = u8(r.a & r.b); }},
    {kOr, [](Registers& r, std::uint8_t) { r.a = u8(r.a | r.b); }},
    {kXor, [](Registers& r, std::uint8_t) { r.a = u8(r.a ^ r.b); }},
    {kShl, [](Registers& r, std::uint8_t) { r.a = u8(r.a << 1); }},
    {kShr, [](Registers& r, std::uint8_t) { r.a = u8(r.a >> 1); }},
    {kNot, [](Registers& r, std::uint8_t) { r.a = u8(~r.a); }},
    {kBfromA, [](Registers& r, std::uint8_t) { r.b = r.a; }},
    {kAfromB, [](Registers& r, std::uint8_t) { r.a = r.b; }},
    {kCfromA, [](Registers& r, std::uint8_t) { r.c = r.a; }},
    {kAfromC, [](Registers& r, std::uint8_t) { r.a = r.c; }},
    {kDfromA, [](Registers& r, std::uint8_t) { r.d = r.a; }},
    {kAfromD, [](Registers& r, std::uint8_t) { r.a = r.d; }},
    {kPoutA, [](Registers& r, std::uint8_t) { r.pout = r.a; }},
};

// Opcodes without a row keep a null pointer, which execute() takes as the sign to try the other
// instruction groups. If two rows shared an opcode, the later one would win.
constexpr std::array<RegisterOp, 256> RegisterOpsByCode() {
    std::array<RegisterOp, 256> byCode{};
    for (const RegisterRow& row : kRegisterRows) byCode[row.op] = row.apply;
    return byCode;
}

constexpr std::array<RegisterOp, 256> kRegisterOps = RegisterOpsByCode();

// The delay instructions' wait in milliseconds; nothing for any other opcode.
std::optional<double> delayMs(std::uint8_t op, std::uint8_t n) {
    switch (op) {
        case kDelayUs:
            // The floating-point divisor matters: 250 gives 0.25 ms, where integer division would
            // give 0.
            return n / 1000.0;
        case kDelayMs:
            return n;
        case kDelayS:
            return n * 1000.0;
        case kDelayMin:
            return n * 60000.0;
        default:
            return std::nullopt;
    }
}

// Such opcodes go to jump(), which may replace the next address or end the program.
bool movesProgramCounter(std::uint8_t op) {
    return (op >= kGoto && op <= kDLoop) || op == kReturn || op == kEnd;
}

}  // namespace

Interpreter::Interpreter(Hardware& hardware, TxLine& tx, const ReplyFormat& format)
    : hw_(hardware), tx_(tx), format_(format), routines_(hardware, tx, format) {}

void Interpreter::powerOn(double nowMs) {
    inputQueue_.clear();
    ram_.clear();
    active_.clear();
    runState_ = RunState::Idle;
    pc_ = 0;
    stack_.clear();
    waitingInput_ = false;
    blockedOnTx_ = false;
    routines_.cancel();
    if (!eeprom_.empty()) startProgram(eeprom_, nowMs);
}

void Interpreter::loadRam(const std::vector<std::uint16_t>& program, double now) {
    // ram_ stays separate from active_, so go() can start this program again after it has ended.
    ram_ = program;
    startProgram(ram_, now);
}

// Queueing does not wake the program by itself. waitingInput_ stays set, and nextEventMs()
// infinite, until the next run() retries the instruction.
void Interpreter::queueInput(std::uint8_t value) {
    if (inputQueue_.size() >= kInputQueue) inputQueue_.pop_front();
    inputQueue_.push_back(value);
}

double Interpreter::nextEventMs() const {
    if (runState_ != RunState::Running || waitingInput_ || blockedOnTx_)
        return std::numeric_limits<double>::infinity();
    // While a routine is active its own sample clock decides; progTime_ counts again once
    // runBuiltin() has finished it.
    return routines_.active() ? routines_.nextSampleMs() : progTime_;
}

void Interpreter::startProgram(const std::vector<std::uint16_t>& program, double now) {
    // The program runs from a copy, so storing a new EEPROM program does not alter the one in
    // progress. Numbers already in the input queue are kept for the new run.
    active_ = program;
    pc_ = 0;
    stack_.clear();
    waitingInput_ = false;
    blockedOnTx_ = false;
    routines_.cancel();
    progTime_ = now;
    runState_ = active_.empty() ? RunState::Idle : RunState::Running;
}

void Interpreter::stop() {
    if (runState_ != RunState::Running) return;
    runState_ = RunState::Stopped;
    // A routine in progress is cut short and returns.
    if (routines_.active()) {
        routines_.cancel();
        // pc_ still points at the Gosub that started the routine; without this step go() would
        // start the routine again.
        ++pc_;
    }
    blockedOnTx_ = false;
}

// Resumes a stopped program where it was. From idle it starts over, preferring the RAM program to
// the EEPROM one, and does nothing if both are empty.
void Interpreter::go(double now) {
    if (runState_ == RunState::Running) return;
    if (runState_ == RunState::Stopped) {
        // A delay that was under way when the program stopped still runs out.
        runState_ = RunState::Running;
        // If a delay runs until 5000, resuming at 3000 still waits for 5000, while resuming at
        // 9000 continues at 9000 with no backlog.
        progTime_ = std::max(progTime_, now);
        return;
    }
    if (!ram_.empty()) {
        startProgram(ram_, now);
    } else if (!eeprom_.empty()) {
        startProgram(eeprom_, now);
    }
}

void Interpreter::endProgram() {
    // Idle, unlike Stopped, makes the next go() begin again at address 0, so pc_ need not be reset
    // here.
    runState_ = RunState::Idle;
    waitingInput_ = false;
    blockedOnTx_ = false;
    routines_.cancel();
    stack_.clear();
}

void Interpreter::run(double now) {
    if (runState_ != RunState::Running) return;
    // A board that fell behind (a long stall, a starved host) resumes at the
    // present instead of racing to catch up.
    progTime_ = std::max(progTime_, now - kMaxLagMs);
    // The cap returns control to the caller even from an endless loop. The permitted lag of 5 ms
    // holds about 1000 instructions of 0.005 ms, so a batch can normally catch up within 2000
    // steps; what remains is still due at the next call.
    for (int steps = 0; steps < kMaxStepsPerAdvance && runState_ == RunState::Running; ++steps) {
        // A routine takes precedence over progTime_. Once it finishes, the loop goes on with the
        // program in the same batch.
        if (routines_.active()) {
            if (!runBuiltin(now)) return;
            continue;
        }
        if (progTime_ > now) return;
        if (execute(now) == Exec::Blocked) {
            // Retry as soon as the cause is gone; the program's clock
            // restarts from the moment it could go on.
            progTime_ = now;
            return;
        }
    }
}

// Runs one instruction at pc_. A blocked one leaves pc_ and progTime_ as they were, so the same
// word is tried again later; clearing both flags first means a successful retry leaves no stale
// wait behind.
Interpreter::Exec Interpreter::execute(double now) {
    waitingInput_ = false;
    blockedOnTx_ = false;
    if (pc_ >= active_.size()) {
        endProgram();  // running off the end ends the program
        return Exec::Done;
    }
    const std::uint16_t word = active_[pc_];
    // The word 0x0805, for example, splits into opcode 0x08 and operand 5, which sets pout to 5.
    const auto op = static_cast<std::uint8_t>(word >> 8);
    const auto n = static_cast<std::uint8_t>(word & 0xFF);
    // The default successor; jump() overwrites it when a branch is taken.
    std::size_t next = pc_ + 1;
    double extra = 0;

    Step step = Step::Advance;
    if (const RegisterOp apply = kRegisterOps[op]) {
        apply(hw_.registers(), n);
    } else if (const std::optional<double> delay = delayMs(op, n)) {
        // A delay only moves the program's clock ahead, and run() then returns until that time
        // comes. A 10 ms delay costs 10.005 ms with the instruction itself.
        extra = *delay;
    } else if (movesProgramCounter(op)) {
        step = jump(op, n, next);
    } else {
        step = inputOutput(op, n, now);  // kNop and unknown opcodes do nothing
    }
    switch (step) {
        case Step::Advance:
            pc_ = next;
            progTime_ += kInstructionMs + extra;
            break;
        case Step::InRoutine:
            progTime_ += kInstructionMs;  // pc_ moves on when the routine is finished
            break;
        case Step::Ended:
            break;
        case Step::Blocked:
            return Exec::Blocked;
    }
    return Exec::Done;
}

// Expects next to hold pc_ + 1 and changes it only for a taken branch. Targets are not checked
// against the program length: one past the end makes the following execute() end the program.
Interpreter::Step Interpreter::jump(std::uint8_t op, std::uint8_t n, std::size_t& next) {
    Registers& r = hw_.registers();
    switch (op) {
        case kGoto:
            next = n;
            break;
        case kGosub:
            // The program's own words take precedence over built-in routines. With 100 words
            // loaded, Gosub 50 calls the program's code, while Gosub 200 looks for a routine and
            // ends the program if there is none. From 240 up, a missing routine is simply passed
            // over.
            if (n < active_.size()) {
                // A full stack forgets its oldest return address.
                if (stack_.size() >= kStackDepth) stack_.erase(stack_.begin());
                // After 17 nested calls the first return address is gone, so the seventeenth
                // return finds an empty stack and ends the program.
                stack_.push_back(pc_ + 1);
                next = n;
            } else if (startBuiltin(n, progTime_)) {
                return Step::InRoutine;
            } else if (n < 240) {
                endProgram();  // a call into empty program memory
                return Step::Ended;
            }
            break;
        case kIfEq:
            if (r.a == r.b) next = n;
            break;
        case kIfGt:
            if (r.a > r.b) next = n;
            break;
        case kIfLt:
            if (r.a < r.b) next = n;
            break;
        case kCLoop:
            // The counter drops before the test, so a loop closed by this instruction runs 3 times
            // for C = 3. Starting from 0 it wraps to 255 and runs 256 times.
            r.c = u8(r.c - 1);
            if (r.c != 0) next = n;
            break;
        case kDLoop:
            r.d = u8(r.d - 1);
            if (r.d != 0) next = n;
            break;
        case kReturn:
            // A return outside any subroutine acts as the end of the program.
            if (stack_.empty()) {
                endProgram();
                return Step::Ended;
            }
            next = stack_.back();
            stack_.pop_back();
            break;
        case kEnd:
            endProgram();
            return Step::Ended;
        default:
            break;
    }
    return Step::Advance;
}

// PWM changes and analogue readings are stamped with progTime_, not now, so instructions run in
// one batch keep their own spacing in time. Anything that can block must do so before it changes
// state, because the whole instruction is repeated.
Interpreter::Step Interpreter::inputOutput(std::uint8_t op, std::uint8_t n, double now) {
    Registers& r = hw_.registers();
    switch (op) {
        case kSetPwm1:
        case kSetPwm2:
            hw_.setPwm(op == kSetPwm1 ? 1 : 2, n, progTime_);
            break;
        case kPwm1A:
        case kPwm2A:
            hw_.setPwm(op == kPwm1A ? 1 : 2, r.a, progTime_);
            break;
        case kLoadInc:
            // B is eight bits wide, so it can't index outside the 256 entries, and it wraps from
            // 255 to 0.
            r.a = hw_.table()[r.b];
            r.b = u8(r.b + 1);
            break;
        case kStoreInc:
            // This also alters the waveform, since analogue channel 0 reads the same table.
            hw_.table()[r.b] = r.a;
            r.b = u8(r.b + 1);
            break;
        case kAd0:
        case kAd1:
        case kAd2:
            r.a = hw_.analogInput(op - kAd0, progTime_);
            break;
        case kPin:
            r.a = hw_.pins();
            break;
        case kPin0:
            r.a = hw_.pins() & 1u;
            break;
        case kInput:
            if (inputQueue_.empty()) {
                waitingInput_ = true;
                return Step::Blocked;
            }
            r.a = inputQueue_.front();
            inputQueue_.pop_front();
            break;
        case kPrint: {
            const std::string text = format_.line(r.a);
            // Room for the whole line is required before any of it is pushed, so a retry can't
            // send part of it twice. A is unchanged while blocked, so the retry builds its text
            // from the same value.
            if (!tx_.canProduce(text.size())) {
                blockedOnTx_ = true;
                return Step::Blocked;
            }
            tx_.push(text, now);
            break;
        }
        default:
            break;
    }
    return Step::Advance;
}

// Returns true if the address has a routine, even when that routine is already done; jump() then
// reports InRoutine in both cases.
bool Interpreter::startBuiltin(int address, double t) {
    switch (routines_.start(address, t)) {
        case Routines::Start::NoSuch:
            return false;
        case Routines::Start::Done:
            // execute() does not move pc_ for InRoutine, so a routine that completes at once must
            // step past its Gosub here.
            ++pc_;
            return true;
        case Routines::Start::Running:
            return true;  // pc_ moves on when the routine is finished
    }
    return false;
}

// A false result makes run() leave its batch, either until the next sample is due or until the
// transmit line has room.
bool Interpreter::runBuiltin(double now) {
    switch (routines_.run(now)) {
        case Routines::Progress::Waiting:
            return false;
        case Routines::Progress::Blocked:
            blockedOnTx_ = true;
            return false;
        case Routines::Progress::Finished:
            break;
    }
    blockedOnTx_ = false;
    ++pc_;
    // The time spent in the routine was never added to progTime_. Without this the program would
    // lag by that time and rush through its next instructions.
    progTime_ = now;
    return true;
}

}  // namespace qrsim
