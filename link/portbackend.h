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
// InUse: another program holds the device (its lock file, or the driver's exclusive mode).
enum class PortError { None, NotFound, NoPermission, InUse, Refused, Lost };

// What the system tells of a refused opening beyond its words, so the user can be told what
// to do: who holds the device (InUse), which group may open it (NoPermission).
struct OpenDetail {
    qint64 holderPid = 0;          // 0: not known
    QString holderName;            // empty: not known
    QString group;                 // the group whose members may open the device
    bool groupNeedsLogin = false;  // the user is in that group, but this login is older
    QString lockFile;              // the lock file that named the holder
    friend bool operator==(const OpenDetail&, const OpenDetail&) = default;
};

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
    // Hands all bytes to the driver, waiting at most timeoutMs while it takes none of them.
    // False when they did not all go; LastError() is Lost when the device has gone.
    virtual bool Write(const QByteArray& bytes, int timeoutMs) = 0;
    // Waits until every byte handed to the driver has gone out on the line, or until none
    // has gone for stallMs. Returns the bytes still waiting (0: all gone), -1 when the device
    // has gone. A device without an output queue of its own has nothing to wait for.
    virtual qint64 Drain(int stallMs) {
        Q_UNUSED(stallMs);
        return 0;
    }
    // Discards what waits to be sent and has not left yet.
    virtual void DiscardOutput() {}
    // Without waiting: up to max received bytes. 0 when none has come, -1 when the device
    // has gone (LastError() then says Lost).
    virtual qint64 Read(char* data, qint64 max) = 0;
    // Received bytes the driver holds.
    virtual quint32 Pending() = 0;
    // Discards what has been received and not read. What waits to be sent stays: it is
    // ours, written a moment before (a set command just before a plot's purge), and must
    // reach the board.
    virtual void Purge() = 0;
    virtual bool SetDtr(bool on) = 0;
    virtual bool SetRts(bool on) = 0;
    virtual PortError LastError() const = 0;
    virtual QString ErrorText() const = 0;
    // After a refused Open: who holds the device, or which group may open it.
    virtual OpenDetail Detail() const { return {}; }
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
