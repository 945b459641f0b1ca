/*
 * Turns board commands into bytes: the Send functions write to the port themselves, while the
 * program frame functions return the bytes for their caller to write.
 */
#include "link/protocol.h"

#include "link/clock.h"
#include "link/port.h"

namespace devlink {

void SendQuery(Port& port, Query query) {
    port.WriteText(QByteArray(1, Letter(query)));
}

void SendControl(Port& port, Control control) {
    port.WriteText(QByteArray(1, Letter(control)));
}

// Setting variable A to -5 writes "R-5", then byte 13.
void SendSet(Port& port, SetTarget target, qint32 value) {
    port.WriteText(QByteArray(1, Letter(target)) + QByteArray::number(value));
    port.WriteByte(13);
}

void SendWaveform(Port& port, const Clock& clock, const std::array<quint8, 256>& values) {
    port.WriteText("Q");
    for (const quint8 v : values) {
        port.WriteText(QByteArray::number(v));
        port.WriteByte(13);
        clock.WaitMs(1);
    }
}

// 12 words for the RAM give "p12" and CR.
QByteArray ProgramHeaderFrame(ProgramBlock block, qint32 words) {
    return QByteArray(1, block == ProgramBlock::Ram ? 'p' : 'e') + QByteArray::number(words) + '\r';
}

QByteArray ProgramWordFrame(qint32 word) {
    return QByteArray::number(word) + '\r';
}

}  // namespace devlink
