#include "link/replyreader.h"

#include <algorithm>
#include <limits>

#include "link/clock.h"
#include "link/link.h"
#include "link/port.h"
#include "link/waiter.h"

namespace devlink {

namespace {
constexpr double kForever = std::numeric_limits<double>::infinity();
}  // namespace

bool ReplyReader::Skipping() const {
    return skipLine_ && skipCuts_ == port_.marks().cuts;
}

void ReplyReader::KeepSkip(bool skip, qint64 left) {
    skipLine_ = skip;
    skipLeft_ = left;
    skipCuts_ = port_.marks().cuts;
}

void ReplyReader::SkipCutLine() {
    KeepSkip(true, kMaxReplyBytes);
}

double ReplyReader::ByteDeadline() const {
    return clock_.Ms() + port_.ReadTimeoutMs() + 1;
}

void ReplyReader::OweReply(double untilMs) {
    port_.marks().owed = true;
    port_.marks().came = false;
    port_.marks().untilMs = untilMs;
}

qint32 ReplyReader::ReadNumber(FirstByte first, double gatherMs) {
    const bool reply = first == FirstByte::Bounded;
    lastReadEmpty_ = true;
    if (waiter_.Ended()) {
        if (reply) OweReply(clock_.Ms() + tuning_.firstByteBoundMs);
        throw WaitEnded{};
    }
    LineScan line;
    if (port_.status().PortOpen()) {
        ReadLine(line, reply, gatherMs);
        // The port lost in the middle of a line ends the action that waited for it.
        if (waiter_.Ended()) throw WaitEnded{};
    }
    return line.Value();
}

void ReplyReader::ReadLine(LineScan& line, bool reply, double gatherMs) {
    // The first byte's bound; bytes that only finish an over-long earlier line do not count
    // as this read's reply.
    const double firstDeadline = reply ? clock_.Ms() + tuning_.firstByteBoundMs : kForever;
    double deadline = firstDeadline;
    line.skip = Skipping();
    line.skipLeft = line.skip ? skipLeft_ : 0;
    const auto ended = [&] {
        KeepSkip(line.skip, line.skipLeft);
        if (reply) OweReply(line.any ? ByteDeadline() : firstDeadline);
        throw WaitEnded{};
    };
    for (;;) {
        const LineScan::Taken t = port_.queue().Scan(line);
        if (line.lineEnd || line.bounded) break;
        if (t.own > 0)
            deadline = ByteDeadline();
        else if (t.took > 0)
            // Still the earlier line: it too ends at the read time-out.
            deadline = std::min(firstDeadline, ByteDeadline());
        const qint64 got = port_.Fill(true);
        if (got > 0) {
            // A board that never pauses must not keep a stop, nor a reply's bound while the
            // earlier line goes on, from being seen.
            if (waiter_.Ended()) ended();
            if (line.skip && clock_.Ms() >= firstDeadline) break;
            continue;
        }
        if (got < 0) break;  // the port has gone
        if (clock_.Ms() >= deadline) {
            // The earlier line fell silent: it has ended; this read's own line may come.
            if (line.skip && clock_.Ms() < firstDeadline) {
                line.skip = false;
                deadline = firstDeadline;
                continue;
            }
            break;
        }
        if (!reply && gatherMs > 0) waiter_.Gather(deadline, gatherMs);
        waiter_.AwaitBytes(deadline);
        if (waiter_.Ended()) ended();
    }
    KeepSkip(line.skip || line.bounded, line.skip ? line.skipLeft : 0);
    lastReadEmpty_ = !line.any;
}

qint32 ReplyReader::ReadByteTimed() {
    if (!port_.Usable()) return -1;
    const double deadline = ByteDeadline();
    for (;;) {
        if (const std::optional<unsigned char> byte = port_.queue().TakeByte()) return *byte;
        const qint64 got = port_.Fill();
        if (got < 0) return -1;
        if (got > 0) continue;
        if (clock_.Ms() >= deadline) return -1;
        if (waiter_.AwaitBytes(deadline) < 0 || !port_.status().PortOpen()) return -1;
    }
}

void ReplyReader::GiveQueueBack() {
    // An ended read may have taken its reply into the queue without scanning it; the
    // terminal may take it before the next action looks.
    ReplyMarks& owed = port_.marks();
    if (owed.owed && port_.queue().HoldsLineEnd()) owed.came = true;
    port_.queue().SetActionOwns(false);
}

void ReplyReader::SettleStaleReplies() {
    ReplyMarks& owed = port_.marks();
    while (owed.owed) {
        if (!port_.Usable() || clock_.Ms() >= owed.untilMs) break;
        const ReceiveQueue::Dropped dropped = port_.queue().DropLine();
        if (dropped.lineEnd) {
            owed.owed = false;
            continue;
        }
        // Its line end went to the terminal: nothing is on the way.
        if (owed.came) break;
        if (dropped.any) owed.untilMs = std::max(owed.untilMs, ByteDeadline());
        const qint64 got = port_.Fill();
        if (got > 0) continue;
        if (got < 0) break;
        // Ending the waiting action leaves the reply owed for the next one.
        waiter_.AwaitBytes(owed.untilMs);
        waiter_.ThrowIfEnded();
    }
    owed.owed = false;
}

}  // namespace devlink
