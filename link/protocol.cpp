#include "link/protocol.h"

#include "link/port.h"

namespace devlink {

void SendQuery(Port& port, Query query) {
    port.WriteText(QByteArray(1, Letter(query)));
}

void SendControl(Port& port, Control control) {
    port.WriteText(QByteArray(1, Letter(control)));
}

void SendSet(Port& port, SetTarget target, qint32 value) {
    port.WriteText(QByteArray(1, Letter(target)) + QByteArray::number(value));
    port.WriteByte(13);
}

}  // namespace devlink
