// morvane-cli: the board from a terminal or a script, spoken to exactly as the window does.
#include <QCommandLineParser>
#include <QCoreApplication>

#include <exception>

#include "cli/common.h"

namespace {

// Parses only what precedes the command word, then hands the rest to the function for that command
// and returns its result as the process's exit status. The entry point sets up the Qt application
// first, because the argument list and the version output come from it. Usage errors end here with
// their own status, and a standard exception that escapes a command becomes a message and a status
// too.
const char* const kDescription =
    "Talks to a Quillrune board from a terminal or a script.\n"
    "\n"
    "Commands:\n"
    "  ports   list the serial devices\n"
    "  send    send a listing (*.qrun) to run or to store in EEPROM\n"
    "  log     record the values a board streams, or query it at an interval, as CSV\n"
    "  ping    ask whether a board answers, and how fast\n"
    "  stop    stop the board's running program\n"
    "  go      resume the stopped program, or start the stored one\n"
    "  set     send a set command (a variable, the pins, PWM)\n"
    "\n"
    "\"morvane-cli COMMAND --help\" describes a command, its options and examples.\n";

// Shared by the help text and both command errors; a new command needs its name here, in the
// description and in the dispatch below.
const char* const kCommandList = "ports, send, log, ping, stop, go or set";

int Run(const QStringList& args) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromLatin1(kDescription) + QLatin1Char('\n') +
                                     cli::ExitStatusHelp());
    parser.addPositionalArgument(QStringLiteral("command"), QString::fromLatin1(kCommandList),
                                 QStringLiteral("command [options]"));
    // Everything after the command is the command's to parse, its --help included.
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    // parse() only records what it finds, unlike process(), so a bad option gets this program's
    // message and status.
    if (!parser.parse(args)) {
        cli::Complain(parser.errorText() + QStringLiteral(" (see --help)"));
        return cli::kUsage;
    }
    // showHelp() and showVersion() exit the process. They come before the check for a command
    // because "--help" alone leaves no positional argument.
    if (parser.isSet(help)) parser.showHelp(cli::kOk);
    if (parser.isSet(version)) parser.showVersion();
    const QStringList rest = parser.positionalArguments();
    if (rest.isEmpty()) {
        cli::Complain(QStringLiteral("a command is needed: %1 (see --help)")
                          .arg(QLatin1String(kCommandList)));
        return cli::kUsage;
    }
    const QString command = rest.first();
    // The command's parser skips the first element as the program name: "morvane-cli send a.qrun
    // --eeprom" passes on all four words, "send" being its first positional.
    const QStringList commandArgs = QStringList{args.first()} + rest;
    if (command == QLatin1String("ports")) return cli::Ports(commandArgs);
    if (command == QLatin1String("send")) return cli::Send(commandArgs);
    if (command == QLatin1String("log")) return cli::Log(commandArgs);
    if (command == QLatin1String("ping")) return cli::Ping(commandArgs);
    if (command == QLatin1String("stop")) return cli::Stop(commandArgs);
    if (command == QLatin1String("go")) return cli::Go(commandArgs);
    if (command == QLatin1String("set")) return cli::Set(commandArgs);
    // One arg() call fills both places, so a "%2" typed in the command stays as typed.
    cli::Complain(QStringLiteral("unknown command \"%1\": %2 (see --help)")
                      .arg(command, QLatin1String(kCommandList)));
    return cli::kUsage;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("morvane-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(MORVANE_VERSION));
    try {
        return Run(QCoreApplication::arguments());
    } catch (const std::exception& e) {
        cli::Complain(QString::fromUtf8(e.what()));
        return cli::kUnexpected;
    }
}
