/*
 * Queues outgoing bytes in a string with a read index and paces them: push appends, transmit hands
 * over bytes while lineFreeAt_ is within the lead of now, and nextSendMs tells when that next
 * holds.
 */
#include "sim/txline.h"

#include <algorithm>
#include <limits>

namespace qrsim {

bool TxLine::push(std::string_view bytes, double nowMs) {
    if (pending() + bytes.size() > kHardLimit) return false;
    if (pending() == 0) {
        buf_.clear();
        head_ = 0;
        // An idle line starts sending now, not at some time in the past.
        lineFreeAt_ = std::max(lineFreeAt_, nowMs);
    }
    buf_.append(bytes);
    return true;
}

std::size_t TxLine::transmit(double nowMs, char* out, std::size_t max) {
    lineFreeAt_ = std::max(lineFreeAt_, nowMs - kCatchUpMs);
    std::size_t n = 0;
    // At 0.01 ms a byte, an idle line gives out about 50 bytes at once.
    while (n < max && head_ < buf_.size() && lineFreeAt_ <= nowMs + kLeadMs) {
        out[n++] = buf_[head_++];
        lineFreeAt_ += kByteMs;
    }
    if (head_ == buf_.size()) {
        buf_.clear();
        head_ = 0;
    } else if (head_ > 4096 && head_ * 2 > buf_.size()) {
        // Waiting until over half is sent keeps the moving of bytes rare.
        buf_.erase(0, head_);
        head_ = 0;
    }
    return n;
}

double TxLine::nextSendMs() const {
    if (pending() == 0) return std::numeric_limits<double>::infinity();
    return lineFreeAt_ - kLeadMs;
}

void TxLine::clear() {
    buf_.clear();
    head_ = 0;
}

}  // namespace qrsim
