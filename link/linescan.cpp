#include "link/linescan.h"

#include <QByteArray>

#include "link/numbertext.h"
#include "link/protocol.h"

namespace devlink {

// The digits so far as a value modulo 256; no digit at all reads as 0.
qint32 LineScan::Value() const {
    if (kept == 0) return 0;
    if (kept <= 9) {
        // Nine digits cannot exceed the signed 32-bit range: no conversion error to raise.
        qint32 value = 0;
        for (int i = 0; i < kept; ++i) value = value * 10 + (digits[i] - '0');
        return value & 0xFF;
    }
    return TextToInt(QByteArray(digits.data(), kept)) & 0xFF;
}

LineScan::Taken LineScan::Scan(const char* p, qint64 avail) {
    Taken t;
    while (t.took < avail) {
        const char c = p[t.took];
        if (skip) {
            ++t.took;
            if (c == '\n' || (skipLeft > 0 && --skipLeft == 0)) skip = false;
            continue;
        }
        if (c == '\n') {
            ++t.took;
            ++t.own;
            lineEnd = true;
            break;
        }
        // A line end right after the bound still ends this line.
        if (total >= kMaxReplyBytes) {
            bounded = true;
            break;
        }
        ++t.took;
        ++t.own;
        ++total;
        // Longer than 255 characters can never convert; keep what the message shows and
        // skip the rest of the line.
        if (c >= '0' && c <= '9' && kept <= kKeptDigits - 1) digits[kept++] = c;
    }
    if (t.own > 0) any = true;
    return t;
}

}  // namespace devlink
