#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <vector>

#include <QDir>
#include <QFile>
#include <QTemporaryFile>

#include "cli/common.h"
#include "cli/interrupt.h"
#include "editor/fileactions.h"
#include "editor/files.h"
#include "editor/listingcheck.h"
#include "editor/listingeditor.h"
#include "editor/numbers.h"
#include "editor/transfer.h"
#include "link/porterror.h"

namespace cli {

namespace {

// A write or the final drain that gets no byte out for this long ends the send; the window's
// "Run" has the same bound.
constexpr int kStallMs = devlink::kTransferStallMs;

// "Open" with the file named on the command line instead of a dialog's choice.
class NamedFile final : public editor::UserDialogs {
  public:
    explicit NamedFile(QString path) : path_(std::move(path)) {}

    bool RunOpenDialog(editor::FileDialogState& state) override {
        state.filterIndex = 1;  // a program listing
        state.fileName = path_;
        return true;
    }
    bool RunSaveDialog(editor::FileDialogState&) override { return false; }
    void ShowError(const QString& message) override { message_ = message; }
    // "Open" reports a line the resolution cannot read apart from reports about the file (a
    // read error, a file too large).
    void ShowLineError(const QString& message) override {
        message_ = message;
        lineError_ = true;
    }
    // "Open" skips a file it cannot open without a word; here the user named it, so say why.
    void NotOpened(const QString& reason) override { notOpened_ = reason; }

    // "Open" warns of a file without a listing's lines; send refuses such a file itself,
    // with the same check.
    void ShowWarning(const QString&) override {}
    bool Ask(const QString&) override { return false; }

    const QString& message() const { return message_; }
    const std::optional<QString>& notOpened() const { return notOpened_; }
    bool lineError() const { return lineError_; }

  private:
    QString path_;
    QString message_;
    bool lineError_ = false;
    std::optional<QString> notOpened_;
};

// Words sent of the header's count, redrawn in place on a terminal.
class ProgressBar {
  public:
    explicit ProgressBar(bool shown) : shown_(shown) {}

    void Start(int total) {
        total_ = total;
        Draw();
    }
    void Step() {
        ++sent_;
        Draw();
    }
    void Finish() {
        if (shown_ && drawn_) std::fputc('\n', stderr);
        drawn_ = false;
    }

  private:
    void Draw() {
        if (!shown_) return;
        constexpr int kWidth = 30;
        const int of = std::max(total_, sent_);
        const int full = of > 0 ? sent_ * kWidth / of : kWidth;
        char bar[kWidth + 1];
        for (int i = 0; i < kWidth; ++i) bar[i] = i < full ? '#' : '.';
        bar[kWidth] = '\0';
        std::fprintf(stderr, "\r[%s] %d/%d words", bar, sent_, of);
        std::fflush(stderr);
        drawn_ = true;
    }

    bool shown_;
    bool drawn_ = false;
    int total_ = 0;
    int sent_ = 0;
};

// Thrown from the transfer's progress calls once a signal asked the send to stop: the word
// in flight has gone out whole, no further word goes.
struct SendInterrupted {};

// Counts the words that leave the port: the transfer reports the header and each word as it
// writes them, and from the bytes that left the port follows how many words went out.
class WordCount {
  public:
    WordCount(bool progressShown, const InterruptWatch& interrupt)
        : progress_(progressShown), interrupt_(interrupt) {}

    editor::TransferView View() {
        return editor::TransferView{
            [this](const QString& status) {
                // The header shows as its letter and count ("p12  "); a failed open as
                // "COM error".
                if (status != devlink::PortStatusText(false)) {
                    if (interrupt_.interrupted()) throw SendInterrupted{};
                    words_ = status.mid(1).trimmed().toInt();
                    headerEnd_ = static_cast<quint64>(status.trimmed().size()) + 1;
                    progress_.Start(words_);
                }
            },
            [this](const QString& word) {
                // Each word is announced before it is written: it is the next to go.
                if (interrupt_.interrupted()) throw SendInterrupted{};
                const quint64 from = wordEnds_.empty() ? headerEnd_ : wordEnds_.back();
                wordEnds_.push_back(from + static_cast<quint64>(word.trimmed().size()) + 1);
                progress_.Step();
            }};
    }
    void Finish() { progress_.Finish(); }

    int words() const { return words_; }
    // Words wholly out among the first `gone` bytes written.
    qsizetype WordsOut(quint64 gone) const {
        return std::count_if(wordEnds_.begin(), wordEnds_.end(),
                             [gone](quint64 end) { return end <= gone; });
    }
    bool HeaderOut(quint64 gone) const { return headerEnd_ > 0 && gone >= headerEnd_; }

  private:
    ProgressBar progress_;
    const InterruptWatch& interrupt_;
    // Where each word's bytes end in what was written, header first.
    std::vector<quint64> wordEnds_;
    quint64 headerEnd_ = 0;
    int words_ = 0;
};

struct SendRequest {
    devlink::PortChoice choice;
    QString path;  // "-": standard input
    editor::TransferKind kind = editor::TransferKind::Run;
    bool verify = false;
    bool force = false;
    double replyMs = devlink::kFirstByteBoundMs;
};

QString SendHelp() {
    return Wrapped(
        QStringLiteral(
            "morvane-cli send FILE.qrun --port TEXT --board NAME [--eeprom] [--verify "
            "[--reply-ms MS]] [--force]\n"
            "\n"
            "Loads the listing as the window's \"Open\" does (labels resolved) and sends it as "
            "\"Run\" does, or as \"EEPROM\" does with --eeprom: the same line settings, DTR by "
            "board, bytes and pauses. FILE is a regular file, or - for the listing on standard "
            "input. A file that is no listing (none of its lines has a listing's form, or it "
            "holds NUL bytes or is not UTF-8 text) is refused before the port is opened; an "
            "empty file is an empty program. A listing with problems (a jump to an undefined "
            "label, a duplicate label, a jump past the end, a line that is none of instruction, "
            "label, remark or marker, more than 256 instruction words, a parameter out of range) "
            "is refused too, each problem line on standard error as FILE:LINE: reason; --force "
            "sends it anyway. With --verify, the board is asked whether it is there (as ping "
            "does) once the program has gone out: no reply ends with status 9. Ctrl-C, SIGTERM "
            "or SIGHUP stop the send after the word in flight (status 8, with the count of the "
            "words that went out). Shows the words sent on standard error when it is a "
            "terminal; writes nothing to standard output.\n"
            "\n"
            "Examples:\n"
            "  morvane-cli send scope.qrun --port /dev/ttyACM0: --board Nano\n"
            "  morvane-cli send scope.qrun --port COM1: --board Pico --eeprom --verify\n"
            "  generate-lesson | morvane-cli send - --port ./board: --board Tiny\n\n") +
        ExitStatusHelp());
}

// Reads the command line; an exit status when it is not usable.
std::optional<int> ReadSendRequest(const QStringList& args, SendRequest& request) {
    QCommandLineParser parser;
    parser.setApplicationDescription(SendHelp());
    parser.addPositionalArgument(QStringLiteral("send"), QString(), QStringLiteral("send"));
    parser.addPositionalArgument(QStringLiteral("file"),
                                 QStringLiteral("The listing (*.qrun), or - for standard input."),
                                 QStringLiteral("FILE.qrun"));
    AddBoardOptions(parser);
    const QCommandLineOption eeprom(QStringLiteral("eeprom"),
                                    QStringLiteral("Store the program in EEPROM instead of "
                                                   "running it."));
    parser.addOption(eeprom);
    const QCommandLineOption verify(QStringLiteral("verify"),
                                    QStringLiteral("Ask the board whether it is there once the "
                                                   "program has gone out (as ping does)."));
    parser.addOption(verify);
    AddReplyOption(parser);
    const QCommandLineOption force(QStringLiteral("force"),
                                   QStringLiteral("Send a listing with problems all the same."));
    parser.addOption(force);
    if (!ParseCommand(parser, args)) return kUsage;
    const QStringList positional = parser.positionalArguments();
    if (positional.size() != 2) {
        Complain(QStringLiteral("send takes one listing file (see --help)"));
        return kUsage;
    }
    if (!ReadBoardChoice(parser, request.choice)) return kUsage;
    request.path = positional.at(1);
    request.kind = parser.isSet(eeprom) ? editor::TransferKind::Eeprom : editor::TransferKind::Run;
    request.verify = parser.isSet(verify);
    request.force = parser.isSet(force);
    if (!ReadReplyMs(parser, request.replyMs)) return kUsage;
    return std::nullopt;
}

// The listing on standard input, copied to a file of its own so that "Open" reads it as it
// reads any listing (its size bound included). False with the system's words in why.
bool CopyStandardInput(QTemporaryFile& copy, QString& why) {
    copy.setFileTemplate(QDir::tempPath() + QStringLiteral("/morvane-cli-XXXXXX.qrun"));
    QFile in;
    if (!copy.open() || !in.open(stdin, QIODevice::ReadOnly)) {
        why = copy.errorString();
        return false;
    }
    // One byte beyond the bound, so that loading reports a listing too large.
    const QByteArray bytes = in.read(editor::kMaxListingFileBytes + 1);
    if (in.error() != QFileDevice::NoError) {
        why = in.errorString();
        return false;
    }
    if (copy.write(bytes) != bytes.size() || !copy.flush()) {
        why = copy.errorString();
        return false;
    }
    return true;
}

// Loads the listing as "Open" does; an exit status when it cannot be sent. shown names the
// file in messages (standard input for a copy of it).
std::optional<int> LoadListing(const QString& path, const QString& shown,
                               editor::ListingEditor& listing) {
    std::array<quint8, 256> samples{};
    editor::FileActions files(samples);
    NamedFile dialogs(path);
    files.Open(listing, dialogs);
    // A name "Open" refuses for a listing is refused before the file is read: a file that
    // cannot be read says so first all the same.
    std::optional<QString> notOpened = dialogs.notOpened();
    if (files.programFileName.isEmpty() && !notOpened) {
        const editor::ReadResult read = editor::ReadFileBytes(path, 0);
        if (!read.opened) notOpened = read.openError;
    }
    if (notOpened) {
        Complain(QStringLiteral("cannot read \"%1\": %2").arg(shown, *notOpened));
        return kFile;
    }
    if (!dialogs.message().isEmpty()) {
        Complain(
            QStringLiteral("%1: %2").arg(shown, QString(dialogs.message()).replace(path, shown)));
        return dialogs.lineError() ? kListing : kFile;
    }
    // A name "Open" refuses for a listing; it says nothing then.
    if (files.programFileName.isEmpty()) {
        Complain(
            QStringLiteral("\"%1\" is named as sample data (.dat), not as a listing").arg(shown));
        return kFile;
    }

    // Notes, a CSV or a picture would replace the board's program with an empty one: such a
    // file is refused before the port is touched. An empty file is an empty program.
    const editor::ReadResult content = editor::ReadFileBytes(path, editor::kMaxListingFileBytes);
    if (const std::optional<QString> fault = editor::ListingFileFault(content.bytes)) {
        Complain(QStringLiteral("\"%1\" %2; nothing was sent").arg(shown, *fault));
        return kListing;
    }
    return std::nullopt;
}

// The file's line number of each listing line: loading keeps only lines of two bytes or more,
// after the start marker, so the listing's own count would point elsewhere in the file.
std::vector<qsizetype> FileLineNumbers(const QString& path) {
    const editor::ReadResult read = editor::ReadFileBytes(path, editor::kMaxListingFileBytes);
    const QList<QByteArray> fileLines = editor::SplitFileLines(read.bytes);
    std::vector<qsizetype> numbers{0};  // the start marker is no line of the file
    for (qsizetype i = 0; i < fileLines.size(); ++i)
        if (fileLines.at(i).size() > 1) numbers.push_back(i + 1);
    return numbers;
}

// A listing the board would get otherwise than it reads (editor::ListingProblems, the
// window's marks and its question before "Run"): each problem on standard error as
// FILE:LINE: reason, as a compiler says it; refused with status 4 before the port is opened,
// unless forced.
std::optional<int> CheckProblems(const QString& path, const QString& shown,
                                 const editor::ListingEditor& listing, bool force) {
    const std::vector<editor::LineMark> problems = editor::ListingProblems(listing.lines());
    if (problems.empty()) return std::nullopt;
    const std::vector<qsizetype> numbers = FileLineNumbers(path);
    qsizetype lines = 0;
    qsizetype last = -1;
    for (const editor::LineMark& mark : problems) {
        const qsizetype index = mark.line;
        const qsizetype number = index >= 0 && index < static_cast<qsizetype>(numbers.size())
                                     ? numbers[static_cast<std::size_t>(index)]
                                     : editor::UserLineNumber(index);
        std::fprintf(stderr, "%s:%lld: %s\n", qUtf8Printable(shown), static_cast<long long>(number),
                     qUtf8Printable(mark.reason));
        if (index != last) ++lines;
        last = index;
    }
    const QString count = lines == 1 ? QStringLiteral("1 line has problems")
                                     : QStringLiteral("%1 lines have problems").arg(lines);
    if (force) {
        Complain(QStringLiteral("%1: %2; sent all the same (--force)").arg(shown, count));
        return std::nullopt;
    }
    Complain(
        QStringLiteral("%1: %2; nothing was sent (--force sends it anyway)").arg(shown, count));
    return kListing;
}

// After the transfer: waits for the driver to empty, says what went wrong and closes the port.
int EndSend(devlink::Link& link, const devlink::PortChoice& choice, WordCount& count,
            bool interrupted) {
    // Closing the port would drop what the driver still holds: the send is done only when
    // every byte has left. After a stalled write there is no point waiting again.
    devlink::Port& port = link.port();
    const qint64 left =
        link.status().PortOpen() ? port.Drain(port.WriteStalled() ? 0 : kStallMs) : -1;
    count.Finish();
    const devlink::PortState state = link.status().State();
    if (state.error == devlink::PortError::Lost) {
        Complain(QStringLiteral("port \"%1\" lost during the transfer: %2")
                     .arg(QString::fromLocal8Bit(choice.port), state.reason));
        return kPortLost;
    }
    if (!link.status().PortOpen()) {
        Complain(NoPortMessage(link, choice));
        return kNoPort;
    }
    if (port.WriteStalled() || left > 0) {
        const quint64 gone =
            link.status().BytesWritten() - static_cast<quint64>(std::max<qint64>(left, 0));
        const QString header =
            count.HeaderOut(gone) ? QString() : QStringLiteral(", not even the header");
        Complain(QStringLiteral("the board on \"%1\" took no byte for %2 s: %3 of %4 words went "
                                "out%5; the program on the board is incomplete")
                     .arg(QString::fromLocal8Bit(choice.port))
                     .arg(kStallMs / 1000)
                     .arg(count.WordsOut(gone))
                     .arg(count.words())
                     .arg(header));
        // What is left would otherwise hold the closing (a serial driver waits up to 30 s
        // for its output to drain), and a board that reads again must not get its tail.
        port.DiscardOutput();
        port.Close();
        return kStalled;
    }
    const quint64 gone = link.status().BytesWritten();
    if (interrupted && (!count.HeaderOut(gone) || count.WordsOut(gone) < count.words())) {
        port.Close();
        if (!count.HeaderOut(gone))
            Complain(
                QStringLiteral("interrupted: nothing was sent; the program on the board is "
                               "as it was"));
        else
            Complain(QStringLiteral("interrupted: %1 of %2 went out; the program on the board "
                                    "is incomplete")
                         .arg(count.WordsOut(gone))
                         .arg(Counted(count.words(), "word", "words")));
        return kInterrupted;
    }
    // The port stays open for --verify; the caller closes it.
    return kOk;
}

// --verify: the presence query once the program has gone out.
int Verify(devlink::Link& link, const SendRequest& request, const InterruptWatch& interrupt) {
    link.waiter().BeginAction();
    PingResult ping;
    try {
        if (!interrupt.interrupted()) ping = PingBoard(link);
    } catch (const devlink::WaitEnded&) {
    }
    link.port().Close();
    if (interrupt.interrupted()) {
        Complain(
            QStringLiteral("interrupted: the program went out whole, the board was not "
                           "asked whether it is there"));
        return kInterrupted;
    }
    if (!ping.answered) {
        Complain(NoReplyMessage(request.choice, request.replyMs) +
                 QStringLiteral(" after the program went out"));
        return kNoReply;
    }
    return kOk;
}

}  // namespace

int Send(const QStringList& args) {
    SendRequest request;
    if (const std::optional<int> status = ReadSendRequest(args, request)) return *status;
    QString path = request.path;
    QString shown = request.path;
    QTemporaryFile piped;
    if (path == QLatin1String("-")) {
        QString why;
        if (!CopyStandardInput(piped, why)) {
            Complain(QStringLiteral("cannot read standard input: %1").arg(why));
            return kFile;
        }
        path = piped.fileName();
        shown = QStringLiteral("standard input");
    }
    editor::ListingEditor listing;
    if (const std::optional<int> status = LoadListing(path, shown, listing)) return *status;
    if (const std::optional<int> status = CheckProblems(path, shown, listing, request.force))
        return *status;

    // A board that stopped reading ends the send instead of making every word wait.
    devlink::LinkTuning tuning = CommandTuning(request.replyMs);
    tuning.writeStallMs = kStallMs;
    devlink::Link link(tuning);
    PrepareLink(link, request.choice);

    InterruptWatch interrupt(link.waiter());
    WordCount count(StderrIsTerminal(), interrupt);
    bool interrupted = false;
    try {
        editor::Transfer(link, request.kind, listing.lines(), count.View());
    } catch (const editor::ConvertError& e) {
        count.Finish();
        link.port().Close();
        Complain(QStringLiteral("%1: %2 (the words before that line were sent)")
                     .arg(shown, editor::ErrorMessage(e)));
        return kListing;
    } catch (const SendInterrupted&) {
        interrupted = true;
    } catch (const devlink::WaitEnded&) {
        // The transfer's own waits do not end with the signal; should one, it is the same.
        interrupted = true;
    }
    const int status = EndSend(link, request.choice, count, interrupted);
    if (status != kOk || !request.verify) {
        link.port().Close();
        return status;
    }
    return Verify(link, request, interrupt);
}

}  // namespace cli
