/*
 * Saves an experiment as one SQLite file and reads it back. SaveExperiment has a Writer fill a new
 * file in the target's folder, syncs it and renames it over the old one, so a save that fails
 * before the rename leaves the old file as it was. OpenExperiment looks at the file's first bytes,
 * opens it read-only and has a Reader check it before loading it. Samples and fits hang on their
 * runs by the ids in the file, so the runs are written and read before them. Writer and Reader
 * must agree on the columns and key names, and errors travel as texts, empty for success.
 */
#include "analysis/experiment.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringDecoder>
#include <QVariant>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "bench/modefacts.h"

namespace analysis {

namespace {

// The tables of version 1. Real columns of a fit may be NULL: SQLite keeps no NaN.
constexpr std::array kSchema = {
    "CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT NOT NULL)",
    "CREATE TABLE experiment (board TEXT NOT NULL, port TEXT NOT NULL, pwm1 INTEGER NOT NULL,"
    " pwm2 INTEGER NOT NULL, reference INTEGER NOT NULL, note TEXT NOT NULL)",
    "CREATE TABLE listing (line INTEGER PRIMARY KEY, text NOT NULL)",
    "CREATE TABLE fields (name TEXT PRIMARY KEY, text TEXT NOT NULL)",
    "CREATE TABLE runs (id INTEGER PRIMARY KEY,"
    " kind TEXT NOT NULL CHECK (kind IN ('pass', 'recording')), name TEXT NOT NULL,"
    " mode TEXT NOT NULL, channels TEXT NOT NULL, pass INTEGER NOT NULL,"
    " reference TEXT NOT NULL, wall_start_ms INTEGER NOT NULL, trigger_index INTEGER,"
    " disturbed INTEGER NOT NULL, kept INTEGER NOT NULL, ticked INTEGER NOT NULL,"
    " samples INTEGER NOT NULL)",
    "CREATE TABLE samples (run INTEGER NOT NULL REFERENCES runs (id), sample INTEGER NOT NULL,"
    " time_ms REAL NOT NULL, ch1 INTEGER, ch2 INTEGER, ch3 INTEGER, PRIMARY KEY (run, sample))",
    "CREATE TABLE fits (id INTEGER PRIMARY KEY, run INTEGER NOT NULL REFERENCES runs (id),"
    " model TEXT NOT NULL, expression TEXT NOT NULL, trace INTEGER NOT NULL,"
    " converged INTEGER NOT NULL, message TEXT NOT NULL, formula TEXT NOT NULL, t0 REAL,"
    " t_from REAL, t_to REAL, rmse REAL, r2 REAL, points INTEGER NOT NULL)",
    "CREATE TABLE fit_parameters (fit INTEGER NOT NULL REFERENCES fits (id),"
    " position INTEGER NOT NULL, name TEXT NOT NULL, dimension TEXT NOT NULL, value REAL,"
    " sigma REAL, PRIMARY KEY (fit, position))",
};

// The file's names of the models and dimensions, in the enums' order: they never change.
constexpr std::array<const char*, 8> kModelKeys = {"linear",      "proportional", "quadratic",
                                                   "exp_decay",   "exp_approach", "sine",
                                                   "damped_sine", "formula"};
constexpr std::array<const char*, 7> kDimensionKeys = {
    "value", "value_per_time", "value_per_time2", "time", "frequency", "angle", "none"};

// Position i in the key array stands for the enumerator of value i, so the enum must count up from
// 0 in the array's order. For kModelKeys, "sine" is found at i = 5 and gives
// static_cast<Model>(5); a key that is not in the array gives nullopt, which the reader takes as
// damage.
template <typename Enum, std::size_t N>
std::optional<Enum> FromKey(const std::array<const char*, N>& keys, const QString& key) {
    for (std::size_t i = 0; i < N; ++i)
        if (key == QLatin1String(keys[i])) return static_cast<Enum>(i);
    return std::nullopt;
}

// Runs are stored with their mode's caption rather than its enum value, and the comparison is
// exact. Changing a caption would therefore make ReadRuns refuse files saved under the old one.
std::optional<bench::PlotMode> ModeOfCaption(const QString& caption) {
    for (const bench::ModeFacts& facts : bench::AllModeFacts())
        if (caption == QLatin1String(facts.caption)) return facts.mode;
    return std::nullopt;
}

// Qt's SQLite driver binds a string without characters of its own (a null or a static empty
// one) as NULL: an empty text gets a buffer, so it is stored as the text ''.
QVariant Text(const QString& text) {
    // The text columns are declared NOT NULL, so an empty name or note bound as NULL would fail
    // its INSERT and with it the whole save.
    if (!text.isEmpty()) return text;
    QString empty(1, QLatin1Char(' '));
    empty.truncate(0);
    return empty;
}

// NaN and the infinities are both bound as a typed NULL, which RealOf turns into NaN. An infinite
// sigma thus comes back as NaN, while finite values keep their value.
QVariant Real(double value) {
    return std::isfinite(value) ? QVariant(value) : QVariant(QMetaType(QMetaType::Double));
}

double RealOf(const QVariant& value) {
    return value.isNull() ? std::numeric_limits<double>::quiet_NaN() : value.toDouble();
}

// A listing line as text where it is UTF-8 (what a reader of the file expects), otherwise as
// its bytes; either reads back as the same bytes.
QVariant LineValue(const QByteArray& line) {
    // ConvertInitialBom keeps a byte order mark at the start of the line as a character. By
    // default the decoder drops it, and the line would read back three bytes shorter than it was.
    QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    const QString text = decode(line);
    return decode.hasError() ? QVariant(line) : Text(text);
}

// One Qt SQL connection under a name of its own, removed when done: whoever uses it keeps
// its QSqlDatabase and queries in a narrower scope, so none is left when it is removed.
class Connection {
  public:
    // A failed open is not thrown but left in error(), which callers must look at before using
    // db(). The destructor runs in either case and takes the name out of Qt's list again.
    Connection(const QString& path, bool readOnly) {
        // Qt finds connections by name, and adding one under a name in use replaces the older one.
        // The atomic counter gives each Connection its own name, also when two are made on
        // different threads.
        static std::atomic<quint64> serial{0};
        name_ = QStringLiteral("morvane-experiment-%1").arg(++serial);
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
        if (!db.isValid()) {
            error_ = QStringLiteral("Qt's SQLite driver is missing (libqt6sql6-sqlite)");
            return;
        }
        db.setDatabaseName(path);
        if (readOnly) db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (!db.open()) error_ = db.lastError().text();
    }
    ~Connection() {
        // The temporary QSqlDatabase is gone at the end of this statement, before removeDatabase
        // runs. Kept in a local variable it would still count as a use of the connection. The
        // false keeps Qt from opening the database just to close it.
        QSqlDatabase::database(name_, false).close();
        QSqlDatabase::removeDatabase(name_);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    QSqlDatabase db() const { return QSqlDatabase::database(name_, false); }
    const QString& error() const { return error_; }

  private:
    QString name_;
    QString error_;
};

// Prefers SQLite's own message; Qt's combined text is the fallback for errors that did not come
// from the database.
QString QueryError(const QSqlQuery& query) {
    const QString text = query.lastError().databaseText();
    return text.isEmpty() ? query.lastError().text() : text;
}

// ---- Writing ----

class Writer {
  public:
    explicit Writer(const QSqlDatabase& db)
        : db_(db), run_(db), sample_(db), fit_(db), parameter_(db) {}
    bool Write(const Experiment& experiment);
    const QString& error() const { return error_; }

  private:
    bool Exec(const char* sql);
    bool Prepare(QSqlQuery& query, const char* sql);
    bool Step(QSqlQuery& query);
    bool WriteHeader(const Experiment& experiment);
    bool WriteLists(const Experiment& experiment);
    bool WriteRuns(const std::vector<Run>& runs, const char* kind);
    bool WriteSamples(const Run& run);
    bool WriteFits(const Run& run);

    QSqlDatabase db_;
    // Prepared once in Write and run again for each row, with new values bound by position.
    QSqlQuery run_, sample_, fit_, parameter_;
    // The last ids given out. They are raised before use, so the first run and the first fit get
    // 1, and the rows that belong to them take the id from here.
    qint64 runId_ = 0;
    qint64 fitId_ = 0;
    QString error_;
};

bool Writer::Exec(const char* sql) {
    QSqlQuery query(db_);
    if (query.exec(QString::fromLatin1(sql))) return true;
    error_ = QueryError(query);
    return false;
}

bool Writer::Prepare(QSqlQuery& query, const char* sql) {
    if (query.prepare(QString::fromLatin1(sql))) return true;
    error_ = QueryError(query);
    return false;
}

bool Writer::Step(QSqlQuery& query) {
    if (query.exec()) return true;
    error_ = QueryError(query);
    return false;
}

bool Writer::Write(const Experiment& experiment) {
    // The new file is thrown away unless complete, so it needs no journal, and it is synced
    // as a whole after closing.
    if (!Exec("PRAGMA journal_mode = OFF") || !Exec("PRAGMA synchronous = OFF")) return false;
    if (!db_.transaction()) {
        error_ = db_.lastError().text();
        return false;
    }
    for (const char* sql : kSchema)
        if (!Exec(sql)) return false;
    // SQLite compiles a statement against the tables it names, so these can only be prepared once
    // the schema exists. The INSERTs name no columns: the placeholders, here 13 for runs, must
    // match the table's columns in number and order, and a column added to kSchema needs one more
    // here and in the bound values.
    if (!Prepare(run_, "INSERT INTO runs VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)") ||
        !Prepare(sample_, "INSERT INTO samples VALUES (?, ?, ?, ?, ?, ?)") ||
        !Prepare(fit_, "INSERT INTO fits VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)") ||
        !Prepare(parameter_, "INSERT INTO fit_parameters VALUES (?, ?, ?, ?, ?, ?)"))
        return false;
    // Passes go first and recordings after them under one running id: two passes and one recording
    // get the ids 1, 2 and 3. Reading by id then restores the order within each list.
    if (!WriteHeader(experiment) || !WriteLists(experiment) ||
        !WriteRuns(experiment.runs, "pass") || !WriteRuns(experiment.recordings, "recording"))
        return false;
    if (!db_.commit()) {
        error_ = db_.lastError().text();
        return false;
    }
    return true;
}

bool Writer::WriteHeader(const Experiment& e) {
    const QString pragmas = QStringLiteral("PRAGMA application_id = %1; PRAGMA user_version = %2")
                                .arg(kExperimentApplicationId)
                                .arg(kExperimentVersion);
    for (const QString& pragma : pragmas.split(QStringLiteral("; ")))
        if (!Exec(pragma.toLatin1().constData())) return false;
    QSqlQuery meta(db_);
    if (!Prepare(meta, "INSERT INTO meta VALUES (?, ?)")) return false;
    const QString saved = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
    const std::array<std::pair<const char*, QString>, 4> rows = {{
        {"format", QStringLiteral("Morvane experiment")},
        {"version", QString::number(kExperimentVersion)},
        {"program", QStringLiteral("Morvane 3.2")},
        {"saved_utc", saved},
    }};
    for (const auto& [key, value] : rows) {
        meta.bindValue(0, QString::fromLatin1(key));
        meta.bindValue(1, value);
        if (!Step(meta)) return false;
    }
    QSqlQuery row(db_);
    if (!Prepare(row, "INSERT INTO experiment VALUES (?, ?, ?, ?, ?, ?)")) return false;
    const std::array<QVariant, 6> values = {Text(e.board), Text(e.port), e.pwm1,
                                            e.pwm2,        e.reference,  Text(e.note)};
    for (std::size_t i = 0; i < values.size(); ++i) row.bindValue(int(i), values[i]);
    return Step(row);
}

bool Writer::WriteLists(const Experiment& e) {
    QSqlQuery line(db_);
    if (!Prepare(line, "INSERT INTO listing VALUES (?, ?)")) return false;
    for (qsizetype i = 0; i < e.listing.size(); ++i) {
        // Lines are numbered from 0, and ReadLists sorts by this number to get the listing back in
        // order.
        line.bindValue(0, qint64(i));
        line.bindValue(1, LineValue(e.listing[i]));
        if (!Step(line)) return false;
    }
    QSqlQuery field(db_);
    if (!Prepare(field, "INSERT INTO fields VALUES (?, ?)")) return false;
    for (auto it = e.fields.cbegin(); it != e.fields.cend(); ++it) {
        field.bindValue(0, Text(it.key()));
        field.bindValue(1, Text(it.value()));
        if (!Step(field)) return false;
    }
    return true;
}

bool Writer::WriteRuns(const std::vector<Run>& runs, const char* kind) {
    for (const Run& run : runs) {
        const std::optional<bench::PlotMode> mode = run.record.mode();
        // A record without a mode has no caption to store, and ReadRuns could not rebuild it, so
        // one such run fails the whole save.
        if (!mode) {
            error_ = QStringLiteral("the run \"%1\" has no mode").arg(run.name);
            return false;
        }
        const std::optional<int> trigger = run.record.triggerIndex();
        // In the order of the runs table's columns, since they are bound by position. The id is
        // raised here, before WriteSamples and WriteFits use it for their rows. The channels
        // column is not read back: the mode alone decides a run's traces on reading.
        const std::array<QVariant, 13> values = {
            ++runId_,
            QString::fromLatin1(kind),
            Text(run.name),
            bench::ModeCaption(*mode),
            bench::TraceNames(run.facts()).join(QLatin1Char(',')),
            run.pass,
            Text(run.record.reference()),
            run.record.wallStartMs(),
            trigger ? QVariant(*trigger) : QVariant(QMetaType(QMetaType::Int)),
            run.record.disturbed(),
            run.kept,
            run.ticked,
            qint64(run.size()),
        };
        for (std::size_t i = 0; i < values.size(); ++i) run_.bindValue(int(i), values[i]);
        if (!Step(run_) || !WriteSamples(run) || !WriteFits(run)) return false;
    }
    return true;
}

bool Writer::WriteSamples(const Run& run) {
    const int channels = run.traceCount();
    const QVariant none(QMetaType(QMetaType::Int));
    qint64 index = 0;
    // Bound once for the run: a prepared query keeps its bound values from one exec to the next,
    // and the loop replaces only the others.
    sample_.bindValue(0, runId_);
    for (const bench::PlotSample& s : run.record.samples()) {
        sample_.bindValue(1, index++);
        sample_.bindValue(2, s.ms);
        // Channels the mode does not have are stored as NULL, not as a count of 0. A one-channel
        // sample of 128 is written as 128, NULL, NULL; ReadSamples turns the NULLs into 0 when it
        // adds the sample.
        for (int c = 0; c < 3; ++c)
            sample_.bindValue(3 + c, c < channels ? QVariant(s.values[std::size_t(c)]) : none);
        if (!Step(sample_)) return false;
    }
    return true;
}

bool Writer::WriteFits(const Run& run) {
    for (const FitResult& fit : run.fits) {
        // For a Formula fit the expression is the fit's own formula, for the other models the one
        // InfoOf gives. ReadFits does not select this column; it restores the model from its key
        // and the formula from the formula column.
        const QString expression =
            fit.model == Model::Formula ? fit.formula : InfoOf(fit.model).expression;
        const std::array<QVariant, 14> values = {
            ++fitId_,
            runId_,
            QString::fromLatin1(kModelKeys[int(fit.model)]),
            Text(expression),
            fit.trace,
            fit.converged,
            Text(fit.message),
            Text(fit.formula),
            Real(fit.t0),
            Real(fit.tFrom),
            Real(fit.tTo),
            Real(fit.rmse),
            Real(fit.r2),
            fit.points,
        };
        for (std::size_t i = 0; i < values.size(); ++i) fit_.bindValue(int(i), values[i]);
        if (!Step(fit_)) return false;
        for (std::size_t p = 0; p < fit.parameters.size(); ++p) {
            const FitParameter& parameter = fit.parameters[p];
            parameter_.bindValue(0, fitId_);
            // The position keeps the parameters in order, as ReadFits appends them sorted by it.
            // Together with the fit's id it is the table's primary key, so it must not repeat
            // within a fit.
            parameter_.bindValue(1, qint64(p));
            parameter_.bindValue(2, Text(parameter.name));
            parameter_.bindValue(3, QString::fromLatin1(kDimensionKeys[int(parameter.dimension)]));
            parameter_.bindValue(4, Real(parameter.value));
            parameter_.bindValue(5, Real(parameter.sigma));
            if (!Step(parameter_)) return false;
        }
    }
    return true;
}

// ---- The file beside the old one ----

// A new, empty file in the folder of `path`, under a name nobody else uses; its mode is the
// old file's, or what the user's umask makes of 0666.
struct NewFile {
    // Empty when no file could be made; error then says why.
    QString path;
    QString error;
};

// The file has to be in the same folder because rename cannot move a file from one file system to
// another. The caller owns the file made here and must rename or remove it.
NewFile CreateBeside(const QString& path) {
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    struct stat old {};
    const bool hadOld = ::stat(QFile::encodeName(path).constData(), &old) == 0;
    for (int attempt = 0; attempt < 64; ++attempt) {
        // The random number is padded to eight hex digits: for "a.db" and 0xBEEF the name is
        // ".a.db.0000beef.tmp".
        const QString name = QStringLiteral("%1/.%2.%3.tmp")
                                 .arg(folder, info.fileName())
                                 .arg(QRandomGenerator::global()->generate(), 8, 16, QChar(u'0'));
        const QByteArray encoded = QFile::encodeName(name);
        // O_EXCL makes the open fail when the name is taken, so a file that is already there is
        // never written over. SQLite later opens the empty file as a new database.
        const int fd = ::open(encoded.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            // The umask has already cut the mode given to open: under umask 022 the new file is
            // 0644. If the old one was 0664, its st_mode 0100664 & 07777 gives 0664, and fchmod
            // sets that without regard to the umask.
            if (hadOld && S_ISREG(old.st_mode)) ::fchmod(fd, old.st_mode & 07777);
            ::close(fd);
            return {name, {}};
        }
        const int err = errno;
        // Only a name already taken is worth another try with a new number. Other errors, such as
        // a folder without write permission, would come again and are reported at once.
        if (err != EEXIST)
            return {{},
                    QStringLiteral("Cannot create a file in %1: %2")
                        .arg(QDir::toNativeSeparators(folder), qt_error_string(err))};
    }
    return {{}, qt_error_string(EEXIST)};
}

// Makes up for the syncing that Write turned off. fsync works on the file, not on what this
// descriptor wrote, so a read-only one opened after SQLite has closed the file is enough.
QString SyncFile(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return qt_error_string(errno);
    const int rc = ::fsync(fd);
    // Saved before close, which may set errno itself.
    const int err = errno;
    ::close(fd);
    return rc == 0 ? QString() : qt_error_string(err);
}

void SyncFolder(const QString& folder) {
    const int fd =
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);  // the rename's durability; the file is already whole either way
    ::close(fd);
}

QString WriteFile(const QString& path, const Experiment& experiment) {
    // Declared before the writer and so destroyed after it: the writer's queries and database
    // handle are gone when the connection is removed. The file is closed by the time this function
    // returns, as SyncFile needs.
    const Connection connection(path, false);
    if (!connection.error().isEmpty()) return connection.error();
    Writer writer(connection.db());
    if (writer.Write(experiment)) return {};
    return writer.error().isEmpty() ? QStringLiteral("the file could not be written")
                                    : writer.error();
}

}  // namespace

ExperimentSaved SaveExperiment(const QString& path, const Experiment& experiment) {
    // A link is followed: the file it names is replaced, the link stays.
    const QFileInfo info(path);
    // The new file must be made beside the real file, not beside the link. A link that points to
    // nothing fails exists(), so path itself is used and the rename replaces the link.
    const QString target = info.isSymLink() && info.exists() ? info.canonicalFilePath() : path;
    const NewFile file = CreateBeside(target);
    if (file.path.isEmpty()) return {false, file.error};
    QString error = WriteFile(file.path, experiment);
    // The sync comes before the rename: otherwise a power cut could leave the target's name on a
    // file whose contents had not reached the disk, with the old file already gone.
    if (error.isEmpty()) error = SyncFile(file.path);
    if (error.isEmpty() && ::rename(QFile::encodeName(file.path).constData(),
                                    QFile::encodeName(target).constData()) != 0)
        error = qt_error_string(errno);
    // Whichever step failed, the target has not been touched yet, and only the new file has to go.
    if (!error.isEmpty()) {
        QFile::remove(file.path);
        return {false, error};
    }
    SyncFolder(QFileInfo(target).absolutePath());
    return {true, {}};
}

// ---- Reading ----

namespace {

const QString kDamaged = QStringLiteral("The experiment file is damaged: %1");

class Reader {
  public:
    explicit Reader(const QSqlDatabase& db) : db_(db) {}
    // The header's checks; an empty text when the file is an experiment this program reads.
    QString Check();
    bool Read(Experiment& experiment);
    const QString& error() const { return error_; }

  private:
    bool Select(QSqlQuery& query, const char* sql);
    std::optional<qint64> Pragma(const char* name);
    bool ReadHeader(Experiment& experiment);
    bool ReadLists(Experiment& experiment);
    bool ReadRuns(Experiment& experiment);
    bool ReadSamples();
    bool ReadFits();
    bool Fail(const QString& what) {
        error_ = kDamaged.arg(what);
        return false;
    }

    QSqlDatabase db_;
    // The pointers lead into the vectors of the Experiment being read. Nothing may be added to or
    // removed from those vectors between ReadRuns and the end of ReadFits.
    std::unordered_map<qint64, Run*> runs_;      // by their id in the file
    std::unordered_map<qint64, qint64> counts_;  // the samples each run says it has
    QString error_;
};

bool Reader::Select(QSqlQuery& query, const char* sql) {
    // Has to be set before the query runs. Rows are then not cached for going back, which matters
    // for a samples table with millions of them.
    query.setForwardOnly(true);
    if (query.exec(QString::fromLatin1(sql))) return true;
    return Fail(QueryError(query));
}

std::optional<qint64> Reader::Pragma(const char* name) {
    QSqlQuery query(db_);
    if (!query.exec(QStringLiteral("PRAGMA %1").arg(QLatin1String(name))) || !query.next()) {
        Fail(QueryError(query));
        return std::nullopt;
    }
    return query.value(0).toLongLong();
}

QString Reader::Check() {
    const std::optional<qint64> id = Pragma("application_id");
    // Asked only when the id could be read, so that error_ keeps the first failure.
    const std::optional<qint64> version = id ? Pragma("user_version") : std::nullopt;
    if (!version) return error_;
    // The id is judged before the version: another program's database may carry any user_version,
    // and would otherwise be reported as made by a newer Morvane.
    if (*id != kExperimentApplicationId)
        return QStringLiteral("This is no Morvane experiment: an SQLite file of another kind");
    if (*version > kExperimentVersion)
        return QStringLiteral(
                   "This experiment was made by a newer Morvane (file version %1; this one "
                   "reads up to version %2)")
            .arg(*version)
            .arg(kExperimentVersion);
    if (*version < 1) return kDamaged.arg(QStringLiteral("it has no version"));
    // A damaged page can lie in a table that would be read without error, or in none read.
    QSqlQuery check(db_);
    // quick_check answers with the single row "ok" or with one row per problem, of which the first
    // is shown.
    if (!check.exec(QStringLiteral("PRAGMA quick_check")) || !check.next())
        return kDamaged.arg(QueryError(check));
    if (check.value(0).toString() != QLatin1String("ok"))
        return kDamaged.arg(check.value(0).toString());
    return {};
}

bool Reader::Read(Experiment& e) {
    // The order matters: ReadRuns fills runs_ and counts_, which the last two steps look up. The
    // first step that fails ends the reading with its text in error_.
    return ReadHeader(e) && ReadLists(e) && ReadRuns(e) && ReadSamples() && ReadFits();
}

bool Reader::ReadHeader(Experiment& e) {
    QSqlQuery query(db_);
    if (!Select(query, "SELECT board, port, pwm1, pwm2, reference, note FROM experiment"))
        return false;
    if (!query.next()) return Fail(QStringLiteral("its experiment row is missing"));
    e.board = query.value(0).toString();
    e.port = query.value(1).toString();
    e.pwm1 = query.value(2).toInt();
    e.pwm2 = query.value(3).toInt();
    e.reference = query.value(4).toInt();
    e.note = query.value(5).toString();
    return true;
}

bool Reader::ReadLists(Experiment& e) {
    QSqlQuery lines(db_);
    // A line comes back the same from either form: toByteArray gives a text as UTF-8 and a blob as
    // its bytes.
    if (!Select(lines, "SELECT text FROM listing ORDER BY line")) return false;
    while (lines.next()) e.listing.append(lines.value(0).toByteArray());
    QSqlQuery fields(db_);
    if (!Select(fields, "SELECT name, text FROM fields")) return false;
    while (fields.next()) e.fields.insert(fields.value(0).toString(), fields.value(1).toString());
    return true;
}

bool Reader::ReadRuns(Experiment& e) {
    QSqlQuery query(db_);
    if (!Select(query,
                "SELECT id, kind, name, mode, pass, reference, wall_start_ms, trigger_index,"
                " disturbed, kept, ticked, samples FROM runs ORDER BY id"))
        return false;
    while (query.next()) {
        const std::optional<bench::PlotMode> mode = ModeOfCaption(query.value(3).toString());
        const QString kind = query.value(1).toString();
        if (!mode) return Fail(QStringLiteral("a run of no known mode"));
        const qint64 count = query.value(11).toLongLong();
        const QVariant trigger = query.value(7);
        // A trigger equal to the count still passes: with 256 samples 256 is accepted, 257 and -1
        // are refused. NULL means the run has no trigger.
        if (count < 0 ||
            (!trigger.isNull() && (trigger.toLongLong() < 0 || trigger.toLongLong() > count)))
            return Fail(QStringLiteral("a run's sample count or trigger is out of range"));
        Run run;
        run.id = query.value(0).toULongLong();
        run.name = query.value(2).toString();
        run.pass = query.value(4).toInt();
        run.record.Begin(*mode, 0, query.value(6).toLongLong());
        run.record.SetReference(query.value(5).toString());
        if (!trigger.isNull()) run.record.SetTriggerIndex(trigger.toInt());
        if (query.value(8).toBool()) run.record.SetDisturbed();
        run.kept = query.value(9).toBool();
        run.ticked = query.value(10).toBool();
        // Kept for ReadSamples to compare with the rows it finds. The number is not yet proven
        // here, so the reserve below is capped at 2^26 = 67,108,864 samples; a larger run still
        // loads, its record growing as samples are added.
        counts_[qint64(run.id)] = count;
        // A damaged count asks for no more memory than a day's recording.
        run.record.Reserve(std::size_t(std::min<qint64>(count, 1LL << 26)));
        std::vector<Run>& list = kind == QLatin1String("recording") ? e.recordings : e.runs;
        list.push_back(std::move(run));
    }
    // The vectors are complete: their elements stay where they are now.
    for (std::vector<Run>* list : {&e.runs, &e.recordings})
        for (Run& run : *list) runs_[qint64(run.id)] = &run;
    return true;
}

bool Reader::ReadSamples() {
    QSqlQuery query(db_);
    if (!Select(query,
                "SELECT run, sample, time_ms, ch1, ch2, ch3 FROM samples"
                " ORDER BY run, sample"))
        return false;
    Run* run = nullptr;
    qint64 runId = -1;
    while (query.next()) {
        const qint64 id = query.value(0).toLongLong();
        if (id != runId) {
            const auto it = runs_.find(id);
            if (it == runs_.end()) return Fail(QStringLiteral("samples of no run"));
            run = it->second;
            runId = id;
        }
        // The next sample's number must equal the samples already added. Numbers 0, 1, 3 fail at
        // the 3, when the run holds two, so a gap cannot shift later samples unnoticed.
        if (query.value(1).toLongLong() != qint64(run->size()))
            return Fail(QStringLiteral("a run's samples are not numbered in order"));
        run->record.Add(query.value(2).toDouble(), query.value(3).toInt(), query.value(4).toInt(),
                        query.value(5).toInt());
    }
    // next() returns false at the end of the rows and also on a read error; only the error tells
    // the two apart.
    if (query.lastError().isValid()) return Fail(QueryError(query));
    // Finds what the numbering cannot: rows missing at a run's end, or a run without any rows
    // although its count is above 0.
    for (const auto& [id, count] : counts_)
        if (qint64(runs_[id]->size()) != count)
            return Fail(QStringLiteral("a run has fewer or more samples than it says"));
    return true;
}

bool Reader::ReadFits() {
    QSqlQuery query(db_);
    if (!Select(query,
                "SELECT id, run, model, trace, converged, message, formula, t0, t_from,"
                " t_to, rmse, r2, points FROM fits ORDER BY id"))
        return false;
    // From a fit's id in the file to its run and its place in the run's list. An index is kept
    // because a pointer to the fit would dangle when a later push_back moves the list.
    std::unordered_map<qint64, std::pair<Run*, std::size_t>> fits;
    while (query.next()) {
        const auto run = runs_.find(query.value(1).toLongLong());
        const auto model = FromKey<Model>(kModelKeys, query.value(2).toString());
        if (run == runs_.end() || !model) return Fail(QStringLiteral("a fit of no run or model"));
        const int trace = query.value(3).toInt();
        // The trace picks one of the run's channels, so its range depends on the run's mode: a run
        // with two traces takes 0 and 1.
        if (trace < 0 || trace >= run->second->traceCount())
            return Fail(QStringLiteral("a fit of a trace its run does not have"));
        FitResult fit;
        fit.model = *model;
        fit.trace = trace;
        fit.converged = query.value(4).toBool();
        fit.message = query.value(5).toString();
        fit.formula = query.value(6).toString();
        fit.t0 = RealOf(query.value(7));
        fit.tFrom = RealOf(query.value(8));
        fit.tTo = RealOf(query.value(9));
        fit.rmse = RealOf(query.value(10));
        fit.r2 = RealOf(query.value(11));
        fit.points = query.value(12).toInt();
        run->second->fits.push_back(std::move(fit));
        fits[query.value(0).toLongLong()] = {run->second, run->second->fits.size() - 1};
    }
    QSqlQuery parameters(db_);
    if (!Select(parameters,
                "SELECT fit, name, dimension, value, sigma FROM fit_parameters"
                " ORDER BY fit, position"))
        return false;
    while (parameters.next()) {
        const auto fit = fits.find(parameters.value(0).toLongLong());
        const auto dimension = FromKey<Dimension>(kDimensionKeys, parameters.value(2).toString());
        if (fit == fits.end() || !dimension) return Fail(QStringLiteral("a parameter of no fit"));
        fit->second.first->fits[fit->second.second].parameters.push_back(
            {parameters.value(1).toString(), *dimension, RealOf(parameters.value(3)),
             RealOf(parameters.value(4))});
    }
    return true;
}

// Only a regular file that begins as an SQLite file goes to SQLite: a FIFO would hold the
// open for good, and a text file gets a plain answer.
QString CheckFile(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return qt_error_string(errno);
    if (!S_ISREG(st.st_mode)) return QStringLiteral("This is not a regular file");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return file.errorString();
    // The length is given because the 16 bytes include the closing zero, at which a plain C string
    // would end after 15. A file shorter than that gives fewer bytes and compares unequal.
    static const QByteArray kMagic("SQLite format 3\0", 16);
    if (file.read(kMagic.size()) != kMagic)
        return QStringLiteral("This is no Morvane experiment: not an SQLite file");
    return {};
}

}  // namespace

ExperimentOpened OpenExperiment(const QString& path) {
    if (const QString problem = CheckFile(path); !problem.isEmpty()) return {std::nullopt, problem};
    // Opened read-only, so looking at an experiment cannot change it. Like in WriteFile, the
    // connection is declared before the object that queries it and outlives it.
    const Connection connection(path, true);
    if (!connection.error().isEmpty()) return {std::nullopt, connection.error()};
    Reader reader(connection.db());
    if (const QString problem = reader.Check(); !problem.isEmpty()) return {std::nullopt, problem};
    Experiment experiment;
    // What was read up to a failure is dropped with the local experiment: the caller gets a whole
    // one or none.
    if (!reader.Read(experiment)) return {std::nullopt, reader.error()};
    return {std::move(experiment), {}};
}

}  // namespace analysis
