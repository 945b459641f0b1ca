/*
 * Turns a plot's events into CSV rows in a memory buffer and writes them to a descriptor, and
 * separately judges from a trace's values whether it was sampled too slowly. Opening puts the
 * header in the buffer, each sample becomes a row through AddSample and AppendRow, and Flush is
 * the only place that writes. fd_ carries the state: once it is negative, events are refused. A
 * failed Flush closes the descriptor itself, so code that goes on after it must look at its result
 * or at active() again.
 */
#include "bench/recording.h"

#include <QFile>

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>

#include "bench/measure.h"
#include "bench/modefacts.h"

namespace bench {

namespace {

// Rows gathered before they are written even when no second has passed: at 250 samples a
// second of three channels a second's rows take some 10 KiB.
constexpr std::size_t kBufferBytes = 64 * 1024;
// The longest row: a time, a pass, an index, three counts and three volts with commas.
constexpr std::size_t kRowMax = 256;
// Rows reach the file when the oldest unwritten one is this old.
constexpr double kFlushAgeMs = 1000;
constexpr double kFullScale = 255.0;

double SteadyMs() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

// "12,345": thousands apart with commas, as the status line shows counts.
QString Thousands(qint64 n) {
    QString digits = QString::number(n);
    // Working from the right keeps the remaining positions valid: 12345 gets a comma at 2, then at
    // is -1 and the loop ends.
    for (qsizetype at = digits.size() - 3; at > 0; at -= 3) digits.insert(at, QLatin1Char(','));
    return digits;
}

}  // namespace

QStringList RecordingColumns(PlotMode mode, const QString& reference) {
    const ModeFacts& facts = FactsOf(mode);
    QStringList columns{QStringLiteral("time_ms"), QStringLiteral("pass"), QStringLiteral("index")};
    columns << TraceNames(facts);
    if (!ReferenceVolts(reference)) return columns;
    // OpenFd gives a scale to the same traces under the same conditions, and AddSample writes them
    // in this order; change one and the header no longer fits the rows.
    for (int t = 0; t < facts.values; ++t) {
        const TraceFacts& trace = facts.traces[static_cast<std::size_t>(t)];
        if (trace.analogue) columns << QString::fromLatin1(trace.name) + QStringLiteral("_V");
    }
    return columns;
}

RecordingWriter::RecordingWriter() : clock_(SteadyMs) {}

RecordingWriter::~RecordingWriter() {
    Close();
}

bool RecordingWriter::Open(const QString& path, PlotMode mode, const QString& reference) {
    // Finishes a running recording before O_TRUNC empties the path, which may be the same file.
    // Clearing error_ must follow, since Close can set it.
    Close();
    error_.clear();
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return Fail(errno);
    return OpenFd(fd, mode, reference);
}

bool RecordingWriter::OpenFd(int fd, PlotMode mode, const QString& reference) {
    // Needed for callers that come here directly: overwriting fd_ would leak the old descriptor
    // and lose its buffered rows.
    Close();
    error_.clear();
    fd_ = fd;
    mode_ = mode;
    const ModeFacts& facts = FactsOf(mode);
    values_ = facts.values;
    voltScale_.assign(static_cast<std::size_t>(values_), 0.0);
    if (const std::optional<double> volts = ReferenceVolts(reference)) {
        for (int t = 0; t < values_; ++t) {
            // At 3.3 V a count is 3.3 / 255 = 0.01294 V, so 128 is written as 1.6565. Other traces
            // keep 0, which AddSample takes as no volts column.
            if (facts.traces[static_cast<std::size_t>(t)].analogue)
                voltScale_[static_cast<std::size_t>(t)] = *volts / kFullScale;
        }
    }
    buffer_.resize(kBufferBytes);
    used_ = 0;
    fileBytes_ = 0;
    originMs_.reset();
    lastMs_ = 0;
    pass_ = 0;
    index_ = 0;
    samples_ = 0;
    // The header goes out with the first rows: a file that takes nothing says so then.
    const QByteArray header = RecordingColumns(mode, reference).join(QLatin1Char(',')).toLatin1();
    AppendRow(header.constData(), static_cast<std::size_t>(header.size()));
    AppendRow("\r\n", 2);
    return true;
}

bool RecordingWriter::Append(const PlotBatch& batch) {
    for (const PlotEvent& e : batch) {
        if (!Append(e)) return false;
    }
    return active();
}

bool RecordingWriter::Append(const PlotEvent& event) {
    if (!active()) return false;
    switch (event.kind) {
        case PlotEvent::Kind::PassBegin:
            BeginPass(event);
            break;
        case PlotEvent::Kind::Sample:
            AddSample(event);
            break;
        case PlotEvent::Kind::PassEnd:
            break;
        case PlotEvent::Kind::Status:
            // What a plot that ended took is in the file at once.
            if (IsEnd(event.status.phase)) Flush();
            break;
    }
    // Checked after the event, so a row just added is included; active() comes first because the
    // event itself may have ended the recording.
    if (active() && oldestUnwritten_ && clock_() - *oldestUnwritten_ >= kFlushAgeMs) Flush();
    return active();
}

void RecordingWriter::BeginPass(const PlotEvent& event) {
    // The header fixed the columns for one mode. Ending through Close leaves error() empty if the
    // last rows go out, so this end does not look like a failure.
    if (event.status.mode != mode_) {
        Close();
        return;
    }
    ++pass_;
    index_ = 0;
}

void RecordingWriter::AddSample(const PlotEvent& event) {
    if (pass_ == 0) return;
    // Set once and kept across passes: samples at 5000 and 5004.125 ms get the times 0.000 and
    // 4.125.
    if (!originMs_) originMs_ = event.ms;
    const double ms = event.ms - *originMs_;
    lastMs_ = std::max(lastMs_, ms);
    // Each field leaves room for its comma and the line end; a number too long for the row
    // (a clock gone wild) drops the row rather than write past it.
    char row[kRowMax];
    char* const end = row + sizeof row - 2;
    char* at = row;
    bool fits = true;
    const auto field = [&](auto value, auto... format) {
        if (at != row && fits) *at++ = ',';
        const std::to_chars_result r = std::to_chars(at, end - 1, value, format...);
        // Once a field fails, fits stays false and at stands still, so no further comma is written
        // and the whole row is dropped below.
        fits = fits && r.ec == std::errc();
        if (fits) at = r.ptr;
    };
    field(ms, std::chars_format::fixed, 3);
    field(pass_);
    field(index_);
    for (int c = 0; c < values_; ++c) field(event.values[static_cast<std::size_t>(c)]);
    for (int c = 0; c < values_; ++c) {
        const double scale = voltScale_[static_cast<std::size_t>(c)];
        if (scale != 0)
            field(event.values[static_cast<std::size_t>(c)] * scale, std::chars_format::fixed, 4);
    }
    if (!fits) return;
    *at++ = '\r';
    *at++ = '\n';
    AppendRow(row, static_cast<std::size_t>(at - row));
    ++index_;
    ++samples_;
}

void RecordingWriter::AppendRow(const char* row, std::size_t size) {
    // Flushing first keeps a row from being split between two buffers; on success used_ is 0
    // again. A row must be smaller than the buffer, as kRowMax ensures for samples.
    if (used_ + size > buffer_.size() && !Flush()) return;
    if (!oldestUnwritten_) oldestUnwritten_ = clock_();
    std::memcpy(buffer_.data() + used_, row, size);
    used_ += size;
}

bool RecordingWriter::Flush() {
    if (!active()) return false;
    oldestUnwritten_.reset();
    std::size_t done = 0;
    // write may take fewer bytes than asked, so done advances until all are out. An empty buffer
    // skips the loop and succeeds.
    while (done < used_) {
        const ssize_t n = ::write(fd_, buffer_.data() + done, used_ - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // Saved before fstat and ftruncate can change errno. A write of 0 bytes sets no errno,
            // so it counts as EIO.
            const int why = n < 0 ? errno : EIO;
            // Whatever part of a row went out is cut off again: the file ends on a whole row.
            const char* const begin = buffer_.data();
            // Searches backwards through what went out; base() points just past the newline found.
            // With 100 bytes out and the last newline at offset 79, 80 bytes are kept; with none,
            // 0.
            const auto last = std::find(std::make_reverse_iterator(begin + done),
                                        std::make_reverse_iterator(begin), '\n');
            fileBytes_ += last.base() - begin;
            struct stat st {};
            // A descriptor from OpenFd may be a pipe, which cannot be cut. fileBytes_ counts from
            // 0 at opening, so the cut fits a file that was empty then.
            if (::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode))
                static_cast<void>(::ftruncate(fd_, static_cast<off_t>(fileBytes_)));
            return Fail(why);
        }
        done += static_cast<std::size_t>(n);
    }
    fileBytes_ += static_cast<qint64>(used_);
    used_ = 0;
    return true;
}

bool RecordingWriter::Close() {
    if (!active()) return error_.isEmpty();
    const bool flushed = Flush();
    // A failed Flush has already closed the descriptor through Fail; closing again could hit a
    // number since reused.
    if (!active()) return flushed;
    const int closed = ::close(fd_);
    const int why = errno;
    fd_ = -1;
    if (closed != 0) {
        error_ = QString::fromLocal8Bit(std::strerror(why));
        return false;
    }
    return true;
}

bool RecordingWriter::Fail(int error) {
    error_ = QString::fromLocal8Bit(std::strerror(error));
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    // Drops the rows that could not be written, so nothing of them carries over into a later
    // recording.
    used_ = 0;
    oldestUnwritten_.reset();
    return false;
}

QString RecordingWriter::StatusText() const {
    const qint64 s = static_cast<qint64>(lastMs_ / 1000);
    const auto two = [](qint64 n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); };
    QString time = two(s / 60 % 60) + QLatin1Char(':') + two(s % 60);
    if (s >= 3600) time = QString::number(s / 3600) + QLatin1Char(':') + time;
    return QStringLiteral("recording %1, %2 %3")
        .arg(time, Thousands(samples_),
             samples_ == 1 ? QStringLiteral("sample") : QStringLiteral("samples"));
}

QString UndersamplingNote(const QString& trace, const std::vector<double>& values) {
    if (values.size() < 3) return {};
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    const double large = (*high - *low) / 10;
    // Written as a negation so that a NaN range gives no note either.
    if (!(large > 0)) return {};
    std::size_t reversals = 0;
    double previous = 0;  // the last nonzero step
    for (std::size_t i = 1; i < values.size(); ++i) {
        const double step = values[i] - values[i - 1];
        if (step == 0) continue;
        // previous starts at 0, so the first step cannot reverse. A small step also becomes
        // previous: +100, +5, -100 holds no reversal.
        if (std::abs(step) > large && std::abs(previous) > large && (step > 0) != (previous > 0))
            ++reversals;
        previous = step;
    }
    // 0, 100, 0, 100, 0 has 3 reversals in 4 steps: 9 > 4, a note. 0, 50, 100, 50, 0 has 1: 3 <=
    // 4, none.
    if (3 * reversals <= values.size() - 1) return {};
    return QStringLiteral("%1 may change faster than this interval can follow: shorten s/div")
        .arg(trace);
}

QString UndersamplingNote(const PlotRecord& record, int trace) {
    if (!record.mode()) return {};
    const ModeFacts& facts = FactsOf(*record.mode());
    if (trace < 0 || trace >= facts.values) return {};
    std::vector<double> values;
    values.reserve(record.samples().size());
    for (const PlotSample& s : record.samples())
        values.push_back(s.values[static_cast<std::size_t>(trace)]);
    return UndersamplingNote(
        QString::fromLatin1(facts.traces[static_cast<std::size_t>(trace)].name), values);
}

}  // namespace bench
