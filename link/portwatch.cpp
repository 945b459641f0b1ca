#include "link/portwatch.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QSerialPortInfo>
#include <QSocketNotifier>
#include <QStringList>
#include <QTimer>

#include <libudev.h>

#include "link/serialport.h"

namespace devlink {

namespace {

// One plug makes several events (udev's, the folder's); they are taken together.
constexpr int kSettleMs = 20;

bool SameDevice(const QString& a, const QString& b) {
    if (a == b) return true;
    const QString ca = QFileInfo(a).canonicalFilePath();
    return !ca.isEmpty() && ca == QFileInfo(b).canonicalFilePath();
}

class SystemDeviceSource final : public DeviceSource {
  public:
    explicit SystemDeviceSource(const QString& folder) : folder_(folder) {
        settle_.setSingleShot(true);
        settle_.setInterval(kSettleMs);
        QObject::connect(&settle_, &QTimer::timeout, [this] { Changed(); });
        QObject::connect(&watcher_, &QFileSystemWatcher::directoryChanged,
                         [this] { settle_.start(); });
        if (QFileInfo(folder_).isDir()) watcher_.addPath(folder_);
        StartUdev();
    }

    ~SystemDeviceSource() override {
        notifier_.reset();
        if (monitor_ != nullptr) udev_monitor_unref(monitor_);
        if (udev_ != nullptr) udev_unref(udev_);
    }

    QList<DeviceInfo> Devices() override {
        const QList<QSerialPortInfo> infos = QSerialPortInfo::availablePorts();
        QList<DeviceInfo> out;
        for (const QString& path : UsbSerialDevices(folder_)) {
            DeviceInfo d{path, {}, {}, {}};
            for (const QSerialPortInfo& info : infos) {
                if (!SameDevice(info.systemLocation(), path)) continue;
                d.description = info.description();
                d.manufacturer = info.manufacturer();
                d.serialNumber = info.serialNumber();
                break;
            }
            out << d;
        }
        return out;
    }

    bool Exists(const QString& path) override { return QFileInfo::exists(path); }

    void WatchFolderOf(const QString& path) override {
        if (!extra_.isEmpty()) watcher_.removePath(extra_);
        extra_.clear();
        if (path.isEmpty()) return;
        const QString dir = QFileInfo(path).absolutePath();
        if (dir == folder_ || watcher_.directories().contains(dir)) return;
        if (watcher_.addPath(dir)) extra_ = dir;
    }

  private:
    // udev reports a tty device once its rules have run (permissions set, serial number
    // known); without udev (a container) the folder watch still sees the device node.
    void StartUdev() {
        udev_ = udev_new();
        if (udev_ == nullptr) return;
        monitor_ = udev_monitor_new_from_netlink(udev_, "udev");
        if (monitor_ == nullptr) return;
        if (udev_monitor_filter_add_match_subsystem_devtype(monitor_, "tty", nullptr) < 0 ||
            udev_monitor_enable_receiving(monitor_) < 0)
            return;
        const int fd = udev_monitor_get_fd(monitor_);
        if (fd < 0) return;
        notifier_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] {
            // The monitor's socket does not block: take every queued event.
            while (udev_device* device = udev_monitor_receive_device(monitor_))
                udev_device_unref(device);
            settle_.start();
        });
    }

    QString folder_;
    QString extra_;
    QFileSystemWatcher watcher_;
    QTimer settle_;
    udev* udev_ = nullptr;
    udev_monitor* monitor_ = nullptr;
    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace

QString DeviceToolTip(const DeviceInfo& device) {
    QStringList lines;
    if (!device.description.isEmpty()) lines << device.description;
    if (!device.manufacturer.isEmpty()) lines << device.manufacturer;
    if (!device.serialNumber.isEmpty())
        lines << QStringLiteral("Serial number %1").arg(device.serialNumber);
    return lines.isEmpty() ? device.path : lines.join(QLatin1Char('\n'));
}

std::unique_ptr<DeviceSource> MakeSystemDeviceSource(const QString& folder) {
    return std::make_unique<SystemDeviceSource>(folder);
}

PortWatch::PortWatch(std::unique_ptr<DeviceSource> source)
    : source_(std::move(source)), retry_(std::make_unique<QTimer>()) {
    retry_->setInterval(kRetryEveryMs);
    QObject::connect(retry_.get(), &QTimer::timeout, [this] { CheckReturn(); });
    source_->SetChangedHandler([this] { OnChanged(); });
    devices_ = source_->Devices();
}

PortWatch::~PortWatch() {
    source_->SetChangedHandler({});
}

void PortWatch::OnChanged() {
    QList<DeviceInfo> now = source_->Devices();
    if (now != devices_) {
        devices_ = std::move(now);
        if (listChanged_) listChanged_();
    }
    CheckReturn();
}

void PortWatch::Opened(const QString& portText, const QString& path, bool ok) {
    if (ok) {
        // The window hears of an opening a moment late (and may hear of it twice), so the
        // device may have left the list by then: what was known of it stays.
        if (!SameDevice(open_.path, path)) open_ = DeviceInfo{path, {}, {}, {}};
        for (const DeviceInfo& d : devices_) {
            if (SameDevice(d.path, path)) {
                open_ = d;
                open_.path = path;
                break;
            }
        }
        openText_ = portText;
        StopAwaiting();
        return;
    }
    // The reopening asked for here may fail under the device's new path (it is retried; the
    // window reports it once the link has tried it); only the user's choice of another port
    // ends the wait.
    const bool returning = !returnPath_.isEmpty() && SameDevice(path, returnPath_);
    if (awaiting_ && !inReturn_ && portText != lostText_ && !returning) StopAwaiting();
}

void PortWatch::Lost() {
    if (open_.path.isEmpty()) return;
    lost_ = open_;
    lostText_ = openText_;
    open_ = {};
    awaiting_ = true;
    retry_->stop();
    source_->WatchFolderOf(lost_.path);
}

void PortWatch::CheckReturn() {
    if (!awaiting_ || inReturn_) return;
    QString path;
    if (source_->Exists(lost_.path)) {
        path = lost_.path;
    } else if (!lost_.serialNumber.isEmpty()) {
        for (const DeviceInfo& d : devices_) {
            if (d.serialNumber == lost_.serialNumber && source_->Exists(d.path)) {
                path = d.path;
                break;
            }
        }
    }
    if (path.isEmpty()) {
        retry_->stop();
        return;
    }
    // A device that is back but cannot be opened yet is retried for a while; after that
    // only its next change tries again.
    if (!retry_->isActive()) {
        retryUntil_ = QDeadlineTimer(kRetryForMs).deadline();
        retry_->start();
    } else if (QDeadlineTimer::current().deadline() > retryUntil_) {
        retry_->stop();
        return;
    }
    returnPath_ = path;
    inReturn_ = true;
    if (returned_) returned_(path);
    inReturn_ = false;
}

void PortWatch::StopAwaiting() {
    if (!awaiting_) return;
    awaiting_ = false;
    returnPath_.clear();
    retry_->stop();
    source_->WatchFolderOf({});
}

}  // namespace devlink
