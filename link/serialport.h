#pragma once

#include <QByteArray>
#include <QList>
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
// Where a port text as the selector holds it ("COM4:", "/dev/ttyACM0:") points: the device
// an opening with the line's settings would use. Empty when there is no such device.
QString PortDevicePath(const QByteArray& portText, const QString& folder = kDeviceFolder);
// The USB serial devices of folder, in the order the COMn rule counts them.
QStringList UsbSerialDevices(const QString& folder = kDeviceFolder);

// A serial device of this machine as a port list shows it.
struct FoundPort {
    QByteArray portText;  // as the port selector takes it: the device path and a colon
    QString description;
    QString maker;
    QString serialNumber;
    // A USB device (a board, an adapter), not a serial port built into the machine.
    bool usb = false;
};
// The USB serial devices of folder in the order "COMn" counts them, then any other serial
// device the system reports in that folder; what the system knows of each goes with it.
QList<FoundPort> FoundPorts(const QString& folder = kDeviceFolder);

}  // namespace devlink
