/*
 * Finds out what keeps a serial device from being opened and turns it into words for the user.
 * Three searches name the process that holds the device, by lock file, by open descriptor and by
 * flock entry; a fourth function looks at the group permissions. Each returns an OpenDetail, left
 * at its defaults where it finds nothing. The text functions at the end ask the system nothing:
 * they use only the PortState handed to them, so its detail must be filled in before.
 */
#include "link/porterror.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <vector>

#include "link/linkstatus.h"
#include "link/serialport.h"

namespace devlink {

namespace {

// A process counts as running while procFolder has a folder for its number, so a lock file left by
// a program that ended names nobody.
bool Runs(qint64 pid, const QString& procFolder) {
    return pid > 0 && QFileInfo(QStringLiteral("%1/%2").arg(procFolder).arg(pid)).isDir();
}

// The words bring their own leading space or colon, as they directly follow "another program": ":
// picocom (process 4242)". Number 0 stands for no known holder and adds nothing.
QString HolderWords(const OpenDetail& d) {
    if (d.holderPid == 0) return {};
    if (d.holderName.isEmpty()) return QStringLiteral(" (process %1)").arg(d.holderPid);
    return QStringLiteral(": %1 (process %2)").arg(d.holderName).arg(d.holderPid);
}

}  // namespace

QStringList LockFolders() {
    return {QStringLiteral("/var/lock"),
            QStringLiteral("/etc/locks"),
            QStringLiteral("/var/spool/locks"),
            QStringLiteral("/var/spool/uucp"),
            QStringLiteral("/tmp"),
            QStringLiteral("/var/tmp"),
            QStringLiteral("/var/lock/lockdev"),
            QStringLiteral("/run/lock")};
}

QString LockFileName(const QString& device) {
    const QString devices = QString::fromLatin1(kDeviceFolder) + QLatin1Char('/');
    // Only the prefix with its slash is cut; slashes further down become underscores, so
    // "/dev/serial/by-id/x" gives "LCK..serial_by-id_x". Links are not resolved.
    QString name = device.startsWith(devices) ? device.mid(devices.size()) : device;
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    return QStringLiteral("LCK..") + name;
}

QString ProcessName(qint64 pid, const QString& procFolder) {
    QFile comm(QStringLiteral("%1/%2/comm").arg(procFolder).arg(pid));
    if (!comm.open(QIODevice::ReadOnly)) return {};
    return QString::fromLocal8Bit(comm.read(256)).trimmed();
}

OpenDetail LockHolder(const QString& device, const QStringList& folders,
                      const QString& procFolder) {
    const QString name = LockFileName(device);
    for (const QString& folder : folders) {
        QFile file(QDir(folder).filePath(name));
        // Missing, unreadable and outdated lock files are passed over, so the first folder with a
        // running holder decides.
        if (!file.open(QIODevice::ReadOnly)) continue;
        const QList<QByteArray> lines = file.read(4096).split('\n');
        // QLockFile writes the pid and the program's name on lines of their own; older
        // programs write "pid name user" (or the pid alone) on one line.
        const QList<QByteArray> first = lines.value(0).simplified().split(' ');
        bool ok = false;
        // simplified() has removed any padding before the number; an empty file gives an empty
        // field, which fails the conversion.
        const qint64 pid = first.value(0).toLongLong(&ok);
        if (!ok || !Runs(pid, procFolder)) continue;
        OpenDetail d;
        d.holderPid = pid;
        // "4242 minicom user" has the name in the second field; "4242" alone on its line has it on
        // the next. value(1) gives an empty name where there is no second line.
        d.holderName =
            QString::fromLocal8Bit(first.size() > 1 ? first[1] : lines.value(1)).trimmed();
        if (d.holderName.isEmpty()) d.holderName = ProcessName(pid, procFolder);
        d.lockFile = file.fileName();
        return d;
    }
    return {};
}

OpenDetail DescriptorHolder(const QString& device, const QString& procFolder) {
    // Descriptor links lead to the real path, so a device given through a link must be resolved
    // first; one that does not exist resolves to an empty path.
    const QString target = QFileInfo(device).canonicalFilePath();
    if (target.isEmpty()) return {};
    const QString self = QString::number(::getpid());
    const QDir proc(procFolder);
    for (const QString& pidText : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool ok = false;
        const qint64 pid = pidText.toLongLong(&ok);
        if (!ok || pidText == self) continue;
        // QDir::System in the listing below is needed: without it Qt leaves out entries that lead
        // to devices.
        const QDir fds(proc.filePath(pidText + QStringLiteral("/fd")));
        // Another user's processes cannot be looked into: the list comes back empty.
        for (const QString& fd :
             fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
            if (QFileInfo(fds.filePath(fd)).symLinkTarget() != target) continue;
            return OpenDetail{pid, ProcessName(pid, procFolder), {}, false, {}};
        }
    }
    return {};
}

OpenDetail FlockHolder(const QString& device, const QString& locksFile, const QString& procFolder) {
    struct stat st {};
    // The lock entry goes by st_dev, the number of the file system the node lies on, not by the
    // device's own st_rdev. Major 0, minor 27 and inode 5 give "00:1b:5".
    if (::stat(QFile::encodeName(device).constData(), &st) != 0) return {};
    // A lock names its file as the file system's major:minor (hexadecimal) and the inode.
    const QByteArray where = QByteArray::number(major(st.st_dev), 16).rightJustified(2, '0') + ':' +
                             QByteArray::number(minor(st.st_dev), 16).rightJustified(2, '0') + ':' +
                             QByteArray::number(static_cast<qulonglong>(st.st_ino));
    QFile locks(locksFile);
    if (!locks.open(QIODevice::ReadOnly)) return {};
    // "1: FLOCK  ADVISORY  WRITE 4242 00:1b:5 0 EOF"; a waiter's line has "->" after the number.
    for (const QByteArray& line : locks.readAll().split('\n')) {
        const QList<QByteArray> f = line.simplified().split(' ');
        // Counted from 0, field 4 is the process and field 5 the file. A waiter's "->" moves FLOCK
        // to field 2, so waiters drop out. The size test must come first: it keeps the indexes in
        // range for short or empty lines.
        if (f.size() < 6 || f[1] != "FLOCK" || f[5] != where) continue;
        bool ok = false;
        const qint64 pid = f[4].toLongLong(&ok);
        if (!ok || pid <= 0) continue;
        return OpenDetail{pid, ProcessName(pid, procFolder), {}, false, {}};
    }
    return {};
}

OpenDetail AccessGroup(const QString& device) {
    OpenDetail d;
    struct stat st {};
    if (::stat(QFile::encodeName(device).constData(), &st) != 0) return d;
    // Only a group the device lets read and write helps; where none does, no group is named.
    const bool groupMayUse = (st.st_mode & S_IRGRP) && (st.st_mode & S_IWGRP);
    if (!groupMayUse) return d;
    // g points into storage that another group lookup may overwrite, so none may come before the
    // member loop below is done.
    const group* g = ::getgrgid(st.st_gid);
    if (g == nullptr) return d;
    d.group = QString::fromLocal8Bit(g->gr_name);
    const gid_t gid = g->gr_gid;
    bool listed = false;
    if (const passwd* me = ::getpwuid(::geteuid())) {
        // The member list usually leaves out users whose primary group this is, so that one is
        // compared first.
        listed = me->pw_gid == gid;
        for (char** m = g->gr_mem; !listed && m && *m; ++m) listed = qstrcmp(*m, me->pw_name) == 0;
    }
    // listed comes from the account database, thisLogin from the running process. getgroups() need
    // not include the effective group, hence the separate test.
    bool thisLogin = ::getegid() == gid;
    const int count = ::getgroups(0, nullptr);
    std::vector<gid_t> groups(static_cast<size_t>(qMax(count, 0)));
    if (count > 0 && ::getgroups(count, groups.data()) == count) {
        for (gid_t have : groups) thisLogin = thisLogin || have == gid;
    }
    // A user added to the group after logging in is listed but does not have it here, which gives
    // true.
    d.groupNeedsLogin = listed && !thisLogin;
    return d;
}

QString PortStatusText(bool open) {
    return open ? QStringLiteral("COM open") : QStringLiteral("COM error");
}

QString LinkLabelText(const PortState& state) {
    if (state.open) return PortStatusText(true);
    switch (state.error) {
        case PortError::InUse:
            return QStringLiteral("COM in use");
        case PortError::NoPermission:
            return QStringLiteral("no permission");
        default:
            return PortStatusText(false);
    }
}

QString PortProblemText(const PortState& state, Audience audience) {
    if (state.open) return {};
    const OpenDetail& d = state.detail;
    const QString device = state.device.isEmpty() ? QStringLiteral("the port") : state.device;
    QString words;
    switch (state.error) {
        case PortError::InUse:
            // Both texts go in with one arg() call, so a "%2" in a program's name is not taken for
            // a placeholder.
            words = QStringLiteral(
                        "The port is in use by another program%1. Close that program, "
                        "then %2.")
                        .arg(HolderWords(d), audience == Audience::Window
                                                 ? QStringLiteral("pick the port again")
                                                 : QStringLiteral("try again"));
            break;
        case PortError::NoPermission:
            if (d.group.isEmpty()) {
                words = QStringLiteral(
                            "You may not open %1: its permissions do not let you read and write "
                            "it. Ask whoever looks after this computer for access to it.")
                            .arg(device);
            } else if (d.groupNeedsLogin) {
                words = QStringLiteral(
                            "You may not open %1 yet: you are in the %2 group, but this login "
                            "began before you were added. Log out and in again (or restart the "
                            "computer).")
                            .arg(device, d.group);
            } else {
                words = QStringLiteral(
                            "You may not open %1. Add yourself to the %2 group: sudo usermod -aG "
                            "%2 $USER, then log out and in again.")
                            .arg(device, d.group);
            }
            break;
        case PortError::Lost:
            words = audience == Audience::Window
                        ? QStringLiteral(
                              "The board was lost: its port went away (unplugged, or the cable "
                              "or the board failed). It opens again by itself when the board "
                              "comes back.")
                        : QStringLiteral(
                              "The board was lost: its port went away (unplugged, or the cable "
                              "or the board failed).");
            break;
        default:
            // There is no advice to put before the system's words here, so they go out without the
            // parentheses added below.
            return state.reason;
    }
    if (state.reason.isEmpty()) return words;
    return words +
           (audience == Audience::Window ? QStringLiteral("\n(%1)") : QStringLiteral(" (%1)"))
               .arg(state.reason);
}

}  // namespace devlink
