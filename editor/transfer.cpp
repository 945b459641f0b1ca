#include "editor/transfer.h"

#include <QScopeGuard>

#include <algorithm>

#include "editor/lines.h"
#include "editor/numbers.h"
#include "link/boardlink.h"

namespace editor {

namespace {

// Byte-wise ordinal comparison: the first differing byte decides (as unsigned), and a text
// that is the beginning of the other is the smaller.
bool OrdinalGreater(const QByteArray& a, const QByteArray& b) {
    return std::lexicographical_compare(
        reinterpret_cast<const unsigned char*>(b.constData()),
        reinterpret_cast<const unsigned char*>(b.constData()) + b.size(),
        reinterpret_cast<const unsigned char*>(a.constData()),
        reinterpret_cast<const unsigned char*>(a.constData()) + a.size());
}

struct Pacing {
    char letter;
    double afterHeader;
    double beforeWord;
    double afterWord;
};

}  // namespace

qint32 TransferTally::WordsOut(quint64 gone) const {
    if (ends.empty() || ends.front() > gone) return 0;
    const auto past = std::upper_bound(ends.begin() + 1, ends.end(), gone);
    return static_cast<qint32>(past - ends.begin() - 1);
}

TransferTally Transfer(devlink::BoardLink& link, TransferKind kind, const QList<QByteArray>& lines,
                       const TransferView& view) {
    const Pacing pacing =
        kind == TransferKind::Run ? Pacing{'p', 1.0, 1.0, 1.0} : Pacing{'e', 20.0, 0.0, 10.0};
    TransferTally tally;
    if (!link.ReopenPort(devlink::PortState::Cause::OpenedForTransfer)) {
        view.setStatus(QStringLiteral("COM error"));
        return tally;
    }
    // Every write of the transfer has the stall bound; the link's other writes keep theirs.
    const double ownBound = link.writeStallMs;
    link.writeStallMs = link.transferStallMs;
    const auto restore = qScopeGuard([&link, ownBound] { link.writeStallMs = ownBound; });
    link.SetRtsLine(0);
    link.WaitMs(200);

    const qsizetype last = lines.size() - 2;  // the end marker is not sent
    for (qsizetype i = 1; i <= last; ++i)
        if (OrdinalGreater(lines.at(i).left(2), QByteArray(2, ' '))) ++tally.words;

    const QByteArray header = QByteArray(1, pacing.letter) + QByteArray::number(tally.words);
    view.setStatus(QString::fromLatin1(header + "  "));
    quint64 end = link.BytesWritten() + static_cast<quint64>(header.size()) + 1;
    tally.ends.push_back(end);
    link.WriteText(header + "\r");
    link.WaitMs(pacing.afterHeader);

    for (qsizetype i = 1; i <= last; ++i) {
        // A board unplugged mid-transfer takes no more words: stop pausing for it and leave
        // the loss report ("COM error") as the status instead of words that went nowhere.
        // One that stopped reading (a write that got nowhere within the stall bound) would
        // only make every further word wait as long.
        if (!link.PortOpen() || link.WriteStalled()) return tally;
        const QByteArray six = lines.at(i).left(6);
        if (!OrdinalGreater(six, QByteArray(6, ' '))) continue;
        const QByteArray word = QByteArray::number(ParseNumber(six));
        view.appendStatus(QString::fromLatin1(word + " "));
        if (pacing.beforeWord > 0) link.WaitMs(pacing.beforeWord);
        end += static_cast<quint64>(word.size()) + 1;
        tally.ends.push_back(end);
        link.WriteText(word + "\r");
        link.WaitMs(pacing.afterWord);
    }
    return tally;
}

std::optional<QString> FinishTransfer(devlink::BoardLink& link, const TransferTally& tally) {
    if (!link.PortOpen()) return std::nullopt;
    // After a stalled write there is no point waiting again.
    const qint64 left = link.Drain(link.WriteStalled() ? 0 : link.transferStallMs);
    if (left < 0 || (!link.WriteStalled() && left == 0)) return std::nullopt;
    // What still waits would go out once the board reads again, the cut program's tail
    // before whatever is sent next. A pseudo-terminal reports nothing waiting: what it took
    // is the board's to read.
    if (left > 0) link.DiscardOutput();
    const quint64 gone = link.BytesWritten() - static_cast<quint64>(left);
    return QStringLiteral(
               "The board took no byte for %1 s: %2 of %3 words went out; the program on "
               "the board is incomplete")
        .arg(QString::number(link.transferStallMs / 1000.0))
        .arg(tally.WordsOut(gone))
        .arg(tally.words);
}

}  // namespace editor
