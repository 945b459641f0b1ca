/*
 * Gives the commands their shared parts: option reading, link setup, the presence query, and the
 * wording of help and errors. The option readers print their own complaint before they return
 * false, so a caller only has to pick the exit status. ReadBoardChoice and ReadReplyMs fill values
 * that the caller passes on through PrepareLink and CommandTuning; the caller then opens the port
 * itself and asks NoPortMessage for the wording if that fails. Nothing is remembered here between
 * calls.
 */
#include "cli/common.h"

#include <unistd.h>

#include <cstdio>

#include <QDir>

#include "link/numbertext.h"
#include "link/porterror.h"
#include "link/protocol.h"

namespace cli {

// The numbers are typed here by hand, not taken from enum Exit, so a change to either needs the
// same change in the other.
QString ExitStatusHelp() {
    return QStringLiteral(
        "Exit status:\n"
        "  0  done\n"
        "  2  usage: unknown command or option, a missing or malformed value\n"
        "  3  the listing cannot be read, or the CSV cannot be written\n"
        "  4  a listing line the label resolution or the transfer cannot read, a file\n"
        "     that is no listing (no line in a listing's form, NUL bytes, not text), or a\n"
        "     listing with problems (each on standard error; --force sends it anyway)\n"
        "  5  the port does not open\n"
        "  6  the port was lost while in use\n"
        "  7  the board stopped taking bytes (none left the port for 5 s): not every word\n"
        "     of the program went out\n"
        "  8  interrupted (Ctrl-C, SIGTERM, SIGHUP) during a send: not every word of the\n"
        "     program went out\n"
        "  9  no reply from the board: ping, send --verify, or a log --query in which no\n"
        "     query was answered\n"
        "  1  anything else");
}

QString Wrapped(const QString& text) {
    constexpr int kWidth = 79;
    QStringList out;
    for (QString line : text.split(QLatin1Char('\n'))) {
        while (line.size() > kWidth) {
            // The search starts at index 79, one past the longest piece: a space there still
            // leaves a piece of exactly 79 characters.
            qsizetype cut = line.lastIndexOf(QLatin1Char(' '), kWidth);
            // Without a space cut is -1, which would leave the line as long as before and the loop
            // endless; a hard cut at 79 shortens it.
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
    // parse() reports back where process() would end the program with a status of its own, so that
    // the caller can return kUsage.
    if (!parser.parse(args)) {
        Complain(parser.errorText() + QStringLiteral(" (see --help)"));
        return false;
    }
    if (parser.isSet(help)) parser.showHelp(kOk);
    return true;
}

QString Counted(qint64 n, const char* one, const char* many) {
    return QStringLiteral("%1 %2").arg(n).arg(QLatin1String(n == 1 ? one : many));
}

void AddBoardOptions(QCommandLineParser& parser) {
    parser.addOption({QStringLiteral("port"),
                      QStringLiteral("The port as the window's port selector takes it: a device "
                                     "path and a colon (/dev/ttyACM0:, or ./board: relative to "
                                     "the working directory) or COMn: (the n-th USB serial "
                                     "device, see the ports command)."),
                      QStringLiteral("text")});
    parser.addOption({QStringLiteral("board"),
                      QStringLiteral("The board: Pico, Nano, Tiny or CH32 (Pico asserts DTR)."),
                      QStringLiteral("name")});
}

void AddReplyOption(QCommandLineParser& parser) {
    parser.addOption({QStringLiteral("reply-ms"),
                      QStringLiteral("How long a reply to a query is awaited (default %1).")
                          .arg(devlink::kFirstByteBoundMs),
                      QStringLiteral("ms")});
}

bool ReadReplyMs(const QCommandLineParser& parser, double& ms) {
    ms = devlink::kFirstByteBoundMs;
    if (!parser.isSet(QStringLiteral("reply-ms"))) return true;
    bool ok = false;
    ms = parser.value(QStringLiteral("reply-ms")).toDouble(&ok);
    // Written as !(ms >= 1) to refuse NaN too, which a test for ms < 1 would let through. Text
    // that is no number leaves 0 in ms, so a caller must not use it after false.
    if (!ok || !(ms >= 1) || ms > 600000) {
        Complain(QStringLiteral("--reply-ms needs milliseconds from 1 to 600000"));
        return false;
    }
    return true;
}

QByteArray ResolvedPortText(const QString& text) {
    // "COM1:" and an absolute path are the selector's texts; a path with a slash that does
    // not start at the root is the user's, relative to where the command runs.
    if (text.startsWith(QLatin1Char('/')) || !text.contains(QLatin1Char('/')))
        return text.toLocal8Bit();
    // The colon is set aside while the path is cleaned and put back as it was: in /home/me,
    // "./board:" becomes "/home/me/board:". A missing colon is not added, which lets NoPortMessage
    // hint at it.
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    const QString path = colon < 0 ? text : text.left(colon);
    const QString rest = colon < 0 ? QString() : text.mid(colon);
    return (QDir::cleanPath(QDir::current().absoluteFilePath(path)) + rest).toLocal8Bit();
}

bool ReadBoardChoice(const QCommandLineParser& parser, devlink::PortChoice& choice) {
    if (!parser.isSet(QStringLiteral("port")) || !parser.isSet(QStringLiteral("board"))) {
        Complain(QStringLiteral("--port and --board are needed (see --help)"));
        return false;
    }
    choice.port = ResolvedPortText(parser.value(QStringLiteral("port")));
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

devlink::LinkTuning CommandTuning(double replyMs) {
    devlink::LinkTuning tuning;
    tuning.firstByteBoundMs = replyMs;
    tuning.deviceFolder = DeviceFolder();
    return tuning;
}

// Needed before PingBoard, which takes its times from the clock started here.
void PrepareLink(devlink::Link& link, const devlink::PortChoice& choice) {
    link.Choose(choice);
    link.clock().Start();
}

// Reads the link's current state, so call it right after the failed open, before anything changes
// that state.
QString NoPortMessage(const devlink::Link& link, const devlink::PortChoice& choice) {
    QString message =
        QStringLiteral("cannot open port \"%1\": %2")
            .arg(QString::fromLocal8Bit(choice.port),
                 devlink::PortProblemText(link.status().State(), devlink::Audience::CommandLine));
    if (!choice.port.endsWith(':'))
        message += QStringLiteral(" (a port text ends with a colon: /dev/ttyACM0: or COM1:)");
    return message;
}

bool StderrIsTerminal() {
    return isatty(STDERR_FILENO) == 1;
}

// Look at answered first: value is also assigned after a read that got nothing. Exceptions other
// than ConvertError go on to the caller.
PingResult PingBoard(devlink::Link& link) {
    PingResult result;
    // Bytes already waiting would otherwise be taken for the reply.
    link.port().Purge();
    const double sent = link.clock().Ms();
    devlink::SendQuery(link.port(), devlink::kPresenceQuery);
    try {
        result.value = link.reader().ReadNumber(devlink::FirstByte::Bounded);
    } catch (const devlink::ConvertError&) {
        result.value.reset();
    }
    result.ms = link.clock().Ms() - sent;
    result.answered = !link.reader().LastReadEmpty();
    return result;
}

// replyMs has to be the bound given to CommandTuning, or the message names a wait that did not
// happen.
QString NoReplyMessage(const devlink::PortChoice& choice, double replyMs) {
    return QStringLiteral("no reply from the board on \"%1\" within %2 ms")
        .arg(QString::fromLocal8Bit(choice.port))
        .arg(replyMs);
}

}  // namespace cli
