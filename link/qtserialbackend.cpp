#include <QSerialPort>
#include <QSocketNotifier>

#include <errno.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cmath>
#include <ctime>

#include "link/portbackend.h"
#include "link/porterror.h"

namespace devlink {

namespace {

bool GoneErrno(int e) {
    return e == EIO || e == ENXIO || e == ENODEV || e == EBADF;
}

double NowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// QSerialPort opens, locks and configures the device; the link then reads and writes its
// descriptor itself, on its own thread, so no event loop sits between the board and the
// reader. Qt's notifiers are switched off: nothing may read behind the link's back.
class SerialPortBackend final : public PortBackend {
  public:
    ~SerialPortBackend() override { Close(); }

    bool Open(const QString& device, const LineSettings& s) override {
        port_.setPortName(device);
        detail_ = {};
        if (!port_.open(QIODevice::ReadWrite)) {
            Refused(device);
            return false;
        }
        if (!TakeFlock(device)) return false;
        for (QSocketNotifier* n : port_.findChildren<QSocketNotifier*>()) n->setEnabled(false);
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
        errorText_.clear();
        fd_ = static_cast<int>(port_.handle());
        lowLatency_ = RequestLowLatency(
            fd_, [](int fd, unsigned long request, void* arg) { return ::ioctl(fd, request, arg); },
            &lowLatencyText_);
        return true;
    }

    void Close() override {
        fd_ = -1;
        if (port_.isOpen()) port_.close();
    }

    bool IsOpen() const override { return fd_ >= 0; }
    int Descriptor() const override { return fd_; }

    bool Write(const QByteArray& bytes, int timeoutMs) override {
        if (fd_ < 0) return false;
        const char* p = bytes.constData();
        qsizetype left = bytes.size();
        // The bound is on a driver that takes nothing: a slow one that keeps taking bytes is
        // no failure. It starts when the driver first refuses (the clock is read only then:
        // a polled sample's one-byte request is taken at once).
        double until = -1;
        while (left > 0) {
            const ssize_t n = ::write(fd_, p, static_cast<size_t>(left));
            if (n > 0) {
                p += n;
                left -= n;
                until = -1;
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno != EAGAIN) {
                if (GoneErrno(errno)) Gone(errno);
                return false;
            }
            // The driver's queue is full: wait until it takes more, within the time-out.
            if (until < 0) until = NowMs() + timeoutMs;
            const double rest = until - NowMs();
            if (rest <= 0) return false;
            pollfd pfd{fd_, POLLOUT, 0};
            const int r = ::poll(&pfd, 1, static_cast<int>(std::ceil(rest)));
            if (r > 0 && (pfd.revents & (POLLHUP | POLLERR | POLLNVAL))) {
                Gone(EIO);
                return false;
            }
        }
        return true;
    }

    qint64 Drain(int stallMs) override {
        if (fd_ < 0) return -1;
        // tcdrain has no bound; the output queue's fill level is watched instead, and every
        // byte that leaves starts the bound again.
        int before = -1;
        double until = NowMs() + stallMs;
        for (;;) {
            int queued = 0;
            if (::ioctl(fd_, TIOCOUTQ, &queued) != 0) {
                if (GoneErrno(errno)) {
                    Gone(errno);
                    return -1;
                }
                return 0;  // no output queue to ask: nothing known to wait for
            }
            if (queued <= 0) return 0;
            if (before >= 0 && queued < before) until = NowMs() + stallMs;
            before = queued;
            if (NowMs() >= until) return queued;
            // A hang-up shows at once; otherwise look again shortly.
            pollfd pfd{fd_, 0, 0};
            if (::poll(&pfd, 1, 5) > 0 && (pfd.revents & (POLLHUP | POLLERR | POLLNVAL))) {
                Gone(EIO);
                return -1;
            }
        }
    }

    qint64 Read(char* data, qint64 max) override {
        if (fd_ < 0) return -1;
        for (;;) {
            const ssize_t n = ::read(fd_, data, static_cast<size_t>(max));
            if (n > 0) return n;
            if (n < 0 && errno == EINTR) continue;
            // A raw tty without a minimum count reads 0 when nothing has come (a hang-up too:
            // the link learns of that from poll).
            if (n == 0 || errno == EAGAIN) return 0;
            Gone(errno);
            return -1;
        }
    }

    quint32 Pending() override {
        int queued = 0;
        if (fd_ < 0 || ::ioctl(fd_, FIONREAD, &queued) != 0) return 0;
        return static_cast<quint32>(qMax(queued, 0));
    }

    void Purge() override {
        if (fd_ >= 0) ::tcflush(fd_, TCIFLUSH);
    }

    void DiscardOutput() override {
        if (fd_ >= 0) ::tcflush(fd_, TCOFLUSH);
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
    LowLatency lowLatency() const override { return lowLatency_; }
    QString lowLatencyText() const override { return lowLatencyText_; }

    OpenDetail Detail() const override { return detail_; }

  private:
    // QSerialPort reports a lock another program holds, the driver's exclusive mode (EBUSY)
    // and the device's permissions all as a PermissionError; its words tell them apart.
    void Refused(const QString& device) {
        errorText_ = port_.errorString();
        const QSerialPort::SerialPortError e = port_.error();
        if (e == QSerialPort::DeviceNotFoundError) {
            error_ = PortError::NotFound;
        } else if (e != QSerialPort::PermissionError) {
            error_ = PortError::Refused;
        } else if (errorText_ == qt_error_string(EACCES) || errorText_ == qt_error_string(EPERM)) {
            error_ = PortError::NoPermission;
            detail_ = AccessGroup(device);
        } else if (errorText_ == qt_error_string(EBUSY)) {
            error_ = PortError::InUse;
            detail_ = DescriptorHolder(device);
        } else if (const OpenDetail holder = LockHolder(device); holder.holderPid != 0) {
            // Qt's words for a held lock speak of permissions, which sends users the wrong way.
            error_ = PortError::InUse;
            detail_ = holder;
            errorText_ = QStringLiteral("its lock file %1 is taken").arg(holder.lockFile);
        } else {
            // The lock file could not be made at all (no lock folder may be written).
            error_ = PortError::Refused;
        }
    }

    // Terminal programs (picocom, tio) lock the device with flock instead of a lock file;
    // both would read the board's bytes, so such a port counts as in use too. The lock is
    // ours while the port is open and tells those programs the same.
    bool TakeFlock(const QString& device) {
        const int fd = static_cast<int>(port_.handle());
        int r = 0;
        do {
            r = ::flock(fd, LOCK_EX | LOCK_NB);
        } while (r != 0 && errno == EINTR);
        if (r == 0 || errno != EWOULDBLOCK) return true;  // a device that cannot be locked
        port_.close();
        error_ = PortError::InUse;
        detail_ = FlockHolder(device);
        errorText_ = QStringLiteral("the device is locked with flock");
        return false;
    }

    void Gone(int e) {
        if (error_ == PortError::Lost) return;
        error_ = PortError::Lost;
        errorText_ = qt_error_string(e);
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
    int fd_ = -1;
    PortError error_ = PortError::None;
    QString errorText_;
    OpenDetail detail_;
    LowLatency lowLatency_ = LowLatency::NotApplicable;
    QString lowLatencyText_;
};

}  // namespace

std::unique_ptr<PortBackend> MakeSerialPortBackend() {
    return std::make_unique<SerialPortBackend>();
}

LowLatency RequestLowLatency(int fd, const IoctlFn& ioctlFn, QString* why) {
    serial_struct serial{};
    if (ioctlFn(fd, TIOCGSERIAL, &serial) != 0) {
        const int e = errno;
        if (e == ENOTTY || e == EINVAL) return LowLatency::NotApplicable;
        if (why) *why = qt_error_string(e);
        return LowLatency::Refused;
    }
    if (serial.flags & ASYNC_LOW_LATENCY) return LowLatency::On;
    serial.flags |= ASYNC_LOW_LATENCY;
    if (ioctlFn(fd, TIOCSSERIAL, &serial) != 0) {
        const int e = errno;
        if (e == ENOTTY) return LowLatency::NotApplicable;
        if (why) *why = qt_error_string(e);
        return LowLatency::Refused;
    }
    return LowLatency::On;
}

}  // namespace devlink
