#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <optional>

#include "link/portbackend.h"

namespace devlink {

// Splitting of a settings text into device name and line settings ("COM4:" followed by
// "1000000,N,8,1"; "COM12:" gives the device-namespace form; "/dev/ttyACM0:" a path).
struct SplitSettings {
    QString device;
    QByteArray line;
};
SplitSettings SplitSettingsText(const QByteArray& settingsText);
std::optional<LineSettings> ParseLineSettings(const QByteArray& text);

// The folder that holds the serial devices; tests give one of their own.
inline constexpr const char* kDeviceFolder = "/dev";

// Where a device name points on this system: a path stays a path; "COMn" (with or
// without the "\\.\" prefix) is the n-th USB serial device (ttyACM* first, then ttyUSB*,
// each in numeric order). Empty when there is no such device.
QString ResolveDevice(const QString& device, const QString& folder = kDeviceFolder);
// The USB serial devices of folder, in the order the COMn rule counts them.
QStringList UsbSerialDevices(const QString& folder = kDeviceFolder);

}  // namespace devlink
