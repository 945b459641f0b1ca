#include "serialport.h"

#include <QDir>
#include <QRegularExpression>

#include <algorithm>
#include <memory>

namespace devlink {

namespace {

struct PortState {
    std::unique_ptr<PortBackend> backend;  // held from an open (also a failed one) to the next
    bool lost = false;
    qint32 readTimeoutMs = 300;
    qint32 queueSize = 0;
    PortError lastError = PortError::None;
    QString lastErrorText;
    std::function<void()> lostHandler;
    BackendFactory factory;
};

PortState& State() {
    static PortState state;
    return state;
}

PortBackend* Usable() {
    PortState& s = State();
    if (!s.backend || s.lost || !s.backend->IsOpen()) return nullptr;
    return s.backend.get();
}

void OnLost() {
    PortState& s = State();
    if (s.lost) return;
    s.lost = true;
    s.lastError = PortError::Lost;
    if (s.backend) {
        s.lastErrorText = s.backend->ErrorText();
        s.backend->Close();
    }
    if (s.lostHandler) s.lostHandler();
}

int NumericSuffix(const QString& name) {
    static const QRegularExpression digits(QStringLiteral("(\\d+)$"));
    const auto m = digits.match(name);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

}  // namespace

void SetBackendFactory(BackendFactory factory) {
    State().factory = std::move(factory);
}

SplitSettings SplitSettingsText(const QByteArray& text) {
    SplitSettings out;
    if (text.startsWith('/')) {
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

QStringList UsbSerialDevices() {
    QStringList out;
    const QDir dev(QStringLiteral("/dev"));
    for (const QString& pattern : {QStringLiteral("ttyACM*"), QStringLiteral("ttyUSB*")}) {
        QStringList names = dev.entryList({pattern}, QDir::System | QDir::Files);
        std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
            return NumericSuffix(a) < NumericSuffix(b);
        });
        for (const QString& n : names) out << dev.filePath(n);
    }
    return out;
}

QString ResolveDevice(const QString& device) {
    if (device.startsWith(QLatin1Char('/'))) return device;
    QString name = device;
    if (name.startsWith(QStringLiteral("\\\\.\\"))) name = name.mid(4);
    static const QRegularExpression com(QStringLiteral("^COM([1-9]\\d*)$"));
    const auto m = com.match(name);
    if (!m.hasMatch()) return {};
    const int n = m.captured(1).toInt();
    const QStringList devices = UsbSerialDevices();
    return n <= devices.size() ? devices[n - 1] : QString();
}

qint32 OpenPort(const QByteArray& settingsText) {
    PortState& s = State();
    // The held port goes first, so a failed open leaves none open.
    if (s.backend) s.backend->Close();
    s.backend.reset();
    s.lost = false;
    s.backend = s.factory ? s.factory() : MakeSerialPortBackend();
    s.backend->SetLostHandler([] { OnLost(); });

    const SplitSettings split = SplitSettingsText(settingsText);
    const QString device = ResolveDevice(split.device);
    const std::optional<LineSettings> line = ParseLineSettings(split.line);
    bool ok = false;
    if (device.isEmpty()) {
        s.lastError = PortError::NotFound;
        s.lastErrorText = QStringLiteral("no such port");
    } else if (!line) {
        s.lastError = PortError::Refused;
        s.lastErrorText = QStringLiteral("line settings not understood");
    } else {
        ok = s.backend->Open(device, *line);
        s.lastError = ok ? PortError::None : s.backend->LastError();
        s.lastErrorText = ok ? QString() : s.backend->ErrorText();
    }
    SetReadTimeout(300);
    return ok ? 1 : 0;
}

void SetReadTimeout(qint32 ms) {
    if (Usable() != nullptr) State().readTimeoutMs = ms;
}

void SetQueueSizes(qint32 bytes) {
    // Linux tty queues have a fixed size; the request is kept for reference only.
    if (Usable() != nullptr) State().queueSize = bytes;
}

void WriteByte(qint32 value) {
    if (PortBackend* b = Usable()) {
        const char byte = static_cast<char>(value & 0xFF);
        b->Write(QByteArray(1, byte), 10 + State().readTimeoutMs);
    }
}

void WriteText(const QByteArray& text) {
    // The text goes out up to its first zero byte, as one write.
    const qsizetype end = text.indexOf('\0');
    const QByteArray bytes = end < 0 ? text : text.left(end);
    if (bytes.isEmpty()) return;
    if (PortBackend* b = Usable()) {
        b->Write(bytes, static_cast<int>(10 * bytes.size()) + State().readTimeoutMs);
    }
}

qint32 ReadByteTimed() {
    if (PortBackend* b = Usable()) return b->ReadByte(State().readTimeoutMs + 1);
    return -1;
}

void PurgePort() {
    if (PortBackend* b = Usable()) b->Purge();
}

quint32 PendingBytes() {
    if (PortBackend* b = Usable()) return b->Pending();
    return 0;
}

void SetDtrLine(qint32 on) {
    if (PortBackend* b = Usable()) b->SetDtr(on != 0);
}

void SetRtsLine(qint32 on) {
    if (PortBackend* b = Usable()) b->SetRts(on != 0);
}

bool PortUsable() {
    return Usable() != nullptr;
}
PortError LastPortError() {
    return State().lastError;
}
QString LastPortErrorText() {
    return State().lastErrorText;
}
void SetPortLostHandler(std::function<void()> handler) {
    State().lostHandler = std::move(handler);
}
qint32 ReadTimeoutMs() {
    return State().readTimeoutMs;
}
qint32 QueueSizeRequested() {
    return State().queueSize;
}

}  // namespace devlink
