#include <QDateTime>
#include <QScopeGuard>

#include <signal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <vector>

#include "cli/common.h"
#include "cli/csvout.h"
#include "cli/interrupt.h"
#include "link/numbertext.h"
#include "link/protocol.h"

namespace cli {

namespace {

// How often the rows gathered so far are handed to the system and the live line redrawn.
constexpr double kFlushMs = 200;
// How long a stream's reader lets data gather before it waits for more: the program wakes
// a few hundred times a second instead of for every slice of bytes the line delivers.
// Nothing is lost (the driver holds what comes meanwhile).
constexpr double kGatherMs = 5.0;
// Bytes that come this soon after the port opened were already on their way: a stream that
// was running, cut at an arbitrary byte. A board that starts sending later begins with a
// whole line. Covers a USB adapter's batching (16 ms) and a busy machine.
constexpr double kArrivingMs = 20.0;

// A time as the CSV writes it, to the microsecond: a value read a fraction of a microsecond
// before the time is up would otherwise be written at the limit itself.
double AsWritten(double ms) {
    return std::round(ms * 1000.0) / 1000.0;
}

struct LogPlan {
    QString out;
    double limitMs = 0;  // 0: no time limit
    qint64 count = 0;    // 0: no count
    QByteArray query;    // empty: listen to the stream
    double intervalMs = 0;
    QList<QByteArray> columns;
    double replyMs = devlink::kFirstByteBoundMs;
    bool wallTime = false;
    bool portColumn = false;
};

// The query letters as columns; complains and returns false for a letter that is no query
// or one that comes twice (two columns of one name).
bool ReadQueryColumns(const QByteArray& query, QList<QByteArray>& columns) {
    if (query.isEmpty()) {
        Complain(QStringLiteral("--query needs letters from A to H"));
        return false;
    }
    for (const char letter : query) {
        // Each column is named as the window names the reading.
        const char* const column = devlink::ReadingName(letter);
        if (!column) {
            Complain(QStringLiteral("--query takes the letters A to H, not \"%1\"")
                         .arg(QLatin1Char(letter)));
            return false;
        }
        if (columns.contains(QByteArray(column))) {
            Complain(QStringLiteral("--query names \"%1\" twice: each letter is one column")
                         .arg(QLatin1Char(letter)));
            return false;
        }
        columns << QByteArray(column);
    }
    return true;
}

// --timestamps and --port-column.
bool ReadExtraColumns(const QCommandLineParser& parser, LogPlan& plan) {
    const QString stamps = parser.value(QStringLiteral("timestamps"));
    if (!stamps.isEmpty() && stamps != QLatin1String("elapsed") &&
        stamps != QLatin1String("wall")) {
        Complain(QStringLiteral("--timestamps takes elapsed or wall, not \"%1\"").arg(stamps));
        return false;
    }
    plan.wallTime = stamps == QLatin1String("wall");
    plan.portColumn = parser.isSet(QStringLiteral("port-column"));
    return true;
}

bool ReadPlan(const QCommandLineParser& parser, LogPlan& plan) {
    const auto has = [&](const char* name) { return parser.isSet(QString::fromLatin1(name)); };
    const auto value = [&](const char* name) { return parser.value(QString::fromLatin1(name)); };
    // --seconds and --count together: whichever comes first ends the log.
    bool ok = true;
    if (has("seconds")) {
        const double s = value("seconds").toDouble(&ok);
        if (!ok || !(s > 0) || s > 1e9) {
            Complain(QStringLiteral("--seconds needs a number above 0"));
            return false;
        }
        plan.limitMs = s * 1000.0;
    }
    if (has("count")) {
        plan.count = value("count").toLongLong(&ok);
        if (!ok || plan.count <= 0) {
            Complain(QStringLiteral("--count needs a whole number above 0"));
            return false;
        }
    }
    if (has("interval") && !has("query")) {
        Complain(QStringLiteral("--interval goes with --query"));
        return false;
    }
    if (has("query")) {
        plan.query = value("query").toLatin1();
        if (!ReadQueryColumns(plan.query, plan.columns)) return false;
        if (!has("interval")) {
            Complain(QStringLiteral("--query needs --interval"));
            return false;
        }
        plan.intervalMs = value("interval").toDouble(&ok);
        if (!ok || !(plan.intervalMs >= 0) || plan.intervalMs > 1e9) {
            Complain(QStringLiteral("--interval needs milliseconds, 0 or more"));
            return false;
        }
    } else {
        plan.columns << QByteArray("value");
    }
    plan.out = value("out");
    return ReadReplyMs(parser, plan.replyMs) && ReadExtraColumns(parser, plan);
}

// One logging run on an open link.
class Logger {
  public:
    Logger(devlink::Link& link, const LogPlan& plan, CsvOut& out)
        : link_(link), plan_(plan), out_(out), values_(plan.columns.size()) {
        for (const char letter : plan.query)
            if (const auto query = devlink::QueryOfLetter(letter)) queries_.push_back(*query);
    }

    // When the port opened (link clock): bytes soon after it belong to a running stream.
    void SetOpenedMs(double ms) { openedMs_ = ms; }

    // Runs until the count, the time, an interrupt, a lost port or a failed write.
    void Run() {
        out_.Header(plan_.columns);
        SetStart();
        nextTickMs_ = start_ + kFlushMs;
        // The flushes and a time limit come due inside the link's waits too: a stream may
        // fall silent.
        ArmDue();
        {
            const auto disarm = qScopeGuard([this] { link_.waiter().ClearDue(); });
            try {
                if (plan_.query.isEmpty())
                    Stream();
                else
                    Query();
            } catch (const devlink::WaitEnded&) {
            }
        }
        ShowLive(true);
    }

    qint64 rows() const { return rows_; }
    qint64 unreadable() const { return unreadable_; }
    qint64 missing() const { return missing_; }
    qint64 emptyCells() const { return emptyCells_; }
    qint64 skipped() const { return skipped_; }
    bool answered() const { return answered_; }
    qint64 unaskedLines() const { return unaskedLines_; }
    quint64 unaskedBytes() const { return unaskedBytes_; }
    bool writeFailed() const { return writeFailed_; }
    void SetLiveLine(bool on) { live_ = on; }

  private:
    // The values a board program sends by itself, one per line as "Plotter" reads them,
    // with no purge: nothing that arrives after the port opened is dropped.
    void Stream() {
        SkipCutLine();
        for (;;) {
            if (Done()) return;
            values_[0] = Read(devlink::FirstByte::Unbounded);
            const double t = link_.clock().Ms() - start_;
            if (link_.clock().Ms() >= nextTickMs_) Tick();
            // A value that came after the time was up is not part of the log.
            if (plan_.limitMs > 0 && AsWritten(t) >= plan_.limitMs) return;
            if (!Write(t)) return;
        }
    }

    // A stream that was already running when the port opened arrives cut at an arbitrary
    // byte: its first line is a fragment ("64" of "164", or a bare line end), so the log starts
    // after the first line end. Bytes that come later start a whole line and are all kept.
    void SkipCutLine() {
        const double until = openedMs_ + kArrivingMs;
        while (link_.status().PendingBytes() == 0 && link_.status().PortOpen() &&
               link_.clock().Ms() < until) {
            link_.waiter().IdleWait(until, true);
            link_.waiter().ThrowIfEnded();
        }
        if (link_.status().PendingBytes() == 0) return;
        try {
            link_.reader().ReadNumber(devlink::FirstByte::Unbounded, kGatherMs);
        } catch (const devlink::ConvertError&) {
        }
    }

    // Rounds of queries at absolute deadlines, as the polled plot modes pace their samples: a
    // purge, the first round at once, round k no earlier than k intervals after the start,
    // and rounds that fell behind follow without waiting until the schedule is met again.
    // Before each round what the board sent unasked is dropped, as the bench's poll does.
    void Query() {
        const double d = plan_.intervalMs;
        double deadline = link_.clock().Ms() + d;
        DropUnasked();
        SetStart();
        for (qint64 round = 0;; ++round) {
            if (Done()) return;
            if (round > 0) {
                SkipMissed(deadline);
                const double next = std::max(deadline, link_.clock().Ms());
                if (plan_.limitMs > 0 && next - start_ >= plan_.limitMs) return;
                link_.waiter().WaitUntil(deadline);
                deadline += d;
                DropUnasked();
            }
            const double t = link_.clock().Ms() - start_;
            qint64 missing = 0;
            for (std::size_t i = 0; i < queries_.size(); ++i) {
                devlink::SendQuery(link_.port(), queries_[i]);
                auto& cell = values_[i];
                cell = Read(devlink::FirstByte::Bounded);
                // No answer within the bound is no reading: an empty cell, not a 0.
                if (link_.reader().LastReadEmpty()) {
                    cell.reset();
                    ++missing;
                } else {
                    answered_ = true;
                }
            }
            // A round the time limit cut short is not written (the wait above throws then).
            missing_ += missing;
            if (!Write(t)) return;
            if (link_.clock().Ms() >= nextTickMs_) Tick();
        }
    }

    // The time 0 of the rows, on the link's clock and on the wall clock.
    void SetStart() {
        start_ = link_.clock().Ms();
        out_.SetWallOrigin(QDateTime::currentMSecsSinceEpoch());
    }

    // A board that kept a round waiting (a stall, a slow reply) leaves the rounds whose time
    // has passed by more than one interval: they are skipped and counted rather than sent in
    // a burst, whose rows would all carry nearly one time. A late round within one interval
    // still goes out at once.
    void SkipMissed(double& deadline) {
        const double d = plan_.intervalMs;
        if (d <= 0) return;
        while (link_.clock().Ms() - deadline > d &&
               !(plan_.limitMs > 0 && deadline - start_ >= plan_.limitMs)) {
            deadline += d;
            ++skipped_;
        }
    }

    // Reads what came since the last round (nobody asked for it), counting its lines, and
    // discards the rest. Two rounds in a row that find such bytes mean the board's own
    // program is sending (one can be a late reply): warned about once.
    void DropUnasked() {
        const quint32 pending = link_.status().PendingBytes();
        quint64 dropped = 0;
        for (quint32 i = 0; i < pending; ++i) {
            const qint32 b = link_.reader().ReadByteTimed();
            if (b < 0) break;
            ++dropped;
            if (b == '\n') ++unaskedLines_;
        }
        link_.port().Purge();
        dropped += link_.port().LastPurgeDropped();
        unaskedBytes_ += dropped;
        unaskedStreak_ = dropped > 0 ? unaskedStreak_ + 1 : 0;
        if (unaskedStreak_ >= 2 && !warnedUnasked_) {
            warnedUnasked_ = true;
            ShowLiveBreak();
            Complain(QStringLiteral(
                "the board's program is sending lines nobody asked for; they are dropped "
                "before each round, but one that comes during a round mixes with the replies "
                "(stop the board's program for a clean log)"));
        }
    }

    bool Done() const {
        return (plan_.count > 0 && rows_ >= plan_.count) || !link_.status().PortOpen();
    }

    // A line whose digits make no number leaves its cell empty; the log goes on.
    std::optional<qint32> Read(devlink::FirstByte first) {
        try {
            // Only a stream's values gather first: a reply is waited for at once, as a pause
            // before it would slow every round.
            return link_.reader().ReadNumber(first, kGatherMs);
        } catch (const devlink::ConvertError&) {
            ++unreadable_;
            return std::nullopt;
        }
    }

    bool Write(double t) {
        if (out_.Row(rows_, t, values_.data(), static_cast<int>(values_.size()))) {
            ++rows_;
            for (const auto& cell : values_)
                if (!cell) ++emptyCells_;
            return true;
        }
        writeFailed_ = true;
        return false;
    }

    // The next flush, or the end of the time, whichever comes first. The time bounds the
    // whole run: also a round that waits for replies that do not come.
    void ArmDue() {
        double due = nextTickMs_;
        if (plan_.limitMs > 0) due = std::min(due, start_ + plan_.limitMs + 1);
        link_.waiter().SetDue(due, [this] {
            if (plan_.limitMs > 0 && link_.clock().Ms() - start_ > plan_.limitMs) {
                link_.waiter().EndAction();
                return;
            }
            if (link_.clock().Ms() >= nextTickMs_) Tick();
            ArmDue();
        });
    }

    void Tick() {
        nextTickMs_ = link_.clock().Ms() + kFlushMs;
        if (!out_.Flush()) {
            writeFailed_ = true;
            link_.waiter().EndAction();
        }
        ShowLive(false);
    }

    // A message on standard error starts on a line of its own, not after the live line.
    void ShowLiveBreak() {
        if (live_) std::fputs("\r\x1b[K", stderr);
    }

    // Values so far, their rate since the last redraw, and a lost port; at the end the total.
    void ShowLive(bool last) {
        if (!live_) return;
        const double now = link_.clock().Ms();
        const qint64 values = rows_ * static_cast<qint64>(values_.size());
        const double rate = now > liveMs_ ? (values - liveValues_) * 1000.0 / (now - liveMs_) : 0;
        liveMs_ = now;
        liveValues_ = values;
        const char* lost = link_.status().PortOpen() ? "" : ", port lost";
        const QByteArray count = Counted(values, "value", "values").toLatin1();
        if (last)
            std::fprintf(stderr, "\r%s%s\x1b[K\n", count.constData(), lost);
        else
            std::fprintf(stderr, "\r%s, %.0f values/s%s\x1b[K", count.constData(), rate, lost);
        std::fflush(stderr);
    }

    devlink::Link& link_;
    const LogPlan& plan_;
    std::vector<devlink::Query> queries_;
    CsvOut& out_;
    std::vector<std::optional<qint32>> values_;
    double start_ = 0;
    double nextTickMs_ = 0;
    qint64 rows_ = 0;
    qint64 unreadable_ = 0;
    qint64 missing_ = 0;
    qint64 emptyCells_ = 0;
    qint64 skipped_ = 0;
    bool answered_ = false;
    qint64 unaskedLines_ = 0;
    quint64 unaskedBytes_ = 0;
    int unaskedStreak_ = 0;
    bool warnedUnasked_ = false;
    double openedMs_ = 0;
    bool writeFailed_ = false;
    bool live_ = false;
    double liveMs_ = 0;
    qint64 liveValues_ = 0;
};

QString LogHelp() {
    return Wrapped(
        QStringLiteral(
            "morvane-cli log --port TEXT --board NAME [--out FILE.csv] [--seconds S] [--count N]"
            " [--query LETTERS --interval MS [--reply-ms MS]] [--timestamps wall] "
            "[--port-column]\n"
            "\n"
            "Without --query, records the values the board's program streams (one decimal line "
            "each, read as the \"Plotter\" mode reads them: modulo 256), continuously, until "
            "Ctrl-C, the time or the count, whichever comes first. With --query, sends the "
            "query letters at the interval, paced by absolute deadlines as the polled plot "
            "modes are, and writes one row per round; a round whose time has passed by more "
            "than one interval (the board kept an earlier one waiting) is skipped and counted. "
            "A reply that does not come within the reply bound leaves its cell empty; when no "
            "query at all is answered the status is 9.\n"
            "The CSV starts with the header index,time_ms and one column per value: \"value\", "
            "or the letter's reading (A to D, AD0, AD1, AD2, Pin for E to H); each letter once. "
            "time_ms counts from the start of the log. --timestamps wall adds a column "
            "wall_time with each row's local time, ISO 8601 with milliseconds and the offset "
            "(2027-01-04T10:32:15.123+01:00); --port-column adds a column port with the port "
            "text, for logs of several boards put together. A line that is no number leaves "
            "its cell empty. On Ctrl-C, SIGTERM or SIGHUP, or a lost port, the rows so far are "
            "written, the file is closed and the number of values and empty cells is reported "
            "on standard error, where a terminal also gets a live count. A write that fails (a "
            "full disk, a file-size limit) ends the log with the system's words and status 3, "
            "the file ending with its last whole row.\n"
            "\n"
            "Examples:\n"
            "  morvane-cli log --port /dev/ttyACM0: --board Nano --seconds 10 --out stream.csv\n"
            "  morvane-cli log --port ./board: --board Nano --query EFG --interval 4 "
            "--count 500 --out - > adc.csv\n"
            "  morvane-cli log --port COM1: --board Pico --query A --interval 1000 "
            "--timestamps wall --port-column --out room3.csv\n\n") +
        ExitStatusHelp());
}

// Reads the command line; an exit status when it is not usable.
std::optional<int> ReadLogCommand(const QStringList& args, devlink::PortChoice& choice,
                                  LogPlan& plan) {
    QCommandLineParser parser;
    parser.setApplicationDescription(LogHelp());
    parser.addPositionalArgument(QStringLiteral("log"), QString(), QStringLiteral("log"));
    AddBoardOptions(parser);
    parser.addOption({QStringLiteral("out"),
                      QStringLiteral("The CSV file (created or emptied); standard output if "
                                     "not given or -."),
                      QStringLiteral("file")});
    parser.addOption({QStringLiteral("seconds"),
                      QStringLiteral("Stop after this time (with --count: whichever comes "
                                     "first)."),
                      QStringLiteral("s")});
    parser.addOption({QStringLiteral("count"),
                      QStringLiteral("Stop after this many rows (values, or rounds with "
                                     "--query)."),
                      QStringLiteral("n")});
    parser.addOption({QStringLiteral("query"),
                      QStringLiteral("Query letters sent each round, in order, each once (e.g. "
                                     "EFG)."),
                      QStringLiteral("letters")});
    parser.addOption({QStringLiteral("interval"),
                      QStringLiteral("Milliseconds from one round to the next (0: as fast as "
                                     "the board answers)."),
                      QStringLiteral("ms")});
    AddReplyOption(parser);
    parser.addOption({QStringLiteral("timestamps"),
                      QStringLiteral("elapsed (time_ms only, the default) or wall (a column "
                                     "wall_time with the local time as well)."),
                      QStringLiteral("kind")});
    parser.addOption(
        {QStringLiteral("port-column"), QStringLiteral("A column port with the port text.")});
    if (!ParseCommand(parser, args)) return kUsage;
    if (parser.positionalArguments().size() != 1) {
        Complain(QStringLiteral("log takes no arguments besides its options (see --help)"));
        return kUsage;
    }
    if (!ReadBoardChoice(parser, choice) || !ReadPlan(parser, plan)) return kUsage;
    return std::nullopt;
}

// "5 values and 1 empty cell": the cells with a value and the empty ones, apart.
QString Cells(qint64 values, qint64 empty, qint64 ofValues = -1, qint64 ofEmpty = -1) {
    const QString v =
        ofValues < 0
            ? Counted(values, "value", "values")
            : QStringLiteral("%1 of %2").arg(values).arg(Counted(ofValues, "value", "values"));
    if (empty == 0 && ofEmpty <= 0) return v;
    const QString e = ofEmpty < 0 ? Counted(empty, "empty cell", "empty cells")
                                  : QStringLiteral("%1 of %2")
                                        .arg(empty)
                                        .arg(Counted(ofEmpty, "empty cell", "empty cells"));
    return v + QStringLiteral(" and ") + e;
}

// What the log did, for standard error.
QString Summary(const Logger& logger, const LogPlan& plan, const CsvOut& out) {
    // What reached the file, not what was read: a full disk keeps rows from it.
    const qint64 readEmpty = logger.emptyCells();
    const qint64 readValues = logger.rows() * plan.columns.size() - readEmpty;
    const qint64 writtenEmpty = out.emptyCellsWritten();
    const qint64 writtenValues = out.rowsWritten() * plan.columns.size() - writtenEmpty;
    const bool all = writtenValues == readValues && writtenEmpty == readEmpty;
    QString summary = (all ? Cells(writtenValues, writtenEmpty)
                           : Cells(writtenValues, writtenEmpty, readValues, readEmpty)) +
                      QStringLiteral(" written to %1").arg(out.where());
    if (!plan.query.isEmpty())
        summary += QStringLiteral(" (%1)").arg(Counted(logger.rows(), "round", "rounds"));
    if (logger.unreadable() > 0)
        summary +=
            QStringLiteral(", %1 (%2)")
                .arg(Counted(logger.unreadable(), "line was no number", "lines were no number"),
                     QLatin1String(logger.unreadable() == 1 ? "empty cell" : "empty cells"));
    if (logger.missing() > 0)
        summary += QStringLiteral(", %1 (%2)")
                       .arg(Counted(logger.missing(), "reply missing", "replies missing"),
                            QLatin1String(logger.missing() == 1 ? "empty cell" : "empty cells"));
    if (logger.skipped() > 0)
        summary += QStringLiteral(", %1: the board was slow")
                       .arg(Counted(logger.skipped(), "round skipped", "rounds skipped"));
    if (logger.unaskedLines() > 0)
        summary += QStringLiteral(", %1").arg(
            Counted(logger.unaskedLines(), "unasked line dropped", "unasked lines dropped"));
    else if (logger.unaskedBytes() > 0)
        summary +=
            QStringLiteral(", %1").arg(Counted(static_cast<qint64>(logger.unaskedBytes()),
                                               "unasked byte dropped", "unasked bytes dropped"));
    return summary;
}

}  // namespace

int Log(const QStringList& args) {
    devlink::PortChoice choice;
    LogPlan plan;
    if (const std::optional<int> status = ReadLogCommand(args, choice, plan)) return *status;

    // A file-size limit (ulimit -f) would kill the log mid-row with SIGXFSZ; ignored, the
    // write fails with "File too large" and the log ends with its rows whole.
    ::signal(SIGXFSZ, SIG_IGN);
    devlink::Link link(CommandTuning(plan.replyMs));
    PrepareLink(link, choice);
    // The port first: a port that does not open leaves an existing file alone.
    if (!link.ReopenPort()) {
        Complain(NoPortMessage(link, choice));
        return kNoPort;
    }
    const double openedMs = link.clock().Ms();
    CsvOut out;
    out.AddColumns(plan.wallTime, plan.portColumn ? choice.port : QByteArray());
    if (!out.Open(plan.out)) {
        Complain(QStringLiteral("cannot write \"%1\": %2").arg(out.where(), out.error()));
        return kFile;
    }

    Logger logger(link, plan, out);
    logger.SetOpenedMs(openedMs);
    logger.SetLiveLine(StderrIsTerminal());
    // The log's action begins before the signals are watched, so a Ctrl-C from the first
    // moment on ends it.
    link.waiter().BeginAction();
    InterruptWatch interrupt(link.waiter());
    logger.Run();
    const bool closed = out.Close();
    const devlink::PortState state = link.status().State();
    const bool lost = state.error == devlink::PortError::Lost;
    const QString lostText = state.reason;
    link.port().Close();

    QString summary = Summary(logger, plan, out);
    if (interrupt.interrupted()) summary = QStringLiteral("interrupted; ") + summary;
    if (lost) {
        Complain(QStringLiteral("port \"%1\" lost: %2; %3")
                     .arg(QString::fromLocal8Bit(choice.port), lostText, summary));
        return kPortLost;
    }
    if (logger.writeFailed() || !closed) {
        Complain(
            QStringLiteral("writing \"%1\" failed: %2; %3").arg(out.where(), out.error(), summary));
        return kFile;
    }
    // A port where no board answers is no log of that board.
    if (!plan.query.isEmpty() && !logger.answered()) {
        Complain(NoReplyMessage(choice, plan.replyMs) + QStringLiteral("; ") + summary);
        return kNoReply;
    }
    Complain(summary);
    return kOk;
}

}  // namespace cli
