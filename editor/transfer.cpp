#include "editor/transfer.h"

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

void Transfer(devlink::BoardLink& link, TransferKind kind, const QList<QByteArray>& lines,
              const TransferView& view) {
    const Pacing pacing =
        kind == TransferKind::Run ? Pacing{'p', 1.0, 1.0, 1.0} : Pacing{'e', 20.0, 0.0, 10.0};
    if (!link.ReopenPort(devlink::PortState::Cause::OpenedForTransfer)) {
        view.setStatus(QStringLiteral("COM error"));
        return;
    }
    link.SetRtsLine(0);
    link.WaitMs(200);

    const qsizetype last = lines.size() - 2;  // the end marker is not sent
    qint32 count = 0;
    for (qsizetype i = 1; i <= last; ++i)
        if (OrdinalGreater(lines.at(i).left(2), QByteArray(2, ' '))) ++count;

    const QByteArray header = QByteArray(1, pacing.letter) + QByteArray::number(count);
    view.setStatus(QString::fromLatin1(header + "  "));
    link.WriteText(header + "\r");
    link.WaitMs(pacing.afterHeader);

    for (qsizetype i = 1; i <= last; ++i) {
        // A board unplugged mid-transfer takes no more words: stop pausing for it and leave
        // the loss report ("COM error") as the status instead of words that went nowhere.
        // One that stopped reading (a write that got nowhere within the link's stall bound)
        // would only make every further word wait as long.
        if (!link.PortOpen() || link.WriteStalled()) return;
        const QByteArray six = lines.at(i).left(6);
        if (!OrdinalGreater(six, QByteArray(6, ' '))) continue;
        const QByteArray word = QByteArray::number(ParseNumber(six));
        view.appendStatus(QString::fromLatin1(word + " "));
        if (pacing.beforeWord > 0) link.WaitMs(pacing.beforeWord);
        link.WriteText(word + "\r");
        link.WaitMs(pacing.afterWord);
    }
}

}  // namespace editor
