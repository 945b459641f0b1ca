#include "cli/common.h"

#include <unistd.h>

#include <cstdio>

#include "link/porterror.h"
#include "link/protocol.h"

namespace cli {

QString ExitStatusHelp() {
    return QStringLiteral(
        "Exit status:\n"
        "  0  done\n"
        "  2  usage: unknown command or option, a missing or malformed value\n"
        "  3  the listing cannot be read, or the CSV cannot be written\n"
        "  4  a listing line the label resolution or the transfer cannot read, or a file\n"
        "     that is no listing (no line in a listing's form, NUL bytes, not text)\n"
        "  5  the port does not open\n"
        "  6  the port was lost while in use\n"
        "  7  the board stopped taking bytes (none left the port for 5 s): not every word\n"
        "     of the program went out\n"
        "  1  anything else");
}

QString Wrapped(const QString& text) {
    constexpr int kWidth = 79;
    QStringList out;
    for (QString line : text.split(QLatin1Char('\n'))) {
        while (line.size() > kWidth) {
            qsizetype cut = line.lastIndexOf(QLatin1Char(' '), kWidth);
            if (cut <= 0) cut = kWidth;
            out << line.left(cut);
            line = line.mid(cut).trimmed();
        }
        out << line;
    }
    return out.join(QLatin1Char('\n'));
}

void Complain(const QString& message) {
    std::fprintf(stderr, "morvane-cli: %s\n", qUtf8Printable(message));
    std::fflush(stderr);
}

bool ParseCommand(QCommandLineParser& parser, const QStringList& args) {
    const QCommandLineOption help = parser.addHelpOption();
    if (!parser.parse(args)) {
        Complain(parser.errorText() + QStringLiteral(" (see --help)"));
        return false;
    }
    if (parser.isSet(help)) parser.showHelp(kOk);
    return true;
}

void AddBoardOptions(QCommandLineParser& parser) {
    parser.addOption({QStringLiteral("port"),
                      QStringLiteral("The port as the window's port selector takes it: a device "
                                     "path and a colon (/dev/ttyACM0:) or COMn: (the n-th USB "
                                     "serial device, see the ports command)."),
                      QStringLiteral("text")});
    parser.addOption({QStringLiteral("board"),
                      QStringLiteral("The board: Pico, Nano, Tiny or CH32 (Pico asserts DTR)."),
                      QStringLiteral("name")});
}

bool ReadBoardChoice(const QCommandLineParser& parser, devlink::PortChoice& choice) {
    if (!parser.isSet(QStringLiteral("port")) || !parser.isSet(QStringLiteral("board"))) {
        Complain(QStringLiteral("--port and --board are needed (see --help)"));
        return false;
    }
    choice.port = parser.value(QStringLiteral("port")).toLocal8Bit();
    choice.board = parser.value(QStringLiteral("board")).toUtf8();
    // The window takes any text and treats an unknown one as a board without DTR; a script's
    // typo ("pico") would then go unnoticed, so only the four names pass here.
    if (!devlink::BoardFromName(choice.board)) {
        Complain(QStringLiteral("unknown board \"%1\": one of Pico, Nano, Tiny, CH32")
                     .arg(QString::fromUtf8(choice.board)));
        return false;
    }
    return true;
}

QString DeviceFolder() {
    return qEnvironmentVariable("MORVANE_DEV_DIR", QString::fromLatin1(devlink::kDeviceFolder));
}

void PrepareLink(devlink::BoardLink& link, const devlink::PortChoice& choice) {
    link.deviceFolder = DeviceFolder();
    link.Choose(choice);
    link.StartClock();
}

QString NoPortMessage(const devlink::BoardLink& link, const devlink::PortChoice& choice) {
    QString message =
        QStringLiteral("cannot open port \"%1\": %2")
            .arg(QString::fromLocal8Bit(choice.port),
                 devlink::PortProblemText(link.State(), devlink::Audience::CommandLine));
    if (!choice.port.endsWith(':'))
        message += QStringLiteral(" (a port text ends with a colon: /dev/ttyACM0: or COM1:)");
    return message;
}

bool StderrIsTerminal() {
    return isatty(STDERR_FILENO) == 1;
}

}  // namespace cli
