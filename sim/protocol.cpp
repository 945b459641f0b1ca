// The host protocol: queries, set commands, program blocks and the waveform table.
#include <algorithm>
#include <limits>
#include <string>

#include "sim/protocol.h"

namespace qrsim {

namespace {

constexpr std::size_t kMaxReplyLen = 16;  // "4294967295\r\n" and room to spare

bool isQuery(char c) {
    return c >= 'A' && c <= 'H';
}

// Has to list the same letters as setRegister(): one listed here alone would have its value read
// and ignored, and one missing here would not be taken as a command.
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

}  // namespace

// Taken changes the number. Skipped leaves it alone, so "1 2" reads as 12. End reports a line end,
// even with no digits so far. Abort reports a byte that cannot belong to the number, such as a
// second sign. Resetting the field is left to the caller.
Protocol::FieldResult Protocol::NumberField::feed(char c) {
    if (c >= '0' && c <= '9') {
        // Wraps like a 32-bit register; only the low bits are kept anyway.
        value = value * 10u + static_cast<std::uint32_t>(c - '0');
        digits = true;
        return FieldResult::Taken;
    }
    if ((c == '-' || c == '+') && !digits && !sign) {
        sign = true;
        negative = c == '-';
        return FieldResult::Taken;
    }
    if (c == ' ' || c == '\t') return FieldResult::Skipped;
    if (c == '\r' || c == '\n') return FieldResult::End;
    return FieldResult::Abort;
}
Protocol::Protocol(Hardware& hardware, Interpreter& interpreter, TxLine& tx,
                   const ReplyFormat& format)
    : hw_(hardware), interpreter_(interpreter), tx_(tx), format_(format) {}

// The reply delay, the silent switch and the received count are left as they are, so test settings
// outlive a reset.
void Protocol::powerOn() {
    inbox_.clear();
    parse_ = ParseState::Idle;
    staged_.clear();
    stagedTableCount_ = 0;
    field_.reset();
    inputField_.reset();
    pendingQuery_ = 0;
}

void Protocol::hostBytes(std::string_view bytes, double nowMs) {
    const std::size_t n = std::min(bytes.size(), inboxSpace());
    inbox_.insert(inbox_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
    received_ += n;
    processInbox(nowMs);
}

double Protocol::nextEventMs() const {
    return pendingQuery_ ? pendingQueryAt_ : std::numeric_limits<double>::infinity();
}

void Protocol::processInbox(double now) {
    while (true) {
        if (pendingQuery_) {
            // A slow board answers late and reads nothing meanwhile.
            if (now < pendingQueryAt_ || !tx_.canReply(kMaxReplyLen)) return;
            const char letter = pendingQuery_;
            pendingQuery_ = 0;
            answerQuery(letter, now);
        }
        if (inbox_.empty()) return;
        // A board whose transmit buffer is full stops reading; the host's
        // writes then back up in the serial line as they would on hardware.
        if (!tx_.canReply(kMaxReplyLen)) return;
        // One byte per round, because the next byte can again be a query and needs the room check
        // above.
        const char c = inbox_.front();
        inbox_.pop_front();
        handleByte(c, now);
    }
}

void Protocol::handleByte(char c, double now) {
    if (parse_ == ParseState::Idle) {
        dispatch(c, now);
        return;
    }
    switch (field_.feed(c)) {
        case FieldResult::Taken:
        case FieldResult::Skipped:
            return;
        case FieldResult::End:
            // CR LF ends a line twice. In "R5\r\n" the CR stores 5, and the LF then reaches
            // inputByte(), where it does nothing if no digits are waiting. Inside a block the LF
            // is an empty line.
            if (field_.digits) {
                finishField(now);
            } else if (parse_ == ParseState::SetArg) {
                parse_ = ParseState::Idle;  // a set command without a value changes nothing
            }
            field_.reset();  // an empty line inside a block is skipped
            return;
        // The byte breaks off the command and is then handled as a new one: in "R12A" register a
        // keeps its value and the query A is answered.
        case FieldResult::Abort:
            abortBlock();
            dispatch(c, now);
            return;
    }
}

// Staged words and table values have not reached the interpreter or the hardware yet, so a
// broken-off upload leaves the old program and table in place.
void Protocol::abortBlock() {
    parse_ = ParseState::Idle;
    field_.reset();
    staged_.clear();
    stagedTableCount_ = 0;
}

void Protocol::dispatch(char c, double now) {
    if (isQuery(c)) {
        if (silent_) return;
        if (replyDelayMs_ > 0) {
            // The query is just noted here, and processInbox() stops reading until its time comes.
            // Read at 100 ms with a delay of 50, it is answered at 150 ms or at the first call
            // after that.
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
            interpreter_.stop();
            return;
        case 'J':
            interpreter_.go(now);
            return;
        case 'p':
        case 'e':
            parse_ = ParseState::BlockCount;
            blockLetter_ = c;
            staged_.clear();
            field_.reset();
            return;
        case 'Q':
            parse_ = ParseState::Table;
            stagedTableCount_ = 0;
            field_.reset();
            return;
        default:
            break;
    }
    inputByte(c);
}

void Protocol::inputByte(char c) {
    // Outside any command, a number line is input for the program's "Input A".
    switch (inputField_.feed(c)) {
        case FieldResult::Taken:
        case FieldResult::Skipped:
            return;
        case FieldResult::End:
            if (inputField_.digits) {
                // Cut to the low byte: 300 becomes 44 and -1 becomes 255.
                interpreter_.queueInput(static_cast<std::uint8_t>(inputField_.result()));
            }
            inputField_.reset();
            return;
        case FieldResult::Abort:
            return;  // every other byte is ignored
    }
}

void Protocol::finishField(double now) {
    const std::uint32_t v = field_.result();
    switch (parse_) {
        case ParseState::SetArg:
            setRegister(setLetter_, static_cast<std::uint8_t>(v), now);
            parse_ = ParseState::Idle;
            return;
        case ParseState::BlockCount:
            // The sign is tested because result() would turn -1 into 4294967295 words to wait for.
            // A count of 0 ends the block at once with an empty program.
            blockRemaining_ = field_.negative ? 0 : field_.value;
            break;
        case ParseState::BlockWords:
            // Words past the limit are dropped but still counted, so the tail of a program that is
            // too long is not taken for commands.
            if (staged_.size() < Interpreter::kMaxProgram)
                staged_.push_back(static_cast<std::uint16_t>(v));
            --blockRemaining_;
            break;
        case ParseState::Table:
            stagedTable_[stagedTableCount_++] = static_cast<std::uint8_t>(v);
            // The hardware's table is replaced in one step when the 256th value arrives, so a
            // half-sent waveform is not used. Leaving the Table state here also keeps the index
            // inside the array.
            if (stagedTableCount_ == stagedTable_.size()) {
                hw_.table() = stagedTable_;
                stagedTableCount_ = 0;
                parse_ = ParseState::Idle;
            }
            return;
        case ParseState::Idle:
            return;
    }
    // Block header or word: is the block complete?
    parse_ = ParseState::BlockWords;
    // For "p", "2", "10" and "20" on lines of their own, the count goes 2, 1, 0 and the last line
    // hands over the words 10 and 20.
    if (blockRemaining_ > 0) return;
    parse_ = ParseState::Idle;
    if (blockLetter_ == 'e') {
        interpreter_.storeEeprom(staged_);
    } else {
        interpreter_.loadRam(staged_, now);
    }
    staged_.clear();
}

void Protocol::answerQuery(char letter, double now) {
    std::uint8_t v = 0;
    switch (letter) {
        case 'A':
            v = hw_.registers().a;
            break;
        case 'B':
            v = hw_.registers().b;
            break;
        case 'C':
            v = hw_.registers().c;
            break;
        case 'D':
            v = hw_.registers().d;
            break;
        case 'E':
            v = hw_.analogInput(0, now);
            break;
        case 'F':
            v = hw_.analogInput(1, now);
            break;
        case 'G':
            v = hw_.analogInput(2, now);
            break;
        case 'H':
            v = hw_.pins();
            break;
        default:
            return;
    }
    // No room check here: processInbox() made sure of space for kMaxReplyLen bytes before it read
    // the query or released a delayed one.
    tx_.push(format_.line(v), now);
}

// v has already been cut to 8 bits, so a sent 256 stores 0. The PWM values go through setPwm()
// with the time, while the others are plain register writes.
void Protocol::setRegister(char letter, std::uint8_t v, double now) {
    switch (letter) {
        case 'R':
            hw_.registers().a = v;
            break;
        case 'S':
            hw_.registers().b = v;
            break;
        case 'T':
            hw_.registers().c = v;
            break;
        case 'U':
            hw_.registers().d = v;
            break;
        case 'L':
            hw_.registers().pout = v;
            break;
        case 'K':
            hw_.registers().pdir = v;
            break;
        case 'M':
            hw_.registers().pullup = v;
            break;
        case 'N':
            hw_.registers().pulldown = v;
            break;
        case 'O':
            hw_.setPwm(1, v, now);
            break;
        case 'P':
            hw_.setPwm(2, v, now);
            break;
        case 'W':
            hw_.registers().wref = v;
            break;
        case 'V':
            hw_.registers().vfreq = v;
            break;
        default:
            break;
    }
}
}  // namespace qrsim
