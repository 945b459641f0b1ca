#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QScopeGuard>
#include <QtTest>

#include "tests/support/clirun.h"

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "app/form1.h"
#include "link/porterror.h"
#include "tests/app/fakedialogs.h"
#include "tests/support/findcontrol.h"
#include "tests/support/permissions.h"
#include "tests/support/settle.h"
#include "tests/support/simwindow.h"

using testsupport::Find;

namespace {

QString Text(QObject* root, const char* name) {
    const QString n = QString::fromLatin1(name);
    if (auto* label = root->findChild<QLabel*>(n)) return label->text();
    return Find<QLineEdit>(root, n)->text();
}

QString Tip(QObject* root, const char* name) {
    return Find<QWidget>(root, QString::fromLatin1(name))->toolTip();
}

using testsupport::CliRun;

// morvane-cli as a user runs it; modifier runs in the child before the program starts.
CliRun RunCli(const QStringList& args, std::function<void()> modifier = {}) {
    return testsupport::RunProgram(QStringLiteral(MORVANE_CLI_PATH), args, modifier);
}

bool ThisLoginHasGroup(gid_t gid) {
    if (::getegid() == gid) return true;
    const int n = ::getgroups(0, nullptr);
    std::vector<gid_t> groups(static_cast<size_t>(qMax(n, 0)));
    if (n > 0 && ::getgroups(n, groups.data()) == n)
        for (gid_t g : groups)
            if (g == gid) return true;
    return false;
}

constexpr int kNoPort = 5;  // morvane-cli's status for a port that does not open

}  // namespace

// A port that will not open says why, in words a user can act on: another program holds it
// (its name and process id), or the user may not open it (which group, the command, logging
// in again). The status line keeps "COM error"; LabelLink, the tooltips and the command
// line say the rest.
class PortRefusalTest : public QObject {
    Q_OBJECT

  private slots:
    void heldPortNamesItsHolder() {
        testsupport::SimWindow win;
        QVERIFY(win.startSim());
        const QByteArray port = win.sim->portText();
        QProcess holder;
        holder.start(QStringLiteral(MORVANE_CLI_PATH),
                     {QStringLiteral("log"), QStringLiteral("--board"), QStringLiteral("Nano"),
                      QStringLiteral("--port"), QString::fromUtf8(port)});
        QVERIFY(holder.waitForStarted());
        const auto stop = qScopeGuard([&] {
            holder.terminate();
            holder.waitForFinished();
        });
        const qint64 pid = holder.processId();
        QTRY_COMPARE_WITH_TIMEOUT(devlink::LockHolder(win.sim->linkPath()).holderPid, pid, 10000);

        FakeDialogs dialogs;
        QVERIFY(!win.open(&dialogs, "Pico"));
        app::TForm1* form = win.form.get();
        testsupport::Settle(form);
        const QString held = QStringLiteral(
                                 "The port is in use by another program: morvane-cli (process %1). "
                                 "Close that program, then ")
                                 .arg(pid);
        QCOMPARE(Text(form, "Edit8"), QStringLiteral("COM error"));
        QCOMPARE(Text(form, "LabelLink"), QStringLiteral("COM in use"));
        QVERIFY2(Tip(form, "LabelLink").startsWith(held + "pick the port again."),
                 qPrintable(Tip(form, "LabelLink")));
        QCOMPARE(Tip(form, "Edit8"), Tip(form, "LabelLink"));
        // The few words fit the label.
        auto* label = Find<QLabel>(form, QStringLiteral("LabelLink"));
        for (const QString& words : {QStringLiteral("COM in use"), QStringLiteral("no permission")})
            QVERIFY(label->fontMetrics().horizontalAdvance(words) <= label->width());
        win.closeWindow();

        // The command line, through the same lock; and through the device's own name, which
        // has a lock file of its own: the driver's exclusive mode refuses it then.
        const CliRun locked =
            RunCli({"log", "--board", "Nano", "--port", QString::fromUtf8(port), "--seconds", "1"});
        QCOMPARE(locked.status, kNoPort);
        QVERIFY2(locked.err.contains(held + "try again."), qPrintable(locked.err));
        QVERIFY2(!locked.err.contains(QStringLiteral("Permission error")), qPrintable(locked.err));
        const QString device = QFileInfo(win.sim->linkPath()).canonicalFilePath();
        const CliRun busy =
            RunCli({"log", "--board", "Nano", "--port", device + ":", "--seconds", "1"},
                   [] { testsupport::ChildLoses({CAP_SYS_ADMIN}); });
        QCOMPARE(busy.status, kNoPort);
        QVERIFY2(busy.err.contains(held + "try again. (Device or resource busy)"),
                 qPrintable(busy.err));
    }

    // The device's own group is named where its members may open it; otherwise the user is
    // sent to whoever looks after the computer.
    void portNotAllowed_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("groupNamed");
        QTest::newRow("group may") << 060 << true;
        QTest::newRow("nobody may") << 0 << false;
    }
    void portNotAllowed() {
        QFETCH(int, mode);
        QFETCH(bool, groupNamed);
        testsupport::SimWindow win;
        QVERIFY(win.startSim());
        const QString link = win.sim->linkPath();
        const QByteArray device = QFile::encodeName(QFileInfo(link).canonicalFilePath());
        struct stat st {};
        QVERIFY(::stat(device.constData(), &st) == 0);
        gid_t gid = st.st_gid;
        if (groupNamed && ThisLoginHasGroup(gid)) {
            // A pseudo-terminal's group may be this login's own (a container's devpts); the
            // superuser gives it to a group the login lacks.
            const group* other = ::getgrnam("dialout");
            if (::geteuid() != 0 || other == nullptr || ThisLoginHasGroup(other->gr_gid))
                QSKIP("this login is in the device's group");
            gid = other->gr_gid;
        }
        QVERIFY(::chown(device.constData(), static_cast<uid_t>(-1), gid) == 0);
        QVERIFY(::chmod(device.constData(), static_cast<mode_t>(mode)) == 0);
        const auto restore = qScopeGuard([&] {
            ::chown(device.constData(), static_cast<uid_t>(-1), st.st_gid);
            ::chmod(device.constData(), st.st_mode & 07777);
        });
        const group* g = ::getgrgid(gid);
        QVERIFY(g != nullptr);
        const QString words = groupNamed
                                  ? QStringLiteral(
                                        "You may not open %1. Add yourself to the %2 group: sudo "
                                        "usermod -aG %2 $USER, then log out and in again.")
                                        .arg(link, QString::fromLocal8Bit(g->gr_name))
                                  : QStringLiteral(
                                        "You may not open %1: its permissions do not let you read "
                                        "and write it.")
                                        .arg(link);
        {
            // The link's thread starts with the window and takes the lowered capabilities.
            testsupport::PermissionsBind bind;
            QVERIFY(bind.ok());
            FakeDialogs dialogs;
            QVERIFY(!win.open(&dialogs, "Pico"));
            app::TForm1* form = win.form.get();
            testsupport::Settle(form);
            QCOMPARE(Text(form, "Edit8"), QStringLiteral("COM error"));
            QCOMPARE(Text(form, "LabelLink"), QStringLiteral("no permission"));
            const QString tip = Tip(form, "LabelLink");
            QVERIFY2(tip.startsWith(words), qPrintable(tip));
            QVERIFY2(tip.endsWith(QStringLiteral("(Permission denied)")), qPrintable(tip));
            QCOMPARE(Tip(form, "Edit8"), tip);
            win.closeWindow();
        }
        const CliRun cli =
            RunCli({"log", "--board", "Nano", "--port", link + ":", "--seconds", "1"},
                   [] { testsupport::ChildLosesFileOverride(); });
        QCOMPARE(cli.status, kNoPort);
        QVERIFY2(cli.err.contains(words), qPrintable(cli.err));
        QVERIFY2(cli.err.contains(QStringLiteral("(Permission denied)")), qPrintable(cli.err));
    }
};

QTEST_MAIN(PortRefusalTest)
#include "test_portrefusal.moc"
