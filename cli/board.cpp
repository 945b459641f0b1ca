// The short commands that each send one frame: ping (a presence query and its reply), stop,
// go and set (the bench's control and set frames).
#include <cstdio>
#include <optional>

#include "cli/common.h"
#include "cli/interrupt.h"
#include "link/numbertext.h"
#include "link/protocol.h"

namespace cli {

namespace {

// Parses a one-frame command: its description, its positional arguments after the command
// word, the board options and (for ping) the reply bound. An exit status when unusable.
std::optional<int> ReadFrameCommand(const QStringList& args, const QString& description,
                                    const QStringList& positional, bool withReply,
                                    devlink::PortChoice& choice, QStringList& values,
                                    double& replyMs) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        Wrapped(description + QStringLiteral("\n\n") + ExitStatusHelp()));
    // Index 0 is the program's own name, so the command word is at 1. It is registered as a
    // positional too, so that it shows in the usage line and counts as an argument when parsed.
    const QString command = args.value(1);
    parser.addPositionalArgument(command, QString(), command);
    for (const QString& name : positional) parser.addPositionalArgument(name, QString(), name);
    AddBoardOptions(parser);
    if (withReply) AddReplyOption(parser);
    if (!ParseCommand(parser, args)) return kUsage;
    // Drops the command word so that values lines up with positional: "set R 42" parses to {"set",
    // "R", "42"} and leaves {"R", "42"}.
    values = parser.positionalArguments().mid(1);
    // The count must match exactly, neither fewer nor more. Set relies on this when it reads
    // values.at(0) and values.at(1) without a check of its own.
    if (values.size() != positional.size()) {
        Complain(positional.isEmpty()
                     ? QStringLiteral("%1 takes no arguments besides its options (see --help)")
                           .arg(command)
                     : QStringLiteral("%1 takes %2 (see --help)")
                           .arg(command, positional.join(QLatin1Char(' '))));
        return kUsage;
    }
    if (!ReadBoardChoice(parser, choice)) return kUsage;
    // Without withReply, replyMs keeps what the caller put in it; stop, go and set pass a 0 that
    // they never read.
    if (withReply && !ReadReplyMs(parser, replyMs)) return kUsage;
    // An empty result means "go on". Callers return any status they get as the exit status, so a
    // usage error ends the command before a link is built.
    return std::nullopt;
}

// Opens the port as the window does; an exit status when it does not open.
std::optional<int> OpenBoard(devlink::Link& link, const devlink::PortChoice& choice) {
    // The choice has to be applied to the link first, as ReopenPort takes no port argument.
    PrepareLink(link, choice);
    if (!link.ReopenPort()) {
        Complain(NoPortMessage(link, choice));
        return kNoPort;
    }
    return std::nullopt;
}

// Waits for the frame to leave the port, then closes it.
int Finish(devlink::Link& link, const devlink::PortChoice& choice) {
    // In milliseconds; the message below divides it by 1000, so 5000 is shown as "5 s". A value
    // under a second would be shown as 0.
    constexpr int kStallMs = 5000;
    // The result is read three ways below: negative counts as a lost port, positive as bytes the
    // board has not taken, and zero as everything sent.
    const qint64 left = link.port().Drain(kStallMs);
    // Taken after the drain, so that a port lost while the frame was going out is seen here.
    const devlink::PortState state = link.status().State();
    // Tested before the stall, because a lost port may also leave bytes unsent and would then be
    // reported as a slow board.
    if (state.error == devlink::PortError::Lost || left < 0) {
        Complain(QStringLiteral("port \"%1\" lost: %2")
                     .arg(QString::fromLocal8Bit(choice.port), state.reason));
        return kPortLost;
    }
    if (left > 0) {
        Complain(QStringLiteral("the board on \"%1\" took no byte for %2 s")
                     .arg(QString::fromLocal8Bit(choice.port))
                     .arg(kStallMs / 1000));
        // The rest of the frame is dropped before the port is closed, since the command is about
        // to report failure and nothing more of it should go out.
        link.port().Purge();
        link.port().Close();
        return kStalled;
    }
    link.port().Close();
    return kOk;
}

// Sends one control frame (stop, go).
int Control(const QStringList& args, const QString& description, devlink::Control control) {
    devlink::PortChoice choice;
    QStringList values;
    double replyMs = 0;
    if (const auto status = ReadFrameCommand(args, description, {}, false, choice, values, replyMs))
        return *status;
    devlink::Link link(CommandTuning());
    if (const auto status = OpenBoard(link, choice)) return *status;
    // Nothing is checked at this point: whether the frame got out is decided by the drain in
    // Finish, which also gives the exit status.
    devlink::SendControl(link.port(), control);
    return Finish(link, choice);
}

// Builds the help's letter table from kSetLetters, one line per letter with its target's name. The
// message for a wrong letter in Set walks the same list, so both name the same letters.
QString SetLetterList() {
    QString list;
    for (const char letter : devlink::kSetLetters)
        list += QStringLiteral("  %1  %2\n")
                    .arg(QLatin1Char(letter))
                    .arg(QLatin1String(devlink::SetTargetName(letter)));
    return list;
}

}  // namespace

int Ping(const QStringList& args) {
    devlink::PortChoice choice;
    QStringList values;
    double replyMs = 0;
    const QString description = QStringLiteral(
        "morvane-cli ping --port TEXT --board NAME [--reply-ms MS]\n"
        "\n"
        "Asks the board whether it is there: sends the query \"A\" (variable A, which a board "
        "answers whatever its program does) and waits for the reply, at most the reply bound. "
        "Prints the reply and the time from the query to the reply's line end on standard "
        "output (\"reply 7 after 0.84 ms\"), and exits 0; with no reply within the bound it "
        "says \"no reply from the board\" and exits 9. Checks the port and the board before a "
        "class's send, or a cable.\n"
        "\n"
        "Examples:\n"
        "  morvane-cli ping --port /dev/ttyACM0: --board Nano\n"
        "  morvane-cli ping --port COM1: --board Pico --reply-ms 200 || echo \"no board\"");
    if (const auto status = ReadFrameCommand(args, description, {}, true, choice, values, replyMs))
        return *status;
    // The reply bound reaches the wait through the link's tuning, so the link can only be built
    // once the options have been read.
    devlink::Link link(CommandTuning(replyMs));
    if (const auto status = OpenBoard(link, choice)) return *status;
    link.waiter().BeginAction();
    // Watches the same waiter that the ping waits on, and has to exist before PingBoard starts for
    // an interrupt to be noticed during the wait.
    InterruptWatch interrupt(link.waiter());
    // Declared outside the try so that the checks below can still read it when the wait was cut
    // short.
    PingResult ping;
    try {
        // A wait that ends early arrives as WaitEnded. The handler is empty because the cause is
        // worked out afterwards from the interrupt watch and the port's state.
        ping = PingBoard(link);
    } catch (const devlink::WaitEnded&) {
    }
    // Read before Close, so that it tells how the wait left the port and not what closing made of
    // it.
    const bool lost = link.status().State().error == devlink::PortError::Lost;
    link.port().Close();
    // The order of these three checks matters: an interrupted or lost ping has no answer either,
    // and testing answered first would turn both into "no reply".
    if (interrupt.interrupted()) {
        Complain(QStringLiteral("interrupted before the reply came"));
        return kInterrupted;
    }
    if (lost) {
        Complain(QStringLiteral("port \"%1\" lost while waiting for the reply")
                     .arg(QString::fromLocal8Bit(choice.port)));
        return kPortLost;
    }
    if (!ping.answered) {
        Complain(NoReplyMessage(choice, replyMs));
        return kNoReply;
    }
    // A reply that holds no number still proves the board is there, so it is printed as "(no
    // number)" and the exit status stays that of success.
    const QByteArray reply = ping.value ? QByteArray::number(*ping.value) : "(no number)";
    std::printf("reply %s after %.2f ms\n", reply.constData(), ping.ms);
    // printf may only fill a buffer; flushing here makes a failed write, such as to a full disk,
    // show up in the exit status.
    return std::fflush(stdout) == 0 ? kOk : kFile;
}

int Stop(const QStringList& args) {
    return Control(args,
                   QStringLiteral("morvane-cli stop --port TEXT --board NAME\n"
                                  "\n"
                                  "Stops the board's running program, as the bench's \"Stop\" "
                                  "does (a built-in routine in progress is cut short).\n"
                                  "\n"
                                  "Example:\n"
                                  "  morvane-cli stop --port /dev/ttyACM0: --board Nano"),
                   devlink::Control::Stop);
}

int Go(const QStringList& args) {
    return Control(args,
                   QStringLiteral("morvane-cli go --port TEXT --board NAME\n"
                                  "\n"
                                  "Resumes the stopped program, as the bench's \"Go\" does; "
                                  "with none stopped, the board starts the program in RAM, "
                                  "or without one the program in EEPROM.\n"
                                  "\n"
                                  "Example:\n"
                                  "  morvane-cli go --port /dev/ttyACM0: --board Nano"),
                   devlink::Control::Go);
}

// Checks the letter and then the value before a link is built, so a typo never opens the port or
// reaches the board. Only then does it send the frame and let Finish judge the outcome.
int Set(const QStringList& args) {
    devlink::PortChoice choice;
    QStringList values;
    double replyMs = 0;
    const QString description =
        QStringLiteral(
            "morvane-cli set LETTER VALUE --port TEXT --board NAME\n"
            "\n"
            "Sends a set command as the bench's set buttons and bars do: the letter, the value "
            "as typed (a number as an entry field takes it; the board keeps its low 8 bits), "
            "then CR. The letters and what they set:\n") +
        SetLetterList() +
        QStringLiteral(
            "\n"
            "Examples:\n"
            "  morvane-cli set R 42 --port /dev/ttyACM0: --board Nano    # A = 42\n"
            "  morvane-cli set O 128 --port COM1: --board Pico           # PWM1\n"
            "  morvane-cli set --port COM1: --board Pico R -- -1        # A negative "
            "value after --");
    if (const auto status = ReadFrameCommand(args, description, {"LETTER", "VALUE"}, false, choice,
                                             values, replyMs))
        return *status;
    const QByteArray letter = values.at(0).toLatin1();
    // The length test comes first, so an empty argument never reaches at(0) and "RR" is refused
    // instead of being taken as "R".
    const std::optional<devlink::SetTarget> target =
        letter.size() == 1 ? devlink::SetTargetOfLetter(letter.at(0)) : std::nullopt;
    if (!target) {
        QString letters;
        for (const char c : devlink::kSetLetters) letters += QLatin1Char(c);
        Complain(QStringLiteral("set takes one of the letters %1, not \"%2\"")
                     .arg(letters, values.at(0)));
        return kUsage;
    }
    // The window sends 0 for a text that is no number; a script's typo is refused instead.
    const QByteArray text = values.at(1).toUtf8();
    // Also serves as the output of the strict check below, whose result is then overwritten by
    // ParseNumber.
    qint32 value = 0;
    // Texts with a binary prefix skip the strict check and go straight to ParseNumber: "0b101"
    // becomes "0B101" here and is exempt, while "42" and "-1" are checked.
    const bool binary = text.trimmed().toUpper().startsWith("0B");
    try {
        // Throws the same exception that ParseNumber may throw, so both kinds of bad text end in
        // the one handler below.
        if (!binary && !devlink::StandardToInt(text.trimmed().toUpper(), &value))
            throw devlink::ConvertError(text);
        value = devlink::ParseNumber(text);
    } catch (const devlink::ConvertError& e) {
        Complain(QStringLiteral("set: %1").arg(e.message()));
        return kUsage;
    }
    devlink::Link link(CommandTuning());
    if (const auto status = OpenBoard(link, choice)) return *status;
    // No range is enforced here: a value such as 300 is handed on whole.
    devlink::SendSet(link.port(), *target, value);
    return Finish(link, choice);
}

}  // namespace cli
