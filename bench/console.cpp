#include "console.h"

#include "numbers.h"
#include "protocol.h"
#include "serialport.h"

namespace bench {

bool Poller::Poll(const std::function<void(int labelNumber, const QString& text)>& setLabel) {
    if (running_ || !devlink::Link().portOpen) return false;
    // Reset on every way out, a conversion error from ReadNumber included.
    struct Running {
        bool& flag;
        explicit Running(bool& f) : flag(f) { flag = true; }
        ~Running() { flag = false; }
    } guard(running_);

    devlink::PurgePort();
    for (const PollRow& row : kPollTable) {
        devlink::SendQuery(row.query);
        const qint32 value = devlink::ReadNumber();
        if (setLabel)
            setLabel(row.labelNumber, QString::fromLatin1(row.prefix) + QString::number(value));
    }
    return true;
}

void SendSetFromText(char letter, const QByteArray& entryText) {
    const qint32 value = editor::ParseNumber(entryText);
    devlink::SendSet(letter, value);
}

QString PwmLabel(int which, int pos) {
    return QStringLiteral("PWM%1 = %2").arg(which).arg(pos);
}

void PwmSliderChange(int which, int pos, const std::function<void(const QString&)>& setLabel) {
    if (setLabel) setLabel(PwmLabel(which, pos));
    devlink::SendSet(which == 1 ? 'O' : 'P', pos);
}

}  // namespace bench
