// The program interpreter and the built-in routines at addresses 240 and up.
#include <algorithm>
#include <array>
#include <optional>

#include "sim/board.h"

namespace qrsim {

namespace {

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

constexpr int kRoutinePwmFreq = 240;
constexpr int kRoutineReference = 241;
constexpr int kRoutineScope = 242;
constexpr int kRoutineScopePair = 243;
constexpr int kRoutineSine = 244;
constexpr int kRoutineDdsScope = 245;
constexpr int kRoutineSweep = 246;

std::uint8_t u8(int v) {
    return static_cast<std::uint8_t>(v & 0xFF);
}

// Instructions that only change registers, as a table indexed by opcode.
using RegisterOp = void (*)(Registers& r, std::uint8_t n);

struct RegisterRow {
    Op op;
    RegisterOp apply;
};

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

bool movesProgramCounter(std::uint8_t op) {
    return (op >= kGoto && op <= kDLoop) || op == kReturn || op == kEnd;
}

}  // namespace

void Board::startProgram(const std::vector<std::uint16_t>& program, double now) {
    active_ = program;
    pc_ = 0;
    stack_.clear();
    waitingInput_ = false;
    blockedOnTx_ = false;
    builtin_ = Builtin{};
    progTime_ = now;
    runState_ = active_.empty() ? RunState::Idle : RunState::Running;
}

void Board::stopProgram() {
    if (runState_ != RunState::Running) return;
    runState_ = RunState::Stopped;
    // A routine in progress is cut short and returns.
    if (builtin_.kind != BuiltinKind::None) {
        builtin_ = Builtin{};
        ++pc_;
    }
    blockedOnTx_ = false;
}

void Board::goProgram(double now) {
    if (runState_ == RunState::Running) return;
    if (runState_ == RunState::Stopped) {
        // A delay that was under way when the program stopped still runs out.
        runState_ = RunState::Running;
        progTime_ = std::max(progTime_, now);
        return;
    }
    if (!ram_.empty()) {
        startProgram(ram_, now);
    } else if (!eeprom_.empty()) {
        startProgram(eeprom_, now);
    }
}

void Board::endProgram() {
    runState_ = RunState::Idle;
    waitingInput_ = false;
    blockedOnTx_ = false;
    builtin_ = Builtin{};
    stack_.clear();
}

void Board::runProgram(double now) {
    if (runState_ != RunState::Running) return;
    // A board that fell behind (a long stall, a starved host) resumes at the
    // present instead of racing to catch up.
    progTime_ = std::max(progTime_, now - kMaxLagMs);
    for (int steps = 0; steps < kMaxStepsPerAdvance && runState_ == RunState::Running; ++steps) {
        if (builtin_.kind != BuiltinKind::None) {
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

Board::Exec Board::execute(double now) {
    waitingInput_ = false;
    blockedOnTx_ = false;
    if (pc_ >= active_.size()) {
        endProgram();  // running off the end ends the program
        return Exec::Done;
    }
    const std::uint16_t word = active_[pc_];
    const auto op = static_cast<std::uint8_t>(word >> 8);
    const auto n = static_cast<std::uint8_t>(word & 0xFF);
    std::size_t next = pc_ + 1;
    double extra = 0;

    Step step = Step::Advance;
    if (const RegisterOp apply = kRegisterOps[op]) {
        apply(regs_, n);
    } else if (const std::optional<double> delay = delayMs(op, n)) {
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

Board::Step Board::jump(std::uint8_t op, std::uint8_t n, std::size_t& next) {
    Registers& r = regs_;
    switch (op) {
        case kGoto:
            next = n;
            break;
        case kGosub:
            if (n < active_.size()) {
                // A full stack forgets its oldest return address.
                if (stack_.size() >= kStackDepth) stack_.erase(stack_.begin());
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
            r.c = u8(r.c - 1);
            if (r.c != 0) next = n;
            break;
        case kDLoop:
            r.d = u8(r.d - 1);
            if (r.d != 0) next = n;
            break;
        case kReturn:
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

Board::Step Board::inputOutput(std::uint8_t op, std::uint8_t n, double now) {
    Registers& r = regs_;
    switch (op) {
        case kSetPwm1:
        case kSetPwm2:
            setPwm(op == kSetPwm1 ? 1 : 2, n, progTime_);
            break;
        case kPwm1A:
        case kPwm2A:
            setPwm(op == kPwm1A ? 1 : 2, r.a, progTime_);
            break;
        case kLoadInc:
            r.a = table_[r.b];
            r.b = u8(r.b + 1);
            break;
        case kStoreInc:
            table_[r.b] = r.a;
            r.b = u8(r.b + 1);
            break;
        case kAd0:
        case kAd1:
        case kAd2:
            r.a = sampleAd(op - kAd0, progTime_);
            break;
        case kPin:
            r.a = pins();
            break;
        case kPin0:
            r.a = pins() & 1u;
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
            const std::string text = line(r.a);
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

bool Board::startBuiltin(int address, double t) {
    switch (address) {
        case kRoutinePwmFreq:
            regs_.vfreq = regs_.a;
            break;
        case kRoutineReference:
            regs_.wref = regs_.a;
            break;
        case kRoutineSine:
            table_ = sineTable();
            rebaseTable(t, kDefaultTableRate);
            break;
        case kRoutineScope:
        case kRoutineScopePair:
        case kRoutineDdsScope:
        case kRoutineSweep:
            builtin_ = Builtin{};
            builtin_.kind = address == kRoutineScopePair ? BuiltinKind::ScopePair
                            : address == kRoutineSweep   ? BuiltinKind::Sweep
                                                         : BuiltinKind::Scope;
            builtin_.start = t;
            builtin_.sweepTop = regs_.a;
            builtin_.values.reserve(2 * kScopeSamples);
            // DDS: A Hz, i.e. 256*A table entries per second; A = 0 holds.
            if (address == kRoutineDdsScope) rebaseTable(t, 256.0 * regs_.a);
            return true;
        default:
            if (address < 240) return false;
            break;  // the other routine numbers do nothing here
    }
    ++pc_;
    return true;
}

bool Board::runBuiltin(double now) {
    Builtin& b = builtin_;
    // Capture: one sample step per interval, taken at its own time.
    while (b.samplesTaken < kScopeSamples) {
        const double t = b.start + b.samplesTaken * kScopeIntervalMs;
        if (t > now) return false;
        if (b.kind == BuiltinKind::Sweep) {
            // A chirp: step k plays A*(k+1)/256 Hz, ending at A Hz.
            rebaseTable(t, static_cast<double>(b.sweepTop) * (b.samplesTaken + 1));
        }
        b.values.push_back(sampleAd(0, t));
        if (b.kind == BuiltinKind::ScopePair) b.values.push_back(sampleAd(1, t));
        ++b.samplesTaken;
    }
    // Then the block goes out, one value per line.
    while (b.linesSent < static_cast<int>(b.values.size())) {
        const std::string text = line(b.values[static_cast<std::size_t>(b.linesSent)]);
        if (!tx_.canProduce(text.size())) {
            blockedOnTx_ = true;
            return false;
        }
        tx_.push(text, now);
        ++b.linesSent;
    }
    blockedOnTx_ = false;
    builtin_ = Builtin{};
    ++pc_;
    progTime_ = now;
    return true;
}

}  // namespace qrsim
