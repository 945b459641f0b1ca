#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include "link/portbackend.h"

namespace devlink {

struct PortState;

// The folders QSerialPort looks in for a port's lock file, in its order.
QStringList LockFolders();
// The name of the lock file QSerialPort makes for a device path ("/dev/ttyUSB0" gives
// "LCK..ttyUSB0", "/tmp/sim/board" gives "LCK.._tmp_sim_board").
QString LockFileName(const QString& device);

// The program that holds device's lock, as its lock file tells it (QLockFile's "pid, name"
// lines and the older "pid name user" single line both); the name falls back to what the
// system calls the process. Only a process that still runs counts.
OpenDetail LockHolder(const QString& device, const QStringList& folders = LockFolders(),
                      const QString& procFolder = QStringLiteral("/proc"));
// A process other than this one that has device open, found among procFolder's descriptors
// (only the user's own processes can be seen), with its name.
OpenDetail DescriptorHolder(const QString& device,
                            const QString& procFolder = QStringLiteral("/proc"));
// The process that holds an flock(2) on device (picocom, tio lock the port so), as locksFile
// (the system's /proc/locks) lists it by the device's inode, with its name.
OpenDetail FlockHolder(const QString& device,
                       const QString& locksFile = QStringLiteral("/proc/locks"),
                       const QString& procFolder = QStringLiteral("/proc"));
// What the system calls process pid ("comm"), or empty.
QString ProcessName(qint64 pid, const QString& procFolder = QStringLiteral("/proc"));
// For a device this user may not open: the group whose members may (the device's group when
// it grants reading and writing, else "dialout"), and whether the user is listed in that
// group although this login does not have it yet.
OpenDetail AccessGroup(const QString& device);

// Who reads the words: the window (its status line's and LabelLink's tooltips) or the
// command line (standard error).
enum class Audience { Window, CommandLine };

// The status line's words for the port: "COM open", else "COM error" (it did not open, or
// it was lost). The one place these words are written.
QString PortStatusText(bool open);
// LabelLink's text for a port that is not open: short enough for its 108 px ("COM in use",
// "no permission"); "COM error" for every other failure.
QString LinkLabelText(const PortState& state);
// What happened and what to do, in plain words, with the system's words after them; for a
// failure without advice, the system's words alone.
QString PortProblemText(const PortState& state, Audience audience);

}  // namespace devlink
