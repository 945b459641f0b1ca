#pragma once

#include <QByteArray>
#include <QCommandLineParser>
#include <QString>
#include <QStringList>

#include <optional>

#include "link/link.h"

namespace cli {

// Exit statuses, the same for every command, so a script can tell the failures apart.
enum Exit : int {
    kOk = 0,
    kUnexpected = 1,   // an error this program did not foresee
    kUsage = 2,        // unknown command or option, a missing or malformed value
    kFile = 3,         // the listing cannot be read, or the CSV cannot be written
    kListing = 4,      // a listing line that cannot be read, or a file that is no listing
    kNoPort = 5,       // the port does not open
    kPortLost = 6,     // the port went away while the command was using it
    kStalled = 7,      // the board took no byte for 5 s: not every word of a send went out
    kInterrupted = 8,  // Ctrl-C, SIGTERM or SIGHUP during a send: not every word went out
    kNoReply = 9,      // the board answered no query (ping, send --verify, log --query)
};

// The text of the exit statuses for the help pages.
QString ExitStatusHelp();

// The text with its long lines broken at spaces, for a terminal of 80 columns.
QString Wrapped(const QString& text);

// "morvane-cli: " and the message, on standard error.
void Complain(const QString& message);

// Parses a command's arguments (args[0] the program, args[1] the command); prints the
// parser's error and returns false on a usage error, shows the help and exits on --help.
bool ParseCommand(QCommandLineParser& parser, const QStringList& args);

// "1 value", "2 values": a count and its noun.
QString Counted(qint64 n, const char* one, const char* many);

// The port and board options of every command that talks to a board.
void AddBoardOptions(QCommandLineParser& parser);

// --reply-ms: how long a query's reply is awaited (the protocol's bound unless given).
void AddReplyOption(QCommandLineParser& parser);
// Reads --reply-ms into ms; complains and returns false when it is no number from 1 on.
bool ReadReplyMs(const QCommandLineParser& parser, double& ms);

// A port text as the link takes it: a device path relative to the working directory
// ("./board:", "tmp/board:") made absolute, every other text as it is.
QByteArray ResolvedPortText(const QString& text);

// Reads --port and --board; complains and returns false when one is missing or the board is
// none of the four names.
bool ReadBoardChoice(const QCommandLineParser& parser, devlink::PortChoice& choice);

// The folder where "COMn" and the port list look for devices: /dev, or MORVANE_DEV_DIR.
QString DeviceFolder();

// The link's bounds for a command: the device folder, and the reply bound (replyMs) of a
// command that reads.
devlink::LinkTuning CommandTuning(double replyMs = devlink::kFirstByteBoundMs);

// Sets the link up as the window does for its selectors' texts: the chosen port and board;
// starts the clock. ReopenPort then opens it as the window does, DTR by board.
void PrepareLink(devlink::Link& link, const devlink::PortChoice& choice);

// Why the port did not open, with a hint when the text lacks the colon a port text ends with.
QString NoPortMessage(const devlink::Link& link, const devlink::PortChoice& choice);

// Whether standard error is a terminal (progress and live lines go there only then).
bool StderrIsTerminal();

// What a presence query found: whether the board answered within the link's bound, the
// value it answered (nullopt for a line that is no number) and the time from the query
// going out to the reply's line end.
struct PingResult {
    bool answered = false;
    std::optional<qint32> value;
    double ms = 0;
};
// Drops what came unasked, sends the presence query and reads its reply.
PingResult PingBoard(devlink::Link& link);
// "no reply from the board on PORT within N ms".
QString NoReplyMessage(const devlink::PortChoice& choice, double replyMs);

int Ports(const QStringList& args);
int Send(const QStringList& args);
int Log(const QStringList& args);
int Ping(const QStringList& args);
int Stop(const QStringList& args);
int Go(const QStringList& args);
int Set(const QStringList& args);

}  // namespace cli
