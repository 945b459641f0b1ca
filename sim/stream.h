// Streams started from the control socket: output that a board program would
// send on its own, at a given pace or as fast as the line takes it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "sim/hardware.h"
#include "sim/replyline.h"
#include "sim/txline.h"

namespace qrsim {

enum class StreamKind { Ramp, Pairs, Xy, Bits, Const, Adc0, Random, Digits, Big };

struct StreamSetup {
    StreamKind kind = StreamKind::Ramp;
    double rate = 0;                     // values per second; 0 = as fast as the line allows
    std::optional<std::uint64_t> count;  // stop after this many values
    std::uint64_t constValue = 0;        // for StreamKind::Const
};

class StreamSource {
  public:
    StreamSource(Hardware& hardware, TxLine& tx, const ReplyFormat& format);

    // Replaces a running stream.
    void start(const StreamSetup& setup, double nowMs);
    void stop() { stream_.reset(); }
    void powerOn();
    bool active() const { return stream_.has_value(); }

    // Sends what is due by now, as far as the line has room.
    void run(double now);
    // An unpaced stream is due whenever the line is not full; +inf with none.
    double nextEventMs() const;

  private:
    struct StreamState {
        StreamSetup setup;
        double nextAt = 0;
        std::uint64_t index = 0;
    };

    std::string value(std::uint64_t index, double now);

    Hardware& hw_;
    TxLine& tx_;
    const ReplyFormat& format_;
    std::optional<StreamState> stream_;
    bool blocked_ = false;
};

}  // namespace qrsim
