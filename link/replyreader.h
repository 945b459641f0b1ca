#pragma once

#include <QtGlobal>

#include "link/linescan.h"

namespace devlink {

class Clock;
class Port;
class Waiter;
struct LinkTuning;

// How ReadNumber waits for the first byte of a line.
enum class FirstByte {
    Bounded,    // a reply to a query: at most firstByteBoundMs, then the value is 0
    Unbounded,  // a value the board streams by itself: until it comes or the action ends
};

// Reads the board's replies from the port's receive queue, driven by one thread: decimal
// lines, single bytes, the rest of a line cut short, and replies an ended action left on
// the way.
class ReplyReader {
  public:
    ReplyReader(const Clock& clock, const LinkTuning& tuning, Port& port, Waiter& waiter)
        : clock_(clock), tuning_(tuning), port_(port), waiter_(waiter) {}
    ReplyReader(const ReplyReader&) = delete;
    ReplyReader& operator=(const ReplyReader&) = delete;

    // Reads one line (digits up to LF, every other byte ignored) and returns its value
    // modulo 256. A line is one value however long: at kMaxReplyBytes bytes it ends (a
    // board flooding without line ends holds no reader) and the next read first skips the
    // rest of it, up to its line end or the read time-out (a purge ends it too). 0 at once
    // when the port is not open; 0 when a reply's first byte does not come within the
    // bound; the digits so far when the line stops for the read time-out. Raises
    // ConvertError when the digits exceed 2147483647. Inside an action that ends meanwhile
    // it throws WaitEnded. A streamed value that finds the queue empty first lets the
    // stream's bytes gather for gatherMs (0: waits at once): a reader of a line-rate stream
    // then wakes a few hundred times a second, not for every slice of bytes.
    qint32 ReadNumber(FirstByte first = FirstByte::Bounded, double gatherMs = 0);
    // Whether the last ReadNumber got no byte at all: the board did not answer within the
    // bound (or the port was not open), so its 0 is no reading.
    bool LastReadEmpty() const { return lastReadEmpty_; }
    // The next ReadNumber first skips to the first line end, as after an over-long line: a
    // stream cut by a purge goes on in the middle of a line. A purge ends the skip, and so
    // do kMaxReplyBytes bytes without a line end (a flood of digits is then read as the
    // over-long line it is).
    void SkipCutLine();
    // One byte within the read time-out, or -1.
    qint32 ReadByteTimed();
    // A query whose reading was ended left its reply on the way: wait (within that reply's
    // bound) for it to arrive and drop it, so that it is not taken as the answer to the
    // next request. One that had come when its action ended is only dropped if still
    // queued: the terminal may have taken it.
    void SettleStaleReplies();
    // The running action has ended: what it left unread is the terminal's from now on.
    void GiveQueueBack();

  private:
    // ReadNumber's waits: fills the line until its end, its byte bound or its deadline.
    void ReadLine(LineScan& line, bool reply, double gatherMs);
    void OweReply(double untilMs);
    // Whether the skip of a line still holds (no purge, opening or loss since).
    bool Skipping() const;
    void KeepSkip(bool skip, qint64 left);
    double ByteDeadline() const;

    const Clock& clock_;
    const LinkTuning& tuning_;
    Port& port_;
    Waiter& waiter_;
    bool lastReadEmpty_ = true;
    bool skipLine_ = false;  // a line ended at the byte bound goes on: skip to its end
    qint64 skipLeft_ = 0;    // above 0: the skip ends after this many bytes (a cut line)
    quint64 skipCuts_ = 0;   // the port's cut count when the skip was set
};

}  // namespace devlink
