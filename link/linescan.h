#pragma once

#include <QtGlobal>

#include <array>

namespace devlink {

// What a read of one decimal line has taken from the receive queue so far.
struct LineScan {
    // Digits beyond this can never convert; the count still makes the value invalid.
    static constexpr int kKeptDigits = 256;
    struct Taken {
        qint64 took = 0;  // bytes taken from the queue
        qint64 own = 0;   // of them, bytes of this read's line (its line end included)
    };

    // Takes bytes of p up to this line's end or its byte bound.
    Taken Scan(const char* p, qint64 avail);
    qint32 Value() const;

    bool skip = false;    // still the rest of an earlier over-long line (or of a cut one)
    qint64 skipLeft = 0;  // above 0: the skip ends after this many more bytes
    bool any = false;     // a byte of this line has come
    bool lineEnd = false;
    bool bounded = false;  // ended at kMaxReplyBytes without a line end
    qint64 total = 0;      // bytes of this line before its line end
    int kept = 0;
    std::array<char, kKeptDigits> digits{};
};

}  // namespace devlink
