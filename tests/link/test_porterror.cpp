/*
 * Checks the texts that explain a port that would not open, and the lookups that supply their
 * details. The wording rows build a PortState by hand and compare three texts made from it; the
 * lookup tests call LockHolder, DescriptorHolder, FlockHolder and AccessGroup and compare the
 * OpenDetail that comes back. Lock files, lock lists and process entries are faked in temporary
 * folders, while descriptorHolder and flockedPortIsRefused use a pseudo-terminal and a real child
 * process. The latter joins both halves: a real Link is refused, and the text made from its state
 * names the holder. The class has no fields, so the tests share nothing and may run in any order.
 */
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <grp.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "link/link.h"
#include "link/porterror.h"
#include "tests/link/ptypair.h"

using devlink::Audience;
using devlink::OpenDetail;
using devlink::PortError;
using devlink::PortState;

// The data tables carry their values in QVariants, which need the type declared to the meta-type
// system. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(devlink::PortState)
Q_DECLARE_METATYPE(devlink::OpenDetail)

namespace {

// The device is fixed, which is why /dev/ttyUSB0 appears in the no-permission texts below. Leaving
// detail out means that neither a holder nor a group was found.
PortState Refused(PortError error, const QString& reason, OpenDetail detail = {}) {
    PortState s;
    s.error = error;
    s.reason = reason;
    s.device = QStringLiteral("/dev/ttyUSB0");
    s.detail = std::move(detail);
    return s;
}

// QFile creates the file but not its folders, so these are made first. A failed open or a short
// write gives false; empty bytes still succeed (0 == 0) and leave an empty file.
bool WriteFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

}  // namespace

// Why a port would not open, told so that the user knows what to do: LabelLink's few words,
// the window's tooltip and the command line's message; and where the holder of a port and
// the group that may open it are found.
class PortErrorTest : public QObject {
    Q_OBJECT

  private slots:
    // The braces after the reason fill OpenDetail by position: pid, name, group, whether a new
    // login is needed, and a last member left empty here. A member inserted among them would shift
    // these rows. The two long texts differ in two ways: the window sets the reason on a line of
    // its own and says "pick the port again", the command line keeps one line and says "try
    // again".
    void wording_data() {
        QTest::addColumn<PortState>("state");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("commandLine");

        const QString lockWords = QStringLiteral("its lock file /run/lock/LCK..ttyUSB0 is taken");
        QTest::newRow("held lock, named")
            << Refused(PortError::InUse, lockWords,
                       {1234, QStringLiteral("morvane-cli"), {}, false, {}})
            << "COM in use"
            << "The port is in use by another program: morvane-cli (process 1234). Close that "
               "program, then pick the port again.\n(" +
                   lockWords + ")"
            << "The port is in use by another program: morvane-cli (process 1234). Close that "
               "program, then try again. (" +
                   lockWords + ")";
        // With a pid but no name the brackets hold the process alone: "(process 77)", without a
        // colon before it.
        QTest::newRow("busy, process without a name")
            << Refused(PortError::InUse, QStringLiteral("Device or resource busy"),
                       {77, {}, {}, false, {}})
            << "COM in use"
            << "The port is in use by another program (process 77). Close that program, then "
               "pick the port again.\n(Device or resource busy)"
            << "The port is in use by another program (process 77). Close that program, then "
               "try again. (Device or resource busy)";
        // Pid 0 stands for no known holder, so the sentence ends after "another program".
        QTest::newRow("busy, holder unseen")
            << Refused(PortError::InUse, QStringLiteral("Device or resource busy")) << "COM in use"
            << "The port is in use by another program. Close that program, then pick the port "
               "again.\n(Device or resource busy)"
            << "The port is in use by another program. Close that program, then try again. "
               "(Device or resource busy)";
        // A group that would give access, with the login flag false, leads to the usermod command
        // with that group's name filled in.
        QTest::newRow("not in the group")
            << Refused(PortError::NoPermission, QStringLiteral("Permission denied"),
                       {0, {}, QStringLiteral("dialout"), false, {}})
            << "no permission"
            << "You may not open /dev/ttyUSB0. Add yourself to the dialout group: sudo usermod -aG "
               "dialout $USER, then log out and in again.\n(Permission denied)"
            << "You may not open /dev/ttyUSB0. Add yourself to the dialout group: sudo usermod -aG "
               "dialout $USER, then log out and in again. (Permission denied)";
        // The flag turns the advice round: the user is already a member, so no command is given. A
        // running login keeps the groups it began with, hence the new login.
        QTest::newRow("in the group since this login")
            << Refused(PortError::NoPermission, QStringLiteral("Permission denied"),
                       {0, {}, QStringLiteral("uucp"), true, {}})
            << "no permission"
            << "You may not open /dev/ttyUSB0 yet: you are in the uucp group, but this login "
               "began before you were added. Log out and in again (or restart the computer)."
               "\n(Permission denied)"
            << "You may not open /dev/ttyUSB0 yet: you are in the uucp group, but this login "
               "began before you were added. Log out and in again (or restart the computer). "
               "(Permission denied)";
        // Without a group there is none to join, so the text names no command.
        QTest::newRow("no group may")
            << Refused(PortError::NoPermission, QStringLiteral("Permission denied"))
            << "no permission"
            << "You may not open /dev/ttyUSB0: its permissions do not let you read and write "
               "it. Ask whoever looks after this computer for access to it.\n(Permission denied)"
            << "You may not open /dev/ttyUSB0: its permissions do not let you read and write "
               "it. Ask whoever looks after this computer for access to it. (Permission denied)";
        // Failures without advice keep the system's words alone, as before.
        QTest::newRow("not found")
            << Refused(PortError::NotFound, QStringLiteral("no such port")) << "COM error"
            << "no such port"
            << "no such port";
        // A lost board in plain words first, the system's after them.
        QTest::newRow("lost") << Refused(PortError::Lost, QStringLiteral("Input/output error"))
                              << "COM error"
                              << "The board was lost: its port went away (unplugged, or the "
                                 "cable or the board failed). It opens again by itself when the "
                                 "board comes back.\n(Input/output error)"
                              << "The board was lost: its port went away (unplugged, or the "
                                 "cable or the board failed). (Input/output error)";
        // An open port has no problem to tell: both texts must be empty, and only the label
        // speaks.
        PortState open;
        open.open = true;
        QTest::newRow("open") << open << "COM open" << QString() << QString();
    }
    // One state goes through all three texts, so a row also pins what differs between audiences:
    // for a lost board only the window promises that the port opens again by itself.
    void wording() {
        QFETCH(PortState, state);
        QFETCH(QString, label);
        QFETCH(QString, window);
        QFETCH(QString, commandLine);
        QCOMPARE(devlink::LinkLabelText(state), label);
        QCOMPARE(devlink::PortProblemText(state, Audience::Window), window);
        QCOMPARE(devlink::PortProblemText(state, Audience::CommandLine), commandLine);
    }

    void lockFileName_data() {
        QTest::addColumn<QString>("device");
        QTest::addColumn<QString>("name");
        QTest::newRow("usb") << "/dev/ttyUSB0"
                             << "LCK..ttyUSB0";
        // The /dev/ in front is dropped and a slash left inside the name becomes an underscore:
        // pts/3 gives pts_3.
        QTest::newRow("pty") << "/dev/pts/3"
                             << "LCK..pts_3";
        // Outside /dev the whole path stays, so its leading slash turns into an underscore too.
        QTest::newRow("link elsewhere") << "/tmp/sim/board"
                                        << "LCK.._tmp_sim_board";
    }
    void lockFileName() {
        QFETCH(QString, device);
        QFETCH(QString, name);
        QCOMPARE(devlink::LockFileName(device), name);
    }

    // A lock file in the second folder of two, and a process folder that says which pids run.
    void lockHolder_data() {
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<qint64>("pid");
        QTest::addColumn<QString>("name");
        QTest::newRow("QLockFile's lines")
            << QByteArray("1234\nmorvane-cli\nhost\n0123abcd\n") << qint64(1234) << "morvane-cli";
        // Here the pid is padded with blanks to ten columns and the name follows on the same line,
        // not on the next.
        QTest::newRow("pid name user")
            << QByteArray("      1234 minicom ann\n") << qint64(1234) << "minicom";
        // With no name in the file it comes from the process's comm entry, which says "screen". In
        // the rows above the file's own name wins over that entry.
        QTest::newRow("pid alone: the system's name")
            << QByteArray("1234\n") << qint64(1234) << "screen";
        // The fake process folder has no entry for 999, so this file is a leftover and names no
        // holder.
        QTest::newRow("gone process") << QByteArray("999\nmorvane\n") << qint64(0) << QString();
        QTest::newRow("no pid") << QByteArray("held\n") << qint64(0) << QString();
        QTest::newRow("empty") << QByteArray() << qint64(0) << QString();
    }
    void lockHolder() {
        QFETCH(QByteArray, contents);
        QFETCH(qint64, pid);
        QFETCH(QString, name);
        QTemporaryDir dir;
        const QString first = dir.filePath(QStringLiteral("lock1"));
        const QString second = dir.filePath(QStringLiteral("lock2"));
        const QString proc = dir.filePath(QStringLiteral("proc"));
        // The first folder exists but stays empty: the search must go on to the second.
        QVERIFY(QDir().mkpath(first));
        QVERIFY(WriteFile(second + "/LCK..ttyUSB0", contents));
        // 1234 is the one process that runs here. The line end must be cut off, as the row expects
        // "screen" alone.
        QVERIFY(WriteFile(proc + "/1234/comm", "screen\n"));
        const OpenDetail d =
            devlink::LockHolder(QStringLiteral("/dev/ttyUSB0"), {first, second}, proc);
        QCOMPARE(d.holderPid, pid);
        QCOMPARE(d.holderName, name);
        // The file is there in all rows, but its path is reported only together with a living
        // holder.
        QCOMPARE(d.lockFile, pid ? second + "/LCK..ttyUSB0" : QString());
    }

    // A program that has the device open is found among the system's processes, by the
    // device the port's link leads to.
    void descriptorHolder() {
        PtyPair pty;
        QVERIFY(pty.ok());
        // Before the child starts, nothing may be found, so the pid expected below can come from
        // the child alone.
        QCOMPARE(devlink::DescriptorHolder(pty.link()), OpenDetail{});
        QProcess holder;
        // As its standard input the port stays open in sleep for as long as it runs; sleep never
        // reads from it.
        holder.setStandardInputFile(pty.link());
        holder.start(QStringLiteral("sleep"), {QStringLiteral("30")});
        QVERIFY(holder.waitForStarted());
        const qint64 pid = holder.processId();
        const OpenDetail d = devlink::DescriptorHolder(pty.link());
        // A failing QCOMPARE returns from the test at once, so the child is ended before the
        // comparisons.
        holder.kill();
        holder.waitForFinished();
        QCOMPARE(d.holderPid, pid);
        QCOMPARE(d.holderName, QStringLiteral("sleep"));
    }

    // The system's list of locks names the file by its file system and inode: only an
    // flock on the device itself counts, not a waiter's line nor a POSIX lock.
    void flockHolder_data() {
        QTest::addColumn<QByteArray>("line");  // %1: the device's major:minor:inode
        QTest::addColumn<qint64>("pid");
        QTest::newRow("flock on the device")
            << QByteArray("1: FLOCK  ADVISORY  WRITE 1234 %1 0 EOF") << qint64(1234);
        // arg() reads at most two digits after the percent sign, so this is marker %19 followed by
        // "99". For 08:01:42 the line gets 08:01:4299: same file system, other inode.
        QTest::newRow("another inode")
            << QByteArray("1: FLOCK  ADVISORY  WRITE 1234 %1999 0 EOF") << qint64(0);
        // The arrow marks a process still waiting for the lock, which therefore does not hold the
        // port.
        QTest::newRow("waiter") << QByteArray("1: -> FLOCK  ADVISORY  WRITE 1234 %1 0 EOF")
                                << qint64(0);
        QTest::newRow("POSIX lock")
            << QByteArray("1: POSIX  ADVISORY  WRITE 1234 %1 0 EOF") << qint64(0);
    }
    void flockHolder() {
        QFETCH(QByteArray, line);
        QFETCH(qint64, pid);
        QTemporaryDir dir;
        const QString device = dir.filePath(QStringLiteral("ttyUSB0"));
        QVERIFY(WriteFile(device, {}));
        struct stat st {};
        QVERIFY(::stat(QFile::encodeName(device).constData(), &st) == 0);
        // The form of /proc/locks: major and minor in hex with at least two digits, the inode in
        // decimal. Major 8, minor 1, inode 42 give 08:01:42.
        const QString where =
            QString::asprintf("%02x:%02x:%llu", major(st.st_dev), minor(st.st_dev),
                              static_cast<unsigned long long>(st.st_ino));
        const QString proc = dir.filePath(QStringLiteral("proc"));
        QVERIFY(WriteFile(proc + "/1234/comm", "picocom\n"));
        // The line in front belongs to another file, so the search must get past an entry that
        // does not match.
        QVERIFY(WriteFile(proc + "/locks", "1: POSIX  ADVISORY  WRITE 77 00:00:1 0 EOF\n" +
                                               QString::fromLatin1(line).arg(where).toLatin1() +
                                               "\n"));
        const OpenDetail d = devlink::FlockHolder(device, proc + "/locks", proc);
        QCOMPARE(d.holderPid, pid);
        QCOMPARE(d.holderName, pid ? QStringLiteral("picocom") : QString());
    }

    // A terminal program that locks the port with flock (picocom, tio) keeps the link out,
    // and is named as a lock file's holder is.
    void flockedPortIsRefused() {
        PtyPair pty;
        QVERIFY(pty.ok());
        QProcess holder;
        // --close: the lock stays with flock itself, so ending it frees the port.
        holder.start(QStringLiteral("flock"),
                     {QStringLiteral("--close"), pty.link(), QStringLiteral("sleep"), "30"});
        QVERIFY(holder.waitForStarted());
        const qint64 pid = holder.processId();
        // A started process need not have the lock yet: flock still has to open the port and take
        // it. Opening the link before that could succeed and spoil the test.
        QTRY_COMPARE(devlink::FlockHolder(pty.link()).holderPid, pid);
        devlink::Link link;
        link.port().Open(pty.portText() + "1000000,N,8,1");
        // Result and state are copied now, because Close and the second Open below may change what
        // status() reports.
        const bool opened = link.status().PortOpen();
        const PortState state = link.status().State();
        link.port().Close();
        holder.kill();
        holder.waitForFinished();
        QVERIFY(!opened);
        QCOMPARE(state.error, PortError::InUse);
        QCOMPARE(devlink::LinkLabelText(state), QStringLiteral("COM in use"));
        QCOMPARE(devlink::PortProblemText(state, Audience::CommandLine),
                 QStringLiteral("The port is in use by another program: flock (process %1). "
                                "Close that program, then try again. (the device is locked "
                                "with flock)")
                     .arg(pid));
        // Once the holder is gone the port opens, and holds the lock itself meanwhile.
        link.port().Open(pty.portText() + "1000000,N,8,1");
        QVERIFY(link.status().PortOpen());
        // The search does not leave out the calling process: the link's lock is found under the
        // test's own pid.
        QCOMPARE(devlink::FlockHolder(pty.link()).holderPid, qint64(::getpid()));
        link.port().Close();
    }

    // The group named is the device's own when it lets its members read and write.
    void accessGroup_data() {
        // The group digit decides: 6 is read (4) plus write (2), 4 lacks the write bit and 0
        // grants nothing. Both bits are needed for the group to be named.
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("named");
        QTest::newRow("group may read and write") << 0660 << true;
        QTest::newRow("group may only read") << 0640 << false;
        QTest::newRow("owner only") << 0600 << false;
    }
    void accessGroup() {
        QFETCH(int, mode);
        QFETCH(bool, named);
        QTemporaryDir dir;
        const QString device = dir.filePath(QStringLiteral("ttyUSB0"));
        QVERIFY(WriteFile(device, {}));
        // The mode is set afterwards because the one given at creation depends on the umask.
        QVERIFY(::chmod(QFile::encodeName(device).constData(), static_cast<mode_t>(mode)) == 0);
        const OpenDetail d = devlink::AccessGroup(device);
        // A new file normally gets the effective group of the process that makes it, so this is
        // the name to expect. The entry belongs to the C library and must not be freed; a group id
        // without an entry gives null and fails the test here.
        const group* g = ::getgrgid(::getegid());
        QVERIFY(g != nullptr);
        QCOMPARE(d.group, named ? QString::fromLocal8Bit(g->gr_name) : QString());
        // The file's group is this login's own: nothing waits for a new login.
        QVERIFY(!d.groupNeedsLogin);
    }
};

// No window is shown, so a QCoreApplication will do and the test needs no display.
QTEST_GUILESS_MAIN(PortErrorTest)
#include "test_porterror.moc"
