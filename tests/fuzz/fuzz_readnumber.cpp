// ReadNumber over whatever a board might send. A fake device serves the fuzz input as what
// the board sent; the first input byte picks the mode, the rest is the byte stream. Every
// reply must be the reference value in 0..255 (or the conversion error), consume exactly
// its line (the link's receive queue and the device's bytes together), and never block
// while bytes are queued.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "link/link.h"
#include "link/numbertext.h"
#include "tests/fuzz/reference.h"

namespace {

// What the fake board sent and how far the link has taken it from the device.
struct Stream {
    QByteArray bytes;
    qsizetype pos = 0;
    qsizetype left() const { return bytes.size() - pos; }
};
Stream g_stream;

// The board's bytes as a device: once the link has taken every byte the device reports
// itself closed, so the reader's first-byte wait ends at once instead of running to its
// time bound. It has no descriptor: a wait would sleep on the clock alone, and is counted.
class StreamBackend final : public devlink::PortBackend {
  public:
    bool Open(const QString&, const devlink::LineSettings&) override {
        closed_ = false;
        return true;
    }
    void Close() override { closed_ = true; }
    bool IsOpen() const override { return !closed_ && g_stream.left() > 0; }
    bool Write(const QByteArray&, int) override { return true; }
    qint64 Read(char* data, qint64 max) override {
        const qint64 n = std::min<qint64>(max, g_stream.left());
        if (n > 0)
            std::memcpy(data, g_stream.bytes.constData() + g_stream.pos, static_cast<size_t>(n));
        g_stream.pos += n;
        return n;
    }
    quint32 Pending() override { return static_cast<quint32>(g_stream.left()); }
    void Purge() override {}
    bool SetDtr(bool) override { return true; }
    bool SetRts(bool) override { return true; }
    devlink::PortError LastError() const override { return devlink::PortError::None; }
    QString ErrorText() const override { return QString(); }

  private:
    bool closed_ = false;
};

struct Expected {
    std::optional<qint32> value;  // nullopt: the conversion error
    qsizetype consumed = 0;
    bool skipAfter = false;  // the line ended at the bound: the next read skips its rest
};

// One reply line read from `from`: first the rest of a line the bound ended (when skip), then
// digits up to LF, at most kMaxReplyBytes bytes before it (a line end right after them still
// belongs to the line).
Expected ReferenceReply(const QByteArray& s, qsizetype from, bool skip) {
    Expected e;
    QByteArray digits;
    qsizetype i = from;
    while (skip && i < s.size())
        if (s[i++] == '\n') skip = false;
    const qsizetype line = i;
    while (i < s.size()) {
        const char b = s[i];
        if (b == '\n') {
            ++i;
            break;
        }
        if (i - line >= devlink::kMaxReplyBytes) {
            e.skipAfter = true;
            break;
        }
        ++i;
        if (b >= '0' && b <= '9') digits.append(b);
    }
    // A stream that ends while its line is skipped leaves the skip for the next read.
    if (skip) e.skipAfter = true;
    e.consumed = i - from;
    if (digits.isEmpty()) digits = "0";
    const std::optional<qint32> v = fuzzref::StandardToInt(digits);
    if (v) e.value = *v & 0xFF;
    return e;
}

devlink::Link& Link() {
    static devlink::Link link({}, [] { return std::make_unique<StreamBackend>(); });
    return link;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    devlink::Link& link = Link();
    if (size == 0) return 0;
    // Low four bits of the first byte: 1 feeds a line longer than the reply cap, 2 reads
    // with the port closed, anything else reads the stream as it is.
    const int mode = data[0] & 0x0F;
    const QByteArray given(reinterpret_cast<const char*>(data + 1),
                           static_cast<qsizetype>(size - 1));
    QByteArray stream = given;
    if (mode == 1) {
        // The stream without its line ends, repeated past the cap, then the stream itself.
        QByteArray unit = given;
        unit.replace('\n', "");
        if (unit.isEmpty()) unit = "9";
        stream.clear();
        while (stream.size() <= devlink::kMaxReplyBytes + 16) stream += unit;
        stream += given;
    }

    g_stream = Stream{stream, 0};
    link.port().Open("/dev/fuzz:1000000,N,8,1");
    const quint64 waitsBefore = link.waiter().blockingWaits();

    // A closed port: the reader must not touch the device.
    if (mode == 2) {
        link.port().Close();
        qint32 v = -1;
        try {
            v = link.reader().ReadNumber();
        } catch (const devlink::ConvertError&) {
            FUZZ_CHECK(false, "closed port raised");
        }
        FUZZ_CHECK(v == 0, "closed port reads 0");
        FUZZ_CHECK(g_stream.pos == 0, "closed port leaves the device alone");
        FUZZ_CHECK(link.waiter().blockingWaits() == waitsBefore, "closed port does not wait");
        return 0;
    }

    // Read reply after reply until nothing is left, then once more with nothing left. What
    // is not read yet sits in the link's queue or still in the device.
    bool skip = false;
    for (bool last = false; !last;) {
        const qsizetype pending = link.status().PendingBytes();
        last = pending == 0;
        const Expected expected = ReferenceReply(stream, stream.size() - pending, skip);
        skip = expected.skipAfter;
        std::optional<qint32> got;
        try {
            got = link.reader().ReadNumber();
        } catch (const devlink::ConvertError&) {
        }
        FUZZ_CHECK(got.has_value() == expected.value.has_value(),
                   "raises exactly when the digits exceed the signed 32-bit range");
        if (got) {
            FUZZ_CHECK(*got >= 0 && *got <= 255, "value in 0..255");
            FUZZ_CHECK(*got == *expected.value, "value is the reference value modulo 256");
        }
        FUZZ_CHECK(
            pending - static_cast<qsizetype>(link.status().PendingBytes()) == expected.consumed,
            "consumes its line and leaves what follows the LF");
        FUZZ_CHECK(link.waiter().blockingWaits() == waitsBefore,
                   "never waits while bytes are queued or the port is gone");
    }
    return 0;
}
