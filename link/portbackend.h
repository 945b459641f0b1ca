#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>

namespace devlink {

enum class Parity { None, Even, Odd, Mark, Space };
enum class StopBits { One, OneAndHalf, Two };

struct LineSettings {
    qint32 baud = 0;
    Parity parity = Parity::None;
    int dataBits = 8;
    StopBits stopBits = StopBits::One;
};

// What went wrong with the device, if anything; the system's own text goes with it.
enum class PortError { None, NotFound, NoPermission, Refused, Lost };

// Whether the driver holds replies back to batch them (USB serial adapters do, for up to
// 16 ms, unless asked for low latency).
enum class LowLatency {
    NotApplicable,  // the device has no such setting (a pseudo-terminal, a fake)
    On,             // asked for and granted
    Refused,        // the driver refused; replies may come late
};

// The device under the link: every call returns its result, and the system's words for a
// failure are in ErrorText. The real one opens through QSerialPort (name, lock, line
// settings) and then reads and writes its descriptor; tests put a fake here where a
// pseudo-terminal cannot show something (DTR and RTS, for one).
class PortBackend {
  public:
    virtual ~PortBackend() = default;
    // Opens the device exclusively and configures it raw, no flow control, DTR and RTS off.
    virtual bool Open(const QString& device, const LineSettings& settings) = 0;
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
    // A descriptor that polls readable when bytes have come (and reports a hang-up), or -1:
    // the link's waits then watch only the clock and their wake-up.
    virtual int Descriptor() const { return -1; }
    // Hands all bytes to the driver, waiting at most timeoutMs while it cannot take them.
    // False when they did not all go; LastError() is Lost when the device has gone.
    virtual bool Write(const QByteArray& bytes, int timeoutMs) = 0;
    // Without waiting: up to max received bytes. 0 when none has come, -1 when the device
    // has gone (LastError() then says Lost).
    virtual qint64 Read(char* data, qint64 max) = 0;
    // Received bytes the driver holds.
    virtual quint32 Pending() = 0;
    // Discards what waits to be sent, then what has been received.
    virtual void Purge() = 0;
    // Discards what waits to be sent only; for a purge whose received bytes have been read
    // out instead (a device that cannot tell the two apart discards both).
    virtual void PurgeOutput() { Purge(); }
    virtual bool SetDtr(bool on) = 0;
    virtual bool SetRts(bool on) = 0;
    virtual PortError LastError() const = 0;
    virtual QString ErrorText() const = 0;
    // What the last opening got when it asked for low latency, and the system's words.
    virtual LowLatency lowLatency() const { return LowLatency::NotApplicable; }
    virtual QString lowLatencyText() const { return {}; }
};

// The backend the link creates on each open; tests give the link a factory of fakes.
using BackendFactory = std::function<std::unique_ptr<PortBackend>()>;
std::unique_ptr<PortBackend> MakeSerialPortBackend();

// Asks the driver of fd for low latency (ASYNC_LOW_LATENCY through TIOCGSERIAL and
// TIOCSSERIAL). ioctlFn stands in for ioctl(2) in tests. A device without serial settings
// (ENOTTY, EINVAL: a pseudo-terminal) is NotApplicable; any other failure is Refused, with
// the system's words in *why.
using IoctlFn = std::function<int(int fd, unsigned long request, void* arg)>;
LowLatency RequestLowLatency(int fd, const IoctlFn& ioctlFn, QString* why);

}  // namespace devlink
