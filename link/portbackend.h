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

// The device under the port layer. The real one wraps QSerialPort; tests put a fake here
// where a pseudo-terminal cannot show something (DTR and RTS, for one).
class PortBackend {
  public:
    virtual ~PortBackend() = default;
    // Opens the device exclusively and configures it raw, no flow control, DTR and RTS off.
    virtual bool Open(const QString& device, const LineSettings& settings) = 0;
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
    virtual bool Write(const QByteArray& bytes, int timeoutMs) = 0;
    // Next byte 0..255, waiting at most timeoutMs; -1 when none came or the read failed.
    virtual int ReadByte(int timeoutMs) = 0;
    // Without waiting: the received bytes up to and including the first LF, at most max of
    // them (data has room for max + 1), taking from the driver what it holds when nothing
    // is buffered yet. 0 when nothing has come.
    virtual qint64 ReadLine(char* data, qint64 max) = 0;
    virtual quint32 Pending() = 0;
    virtual void Purge() = 0;
    virtual bool SetDtr(bool on) = 0;
    virtual bool SetRts(bool on) = 0;
    virtual PortError LastError() const = 0;
    virtual QString ErrorText() const = 0;
    // Called (once per loss) when the system reports the device gone.
    virtual void SetLostHandler(std::function<void()> handler) = 0;
    // Whether each arriving byte wakes the event loop. Off (after an open) while nobody waits
    // for the board: bytes then wake it in batches, and reads still take whatever has come.
    // A lost device is reported either way.
    virtual void SetDataWake(bool on) { Q_UNUSED(on); }
};

// The backend the link creates on each open; tests give the link a factory of fakes.
using BackendFactory = std::function<std::unique_ptr<PortBackend>()>;
std::unique_ptr<PortBackend> MakeSerialPortBackend();

}  // namespace devlink
