#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <array>
#include <functional>
#include <optional>
#include <utility>

#include "link/protocol.h"

namespace devlink {
class Link;
}

namespace bench {

// One row of the live poll: the query and the number of the label that shows the
// answer (Label1..Label8), which reads "<reading>=<value>" ("AD0=128"). In the order of the
// poll.
struct PollRow {
    devlink::Query query;
    int labelNumber;
};
inline constexpr std::array<PollRow, 8> kPollTable{{
    {devlink::Query::A, 1},
    {devlink::Query::B, 2},
    {devlink::Query::C, 3},
    {devlink::Query::D, 4},
    {devlink::Query::AD0, 6},
    {devlink::Query::AD1, 7},
    {devlink::Query::AD2, 8},
    {devlink::Query::Pin, 5},
}};

// The live poll (Timer2Timer), run on the link's thread as a poll request (which the
// session skips while anything else runs or waits, since its purge would discard the
// answer that one expects). A poll that is ended (view switch, closing, lost port) sends
// nothing more.
class Poller {
  public:
    explicit Poller(devlink::Link& link) : link_(link) {}

    // Optional: called after the poll's purge with the number of bytes it dropped.
    void SetPurgeObserver(std::function<void(quint32 dropped)> observer) {
        purged_ = std::move(observer);
    }

    // Purges the port, then sends "A".."H" one after the other, reading each answer with
    // ReadNumber and setting its label (prefix and value) before the next query goes out.
    // Returns false, doing nothing, when the port is closed.
    // devlink::ConvertError from ReadNumber propagates; the poll is over then.
    bool Poll(const std::function<void(int labelNumber, const QString& text)>& setLabel);

  private:
    devlink::Link& link_;
    std::function<void(quint32)> purged_;
};

// Whether the board's own program is sending while the bench asks it for values: the purge
// before a poll or a polled plot pass finds bytes nobody asked for. Two such purges in a row
// raise the hint (one can be a late reply or a last line of a program just stopped); the
// first clean purge lowers it. With no purge at all (the poll off, a streaming plot) there is
// no news: the hint goes once nothing unasked has come for kQuietMs, or for one and a half
// times the time between the purges when they come further apart (a polled plot's passes),
// up to kLongestQuietMs; after that two purges in a row are needed again.
class UnaskedOutput {
  public:
    static constexpr qint64 kQuietMs = 2000;
    static constexpr qint64 kLongestQuietMs = 10000;

    // After a purge that came before a request, at nowMs on a steady millisecond clock;
    // returns whether the hint shows now. A caller that leaves the time out gets no ending
    // by time: the hint goes with a clean purge only.
    bool Purged(quint32 dropped, qint64 nowMs = 0);
    // Whether it still shows at nowMs, and when it goes unless another purge says otherwise.
    bool ShowingAt(qint64 nowMs) const { return showing_ && nowMs < endsMs_; }
    qint64 HintEndsMs() const { return endsMs_; }
    // A new port: nothing is known about its board yet.
    void Reset() { *this = UnaskedOutput{}; }

  private:
    int streak_ = 0;
    bool showing_ = false;
    bool purgedBefore_ = false;
    qint64 lastPurgeMs_ = 0;
    qint64 endsMs_ = 0;
};

// A set field's text as a press reads it. The set letters (R S T U, L K M N, O P) are bytes
// on the board, which keeps a number modulo 256 (-1 as 255); the number still goes out as
// written.
struct SetText {
    std::optional<qint32> value;     // what a press sends; none: the text is no number
    std::optional<QString> problem;  // the field's tint; none: the board keeps the text's number
};
// "the board keeps 44" (300), "hello is no number: nothing was sent" (pressed: after a press;
// before one "... a press sends nothing"), "An empty field is no number: ...". A number is
// what the editor's number rules call one: the standard reading, "0x" or "0b" and digits;
// "0x" with no hexadecimal (which ParseNumber refuses) is no number.
SetText ReadSetText(const QByteArray& text, bool pressed);

// The label of a PWM slider: which = 1 or 2, "PWM1 = 16".
QString PwmLabel(int which, int pos);

}  // namespace bench
