/*
 * Turns port texts such as "COM4:" or a device path into Linux device paths, parses line settings,
 * and lists the serial devices. A text is split at its colon first, and ResolveDevice then maps
 * the device half to a path. UsbSerialDevices gives the one ordering that both the "COMn" numbers
 * and the port list follow, so a change there renumbers the ports.
 */
#include "link/serialport.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSerialPortInfo>

#include <algorithm>

#include "link/protocol.h"

namespace devlink {

namespace {

// A name without trailing digits gives -1 and so sorts ahead of the numbered ones.
int NumericSuffix(const QString& name) {
    static const QRegularExpression digits(QStringLiteral("(\\d+)$"));
    const auto m = digits.match(name);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

}  // namespace

SplitSettings SplitSettingsText(const QByteArray& text) {
    SplitSettings out;
    if (text.startsWith('/')) {
        // The last colon counts, so a path may hold colons itself; without one both halves stay
        // empty.
        const qsizetype colon = text.lastIndexOf(':');
        if (colon > 0) {
            out.device = QString::fromUtf8(text.left(colon));
            out.line = text.mid(colon + 1);
        }
        return out;
    }
    // Each test runs on its own; when more than one matches, the last one decides.
    if (text.size() >= 5 && text[4] == ':') {
        out.device = QString::fromUtf8(text.left(4));
        out.line = text.mid(5);
    }
    if (text.size() >= 6 && text[5] == ':') {
        // "COM12:" has its colon at index 5 and becomes "\\.\COM12"; ResolveDevice takes the
        // four-character prefix off again.
        out.device = QStringLiteral("\\\\.\\") + QString::fromUtf8(text.left(5));
        out.line = text.mid(6);
    }
    if (text.size() >= 7 && text[6] == ':') {
        out.device = QStringLiteral("\\\\.\\") + QString::fromUtf8(text.left(6));
        out.line = text.mid(7);
    }
    return out;
}

std::optional<LineSettings> ParseLineSettings(const QByteArray& text) {
    const QList<QByteArray> parts = text.trimmed().split(',');
    if (parts.size() != 4) return std::nullopt;
    LineSettings s;
    bool ok = false;
    s.baud = parts[0].trimmed().toInt(&ok);
    if (!ok || s.baud <= 0) return std::nullopt;
    const QByteArray parity = parts[1].trimmed().toUpper();
    if (parity == "N")
        s.parity = Parity::None;
    else if (parity == "E")
        s.parity = Parity::Even;
    else if (parity == "O")
        s.parity = Parity::Odd;
    else if (parity == "M")
        s.parity = Parity::Mark;
    else if (parity == "S")
        s.parity = Parity::Space;
    else
        return std::nullopt;
    s.dataBits = parts[2].trimmed().toInt(&ok);
    if (!ok || s.dataBits < 5 || s.dataBits > 8) return std::nullopt;
    const QByteArray stop = parts[3].trimmed();
    if (stop == "1")
        s.stopBits = StopBits::One;
    else if (stop == "1.5")
        s.stopBits = StopBits::OneAndHalf;
    else if (stop == "2")
        s.stopBits = StopBits::Two;
    else
        return std::nullopt;
    return s;
}

QStringList UsbSerialDevices(const QString& folder) {
    QStringList out;
    const QDir dev(folder);
    for (const QString& pattern : {QStringLiteral("ttyACM*"), QStringLiteral("ttyUSB*")}) {
        // QDir counts device nodes as System entries; Files lets plain files in a test folder
        // match too.
        QStringList names = dev.entryList({pattern}, QDir::System | QDir::Files);
        // Sorted by number, since by name ttyACM10 would come before ttyACM2.
        std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
            return NumericSuffix(a) < NumericSuffix(b);
        });
        for (const QString& n : names) out << dev.filePath(n);
    }
    return out;
}

QList<FoundPort> FoundPorts(const QString& folder) {
    QHash<QString, QSerialPortInfo> known;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        known.insert(info.systemLocation(), info);
    QList<FoundPort> out;
    const auto add = [&](const QString& path, bool usb) {
        // Taking the entry out leaves in known just the devices not yet listed, for the second
        // pass. A path the system does not know yields an empty info, so its texts stay empty.
        const QSerialPortInfo info = known.take(path);
        // Beyond the names "COMn" counts, a device is USB when the system knows its USB ids.
        out.append({path.toLocal8Bit() + ':', info.description(), info.manufacturer(),
                    info.serialNumber(), usb || info.hasVendorIdentifier()});
    };
    for (const QString& path : UsbSerialDevices(folder)) add(path, true);
    // Collected before adding, because add removes entries from known and must not do so during
    // the iteration; sorted, because a QHash has no fixed order.
    QStringList others;
    const QString inFolder = QDir(folder).absolutePath();
    for (auto it = known.cbegin(); it != known.cend(); ++it)
        if (QFileInfo(it.key()).absolutePath() == inFolder) others << it.key();
    others.sort();
    for (const QString& path : others) add(path, false);
    return out;
}

QString ResolveDevice(const QString& device, const QString& folder) {
    if (device.startsWith(QLatin1Char('/'))) return device;
    QString name = device;
    if (name.startsWith(QStringLiteral("\\\\.\\"))) name = name.mid(4);
    static const QRegularExpression com(QStringLiteral("^COM([1-9]\\d*)$"));
    const auto m = com.match(name);
    if (!m.hasMatch()) return {};
    const int n = m.captured(1).toInt();
    const QStringList devices = UsbSerialDevices(folder);
    // With ttyACM0 and ttyUSB0 present, COM2 is ttyUSB0 and COM3 gives an empty path.
    return n <= devices.size() ? devices[n - 1] : QString();
}

// The port text must end in its colon: "/dev/ttyACM0" alone would run into the settings, split
// into nothing and resolve to an empty path.
QString PortDevicePath(const QByteArray& portText, const QString& folder) {
    return ResolveDevice(SplitSettingsText(portText + kLineSettings).device, folder);
}

}  // namespace devlink
