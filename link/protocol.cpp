/*
 * Writes one-letter messages to the board and reads its replies back as values from 0 to 255.
 * ReopenPort opens the port with the settings in the shared Link() state and records the outcome
 * there; ReadNumber waits for a reply only when that record says open.
 */
#include "protocol.h"

#include "clock.h"
#include "eventpump.h"
#include "numbertext.h"
#include "serialport.h"

namespace devlink {

LinkState& Link() {
    static LinkState state;
    return state;
}

bool ReopenPort() {
    LinkState& s = Link();
    s.portOpen = OpenPort(s.portSettings) == 1;
    SetDtrLine(s.boardName == "Pico" ? 1 : 0);
    return s.portOpen;
}

void SendQuery(char letter) {
    WriteText(QByteArray(1, letter));
}

void SendControl(char letter) {
    WriteText(QByteArray(1, letter));
}

void SendSet(char letter, qint32 value) {
    WriteText(QByteArray(1, letter) + QByteArray::number(value));
    WriteByte(13);
}

// Keeps digits only, so "-12" reads as 12; a reply without digits, a silent board and a closed
// port all give 0. Just the low byte of the value stays: 300 comes back as 44.
qint32 ReadNumber() {
    QByteArray digits;
    if (Link().portOpen) {
        const double bound = ClockMs() + kFirstByteBoundMs;
        while (PendingBytes() == 0 && PortUsable() && ClockMs() < bound) Pump().WaitUntil(bound);
        if (PendingBytes() > 0) {
            for (int count = 0;; ++count) {
                if (count >= kMaxReplyBytes) break;
                const qint32 b = ReadByteTimed();
                Pump().ProcessPending();
                if (b == -1 || b == 10) break;
                // Longer than 255 characters can never convert; keep what the message shows.
                if (b >= '0' && b <= '9' && digits.size() <= 255)
                    digits.append(static_cast<char>(b));
            }
        }
    }
    if (digits.isEmpty()) digits = "0";
    return TextToInt(digits) & 0xFF;
}

}  // namespace devlink
