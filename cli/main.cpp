// morvane-cli: the board from a terminal or a script, spoken to exactly as the window does.
#include <QCommandLineParser>
#include <QCoreApplication>

#include <exception>

#include "cli/common.h"

namespace {

const char* const kDescription =
    "Talks to a Quillrune board from a terminal or a script.\n"
    "\n"
    "Commands:\n"
    "  ports   list the serial devices\n"
    "  send    send a listing (*.qrun) to run or to store in EEPROM\n"
    "  log     record the values a board streams, or query it at an interval, as CSV\n"
    "\n"
    "\"morvane-cli COMMAND --help\" describes a command.\n";

// Returns an exit status for every outcome but help and version, which end the process inside the
// parser.
int Run(const QStringList& args) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromLatin1(kDescription) + QLatin1Char('\n') +
                                     cli::ExitStatusHelp());
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("ports, send or log"),
                                 QStringLiteral("command [options]"));
    // Everything after the command is the command's to parse, its --help included.
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    // parse() only reports failure, where process() would print the error and exit by itself; this
    // way the message goes through Complain and the status is kUsage.
    if (!parser.parse(args)) {
        cli::Complain(parser.errorText() + QStringLiteral(" (see --help)"));
        return cli::kUsage;
    }
    // showHelp and showVersion exit the process and do not return, so no command runs after
    // either. Help wins when both are given.
    if (parser.isSet(help)) parser.showHelp(cli::kOk);
    if (parser.isSet(version)) parser.showVersion();
    const QStringList rest = parser.positionalArguments();
    if (rest.isEmpty()) {
        cli::Complain(QStringLiteral("a command is needed: ports, send or log (see --help)"));
        return cli::kUsage;
    }
    const QString command = rest.first();
    // A parser skips the first element of its list, so the program name goes back in front. For
    // "morvane-cli ports --usb", rest is {ports, --usb} and the command gets {morvane-cli, ports,
    // --usb}.
    const QStringList commandArgs = QStringList{args.first()} + rest;
    if (command == QLatin1String("ports")) return cli::Ports(commandArgs);
    if (command == QLatin1String("send")) return cli::Send(commandArgs);
    if (command == QLatin1String("log")) return cli::Log(commandArgs);
    cli::Complain(
        QStringLiteral("unknown command \"%1\": ports, send or log (see --help)").arg(command));
    return cli::kUsage;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("morvane-cli"));
    // Name and version have to be set before Run, since --version prints them and exits from
    // there.
    QCoreApplication::setApplicationVersion(QStringLiteral(MORVANE_VERSION));
    // An exception no command has handled becomes a message and kUnexpected instead of ending the
    // program through std::terminate.
    try {
        return Run(QCoreApplication::arguments());
    } catch (const std::exception& e) {
        cli::Complain(QString::fromUtf8(e.what()));
        return cli::kUnexpected;
    }
}
