#pragma once

#include <QStringList>

#include <algorithm>

#include "link/portwatch.h"

// Stands in for the system's devices: the test sets the list and says when it changed.
class FakeDeviceSource final : public devlink::DeviceSource {
  public:
    QList<devlink::DeviceInfo> devices;
    QString watchedFolderOf;

    QList<devlink::DeviceInfo> Devices() override { return devices; }
    bool Exists(const QString& path) override {
        return std::any_of(devices.begin(), devices.end(),
                           [&](const devlink::DeviceInfo& d) { return d.path == path; });
    }
    void WatchFolderOf(const QString& path) override { watchedFolderOf = path; }
    // As the system reports a device plugged in or out.
    void Set(QList<devlink::DeviceInfo> now) {
        devices = std::move(now);
        Changed();
    }
};
