// The built-in routines a program reaches with Gosub 240..255 where it has no
// instruction: settings, the sine table, and the capture routines (Scope,
// Scope pair, DDS + Scope, Sweep) that sample AD0/AD1 at their own times and
// then send the block on the line.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/hardware.h"
#include "sim/replyline.h"
#include "sim/txline.h"

namespace qrsim {

class Routines {
  public:
    static constexpr double kScopeIntervalMs = 1.0;
    static constexpr int kScopeSamples = 256;

    enum class Start { NoSuch, Done, Running };
    enum class Progress { Waiting, Blocked, Finished };

    Routines(Hardware& hardware, TxLine& tx, const ReplyFormat& format);

    // Runs routine `address` at board time t: at once (Done), or as a capture
    // that run() carries on (Running); NoSuch below 240.
    Start start(int address, double t);
    // Takes the samples due by now, then sends the block: Waiting for the
    // next sample, Blocked on a full line, or Finished.
    Progress run(double now);
    // A capture in progress; cut short by cancel().
    bool active() const { return capture_.kind != Kind::None; }
    void cancel() { capture_ = Capture{}; }
    // When the next sample is due; +inf once all are taken.
    double nextSampleMs() const;

  private:
    enum class Kind { None, Scope, ScopePair, Sweep };

    struct Capture {
        Kind kind = Kind::None;
        double start = 0;
        int samplesTaken = 0;  // sample steps done
        int linesSent = 0;
        std::uint8_t sweepTop = 0;
        std::vector<std::uint8_t> values;  // lines to send, in order
    };

    void startCapture(int address, double t);

    Hardware& hw_;
    TxLine& tx_;
    const ReplyFormat& format_;
    Capture capture_;
};

}  // namespace qrsim
