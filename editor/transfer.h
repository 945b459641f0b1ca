#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace devlink {
class Link;
}

namespace editor {

enum class TransferKind { Run, Eeprom };

// How a transfer shows its progress in the terminal line (Edit8).
struct TransferView {
    std::function<void(const QString&)> setStatus;
    std::function<void(const QString&)> appendStatus;
};

// Where each part of a transfer ends in the port's byte count (LinkStatus::BytesWritten):
// the header, then each word, so that the bytes that left the port tell how many words did.
struct TransferTally {
    qint32 words = 0;           // the header's count
    std::vector<quint64> ends;  // the header's end first; empty when nothing was written
    // The words wholly gone when gone bytes have left the port (none before the header).
    qint32 WordsOut(quint64 gone) const;
};

// "Run" or "EEPROM" of the listing (markers included) as the board's program block, on the
// link's thread: reopens the chosen port (link.Chosen(); "COM error" when it fails), sets DTR by
// board and clears RTS, waits 200 ms, sends the header with the number of instruction lines and
// then each instruction word with the pauses of its kind. Blocks for the whole transfer, or until
// the port is lost (an unplugged board: the rest is not sent), or until a write gets no byte
// out for the tuning's transferStallMs (the board stopped reading: Port::WriteStalled(); the
// write stall bound is that while it runs). Returns normally after a failed open or a loss too: the
// caller then calls Terminal::TransferEnded() and starts the terminal timer. A ConvertError
// from an instruction line propagates after the words before it have been sent; the caller
// shows it and does not start the timer.
TransferTally Transfer(devlink::Link& link, TransferKind kind, const QList<QByteArray>& lines,
                       const TransferView& view);

// The window's end of a transfer that returned normally: waits while what the driver holds
// leaves the port (transferStallMs without a byte out ends the wait). When the board
// took no byte for that long, what is known to wait in the driver is discarded and the words
// of an error box come back ("The board took no byte for 5 s: 3484 of 3700 words went out;
// the program on the board is incomplete"); nothing when every byte went or the port is gone.
std::optional<QString> FinishTransfer(devlink::Link& link, const TransferTally& tally);

}  // namespace editor
