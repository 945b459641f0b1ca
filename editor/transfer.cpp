#include "editor/transfer.h"

#include <QScopeGuard>

#include <algorithm>

#include "editor/lines.h"
#include "editor/numbers.h"
#include "link/link.h"
#include "link/porterror.h"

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
    devlink::ProgramBlock block;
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

TransferTally Transfer(devlink::Link& link, TransferKind kind, const QList<QByteArray>& lines,
                       const TransferView& view) {
    const Pacing pacing = kind == TransferKind::Run
                              ? Pacing{devlink::ProgramBlock::Ram, 1.0, 1.0, 1.0}
                              : Pacing{devlink::ProgramBlock::Eeprom, 20.0, 0.0, 10.0};
    TransferTally tally;
    if (!link.ReopenPort(devlink::PortState::Cause::OpenedForTransfer)) {
        view.setStatus(devlink::PortStatusText(false));
        return tally;
    }
    devlink::Port& port = link.port();
    const devlink::Clock& clock = link.clock();
    // Every write of the transfer has the stall bound; the link's other writes keep theirs.
    devlink::LinkTuning& tuning = link.tuning();
    const double ownBound = tuning.writeStallMs;
    tuning.writeStallMs = tuning.transferStallMs;
    const auto restore = qScopeGuard([&tuning, ownBound] { tuning.writeStallMs = ownBound; });
    port.SetRtsLine(0);
    clock.WaitMs(200);

    const qsizetype last = lines.size() - 2;  // the end marker is not sent
    for (qsizetype i = 1; i <= last; ++i)
        if (OrdinalGreater(lines.at(i).left(2), QByteArray(2, ' '))) ++tally.words;

    const QByteArray header = devlink::ProgramHeaderFrame(pacing.block, tally.words);
    view.setStatus(QString::fromLatin1(header.chopped(1) + "  "));
    quint64 end = link.status().BytesWritten() + static_cast<quint64>(header.size());
    tally.ends.push_back(end);
    port.WriteText(header);
    clock.WaitMs(pacing.afterHeader);

    for (qsizetype i = 1; i <= last; ++i) {
        // A board unplugged mid-transfer takes no more words: stop pausing for it and leave
        // the loss report ("COM error") as the status instead of words that went nowhere.
        // One that stopped reading (a write that got nowhere within the stall bound) would
        // only make every further word wait as long.
        if (!link.status().PortOpen() || port.WriteStalled()) return tally;
        const QByteArray six = lines.at(i).left(6);
        if (!OrdinalGreater(six, QByteArray(6, ' '))) continue;
        const QByteArray word = devlink::ProgramWordFrame(ParseNumber(six));
        view.appendStatus(QString::fromLatin1(word.chopped(1) + " "));
        if (pacing.beforeWord > 0) clock.WaitMs(pacing.beforeWord);
        end += static_cast<quint64>(word.size());
        tally.ends.push_back(end);
        port.WriteText(word);
        clock.WaitMs(pacing.afterWord);
    }
    return tally;
}

std::optional<QString> FinishTransfer(devlink::Link& link, const TransferTally& tally) {
    if (!link.status().PortOpen()) return std::nullopt;
    devlink::Port& port = link.port();
    const int stallMs = link.tuning().transferStallMs;
    // After a stalled write there is no point waiting again.
    const qint64 left = port.Drain(port.WriteStalled() ? 0 : stallMs);
    if (left < 0 || (!port.WriteStalled() && left == 0)) return std::nullopt;
    // What still waits would go out once the board reads again, the cut program's tail
    // before whatever is sent next. A pseudo-terminal reports nothing waiting: what it took
    // is the board's to read.
    if (left > 0) port.DiscardOutput();
    const quint64 gone = link.status().BytesWritten() - static_cast<quint64>(left);
    return QStringLiteral(
               "The board took no byte for %1 s: %2 of %3 words went out; the program on "
               "the board is incomplete")
        .arg(QString::number(stallMs / 1000.0))
        .arg(tally.WordsOut(gone))
        .arg(tally.words);
}

}  // namespace editor
