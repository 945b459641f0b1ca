#include "analysis/csvimport.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <string>
#include <string_view>

#include "bench/modefacts.h"

namespace analysis {

namespace {

constexpr double kFullScale = 255.0;
constexpr char kCtrlZ = '\x1A';
// What the streaming readers read at a time, and how far the tail peek reaches back.
constexpr qint64 kChunkBytes = 64 * 1024;

// ---- lines and fields ----

// The lines of a text: CR LF, LF or CR end one; a Ctrl-Z ends the text.
class Lines {
  public:
    explicit Lines(std::string_view text) : text_(text) {
        if (const auto z = text_.find(kCtrlZ); z != std::string_view::npos)
            text_ = text_.substr(0, z);
    }
    // The next line, false at the end; ended: it had a line end (the last may not).
    bool Next(std::string_view& line, bool& ended) {
        if (at_ >= text_.size()) return false;
        const std::size_t end = text_.find_first_of("\r\n", at_);
        ++number_;
        if (end == std::string_view::npos) {
            line = text_.substr(at_);
            at_ = text_.size();
            ended = false;
            return true;
        }
        line = text_.substr(at_, end - at_);
        at_ = end + 1;
        if (text_[end] == '\r' && at_ < text_.size() && text_[at_] == '\n') ++at_;
        ended = true;
        return true;
    }
    int number() const { return number_; }

  private:
    std::string_view text_;
    std::size_t at_ = 0;
    int number_ = 0;
};

// Splits a CSV line into fields, a quoted field's doubled quotes made single. False when a
// quote is left open.
bool SplitCsv(std::string_view line, std::vector<std::string>& fields) {
    fields.clear();
    std::size_t at = 0;
    for (;;) {
        std::string& field = fields.emplace_back();
        if (at < line.size() && line[at] == '"') {
            for (++at;; ++at) {
                if (at >= line.size()) return false;
                if (line[at] != '"') {
                    field += line[at];
                } else if (at + 1 < line.size() && line[at + 1] == '"') {
                    field += '"';
                    ++at;
                } else {
                    ++at;
                    break;
                }
            }
            if (at < line.size() && line[at] != ',') return false;
        } else {
            const std::size_t comma = std::min(line.find(',', at), line.size());
            field.assign(line.substr(at, comma - at));
            at = comma;
        }
        if (at >= line.size()) return true;
        ++at;  // the comma
    }
}

bool ParseDouble(const std::string& text, double& value) {
    const char* const end = text.data() + text.size();
    const auto r = std::from_chars(text.data(), end, value);
    return !text.empty() && r.ec == std::errc() && r.ptr == end && std::isfinite(value);
}

bool ParseInt(const std::string& text, int& value) {
    const char* const end = text.data() + text.size();
    const auto r = std::from_chars(text.data(), end, value);
    return !text.empty() && r.ec == std::errc() && r.ptr == end;
}

QString Line(int number, const QString& why) {
    return QStringLiteral("line %1: %2").arg(number).arg(why);
}

// ---- columns and modes ----

enum class Role { Time, Ignored, Count, Volts, Wall, Port, RunName };
struct Column {
    Role role = Role::Ignored;
    QString name;  // Count and Volts: the channel's name
};
struct Layout {
    CsvKind kind = CsvKind::SavedPass;
    std::vector<Column> columns;
    double timeToMs = 1;
};

QString Joined(const std::vector<std::string>& fields) {
    QStringList names;
    for (const std::string& f : fields) names << QString::fromStdString(f);
    return names.join(QLatin1Char(','));
}

// The mode whose traces are these channels, in any order; traceOf[i]: channel i's trace.
std::optional<bench::PlotMode> ModeOf(const QStringList& channels, std::vector<int>& traceOf) {
    for (const bench::ModeFacts& facts : bench::AllModeFacts()) {
        const QStringList names = bench::TraceNames(facts);
        if (names.size() != channels.size()) continue;
        traceOf.clear();
        for (const QString& c : channels) traceOf.push_back(int(names.indexOf(c)));
        std::vector<int> sorted = traceOf;
        std::sort(sorted.begin(), sorted.end());
        if (sorted.front() >= 0 && std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end())
            return facts.mode;
    }
    return std::nullopt;
}

// Traces named in columns from `first` on; the names ending in "_V" are volts columns.
void ReadTraceColumns(const std::vector<std::string>& header, std::size_t first, Layout& layout) {
    for (std::size_t i = first; i < header.size(); ++i) {
        QString name = QString::fromStdString(header[i]);
        if (layout.kind == CsvKind::Log && (name == QLatin1String("wall_time"))) {
            layout.columns.push_back({Role::Wall, {}});
        } else if (layout.kind == CsvKind::Log && name == QLatin1String("port")) {
            layout.columns.push_back({Role::Port, {}});
        } else if (name.endsWith(QLatin1String("_V")) && layout.kind != CsvKind::Log &&
                   layout.kind != CsvKind::SavedPass) {
            name.chop(2);
            layout.columns.push_back({Role::Volts, name});
        } else {
            layout.columns.push_back({Role::Count, name});
        }
    }
}

// The file's kind and columns from its header line; an error when it is none of them.
QString ReadHeader(const std::vector<std::string>& h, bool crlf, Layout& layout) {
    const auto starts = [&](std::initializer_list<const char*> names) {
        if (h.size() <= names.size()) return false;
        return std::equal(names.begin(), names.end(), h.begin(),
                          [](const char* a, const std::string& b) { return b == a; });
    };
    if (starts({"time_ms", "pass", "index"})) {
        layout.kind = CsvKind::Recording;
        layout.columns = {{Role::Time, {}}, {Role::Ignored, {}}, {Role::Ignored, {}}};
    } else if (starts({"run", "index", "time_s"})) {
        layout.kind = CsvKind::AnalysisExport;
        layout.columns = {{Role::RunName, {}}, {Role::Ignored, {}}, {Role::Time, {}}};
        layout.timeToMs = 1000;
    } else if (starts({"index", "time_ms"})) {
        const bool extra = std::any_of(h.begin(), h.end(), [](const std::string& f) {
            return f == "wall_time" || f == "port";
        });
        layout.kind = extra || !crlf ? CsvKind::Log : CsvKind::SavedPass;
        layout.columns = {{Role::Ignored, {}}, {Role::Time, {}}};
    } else {
        return Line(1, QStringLiteral("the header \"%1\" is none of a recording "
                                      "(time_ms,pass,index,...), a saved pass or a log "
                                      "(index,time_ms,...) or the analysis export "
                                      "(run,index,time_s,...)")
                           .arg(Joined(h)));
    }
    ReadTraceColumns(h, layout.columns.size(), layout);
    for (const Column& c : layout.columns) {
        if (c.role != Role::Volts) continue;
        const bool named =
            std::any_of(layout.columns.begin(), layout.columns.end(),
                        [&](const Column& k) { return k.role == Role::Count && k.name == c.name; });
        if (!named) return Line(1, QStringLiteral("the column %1_V has no column %1").arg(c.name));
    }
    return {};
}

// ---- runs ----

// "3,3 V" from volts / count × 255 of the sample with the largest count.
class ReferenceFinder {
  public:
    void Add(int count, double volts) {
        if (count > count_) {
            count_ = count;
            volts_ = volts;
        }
    }
    QString Label() const {
        if (count_ <= 0 || !(volts_ > 0)) return {};
        QString text =
            QString::number(std::round(volts_ / count_ * kFullScale * 100) / 100, 'f', 2);
        while (text.endsWith(QLatin1Char('0'))) text.chop(1);
        if (text.endsWith(QLatin1Char('.'))) text.chop(1);
        return text.replace(QLatin1Char('.'), QLatin1Char(',')) + QStringLiteral(" V");
    }

  private:
    int count_ = 0;
    double volts_ = 0;
};

// One run being read: its mode, where each of its traces sits in a row, its samples.
struct RunBuilder {
    bench::PlotMode mode = bench::PlotMode::AD0;
    std::vector<int> countColumn;  // per trace: its column
    std::vector<int> voltsColumn;  // per trace: its volts column, -1 where none
    ReferenceFinder reference;
    bench::PlotRecord record;
    qint64 wallStartMs = 0;
    bool wallRead = false;
};

// A run of the channels given as (column, name); an error when they are no mode's traces.
QString StartRun(const Layout& layout, const std::vector<int>& columns, RunBuilder& run) {
    QStringList names;
    for (const int c : columns) names << layout.columns[std::size_t(c)].name;
    std::vector<int> traceOf;
    const std::optional<bench::PlotMode> mode = ModeOf(names, traceOf);
    if (!mode) {
        return QStringLiteral("the channels %1 are no plot mode's traces")
            .arg(names.join(QStringLiteral(", ")));
    }
    run.mode = *mode;
    run.countColumn.assign(columns.size(), -1);
    run.voltsColumn.assign(columns.size(), -1);
    for (std::size_t i = 0; i < columns.size(); ++i) {
        run.countColumn[std::size_t(traceOf[i])] = columns[i];
        for (std::size_t k = 0; k < layout.columns.size(); ++k) {
            const Column& c = layout.columns[k];
            if (c.role == Role::Volts && c.name == names[qsizetype(i)])
                run.voltsColumn[std::size_t(traceOf[i])] = int(k);
        }
    }
    run.record.Begin(run.mode, 0);
    return {};
}

// The count columns of the layout, or of one export row: those with a value in it.
std::vector<int> CountColumns(const Layout& layout, const std::vector<std::string>* row) {
    std::vector<int> columns;
    for (std::size_t k = 0; k < layout.columns.size(); ++k) {
        if (layout.columns[k].role == Role::Count && (!row || !(*row)[k].empty()))
            columns.push_back(int(k));
    }
    return columns;
}

// One row's counts in the run's trace order (its volts go to the reference). Returns an
// error, or sets *leftOut for a row with an empty count.
QString ParseSample(const Layout& layout, const std::vector<std::string>& row, RunBuilder& run,
                    std::array<int, 3>& counts, bool* leftOut) {
    counts = {};
    for (std::size_t t = 0; t < run.countColumn.size(); ++t) {
        const std::size_t col = std::size_t(run.countColumn[t]);
        const std::string& text = row[col];
        if (text.empty()) {
            *leftOut = true;
            return {};
        }
        if (!ParseInt(text, counts[t]) || counts[t] < 0 || counts[t] > 255) {
            return QStringLiteral("%1 is \"%2\", not a count from 0 to 255")
                .arg(layout.columns[col].name, QString::fromStdString(text));
        }
        if (run.voltsColumn[t] < 0) continue;
        double volts = 0;
        const std::string& v = row[std::size_t(run.voltsColumn[t])];
        if (!ParseDouble(v, volts)) {
            return QStringLiteral("%1_V is \"%2\", not a number")
                .arg(layout.columns[col].name, QString::fromStdString(v));
        }
        run.reference.Add(counts[t], volts);
    }
    return {};
}

QString AddSample(const Layout& layout, const std::vector<std::string>& row, double ms,
                  RunBuilder& run, bool* leftOut) {
    std::array<int, 3> counts{};
    const QString error = ParseSample(layout, row, run, counts, leftOut);
    if (error.isEmpty() && !*leftOut) run.record.Add(ms, counts[0], counts[1], counts[2]);
    return error;
}

Run Finish(RunBuilder& built, const QString& name) {
    Run run;
    run.name = name;
    run.kept = true;
    run.record = std::move(built.record);
    run.record.SetReference(built.reference.Label());
    if (built.wallStartMs != 0) {
        // PlotRecord keeps the wall start it began with: begin again, keeping the samples.
        bench::PlotRecord timed;
        timed.Begin(built.mode, 0, built.wallStartMs);
        timed.Reserve(run.record.samples().size());
        for (const bench::PlotSample& s : run.record.samples())
            timed.Add(s.ms, s.values[0], s.values[1], s.values[2]);
        timed.SetReference(run.record.reference());
        run.record = std::move(timed);
    }
    return run;
}

// ---- whole files ----

// The rows of a file whose header has been read, into runs keyed by their run name or port.
class Importer {
  public:
    Importer(const Layout& layout, const QString& name) : layout_(layout), name_(name) {}

    QString Start() {
        if (layout_.kind == CsvKind::AnalysisExport) return {};
        return StartRun(layout_, CountColumns(layout_, nullptr), prototype_);
    }
    // One row; an error refuses the file.
    QString Row(const std::vector<std::string>& row, int line) {
        double time = 0;
        QString key;
        std::string wall;
        for (std::size_t k = 0; k < row.size(); ++k) {
            const Column& c = layout_.columns[k];
            if (c.role == Role::Time && !ParseDouble(row[k], time))
                return Line(line, QStringLiteral("the time \"%1\" is no number")
                                      .arg(QString::fromStdString(row[k])));
            if (c.role == Role::Port || c.role == Role::RunName)
                key = QString::fromStdString(row[k]);
            if (c.role == Role::Wall) wall = row[k];
        }
        RunBuilder* run = Find(key, row);
        if (!run) return Line(line, why_);
        if (!run->wallRead && !wall.empty()) {
            run->wallRead = true;
            const QDateTime at =
                QDateTime::fromString(QString::fromStdString(wall), Qt::ISODateWithMs);
            if (at.isValid())
                run->wallStartMs = at.toMSecsSinceEpoch() - qint64(std::llround(time));
        }
        bool left = false;
        const QString error = AddSample(layout_, row, time * layout_.timeToMs, *run, &left);
        if (!error.isEmpty()) return Line(line, error);
        if (left) ++leftOut_;
        return {};
    }
    std::vector<Run> Runs() {
        std::vector<Run> runs;
        for (auto& [key, run] : order_) {
            QString name = name_;
            if (!key.isEmpty())
                name = layout_.kind == CsvKind::AnalysisExport ? key
                                                               : name + QStringLiteral(", ") + key;
            runs.push_back(Finish(*run, name));
        }
        return runs;
    }
    qint64 leftOut() const { return leftOut_; }

  private:
    RunBuilder* Find(const QString& key, const std::vector<std::string>& row) {
        for (auto& [k, run] : order_)
            if (k == key) return run.get();
        auto run = std::make_unique<RunBuilder>(prototype_);
        if (layout_.kind == CsvKind::AnalysisExport) {
            why_ = StartRun(layout_, CountColumns(layout_, &row), *run);
            if (!why_.isEmpty()) {
                why_ = QStringLiteral("run \"%1\": %2").arg(key, why_);
                return nullptr;
            }
        }
        order_.emplace_back(key, std::move(run));
        return order_.back().second.get();
    }

    const Layout& layout_;
    QString name_;
    RunBuilder prototype_;
    std::vector<std::pair<QString, std::unique_ptr<RunBuilder>>> order_;
    QString why_;
    qint64 leftOut_ = 0;
};

// ---- long recordings, streamed ----

// Opens a regular file (a FIFO would hold the reader until something writes to it); the
// system's words when it cannot.
QString OpenForReading(const QString& path, QFile& file) {
    const QFileInfo info(path);
    if (info.exists() && !info.isFile()) return QStringLiteral("not a regular file");
    file.setFileName(path);
    if (!file.open(QIODevice::ReadOnly)) return file.errorString();
    return {};
}

// The lines of a file read a chunk at a time: LF or CR LF end one, a Ctrl-Z ends the file.
class FileLines {
  public:
    FileLines(QFile& file, qint64 from) : file_(file), base_(from) { file_.seek(from); }
    bool Next(std::string& line, bool& ended) {
        for (;;) {
            const qsizetype end = buffer_.indexOf('\n', at_);
            if (end >= 0 || (done_ && at_ < buffer_.size())) {
                const qsizetype stop = end >= 0 ? end : buffer_.size();
                line.assign(buffer_.constData() + at_, std::size_t(stop - at_));
                if (!line.empty() && line.back() == '\r') line.pop_back();
                ended = end >= 0;
                at_ = end >= 0 ? end + 1 : buffer_.size();
                return true;
            }
            if (done_) return false;
            base_ += at_;
            buffer_.remove(0, at_);
            at_ = 0;
            const QByteArray more = file_.read(kChunkBytes);
            const qsizetype z = more.indexOf(kCtrlZ);
            buffer_ += z >= 0 ? more.first(z) : more;
            done_ = more.isEmpty() || z >= 0;
        }
    }
    // Where the next line begins in the file.
    qint64 offset() const { return base_ + at_; }

  private:
    QFile& file_;
    qint64 base_;
    QByteArray buffer_;
    qsizetype at_ = 0;
    bool done_ = false;
};

// A recording opened for streaming: its header read, its run's layout worked out.
struct RecordingFile {
    QFile file;
    Layout layout;
    RunBuilder run;
    qint64 rowsFrom = 0;  // where its first row begins
    std::vector<std::string> fields;
};

QString OpenRecording(const QString& path, RecordingFile& r) {
    const QString refused = OpenForReading(path, r.file);
    if (!refused.isEmpty()) return refused;
    FileLines lines(r.file, 0);
    std::string header;
    bool ended = false;
    if (!lines.Next(header, ended)) return Line(1, QStringLiteral("the file is empty"));
    if (!SplitCsv(header, r.fields)) return Line(1, QStringLiteral("a quote is not closed"));
    QString error = ReadHeader(r.fields, true, r.layout);
    if (error.isEmpty() && r.layout.kind != CsvKind::Recording)
        error = Line(1, QStringLiteral("not a recording (time_ms,pass,index,...)"));
    if (error.isEmpty()) error = StartRun(r.layout, CountColumns(r.layout, nullptr), r.run);
    r.rowsFrom = lines.offset();
    return error;
}

// The time of a whole row, or none.
std::optional<double> RowTime(const std::string& line, bool ended) {
    if (!ended) return std::nullopt;
    double ms = 0;
    if (!ParseDouble(line.substr(0, line.find(',')), ms)) return std::nullopt;
    return ms;
}

// The time of the last whole row, read from the file's tail.
std::optional<double> LastRowTime(RecordingFile& r) {
    const qint64 from = std::max(r.rowsFrom, r.file.size() - kChunkBytes);
    FileLines lines(r.file, from);
    std::string line;
    bool ended = false;
    if (from > r.rowsFrom) lines.Next(line, ended);  // the row the tail began inside
    std::optional<double> last;
    while (lines.Next(line, ended))
        if (const auto t = RowTime(line, ended)) last = t;
    return last;
}

// Reads the rows from offset on, calling take(ms, counts) for each until it returns false.
// Skips the row it begins inside unless at the first row. An error for a row that is not one.
template <class Take>
QString EachRow(RecordingFile& r, qint64 from, Take take) {
    FileLines lines(r.file, from);
    std::string line;
    bool ended = false;
    if (from > r.rowsFrom) lines.Next(line, ended);
    for (qint64 at = lines.offset(); lines.Next(line, ended); at = lines.offset()) {
        // A line without its line end is one the writer was stopped inside (or is writing).
        if (!ended) break;
        if (line.empty()) continue;
        const bool split = SplitCsv(line, r.fields);
        double ms = 0;
        bool left = false;
        std::array<int, 3> counts{};
        QString error = !split || r.fields.size() != r.layout.columns.size()
                            ? QStringLiteral("not a row of the recording")
                        : !ParseDouble(r.fields[0], ms)
                            ? QStringLiteral("the time is no number")
                            : ParseSample(r.layout, r.fields, r.run, counts, &left);
        if (!error.isEmpty() || left)
            return QStringLiteral("the row at byte %1: %2")
                .arg(at)
                .arg(error.isEmpty() ? QStringLiteral("an empty count") : error);
        if (!take(ms, counts)) break;
    }
    return {};
}

}  // namespace

CsvImport ImportCsv(const QByteArray& bytes, const QString& name) {
    CsvImport result;
    // A spreadsheet that saved the file again may have put a byte order mark before it.
    const qsizetype bom = bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    Lines lines(std::string_view(bytes.constData() + bom, std::size_t(bytes.size() - bom)));
    std::string_view line;
    bool ended = false;
    std::vector<std::string> fields;
    if (!lines.Next(line, ended)) {
        result.error = Line(1, QStringLiteral("the file is empty"));
        return result;
    }
    Layout layout;
    const bool crlf = bytes.indexOf("\r\n") == bom + qsizetype(line.size());
    if (!SplitCsv(line, fields)) result.error = Line(1, QStringLiteral("a quote is not closed"));
    if (result.error.isEmpty()) result.error = ReadHeader(fields, crlf, layout);
    if (!result.error.isEmpty()) return result;
    result.kind = layout.kind;
    Importer importer(layout, name);
    result.error = importer.Start();
    if (!result.error.isEmpty()) {
        result.error = Line(1, result.error);
        return result;
    }
    // Recordings and logs are written as they come: a last line without its line end is one
    // the writer was stopped inside. The others are written whole.
    const bool growing = layout.kind == CsvKind::Recording || layout.kind == CsvKind::Log;
    while (lines.Next(line, ended)) {
        if (!ended && growing) {
            ++result.leftOut;
            break;
        }
        if (line.empty()) continue;
        const bool split = SplitCsv(line, fields);
        if (!split || fields.size() != layout.columns.size()) {
            result.error =
                Line(lines.number(), split ? QStringLiteral("%1 fields, the header has %2")
                                                 .arg(fields.size())
                                                 .arg(layout.columns.size())
                                           : QStringLiteral("a quote is not closed"));
            return result;
        }
        result.error = importer.Row(fields, lines.number());
        if (!result.error.isEmpty()) return result;
    }
    result.runs = importer.Runs();
    result.leftOut += importer.leftOut();
    return result;
}

CsvImport ImportCsvFile(const QString& path) {
    QFile file(path);
    CsvImport result;
    result.error = OpenForReading(path, file);
    if (!result.error.isEmpty()) return result;
    return ImportCsv(file.readAll(), QFileInfo(path).fileName());
}

}  // namespace analysis

namespace analysis {

RecordingOverview ReadRecordingOverview(const QString& path, int buckets) {
    RecordingOverview o;
    RecordingFile r;
    o.error = OpenRecording(path, r);
    if (!o.error.isEmpty()) return o;
    o.mode = r.run.mode;
    const int traces = int(r.run.countColumn.size());
    buckets = std::max(buckets, 1);
    o.ranges.assign(std::size_t(traces), std::vector<CountRange>(std::size_t(buckets)));
    const double last = LastRowTime(r).value_or(0);
    double span = 0;
    o.error = EachRow(r, r.rowsFrom, [&](double ms, const std::array<int, 3>& counts) {
        if (o.samples == 0) {
            o.firstMs = ms;
            span = last - ms;
        }
        o.lastMs = std::max(o.lastMs, ms);
        ++o.samples;
        const double at = span > 0 ? (ms - o.firstMs) / span * buckets : 0;
        const auto b = std::size_t(std::clamp(at, 0.0, double(buckets - 1)));
        for (std::size_t t = 0; t < std::size_t(traces); ++t) {
            CountRange& range = o.ranges[t][b];
            range.min = std::min(range.min, counts[t]);
            range.max = std::max(range.max, counts[t]);
        }
        return true;
    });
    o.reference = r.run.reference.Label();
    return o;
}

RecordingSlice ReadRecordingSlice(const QString& path, double fromMs, double toMs, qint64 maxRows) {
    RecordingSlice slice;
    RecordingFile r;
    slice.error = OpenRecording(path, r);
    if (!slice.error.isEmpty()) return slice;
    // The rows' times rise: bisect for a place before the stretch, then read on from there.
    qint64 lo = r.rowsFrom;
    qint64 hi = r.file.size();
    while (hi - lo > kChunkBytes) {
        const qint64 mid = lo + (hi - lo) / 2;
        FileLines lines(r.file, mid);
        std::string line;
        bool ended = false;
        lines.Next(line, ended);
        const bool next = lines.Next(line, ended);
        const std::optional<double> t = next ? RowTime(line, ended) : std::nullopt;
        (t && *t < fromMs ? lo : hi) = mid;
    }
    qint64 rows = 0;
    slice.error = EachRow(r, lo, [&](double ms, const std::array<int, 3>& counts) {
        if (ms < fromMs) return true;
        if (ms > toMs) return false;
        if (rows == maxRows) {
            slice.cut = true;
            return false;
        }
        ++rows;
        r.run.record.Add(ms, counts[0], counts[1], counts[2]);
        return true;
    });
    if (slice.error.isEmpty()) slice.run = Finish(r.run, QFileInfo(path).fileName());
    return slice;
}

}  // namespace analysis
