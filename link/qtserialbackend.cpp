#include <QPointer>
#include <QSerialPort>
#include <QSocketNotifier>
#include <QTimer>

#include <errno.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "link/portbackend.h"

namespace devlink {

namespace {

// While nobody waits for the board, Qt's notifier for arriving bytes rests this long after
// each time it has taken bytes from the driver: a board that prints slowly then costs a
// wake-up per rest instead of one per byte. The driver's queue (4 KiB) holds what a full-rate
// line brings in 40 ms, so nothing backs up into the board meanwhile, and a device that
// vanishes is noticed at the latest when the rest ends.
constexpr int kQuietRestMs = 20;

// Bytes the port may hold unread before it stops taking more from the driver; keeps a
// board that floods the line from growing memory without bound.
constexpr qint64 kReadBufferLimit = 1 << 20;

class SerialPortBackend final : public PortBackend {
  public:
    SerialPortBackend() {
        QObject::connect(
            &port_, &QSerialPort::errorOccurred, [this](QSerialPort::SerialPortError e) {
                // A vanished device shows as a failed read (EIO on a hung-up tty) or as a
                // resource error; either way the port is of no further use.
                const bool gone = e == QSerialPort::ResourceError || e == QSerialPort::ReadError;
                if (gone && port_.isOpen()) {
                    error_ = PortError::Lost;
                    errorText_ = port_.errorString();
                    if (lostHandler_) lostHandler_();
                }
            });
        rest_.setSingleShot(true);
        rest_.setInterval(kQuietRestMs);
        rest_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&rest_, &QTimer::timeout, [this] { SetReaderEnabled(true); });
        QObject::connect(&port_, &QSerialPort::readyRead, [this] {
            if (dataWake_ || qtReader_.isNull()) return;
            SetReaderEnabled(false);
            rest_.start();
        });
    }

    ~SerialPortBackend() override { Close(); }

    void SetDataWake(bool on) override {
        dataWake_ = on;
        if (on) {
            rest_.stop();
            SetReaderEnabled(true);
        }
    }

    bool Open(const QString& device, const LineSettings& s) override {
        port_.setPortName(device);
        if (!port_.open(QIODevice::ReadWrite)) {
            error_ = port_.error() == QSerialPort::DeviceNotFoundError ? PortError::NotFound
                     : port_.error() == QSerialPort::PermissionError   ? PortError::NoPermission
                                                                       : PortError::Refused;
            errorText_ = port_.errorString();
            return false;
        }
        port_.setReadBufferSize(kReadBufferLimit);
        const bool configured =
            port_.setBaudRate(s.baud) && port_.setDataBits(DataBits(s.dataBits)) &&
            port_.setParity(ToParity(s.parity)) && port_.setStopBits(ToStop(s.stopBits)) &&
            port_.setFlowControl(QSerialPort::NoFlowControl);
        if (!configured) {
            error_ = PortError::Refused;
            errorText_ = port_.errorString();
            port_.close();
            return false;
        }
        // Lines inactive after the open; a pseudo-terminal has no modem lines, which is fine.
        SetDtr(false);
        SetRts(false);
        port_.clearError();
        error_ = PortError::None;
        // Qt's notifier for arriving bytes is the port's child of type Read. Should Qt
        // ever keep it elsewhere, bytes simply go on waking the program one by one.
        qtReader_ = nullptr;
        for (QSocketNotifier* n : port_.findChildren<QSocketNotifier*>()) {
            if (n->type() == QSocketNotifier::Read) qtReader_ = n;
        }
        return true;
    }

    void Close() override {
        rest_.stop();
        qtReader_ = nullptr;
        if (port_.isOpen()) port_.close();
    }

    bool IsOpen() const override { return port_.isOpen(); }

    bool Write(const QByteArray& bytes, int timeoutMs) override {
        // With nothing queued in Qt, the bytes go straight to the driver in one call: a
        // request of one letter costs one system call, not a wait for writability first.
        qsizetype done = 0;
        const int fd = static_cast<int>(port_.handle());
        if (fd >= 0 && port_.bytesToWrite() == 0) {
            const ssize_t n = ::write(fd, bytes.constData(), static_cast<size_t>(bytes.size()));
            if (n > 0) done = n;
            if (n < 0 && errno != EAGAIN && errno != EINTR) {
                // A hung-up device fails writes before the event loop sees it gone; a
                // transfer, which sends without waiting for events, learns of it here.
                if (errno == EIO || errno == ENXIO || errno == ENODEV) WriteLost(errno);
                return false;
            }
        }
        if (done == bytes.size()) return true;
        const QByteArray rest = bytes.mid(done);
        if (port_.write(rest) != rest.size()) return false;
        while (port_.isOpen() && port_.bytesToWrite() > 0) {
            if (!port_.waitForBytesWritten(timeoutMs)) break;
        }
        return port_.isOpen() && port_.bytesToWrite() == 0;
    }

    int ReadByte(int timeoutMs) override {
        if (port_.bytesAvailable() == 0 && !port_.waitForReadyRead(timeoutMs)) return -1;
        char c = 0;
        const bool got = port_.isOpen() && port_.getChar(&c);
        KeepResting();
        return got ? static_cast<unsigned char>(c) : -1;
    }

    qint64 ReadLine(char* data, qint64 max) override {
        if (!port_.isOpen() || max <= 0) return 0;
        // Qt fills its buffer from the driver in the event loop; while its notifier may be
        // resting, an empty buffer takes what the driver holds, without waiting.
        if (port_.bytesAvailable() == 0 &&
            (dataWake_ || DriverQueued() == 0 || !port_.waitForReadyRead(0)))
            return 0;
        // readLine stops after LF and adds a terminating zero, for which data has room.
        const qint64 n = port_.readLine(data, max + 1);
        KeepResting();
        return n < 0 ? 0 : n;
    }

    quint32 Pending() override {
        // What Qt has taken from the driver plus what still waits in the driver.
        return static_cast<quint32>(port_.bytesAvailable() + DriverQueued());
    }

    void Purge() override {
        port_.clear(QSerialPort::Output);
        port_.clear(QSerialPort::Input);
    }

    bool SetDtr(bool on) override {
        const bool ok = port_.setDataTerminalReady(on);
        if (!ok) port_.clearError();
        return ok;
    }

    bool SetRts(bool on) override {
        const bool ok = port_.setRequestToSend(on);
        if (!ok) port_.clearError();
        return ok;
    }

    PortError LastError() const override { return error_; }
    QString ErrorText() const override { return errorText_; }
    void SetLostHandler(std::function<void()> handler) override {
        lostHandler_ = std::move(handler);
    }

  private:
    int DriverQueued() const {
        int queued = 0;
        const int fd = static_cast<int>(port_.handle());
        if (fd < 0 || ioctl(fd, FIONREAD, &queued) != 0) return 0;
        return qMax(queued, 0);
    }

    void SetReaderEnabled(bool on) {
        if (!qtReader_.isNull() && port_.isOpen() && qtReader_->isEnabled() != on)
            qtReader_->setEnabled(on);
    }

    // Qt switches its notifier on again when a read drains its buffer; a rest goes on.
    void KeepResting() {
        if (!dataWake_ && rest_.isActive()) SetReaderEnabled(false);
    }

    void WriteLost(int error) {
        if (!port_.isOpen() || error_ == PortError::Lost) return;
        error_ = PortError::Lost;
        errorText_ = qt_error_string(error);
        if (lostHandler_) lostHandler_();
    }

    static QSerialPort::DataBits DataBits(int n) {
        switch (n) {
            case 5:
                return QSerialPort::Data5;
            case 6:
                return QSerialPort::Data6;
            case 7:
                return QSerialPort::Data7;
            default:
                return QSerialPort::Data8;
        }
    }
    static QSerialPort::Parity ToParity(Parity p) {
        switch (p) {
            case Parity::Even:
                return QSerialPort::EvenParity;
            case Parity::Odd:
                return QSerialPort::OddParity;
            case Parity::Mark:
                return QSerialPort::MarkParity;
            case Parity::Space:
                return QSerialPort::SpaceParity;
            case Parity::None:
                break;
        }
        return QSerialPort::NoParity;
    }
    static QSerialPort::StopBits ToStop(StopBits s) {
        switch (s) {
            case StopBits::OneAndHalf:
                return QSerialPort::OneAndHalfStop;
            case StopBits::Two:
                return QSerialPort::TwoStop;
            case StopBits::One:
                break;
        }
        return QSerialPort::OneStop;
    }

    QSerialPort port_;
    bool dataWake_ = false;
    QPointer<QSocketNotifier> qtReader_;
    QTimer rest_;
    PortError error_ = PortError::None;
    QString errorText_;
    std::function<void()> lostHandler_;
};

}  // namespace

std::unique_ptr<PortBackend> MakeSerialPortBackend() {
    return std::make_unique<SerialPortBackend>();
}

}  // namespace devlink
