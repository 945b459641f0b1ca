#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

namespace devlink {
class BoardLink;
}

namespace editor {

enum class TransferKind { Run, Eeprom };

// How a transfer shows its progress in the terminal line (Edit8).
struct TransferView {
    std::function<void(const QString&)> setStatus;
    std::function<void(const QString&)> appendStatus;
};

// "Run" ("p") or "EEPROM" ("e") of the listing (markers included), on the link's thread:
// reopens the chosen port (link.Chosen(); "COM error" when it fails), sets DTR by board and
// clears RTS, waits 200 ms, sends the header with the number of instruction lines and then
// each instruction word with the pauses of its kind. Blocks for the whole transfer, or until
// the port is lost (an unplugged board: the rest is not sent), or until a write stalls
// (link.writeStallMs). Returns normally after a failed open or a loss too: the caller then
// calls Terminal::TransferEnded() and starts the terminal timer. A ConvertError from an
// instruction line propagates after the words before it have been sent; the caller shows it
// and does not start the timer.
void Transfer(devlink::BoardLink& link, TransferKind kind, const QList<QByteArray>& lines,
              const TransferView& view);

}  // namespace editor
