// The board's transmit side: a bounded send buffer drained onto a simulated
// 1,000,000 baud 8N1 line (10 bits, so 10 us per byte).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qrsim {

class TxLine {
  public:
    static constexpr double kByteMs = 0.01;
    // How far the line may run ahead of real time, so that a short reply is
    // handed over in one piece instead of byte by byte.
    static constexpr double kLeadMs = 0.5;
    // How much line time a late wake-up may still use; beyond that the line
    // counts as idle, so a stall never turns into a burst above line rate.
    static constexpr double kCatchUpMs = 2.0;
    // Room kept free for query replies: producers (program output, streams)
    // stop short of it so that a busy stream cannot lock out the host.
    static constexpr std::size_t kReplyReserve = 64;
    // Hard bound for text injected from the control socket.
    static constexpr std::size_t kHardLimit = 1 << 20;

    explicit TxLine(std::size_t capacity = 512) : capacity_(capacity) {}

    std::size_t capacity() const { return capacity_; }
    std::size_t pending() const { return buf_.size() - head_; }
    std::size_t freeSpace() const { return pending() >= capacity_ ? 0 : capacity_ - pending(); }

    // A reply fits when the whole text fits the buffer.
    bool canReply(std::size_t len) const { return freeSpace() >= len; }
    // Board-initiated output leaves the reply reserve free.
    bool canProduce(std::size_t len) const { return freeSpace() >= len + kReplyReserve; }

    // Appends bytes regardless of capacity (callers check first); false only
    // past the hard limit.
    bool push(std::string_view bytes, double nowMs);

    // Moves to out the bytes whose turn on the line has come by nowMs, at most
    // max of them. Returns how many.
    std::size_t transmit(double nowMs, char* out, std::size_t max);

    // Earliest time at which transmit() can hand over a byte; +inf when empty.
    double nextSendMs() const;

    void clear();

  private:
    std::size_t capacity_;
    std::string buf_;
    std::size_t head_ = 0;
    double lineFreeAt_ = 0;  // end of the last byte put on the line
};

}  // namespace qrsim
