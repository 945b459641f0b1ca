// The board's side of the host protocol: the inbox, the byte-by-byte command
// parser (queries, set commands, program blocks, the waveform table) and the
// number lines that feed "Input A".
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string_view>
#include <vector>

#include "sim/hardware.h"
#include "sim/interpreter.h"
#include "sim/replyline.h"
#include "sim/txline.h"

namespace qrsim {

class Protocol {
  public:
    static constexpr std::size_t kInboxCapacity = 4096;

    Protocol(Hardware& hardware, Interpreter& interpreter, TxLine& tx, const ReplyFormat& format);

    // Forgets pending host bytes, a half-read command and a delayed reply.
    void powerOn();

    std::size_t inboxSpace() const { return kInboxCapacity - inbox_.size(); }
    // Queues bytes from the host; at most inboxSpace() of them are kept.
    void hostBytes(std::string_view bytes, double nowMs);
    std::uint64_t receivedCount() const { return received_; }
    // Handles the queued bytes as far as the line has room for replies.
    void processInbox(double now);
    // When a delayed reply is due; +inf when none is.
    double nextEventMs() const;

    void setReplyDelayMs(double ms) { replyDelayMs_ = ms < 0 ? 0 : ms; }
    void setSilent(bool silent) { silent_ = silent; }

  private:
    enum class ParseState { Idle, SetArg, BlockCount, BlockWords, Table };
    enum class FieldResult { Taken, Skipped, End, Abort };

    struct NumberField {
        bool negative = false;
        bool sign = false;
        bool digits = false;
        std::uint32_t value = 0;
        FieldResult feed(char c);
        std::uint32_t result() const { return negative ? 0u - value : value; }
        void reset() { *this = NumberField{}; }
    };

    void handleByte(char c, double now);
    void dispatch(char c, double now);
    void inputByte(char c);
    void finishField(double now);
    void abortBlock();
    void answerQuery(char letter, double now);
    void setRegister(char letter, std::uint8_t value, double now);

    Hardware& hw_;
    Interpreter& interpreter_;
    TxLine& tx_;
    const ReplyFormat& format_;

    std::deque<char> inbox_;
    std::uint64_t received_ = 0;
    ParseState parse_ = ParseState::Idle;
    char setLetter_ = 0;
    char blockLetter_ = 0;
    std::uint64_t blockRemaining_ = 0;
    std::vector<std::uint16_t> staged_;
    std::array<std::uint8_t, 256> stagedTable_{};
    std::size_t stagedTableCount_ = 0;
    NumberField field_;
    NumberField inputField_;
    char pendingQuery_ = 0;
    double pendingQueryAt_ = 0;
    double replyDelayMs_ = 0;
    bool silent_ = false;
};

}  // namespace qrsim
