// Runs under umockdev-wrapper: the test bed below stands in for the system's sysfs, /dev and
// udev events, so the real device plumbing (libudev's monitor and enumeration, QSerialPortInfo,
// the device folder, a tty that can be opened) runs as it does with a board plugged in.
#include <umockdev.h>

#include <QComboBox>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "tests/support/clirun.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "app/form1.h"
#include "link/porterror.h"
#include "tests/app/fakedialogs.h"
#include "tests/support/findcontrol.h"
#include "tests/support/linkprobe.h"
#include "tests/support/settle.h"
#include "tests/support/simwindow.h"

using testsupport::Find;

// umockdev 0.17's realpath() cuts the test bed's prefix off every result, also off one that
// lies outside the test bed: its device nodes are links to pseudo-terminals in /dev/pts, so
// canonicalFilePath() of "/dev/ttyUSB0" overruns the heap. The test binary (linked with its
// symbols exported, so they come before the preloaded library's) puts the redirection right:
// a /dev or /sys path is resolved inside the test bed, and only a result in there loses the
// prefix.
extern "C" char* realpath(const char* path, char* resolved) {
    using Fn = char* (*)(const char*, char*);
    static const Fn libc = [] {
        void* handle = ::dlopen("libc.so.6", RTLD_LAZY | RTLD_NOLOAD);
        return reinterpret_cast<Fn>(handle != nullptr ? ::dlsym(handle, "realpath") : nullptr);
    }();
    if (libc == nullptr) {
        errno = ENOSYS;
        return nullptr;
    }
    const char* root = std::getenv("UMOCKDEV_DIR");
    const bool mocked =
        root != nullptr && path != nullptr &&
        (std::strncmp(path, "/dev/", 5) == 0 || std::strncmp(path, "/sys/", 5) == 0);
    if (!mocked) return libc(path, resolved);
    const QByteArray inBed = QByteArray(root) + path;
    if (::access(inBed.constData(), F_OK) != 0) return libc(path, resolved);
    char* r = libc(inBed.constData(), resolved);
    const size_t prefix = std::strlen(root);
    if (r != nullptr && std::strncmp(r, root, prefix) == 0 && r[prefix] == '/')
        std::memmove(r, r + prefix, std::strlen(r) - prefix + 1);
    return r;
}

namespace {

// A USB serial adapter with its maker, model and serial number, and the tty it makes.
QByteArray UsbSerialDevice(const QByteArray& usb, const QByteArray& tty) {
    const QByteArray ids =
        "E: ID_VENDOR_ID=1a86\nE: ID_MODEL_ID=7523\nE: ID_VENDOR=Quill\nE: ID_MODEL=Rune_Board\n"
        "E: ID_SERIAL_SHORT=QR0001\nE: ID_BUS=usb\n";
    return "P: /devices/" + usb + "\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\nE: DRIVER=usb\n" +
           ids + "A: idVendor=1a86\nA: idProduct=7523\nA: serial=QR0001\n\n" + "P: /devices/" +
           usb + "/" + tty + "\nN: " + tty + "\nE: SUBSYSTEM=tty\nE: DEVNAME=/dev/" + tty + "\n" +
           ids;
}

// A serial port built into the machine (no USB ids).
const char kBuiltIn[] =
    "P: /devices/platform/uart0\nE: SUBSYSTEM=platform\nE: DRIVER=uart-pl011\n\n"
    "P: /devices/platform/uart0/tty/ttyAMA0\nN: ttyAMA0\nE: SUBSYSTEM=tty\n"
    "E: DEVNAME=/dev/ttyAMA0\n";

using testsupport::CliRun;

// The child inherits the preloaded library and the test bed's folder: it sees the same
// devices.
CliRun RunCli(const QStringList& args) {
    return testsupport::RunProgram(QStringLiteral(MORVANE_CLI_PATH), args);
}

// What the board's end of the tty receives, until it ends with marker or timeoutMs passed
// (the window's opening sends its own bytes first).
QByteArray ReceiveUntil(int fd, const QByteArray& marker, int timeoutMs) {
    QByteArray got;
    QDeadlineTimer deadline(timeoutMs);
    while (!got.endsWith(marker) && !deadline.hasExpired()) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(deadline.remainingTime())) <= 0) break;
        char buf[256];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) break;
        got.append(buf, static_cast<qsizetype>(n));
    }
    return got;
}

QStringList DeviceItems(QComboBox* port) {
    QStringList items;
    for (int i = 15; i < port->count(); ++i)
        items << port->itemText(i) + " | " + port->itemData(i, Qt::ToolTipRole).toString();
    return items;
}

}  // namespace

// A USB serial board appears, is unplugged and comes back under another name: the port
// list and its tooltips, the automatic reconnect by serial number and `morvane-cli ports`
// follow it.
class UsbDevicesTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() {
        if (!qEnvironmentVariable("LD_PRELOAD").contains(QStringLiteral("umockdev")))
            QFAIL("run this test under umockdev-wrapper");
        bed_ = umockdev_testbed_new();
        QVERIFY(Add(kBuiltIn));
        QVERIFY(Add(UsbSerialDevice("usb1", "ttyUSB0")));
    }
    void cleanupTestCase() {
        if (bed_ != nullptr) g_object_unref(bed_);
    }

    // Each line says whether the port is a USB device; --usb lists only those.
    void portsMarksUsb() {
        const CliRun all = RunCli({"ports"});
        QCOMPARE(all.status, 0);
        QCOMPARE(all.out, QByteArray("/dev/ttyUSB0:\tRune Board\tQuill\tQR0001\tusb\n"
                                     "/dev/ttyAMA0:\t\t\t\tother\n"));
        const CliRun usb = RunCli({"ports", "--usb"});
        QCOMPARE(usb.status, 0);
        QCOMPARE(usb.out, QByteArray("/dev/ttyUSB0:\tRune Board\tQuill\tQR0001\tusb\n"));
    }

    void boardLeavesAndReturnsUnderAnotherName() {
        QTemporaryDir settings;
        QVERIFY(testsupport::WriteStartSettings(settings.path(), "/dev/ttyUSB0:", "Nano"));
        FakeDialogs dialogs;
        app::TForm1 form(&dialogs, settings.path());
        testsupport::Settle(&form);
        auto* port = Find<QComboBox>(&form, QStringLiteral("ComboBox2"));
        auto* link = Find<QLabel>(&form, QStringLiteral("LabelLink"));
        QCOMPARE(link->text(), QStringLiteral("COM open"));
        const QString about = QStringLiteral("Rune Board\nQuill\nSerial number QR0001");
        QCOMPARE(DeviceItems(port), QStringList({"/dev/ttyUSB0: | " + about}));

        // The board talks to the window over the device.
        const int first = umockdev_testbed_get_dev_fd(bed_, "/dev/ttyUSB0");
        QVERIFY(first >= 0);
        testsupport::SessionOf(&form).Call([](devlink::Link& l) { l.port().WriteText("A"); });
        QVERIFY(ReceiveUntil(first, "A", 5000).endsWith("A"));

        // Unplugged: udev says so, the node goes and the open tty hangs up.
        Unplug("/sys/devices/usb1", "/dev/ttyUSB0", first);
        QTRY_COMPARE_WITH_TIMEOUT(link->text(), QStringLiteral("COM error"), 10000);
        QVERIFY(form.portWatch().awaiting());
        QTRY_COMPARE_WITH_TIMEOUT(DeviceItems(port), QStringList(), 10000);

        // Back as ttyUSB1: the same serial number leads the window to it.
        QVERIFY(Add(UsbSerialDevice("usb2", "ttyUSB1")));
        QTRY_COMPARE_WITH_TIMEOUT(port->currentText(), QStringLiteral("/dev/ttyUSB1:"), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(link->text(), QStringLiteral("COM open"), 10000);
        QCOMPARE(DeviceItems(port), QStringList({"/dev/ttyUSB1: | " + about}));
        const int second = umockdev_testbed_get_dev_fd(bed_, "/dev/ttyUSB1");
        QVERIFY(second >= 0);
        testsupport::Settle(&form);
        testsupport::SessionOf(&form).Call([](devlink::Link& l) { l.port().WriteText("B"); });
        QVERIFY(ReceiveUntil(second, "B", 5000).endsWith("B"));

        const CliRun usb = RunCli({"ports", "--usb"});
        QCOMPARE(usb.out, QByteArray("/dev/ttyUSB1:\tRune Board\tQuill\tQR0001\tusb\n"));

        // While the window holds it, the command line is told who has the board.
        const CliRun held =
            RunCli({"log", "--board", "Nano", "--port", "/dev/ttyUSB1:", "--seconds", "1"});
        QCOMPARE(held.status, 5);
        const QString holder =
            QStringLiteral("The port is in use by another program: %1 (process %2).")
                .arg(QFileInfo(QCoreApplication::applicationFilePath()).fileName())
                .arg(QCoreApplication::applicationPid());
        QVERIFY2(held.err.contains(holder), qPrintable(held.err));

        form.close();
        QTRY_VERIFY_WITH_TIMEOUT(form.linkClosed(), 15000);
    }

  private:
    bool Add(const QByteArray& description) {
        GError* error = nullptr;
        const bool ok = umockdev_testbed_add_from_string(bed_, description.constData(), &error);
        if (error != nullptr) {
            qWarning("%s", error->message);
            g_error_free(error);
        }
        return ok;
    }

    // What unplugging does: the "remove" event, the device and its node gone, and the tty's
    // other end closed (the open port sees a hang-up). The descriptor's number stays taken
    // (by /dev/null): the test bed closes it when it goes.
    void Unplug(const char* usb, const char* node, int masterFd) {
        const QByteArray tty = QByteArray(usb) + "/" + QByteArray(node).mid(5);
        umockdev_testbed_uevent(bed_, tty.constData(), "remove");
        umockdev_testbed_remove_device(bed_, usb);
        gchar* root = umockdev_testbed_get_root_dir(bed_);
        ::unlink((QByteArray(root) + node).constData());
        g_free(root);
        const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        ::dup2(null, masterFd);
        ::close(null);
    }

    UMockdevTestbed* bed_ = nullptr;
};

QTEST_MAIN(UsbDevicesTest)
#include "test_usbdevices.moc"
