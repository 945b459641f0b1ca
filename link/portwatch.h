#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <memory>

class QTimer;

namespace devlink {

// A serial device as the system reports it.
struct DeviceInfo {
    QString path;  // "/dev/ttyACM0"
    QString description;
    QString manufacturer;
    QString serialNumber;
    friend bool operator==(const DeviceInfo&, const DeviceInfo&) = default;
};

// "description, maker, serial number" of what the system reports, for a tooltip.
QString DeviceToolTip(const DeviceInfo& device);

// Where the devices come from: the system, or a fake in tests.
class DeviceSource {
  public:
    virtual ~DeviceSource() = default;
    // The USB serial devices present now, in the order the "COMn" rule counts them.
    virtual QList<DeviceInfo> Devices() = 0;
    // Whether a port path (a device, or a link to one such as the simulated board's) leads
    // to something now.
    virtual bool Exists(const QString& path) = 0;
    // Reports changes of the folder that holds path too (a link that a program makes and
    // removes, where no device event tells); empty: no such folder.
    virtual void WatchFolderOf(const QString& path) = 0;
    // Called from the event loop whenever devices or the watched folder may have changed.
    void SetChangedHandler(std::function<void()> handler) { changed_ = std::move(handler); }

  protected:
    void Changed() {
        if (changed_) changed_();
    }

  private:
    std::function<void()> changed_;
};

// The system's devices: the "COMn" folder's ttyACM* and ttyUSB* with what QSerialPortInfo
// knows of them, told of changes by a udev monitor (tty devices, reported once udev has set
// them up) and by watching the folder itself (systems without udev, test folders).
std::unique_ptr<DeviceSource> MakeSystemDeviceSource(const QString& folder);

// Follows the devices for the port list, and takes a lost port up again when its device
// comes back: at the same path, or with the same serial number under another path.
class PortWatch {
  public:
    // How long after a device's return its port is retried when the opening fails (udev may
    // still be setting permissions), and how often.
    static constexpr int kRetryForMs = 2000;
    static constexpr int kRetryEveryMs = 200;

    explicit PortWatch(std::unique_ptr<DeviceSource> source);
    ~PortWatch();
    PortWatch(const PortWatch&) = delete;
    PortWatch& operator=(const PortWatch&) = delete;

    const QList<DeviceInfo>& devices() const { return devices_; }
    // Runs when devices() has changed.
    void SetListChangedHandler(std::function<void()> handler) { listChanged_ = std::move(handler); }
    // Runs when the lost port's device is back, with the path it is back under; the handler
    // reopens the port and reports the result through Opened.
    void SetReturnHandler(std::function<void(const QString& path)> handler) {
        returned_ = std::move(handler);
    }

    // After every opening of the port: the port text, the device path it led to, and
    // whether it opened. A successful opening ends the wait for a lost device; a failed one
    // of another port text means the user has moved on.
    void Opened(const QString& portText, const QString& path, bool ok);
    // The open device is gone: wait for it.
    void Lost();
    bool awaiting() const { return awaiting_; }

  private:
    // Tests look at whether a reopening is scheduled.
    friend struct PortWatchProbe;

    void OnChanged();
    void CheckReturn();
    void StopAwaiting();

    std::unique_ptr<DeviceSource> source_;
    QList<DeviceInfo> devices_;
    std::function<void()> listChanged_;
    std::function<void(const QString&)> returned_;
    DeviceInfo open_;  // the device of the last successful opening
    QString openText_;
    DeviceInfo lost_;
    QString lostText_;
    QString returnPath_;  // where the lost device was last found back
    bool awaiting_ = false;
    bool inReturn_ = false;
    std::unique_ptr<QTimer> retry_;
    qint64 retryUntil_ = 0;
};

}  // namespace devlink
