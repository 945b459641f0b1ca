#include "bench/console.h"

#include <algorithm>

#include "link/link.h"
#include "link/numbertext.h"

namespace bench {

bool Poller::Poll(const std::function<void(int labelNumber, const QString& text)>& setLabel) {
    if (!link_.status().PortOpen()) return false;
    devlink::Port& port = link_.port();
    try {
        link_.reader().SettleStaleReplies();
        port.Purge();
        if (purged_) purged_(port.LastPurgeDropped());
        for (const PollRow& row : kPollTable) {
            link_.waiter().AtSafePoint();
            link_.waiter().SendUnlessEnded([&] { devlink::SendQuery(port, row.query); });
            const qint32 value = link_.reader().ReadNumber();
            if (setLabel)
                setLabel(row.labelNumber, QString::fromLatin1(devlink::ReadingName(row.query)) +
                                              QLatin1Char('=') + QString::number(value));
        }
    } catch (const devlink::WaitEnded&) {
        // Ended by a view switch, a plot, a transfer, the closing or a lost port.
    }
    return true;
}

bool UnaskedOutput::Purged(quint32 dropped, qint64 nowMs) {
    // A hint that went for lack of news is not raised again by one more purge: that one may
    // hold only what was left over from before.
    if (showing_ && nowMs >= endsMs_) streak_ = 0;
    streak_ = dropped > 0 ? streak_ + 1 : 0;
    showing_ = streak_ >= 2;
    if (dropped > 0) {
        const qint64 gap = purgedBefore_ ? nowMs - lastPurgeMs_ : 0;
        endsMs_ = nowMs + std::clamp(gap + gap / 2, kQuietMs, kLongestQuietMs);
    }
    purgedBefore_ = true;
    lastPurgeMs_ = nowMs;
    return showing_;
}

SetText ReadSetText(const QByteArray& text, bool pressed) {
    SetText r;
    qint32 value = 0;
    bool number = false;
    try {
        value = devlink::ParseNumber(text);
        const bool prefixed =
            text.size() >= 3 && text[0] == '0' &&
            (text[1] == 'x' || text[1] == 'X' || text[1] == 'b' || text[1] == 'B');
        qint32 ignored = 0;
        number = prefixed || devlink::StandardToInt(text, &ignored);
    } catch (const devlink::ConvertError&) {
        number = false;
    }
    if (!number) {
        const QString what =
            text.isEmpty() ? QStringLiteral("An empty field") : QString::fromUtf8(text);
        r.problem = QStringLiteral("%1 is no number: %2")
                        .arg(what, pressed ? QStringLiteral("nothing was sent")
                                           : QStringLiteral("a press sends nothing"));
        return r;
    }
    r.value = value;
    // The board stores the low byte of what it reads, as a 32-bit register would wrap.
    const int kept = value & 0xFF;
    if (kept != value) r.problem = QStringLiteral("the board keeps %1").arg(kept);
    return r;
}

QString PwmLabel(int which, int pos) {
    return QStringLiteral("PWM%1 = %2").arg(which).arg(pos);
}

}  // namespace bench
