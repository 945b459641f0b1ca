#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <optional>

#include "portbackend.h"

namespace devlink {

// The one serial port of the process. Opening a port closes the one held before; every
// operation on a port that is not open does nothing (reads give -1, counts 0).
qint32 OpenPort(const QByteArray& settingsText);
void SetReadTimeout(qint32 ms);
void SetQueueSizes(qint32 bytes);
void WriteByte(qint32 value);
qint32 ReadByteTimed();
void WriteText(const QByteArray& text);
void PurgePort();
quint32 PendingBytes();
void SetDtrLine(qint32 on);
void SetRtsLine(qint32 on);

// True while a port is open and the device has not been reported lost.
bool PortUsable();
// The error of the last open or of the loss of the device.
PortError LastPortError();
QString LastPortErrorText();
// Runs when the system reports the open device gone (unplugged board). The port is
// released first, so picking the port again after the board is back works.
void SetPortLostHandler(std::function<void()> handler);

// Splitting of a settings text into device name and line settings ("COM4:" followed by
// "1000000,N,8,1"; "COM12:" gives the device-namespace form; "/dev/ttyACM0:" a path).
struct SplitSettings {
    QString device;
    QByteArray line;
};
SplitSettings SplitSettingsText(const QByteArray& settingsText);
std::optional<LineSettings> ParseLineSettings(const QByteArray& text);

// Where a device name points on this system: a path stays a path; "COMn" (with or
// without the "\\.\" prefix) is the n-th USB serial device (ttyACM* first, then ttyUSB*,
// each in numeric order). Empty when there is no such device.
QString ResolveDevice(const QString& device);
// The USB serial devices, in the order the COMn rule counts them.
QStringList UsbSerialDevices();

// Read and write timeouts currently in force (for tests and diagnostics).
qint32 ReadTimeoutMs();
qint32 QueueSizeRequested();

}  // namespace devlink
