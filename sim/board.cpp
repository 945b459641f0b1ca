// The board as one model: power-on, the order of a turn, and the line's count.
#include "sim/board.h"

#include <algorithm>

namespace qrsim {

Board::Board(const BoardConfig& config, double nowMs)
    : format_{config.crlf},
      hardware_(config),
      interpreter_(hardware_, tx_, format_),
      protocol_(hardware_, interpreter_, tx_, format_),
      stream_(hardware_, tx_, format_) {
    powerOn(nowMs);
}

void Board::powerOn(double nowMs) {
    hardware_.powerOn(nowMs);
    protocol_.powerOn();
    stream_.powerOn();
    tx_.clear();
    // Last: a stored EEPROM program starts on the fresh board.
    interpreter_.powerOn(nowMs);
}

void Board::advance(double nowMs) {
    protocol_.processInbox(nowMs);
    interpreter_.run(nowMs);
    stream_.run(nowMs);
    // Output may have left room for a reply the parser was waiting to give.
    protocol_.processInbox(nowMs);
}

std::size_t Board::transmit(double nowMs, char* out, std::size_t max) {
    const std::size_t n = tx_.transmit(nowMs, out, max);
    sent_ += n;
    return n;
}

double Board::nextEventMs() const {
    double next = tx_.nextSendMs();
    next = std::min(next, protocol_.nextEventMs());
    next = std::min(next, interpreter_.nextEventMs());
    next = std::min(next, stream_.nextEventMs());
    return next;
}

}  // namespace qrsim
