// Protocol parser, registers and the analogue/pin model of the board.
#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "sim/board.h"

namespace qrsim {

namespace {

constexpr std::size_t kMaxReplyLen = 16;  // "4294967295\r\n" and room to spare

bool isQuery(char c) {
    return c >= 'A' && c <= 'H';
}

// Letters that take a number line as their argument. Each one needs a matching case in
// setRegister.
bool isSetLetter(char c) {
    switch (c) {
        case 'R':
        case 'S':
        case 'T':
        case 'U':
        case 'L':
        case 'K':
        case 'M':
        case 'N':
        case 'O':
        case 'P':
        case 'W':
        case 'V':
            return true;
        default:
            return false;
    }
}

// One SplitMix64 step: advances the caller's x and returns a scrambled copy, so that neighbouring
// seeds such as 1 and 2 start far apart.
std::uint64_t splitmix(std::uint64_t& x) {
    std::uint64_t z = (x += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

}  // namespace

// The values span 0 to 254 around 127: entry 0 is 127, entry 64 is 254 and entry 192 is 0.
std::array<std::uint8_t, 256> sineTable() {
    std::array<std::uint8_t, 256> t{};
    for (int i = 0; i < 256; ++i) {
        const double v = 127.0 * std::sin(2.0 * std::numbers::pi * i / 256.0) + 127.0;
        t[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(std::lround(v));
    }
    return t;
}

// Takes one character of a number line and reports what became of it. It doesn't clear itself at
// the end of a line; the caller reads the result and then resets it.
Board::FieldResult Board::NumberField::feed(char c) {
    if (c >= '0' && c <= '9') {
        // Wraps like a 32-bit register; only the low bits are kept anyway.
        value = value * 10u + static_cast<std::uint32_t>(c - '0');
        digits = true;
        return FieldResult::Taken;
    }
    // One sign is accepted, and only before the first digit; in "5-" the minus falls through to
    // Abort.
    if ((c == '-' || c == '+') && !digits && !sign) {
        sign = true;
        negative = c == '-';
        return FieldResult::Taken;
    }
    if (c == ' ' || c == '\t') return FieldResult::Skipped;
    // Either character ends the line, so with "\r\n" the \n arrives as a second, empty line, which
    // the callers skip because no digits were seen.
    if (c == '\r' || c == '\n') return FieldResult::End;
    return FieldResult::Abort;
}

// Exponential approach to target. From 0 towards 200, one time constant (100 ms) gives 200 -
// 200/e, about 126.4. A time before t0 counts as t0.
double Board::LowPass::at(double t) const {
    const double dt = std::max(0.0, t - t0);
    return target + (y0 - target) * std::exp(-dt / kLowPassTauMs);
}

// The present output becomes the new starting value, so the curve has no jump. It must be computed
// first, while t0 and target still describe the old curve.
void Board::LowPass::retarget(double t, double newTarget) {
    y0 = at(t);
    t0 = std::max(t, t0);
    target = newTarget;
}

Board::Board(const BoardConfig& config, double nowMs) : config_(config) {
    std::uint64_t s = config.seed;
    rng_ = splitmix(s);
    // The xorshift generator would stay at 0 forever if it started there.
    if (rng_ == 0) rng_ = 1;
    crlf_ = config.crlf;
    powerOn(nowMs);
}

// The EEPROM program, forced inputs, reply settings, byte counters and random state are left as
// they are, so they survive a power cycle.
void Board::powerOn(double nowMs) {
    regs_ = Registers{};
    table_ = sineTable();
    tablePhase0_ = 0;
    tableT0_ = nowMs;
    tableRate_ = kDefaultTableRate;
    ad1_ = LowPass{0, nowMs, 0};
    ad2_ = LowPass{0, nowMs, 0};

    inbox_.clear();
    parse_ = ParseState::Idle;
    staged_.clear();
    stagedTableCount_ = 0;
    field_.reset();
    inputField_.reset();
    inputQueue_.clear();
    pendingQuery_ = 0;

    ram_.clear();
    active_.clear();
    runState_ = RunState::Idle;
    pc_ = 0;
    stack_.clear();
    waitingInput_ = false;
    blockedOnTx_ = false;
    builtin_ = Builtin{};
    stream_.reset();
    streamBlocked_ = false;
    tx_.clear();

    // Comes last, so that the stored program starts on a fully cleared board.
    if (!eeprom_.empty()) startProgram(eeprom_, nowMs);
}

// Bytes that don't fit are dropped and not counted, so a caller that must not lose any has to
// check inboxSpace() first.
void Board::hostBytes(std::string_view bytes, double nowMs) {
    const std::size_t n = std::min(bytes.size(), inboxSpace());
    inbox_.insert(inbox_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
    received_ += n;
    processInbox(nowMs);
}

void Board::advance(double nowMs) {
    // Host bytes go first, so a command that has already arrived acts before the program's next
    // steps.
    processInbox(nowMs);
    runProgram(nowMs);
    runStream(nowMs);
    // Output may have left room for a reply the parser was waiting to give.
    processInbox(nowMs);
}

std::size_t Board::transmit(double nowMs, char* out, std::size_t max) {
    const std::size_t n = tx_.transmit(nowMs, out, max);
    sent_ += n;
    return n;
}

double Board::nextEventMs() const {
    double next = std::numeric_limits<double>::infinity();
    const double txNext = tx_.nextSendMs();
    next = std::min(next, txNext);
    if (pendingQuery_) next = std::min(next, pendingQueryAt_);
    // A program waiting for input or for room in the transmit buffer adds no time of its own; its
    // progTime_ could already be past and would make the caller wake for nothing.
    if (runState_ == RunState::Running && !waitingInput_ && !blockedOnTx_) {
        if (builtin_.kind != BuiltinKind::None) {
            // Sample times are counted from the start, so lateness doesn't add up: with start 50
            // and 3 samples taken, the next is due at 53 ms.
            if (builtin_.samplesTaken < kScopeSamples)
                next = std::min(next, builtin_.start + builtin_.samplesTaken * kScopeIntervalMs);
        } else {
            next = std::min(next, progTime_);
        }
    }
    // An unpaced stream keeps nextAt at its start time: due whenever not blocked.
    if (stream_ && !streamBlocked_) next = std::min(next, stream_->nextAt);
    return next;
}

// --- protocol -----------------------------------------------------------------

void Board::processInbox(double now) {
    // Every pass makes sure a full reply fits before a byte is consumed, because answerQuery
    // pushes its line without looking at the result. The loop leaves when the inbox is empty, the
    // transmit buffer lacks room or a delayed answer isn't due.
    while (true) {
        if (pendingQuery_) {
            // A slow board answers late and reads nothing meanwhile.
            if (now < pendingQueryAt_ || !tx_.canReply(kMaxReplyLen)) return;
            const char letter = pendingQuery_;
            pendingQuery_ = 0;
            // The value is read now, at the time of the answer, not when the query arrived.
            answerQuery(letter, now);
        }
        if (inbox_.empty()) return;
        // A board whose transmit buffer is full stops reading; the host's
        // writes then back up in the serial line as they would on hardware.
        if (!tx_.canReply(kMaxReplyLen)) return;
        const char c = inbox_.front();
        inbox_.pop_front();
        handleByte(c, now);
    }
}

void Board::handleByte(char c, double now) {
    // Between commands a byte is a command letter or program input; otherwise it belongs to the
    // number line being read.
    if (parse_ == ParseState::Idle) {
        dispatch(c, now);
        return;
    }
    switch (field_.feed(c)) {
        case FieldResult::Taken:
        case FieldResult::Skipped:
            return;
        case FieldResult::End:
            if (field_.digits) {
                // finishField reads field_ and may change parse_, so the reset has to follow it.
                finishField(now);
            } else if (parse_ == ParseState::SetArg) {
                parse_ = ParseState::Idle;  // a set command without a value changes nothing
            }
            field_.reset();  // an empty line inside a block is skipped
            return;
        case FieldResult::Abort:
            // The byte that broke the number is then handled as a fresh command. In "R12A" the 12
            // is thrown away, register a keeps its value and A is answered.
            abortBlock();
            dispatch(c, now);
            return;
    }
}

// Blocks and tables are collected in staging storage, so dropping a half-received one leaves the
// live table and programs untouched.
void Board::abortBlock() {
    parse_ = ParseState::Idle;
    field_.reset();
    staged_.clear();
    stagedTableCount_ = 0;
}

// Called only with the parser idle. Queries are answered, or deferred, without leaving that state;
// letters that need numbers switch it so the following bytes go to field_.
void Board::dispatch(char c, double now) {
    if (isQuery(c)) {
        // Only queries fall silent; set commands and blocks still take effect.
        if (silent_) return;
        if (replyDelayMs_ > 0) {
            // At most one query can be pending, since processInbox reads no further byte until it
            // has been answered.
            pendingQuery_ = c;
            pendingQueryAt_ = now + replyDelayMs_;
        } else {
            answerQuery(c, now);
        }
        return;
    }
    if (isSetLetter(c)) {
        parse_ = ParseState::SetArg;
        setLetter_ = c;
        field_.reset();
        return;
    }
    switch (c) {
        case 'I':
            stopProgram();
            return;
        case 'J':
            goProgram(now);
            return;
        case 'p':
        case 'e':
            parse_ = ParseState::BlockCount;
            // Both kinds of block are read the same way; the letter is kept to decide at the end
            // where the words go.
            blockLetter_ = c;
            staged_.clear();
            field_.reset();
            return;
        case 'Q':
            // A table has no count in front: it is complete after 256 values.
            parse_ = ParseState::Table;
            stagedTableCount_ = 0;
            field_.reset();
            return;
        default:
            break;
    }
    // Outside any command, a number line is input for the program's "Input A".
    switch (inputField_.feed(c)) {
        case FieldResult::Taken:
        case FieldResult::Skipped:
            return;
        case FieldResult::End:
            if (inputField_.digits) {
                // When eight values are waiting, the oldest makes room for the new one.
                if (inputQueue_.size() >= kInputQueue) inputQueue_.pop_front();
                inputQueue_.push_back(static_cast<std::uint8_t>(inputField_.result()));
            }
            inputField_.reset();
            return;
        case FieldResult::Abort:
            return;  // every other byte is ignored
    }
}

// A set value or table entry is dealt with inside the switch; a block's count and its words go on
// to the completion test below.
void Board::finishField(double now) {
    const std::uint32_t v = field_.result();
    switch (parse_) {
        case ParseState::SetArg:
            // Only the low eight bits are kept: 300 is stored as 44 and -1 as 255.
            setRegister(setLetter_, static_cast<std::uint8_t>(v), now);
            parse_ = ParseState::Idle;
            return;
        case ParseState::BlockCount:
            // Uses the plain value, since result() would turn -1 into 4294967295 words to wait
            // for. A negative count is an empty block, complete at once.
            blockRemaining_ = field_.negative ? 0 : field_.value;
            break;
        case ParseState::BlockWords:
            // Words past the limit are still counted, which keeps the parser in step with the
            // sender: of 300 words, 256 are stored and 44 read and dropped.
            if (staged_.size() < kMaxProgram) staged_.push_back(static_cast<std::uint16_t>(v));
            --blockRemaining_;
            break;
        case ParseState::Table:
            stagedTable_[stagedTableCount_++] = static_cast<std::uint8_t>(v);
            if (stagedTableCount_ == stagedTable_.size()) {
                // The table is replaced in one go, so a partly received waveform is never played.
                // Resetting the count also keeps the index above within 0 to 255.
                table_ = stagedTable_;
                stagedTableCount_ = 0;
                parse_ = ParseState::Idle;
            }
            return;
        case ParseState::Idle:
            return;
    }
    // Block header or word: is the block complete?
    parse_ = ParseState::BlockWords;
    // After the header this holds the full count, after each word one less; a count of 3 therefore
    // ends the block on its third word.
    if (blockRemaining_ > 0) return;
    parse_ = ParseState::Idle;
    if (blockLetter_ == 'e') {
        // An EEPROM block is only stored here; powerOn starts it. A RAM block starts immediately.
        eeprom_ = staged_;
    } else {
        ram_ = staged_;
        startProgram(ram_, now);
    }
    staged_.clear();
}

// Register replies are at most "255\r\n", five bytes, well within the room processInbox asks for.
std::string Board::line(std::uint64_t value) const {
    std::string s = std::to_string(value);
    s += crlf_ ? "\r\n" : "\n";
    return s;
}

// A to D read the variables, E to G the analogue channels 0 to 2, H the pins. With noise
// configured, an analogue query also advances the random generator, so repeated readings can
// differ.
void Board::answerQuery(char letter, double now) {
    std::uint8_t v = 0;
    switch (letter) {
        case 'A':
            v = regs_.a;
            break;
        case 'B':
            v = regs_.b;
            break;
        case 'C':
            v = regs_.c;
            break;
        case 'D':
            v = regs_.d;
            break;
        case 'E':
            v = analogInput(0, now);
            break;
        case 'F':
            v = analogInput(1, now);
            break;
        case 'G':
            v = analogInput(2, now);
            break;
        case 'H':
            v = pins();
            break;
        default:
            return;
    }
    tx_.push(line(v), now);
}

// R to U write the variables that A to D read back. The PWM letters go through setPwm because the
// simulated analogue inputs must follow the new value.
void Board::setRegister(char letter, std::uint8_t v, double now) {
    switch (letter) {
        case 'R':
            regs_.a = v;
            break;
        case 'S':
            regs_.b = v;
            break;
        case 'T':
            regs_.c = v;
            break;
        case 'U':
            regs_.d = v;
            break;
        case 'L':
            regs_.pout = v;
            break;
        case 'K':
            regs_.pdir = v;
            break;
        case 'M':
            regs_.pullup = v;
            break;
        case 'N':
            regs_.pulldown = v;
            break;
        case 'O':
            setPwm(1, v, now);
            break;
        case 'P':
            setPwm(2, v, now);
            break;
        case 'W':
            regs_.wref = v;
            break;
        case 'V':
            regs_.vfreq = v;
            break;
        default:
            break;
    }
}

void Board::setVariable(int index, std::uint8_t value) {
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

// --- hardware -------------------------------------------------------------------

void Board::setPwm(int which, std::uint8_t value, double now) {
    if (which == 1) {
        regs_.pwm1 = value;
        // The output drives analogue channel 1 through the low-pass: after a step from 0 to 200, a
        // noise-free F query 100 ms later reads 126. The second output feeds channel 2 in the same
        // way.
        ad1_.retarget(now, value);
    } else {
        regs_.pwm2 = value;
        ad2_.retarget(now, value);
    }
}

// Position in table entries, not yet wrapped. The rate is per second and times are in
// milliseconds, hence the division: from phase 0 at 1000 entries per second, 300 ms gives 300,
// which tableValueAt wraps to entry 44.
double Board::tablePhaseAt(double t) const {
    const double dt = std::max(0.0, t - tableT0_);
    return tablePhase0_ + tableRate_ * dt / 1000.0;
}

void Board::rebaseTable(double t, double ratePerSecond) {
    // The phase reached under the old rate is fixed first, so a change of rate continues the
    // waveform from where it is.
    tablePhase0_ = std::fmod(tablePhaseAt(t), 256.0);
    tableT0_ = std::max(t, tableT0_);
    tableRate_ = ratePerSecond;
}

std::uint8_t Board::tableValueAt(double t) const {
    const double p = std::fmod(tablePhaseAt(t), 256.0);
    const auto idx = static_cast<std::size_t>(std::clamp(std::floor(p), 0.0, 255.0));
    return table_[idx];
}

std::uint64_t Board::nextRandom() {
    // xorshift64*: small, fast and the same everywhere for a given seed.
    rng_ ^= rng_ >> 12;
    rng_ ^= rng_ << 25;
    rng_ ^= rng_ >> 27;
    // The multiplication scrambles only the returned number; rng_ keeps the plain shifted state.
    return rng_ * 0x2545F4914F6CDD1Dull;
}

int Board::noise() {
    if (config_.noise <= 0) return 0;
    // Counts the possible values: noise 2 gives a span of 5, remainders 0 to 4 and so offsets -2
    // to +2.
    const auto span = static_cast<std::uint64_t>(2 * config_.noise + 1);
    return static_cast<int>((nextRandom() >> 32) % span) - config_.noise;
}

std::uint8_t Board::sampleAd(int channel, double t) {
    if (channel < 0 || channel > 2) return 0;
    // A forced reading is returned exactly, before noise is added. The channel check above has to
    // come first because it guards this index.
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
    // Noise can push a reading out of range, so 254 + 2 is held at 255 and values below 0 at 0
    // before the conversion to a byte.
    return static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0));
}

std::uint8_t Board::analogInput(int channel, double nowMs) {
    return sampleAd(channel, nowMs);
}

void Board::forceAnalog(int channel, std::optional<std::uint8_t> value, double) {
    // An empty value hands the channel back to the simulation. The timestamp isn't used, and other
    // channel numbers are ignored.
    if (channel >= 0 && channel <= 2) forcedAd_[static_cast<std::size_t>(channel)] = value;
}

std::uint8_t Board::pins() const {
    // Outputs read back what they drive; inputs read the forced level, or
    // else the pull-up where no pull-down fights it.
    const std::uint8_t level =
        forcedPins_ ? *forcedPins_ : static_cast<std::uint8_t>(regs_.pullup & ~regs_.pulldown);
    // pdir picks the source bit by bit, 1 meaning output. With pdir 0x0F, pout 0x35 and level
    // 0xA2, the low half comes from pout (0x05) and the high half from level (0xA0), giving 0xA5.
    return static_cast<std::uint8_t>((regs_.pout & regs_.pdir) | (level & ~regs_.pdir));
}

}  // namespace qrsim
