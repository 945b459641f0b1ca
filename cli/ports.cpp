/*
 * Prints the serial devices to standard output as tab-separated lines that a script can split. The
 * command line is checked first, so a usage error prints no device. The ports then come from
 * devlink::FoundPorts and keep its order; a filter drops the non-USB ones on request, and Field
 * keeps the descriptive texts from breaking the layout.
 */
#include <cstdio>

#include "cli/common.h"
#include "link/serialport.h"

namespace cli {

namespace {

// A field may not carry the separators of the listing.
QByteArray Field(const QString& text) {
    // Tab, newline and carriage return are single bytes that never occur inside a longer UTF-8
    // sequence, so replacing them after the conversion leaves other characters whole.
    QByteArray out = text.toUtf8();
    out.replace('\t', ' ').replace('\n', ' ').replace('\r', ' ');
    return out;
}

}  // namespace

int Ports(const QStringList& args) {
    QCommandLineParser parser;
    parser.setApplicationDescription(Wrapped(
        QStringLiteral("morvane-cli ports [--usb]\n"
                       "\n"
                       "Lists the serial devices, one a line, with tabs between the fields: the "
                       "port text as the window's port selector takes it (give it to --port), "
                       "the description, the maker and the serial number (empty where the "
                       "system does not know them), and \"usb\" for a USB device (a board or "
                       "an adapter) or \"other\" for any other serial port (such as one built "
                       "into the machine, /dev/ttyS0). The USB serial devices come first, in "
                       "the order COMn: counts them, so the first line is COM1:. With --usb, "
                       "only the USB devices are listed: the boards of a class set.\n"
                       "MORVANE_DEV_DIR names another folder to look in than /dev.\n\n") +
        ExitStatusHelp()));
    parser.addPositionalArgument(QStringLiteral("ports"), QString(), QStringLiteral("ports"));
    const QCommandLineOption usbOnly(QStringLiteral("usb"),
                                     QStringLiteral("List only the USB devices."));
    parser.addOption(usbOnly);
    if (!ParseCommand(parser, args)) return kUsage;
    // The command's own name counts as a positional argument: "ports --usb" gives 1, "ports COM1:"
    // gives 2 and is refused.
    if (parser.positionalArguments().size() != 1) {
        Complain(QStringLiteral("ports takes no arguments (see --help)"));
        return kUsage;
    }
    const bool onlyUsb = parser.isSet(usbOnly);
    for (const devlink::FoundPort& port : devlink::FoundPorts(DeviceFolder())) {
        if (onlyUsb && !port.usb) continue;
        const QByteArray line = port.portText + '\t' + Field(port.description) + '\t' +
                                Field(port.maker) + '\t' + Field(port.serialNumber) + '\t' +
                                (port.usb ? "usb" : "other") + '\n';
        std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
    }
    // Output may wait in stdio's buffer until this flush, so a full disk can first show here. With
    // no device found nothing is printed and the status is still kOk.
    return std::fflush(stdout) == 0 ? kOk : kFile;
}

}  // namespace cli
