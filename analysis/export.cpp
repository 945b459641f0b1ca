/*
 * Turns a list of runs into CSV text, or into an xlsx workbook with one sheet per run and a last
 * sheet of fits. RunsCsv first merges the traces of the runs into one set of columns, then appends
 * the rows run by run to a single byte array. WriteXlsx takes its sheet names from SheetNames and
 * sends its cells through Book, which holds the first error until the workbook has been closed.
 * The workbook is built in a scratch file under the C locale's number format, read back, and then
 * put in place of the target in one step.
 */
#include "analysis/export.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryFile>

#include <xlsxwriter.h>

#include <locale.h>
#include <algorithm>
#include <charconv>
#include <clocale>
#include <cmath>
#include <deque>

#include "analysis/run.h"

namespace analysis {

namespace {

// A trace column of the table: its name and whether any run has it in volts.
struct TraceColumn {
    QString name;
    // One run in volts is enough to set it; the rows of the other runs then carry the extra cell
    // too, left empty.
    bool volts = false;
};

// Merges the traces by name, in the order they are first met. With "a" in counts in one run and
// "a" and "b" in volts in the next, the result is "a" and "b", both with volts set.
std::vector<TraceColumn> TraceColumns(const std::vector<const Run*>& runs) {
    std::vector<TraceColumn> columns;
    for (const Run* run : runs) {
        for (int i = 0; i < run->traceCount(); ++i) {
            const QString name = TraceName(*run, i);
            auto it = std::find_if(columns.begin(), columns.end(),
                                   [&](const TraceColumn& c) { return c.name == name; });
            // insert may reallocate the vector, so the iterator it returns has to replace the old
            // one before the next line uses it.
            if (it == columns.end()) it = columns.insert(columns.end(), {name, false});
            it->volts = it->volts || TraceInVolts(*run, i);
        }
    }
    return columns;
}

// Finds a merged column's trace in one run, since the same name can sit at another index there; -1
// means the run lacks it.
int TraceIndex(const Run& run, const QString& name) {
    for (int i = 0; i < run.traceCount(); ++i)
        if (TraceName(run, i) == name) return i;
    return -1;
}

// std::to_chars ignores the locale: a German desktop still gets a dot.
void AppendFixed(QByteArray& out, double value, int decimals) {
    char text[64];
    const auto r =
        std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    // to_chars writes no terminating zero, so the length comes from the end pointer it returns.
    out.append(text, r.ptr - text);
}

// Quotes a field only when it holds a comma, a quote or a line break, and doubles the quotes
// inside it: a"b,c becomes "a""b,c".
void AppendField(QByteArray& out, const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    const bool quote =
        utf8.contains(',') || utf8.contains('"') || utf8.contains('\n') || utf8.contains('\r');
    if (!quote) {
        out += utf8;
        return;
    }
    QByteArray doubled = utf8;
    doubled.replace('"', "\"\"");
    out += '"' + doubled + '"';
}

}  // namespace

// Puts the runs below one another under one header, with the run's name in the first cell of each
// row. The index starts from 0 again with each run. Without runs the result is the header line
// with its three fixed columns.
QByteArray RunsCsv(const std::vector<const Run*>& runs) {
    const std::vector<TraceColumn> columns = TraceColumns(runs);
    QByteArray out = "run,index,time_s";
    // The order here, a name and then its _V column if there is one, must match the order in which
    // the row loop below writes its cells.
    for (const TraceColumn& c : columns) {
        out += ',';
        AppendField(out, c.name);
        if (c.volts) {
            out += ',';
            AppendField(out, c.name + QStringLiteral("_V"));
        }
    }
    out += "\r\n";
    for (const Run* run : runs) {
        // Where each column's values come from in this run, worked out once per run.
        struct Source {
            std::vector<double> counts, volts;
        };
        std::vector<Source> sources(columns.size());
        for (std::size_t c = 0; c < columns.size(); ++c) {
            const int trace = TraceIndex(*run, columns[c].name);
            // Both vectors stay empty for a trace the run doesn't have, and the row loop takes an
            // empty vector as the sign to write an empty cell.
            if (trace < 0) continue;
            sources[c].counts = TraceCounts(*run, trace);
            if (TraceInVolts(*run, trace)) sources[c].volts = TraceValues(*run, trace);
        }
        // Quoted once per run, because the same bytes begin each of its rows.
        QByteArray name;
        AppendField(name, run->name);
        const std::vector<double> times = TimesS(*run);
        for (std::size_t i = 0; i < run->size(); ++i) {
            out += name;
            out += ',' + QByteArray::number(static_cast<qulonglong>(i)) + ',';
            AppendFixed(out, times[i], 6);
            for (std::size_t c = 0; c < columns.size(); ++c) {
                // The comma goes out before the test for values, so that each row has as many
                // cells as the header. For a column with volts, a run without that trace adds ",,"
                // and the columns after it stay in line.
                out += ',';
                if (!sources[c].counts.empty()) AppendFixed(out, sources[c].counts[i], 0);
                if (!columns[c].volts) continue;
                out += ',';
                if (!sources[c].volts.empty()) AppendFixed(out, sources[c].volts[i], 4);
            }
            out += "\r\n";
        }
    }
    return out;
}

// Gives one sheet name per run name, in the same order, so that a caller can index the result by
// run. Each name is made free of the characters Excel refuses, cut to length and then made unique.
// "Fits" counts as taken from the start because WriteXlsx adds its own sheet of that name; a run
// called "fits" becomes "fits (2)".
QStringList SheetNames(const QStringList& runNames) {
    // Excel compares sheet names without regard to case; "History" it keeps for itself.
    QStringList taken{QStringLiteral("Fits"), QStringLiteral("History")};
    const auto isTaken = [&](const QString& name) {
        return taken.contains(name, Qt::CaseInsensitive);
    };
    // Cut to at most `length` UTF-16 units without splitting a surrogate pair.
    const auto cut = [](QString text, qsizetype length) {
        if (text.size() <= length) return text;
        if (length > 0 && text.at(length - 1).isHighSurrogate()) --length;
        return text.left(length);
    };
    QStringList names;
    for (const QString& runName : runNames) {
        QString base;
        for (const QChar ch : runName) {
            switch (ch.unicode()) {
                case ':':
                    base += QLatin1Char('.');
                    break;  // "10:32:15" reads as "10.32.15"
                case '/':
                case '\\':
                    base += QLatin1Char('-');
                    break;
                case '[':
                    base += QLatin1Char('(');
                    break;
                case ']':
                    base += QLatin1Char(')');
                    break;
                case '*':
                case '?':
                    base += QLatin1Char('_');
                    break;
                default:
                    // Control characters such as a tab or a line break become spaces.
                    base += ch.isPrint() ? ch : QChar(QLatin1Char(' '));
            }
        }
        // Excel refuses a name that begins or ends with an apostrophe.
        while (base.startsWith(QLatin1Char('\'')) || base.startsWith(QLatin1Char(' ')))
            base.remove(0, 1);
        // The cut comes before the trimming of the end, since it can itself leave a space or an
        // apostrophe as the last character.
        base = cut(base, kSheetNameMax);
        while (base.endsWith(QLatin1Char('\'')) || base.endsWith(QLatin1Char(' '))) base.chop(1);
        // Reached by an empty run name and by one made up of spaces and apostrophes.
        if (base.isEmpty()) base = QStringLiteral("Run");
        QString name = base;
        // The number goes up until the name is free: three runs named "10:32:15" give "10.32.15",
        // "10.32.15 (2)" and "10.32.15 (3)".
        for (int n = 2; isTaken(name); ++n) {
            const QString suffix = QStringLiteral(" (%1)").arg(n);
            // The base gives way to the suffix, not the other way round: " (2)" takes 4 units, so
            // at most kSheetNameMax - 4 of the base remain. Each try cuts the full base anew, so
            // suffixes don't pile up.
            name = cut(base, kSheetNameMax - suffix.size()).trimmed() + suffix;
        }
        taken << name;
        names << name;
    }
    return names;
}

namespace {

// libxlsxwriter prints its numbers with snprintf, which follows the C locale's decimal
// separator: a Qt program on a German desktop has that set to a comma, and a number written
// as "0,5" makes the file unreadable. This thread writes with the C locale's numbers.
class CNumericLocale {
  public:
    CNumericLocale() {
        const locale_t current = duplocale(uselocale(locale_t(nullptr)));
        // On success newlocale takes over `current`, which must not be freed after that. On
        // failure it leaves `current` alone, and the next line frees it.
        if (current != locale_t(nullptr)) c_ = newlocale(LC_NUMERIC_MASK, "C", current);
        if (c_ == locale_t(nullptr) && current != locale_t(nullptr)) freelocale(current);
        // uselocale changes the calling thread only, so the object has to be destroyed on the
        // thread that made it. When no locale could be made, c_ stays null and the destructor has
        // nothing to undo.
        if (c_ != locale_t(nullptr)) previous_ = uselocale(c_);
    }
    ~CNumericLocale() {
        if (c_ == locale_t(nullptr)) return;
        // The thread must leave the locale before it is freed; freeing one still in use is
        // undefined.
        uselocale(previous_);
        freelocale(c_);
    }
    // A copy would restore and free the same locale a second time.
    CNumericLocale(const CNumericLocale&) = delete;
    CNumericLocale& operator=(const CNumericLocale&) = delete;

  private:
    locale_t c_ = locale_t(nullptr);
    locale_t previous_ = locale_t(nullptr);
};

// The cells of one workbook; remembers the first error so that the writing code reads as a
// list of cells.
class Book {
  public:
    // Book does not own the workbook; workbook_close frees it. Without the bold format the headers
    // are written plain, as a null format means the default one.
    explicit Book(lxw_workbook* book) : book_(book) {
        bold_ = workbook_add_format(book_);
        if (bold_ != nullptr) format_set_bold(bold_);
    }

    lxw_worksheet* Sheet(const QString& name) {
        lxw_worksheet* sheet = workbook_add_worksheet(book_, Keep(name));
        // The library signals a failure here only with a null pointer, so an error code is put in
        // its place. Callers test the pointer and skip the sheet, and the error still reaches
        // WriteXlsx through error().
        if (sheet == nullptr && error_ == LXW_NO_ERROR) error_ = LXW_ERROR_MEMORY_MALLOC_FAILED;
        return sheet;
    }
    void Header(lxw_worksheet* sheet, const QStringList& titles) {
        for (int c = 0; c < titles.size(); ++c) Text(sheet, 0, c, titles[c], bold_);
        // Keeps the title row in view while the rows below it scroll.
        worksheet_freeze_panes(sheet, 1, 0);
    }
    void Text(lxw_worksheet* sheet, lxw_row_t row, int col, const QString& text,
              lxw_format* format = nullptr) {
        // Leaves the cell out altogether, so that a missing unit or message needs no test in the
        // callers.
        if (text.isEmpty()) return;
        Check(worksheet_write_string(sheet, row, static_cast<lxw_col_t>(col), Keep(text), format));
    }
    // A number that is not finite has no cell: the format has no way to store it.
    void Number(lxw_worksheet* sheet, lxw_row_t row, int col, double value) {
        if (!std::isfinite(value)) return;
        Check(worksheet_write_number(sheet, row, static_cast<lxw_col_t>(col), value, nullptr));
    }
    void Check(lxw_error e) {
        // Later errors don't replace the first, which is the one closest to the cause.
        if (e != LXW_NO_ERROR && error_ == LXW_NO_ERROR) error_ = e;
    }
    lxw_error error() const { return error_; }

  private:
    // The pointer returned is good for as long as this Book lives, so the Book must outlast
    // workbook_close.
    const char* Keep(const QString& text) {
        kept_.push_back(text.toUtf8());
        return kept_.back().constData();
    }

    lxw_workbook* book_;
    lxw_format* bold_ = nullptr;
    lxw_error error_ = LXW_NO_ERROR;
    std::deque<QByteArray> kept_;  // the texts stay alive until the workbook is written
};

// Builds a parameter's unit from the unit of its trace: with "V", a ValuePerTime2 parameter gets
// "V/s²". A parameter without a dimension gets an empty text, and so no cell.
QString UnitOf(Dimension dimension, const QString& yUnit) {
    switch (dimension) {
        case Dimension::Value:
            return yUnit;
        case Dimension::ValuePerTime:
            return yUnit + QStringLiteral("/s");
        case Dimension::ValuePerTime2:
            return yUnit + QStringLiteral("/s²");
        case Dimension::Time:
            return QStringLiteral("s");
        case Dimension::Frequency:
            return QStringLiteral("Hz");
        case Dimension::Angle:
            return QStringLiteral("rad");
        case Dimension::None:
            break;
    }
    return {};
}

QString ModelText(const FitResult& fit) {
    QString name = InfoOf(fit.model).name;
    // The three dots are dropped so that a formula can follow the name: "X..." with the formula
    // "a*t" gives "X: a*t".
    if (name.endsWith(QStringLiteral("..."))) name.chop(3);
    if (fit.model == Model::Formula && !fit.formula.isEmpty())
        name += QStringLiteral(": ") + fit.formula;
    return name;
}

// Unlike the CSV, a sheet has only the columns of its own run. `titles` and `columns` must grow
// together: columns[c] goes to sheet column c + 2, after the index and the time.
void WriteRun(Book& book, lxw_worksheet* sheet, const Run& run) {
    QStringList titles{QStringLiteral("index"), QStringLiteral("time (s)")};
    std::vector<std::vector<double>> columns;
    for (int i = 0; i < run.traceCount(); ++i) {
        const QString name = TraceName(run, i);
        const bool volts = TraceInVolts(run, i);
        titles << name + QStringLiteral(" (counts)");
        columns.push_back(TraceCounts(run, i));
        if (volts) {
            titles << name + QStringLiteral(" (V)");
            columns.push_back(TraceValues(run, i));
        }
    }
    book.Header(sheet, titles);
    const std::vector<double> times = TimesS(run);
    for (std::size_t i = 0; i < run.size(); ++i) {
        // Row 0 holds the titles, so sample 0 goes to row 1.
        const auto row = static_cast<lxw_row_t>(i + 1);
        book.Number(sheet, row, 0, static_cast<double>(i));
        book.Number(sheet, row, 1, times[i]);
        for (std::size_t c = 0; c < columns.size(); ++c)
            book.Number(sheet, row, static_cast<int>(c) + 2, columns[c][i]);
    }
}

// Writes one row per fitted parameter: a fit with three parameters takes three rows with the same
// run, trace and model. The column numbers used below follow the order of the titles in this
// header.
void WriteFits(Book& book, lxw_worksheet* sheet, const std::vector<const Run*>& runs) {
    book.Header(
        sheet, {QStringLiteral("run"), QStringLiteral("trace"), QStringLiteral("model"),
                QStringLiteral("parameter"), QStringLiteral("value"), QStringLiteral("uncertainty"),
                QStringLiteral("unit"), QStringLiteral("RMSE"), QStringLiteral("RMSE unit"),
                QStringLiteral("R²"), QStringLiteral("points"), QStringLiteral("from (s)"),
                QStringLiteral("to (s)"), QStringLiteral("t0 (s)"), QStringLiteral("note")});
    worksheet_set_column(sheet, 0, 2, 22, nullptr);
    lxw_row_t row = 1;
    for (const Run* run : runs) {
        for (const FitResult& fit : run->fits) {
            const QString yUnit = TraceUnit(*run, fit.trace);
            // The fit's own columns, on each of its rows so that the table sorts and
            // filters as one.
            const auto common = [&] {
                book.Text(sheet, row, 0, run->name);
                book.Text(sheet, row, 1, TraceName(*run, fit.trace));
                book.Text(sheet, row, 2, ModelText(fit));
                // A fit that did not converge gets its message in the note column and no figures.
                if (!fit.converged) {
                    book.Text(sheet, row, 14, fit.message);
                    return;
                }
                book.Number(sheet, row, 7, fit.rmse);
                book.Text(sheet, row, 8, yUnit);
                book.Number(sheet, row, 9, fit.r2);
                book.Number(sheet, row, 10, fit.points);
                book.Number(sheet, row, 11, fit.tFrom);
                book.Number(sheet, row, 12, fit.tTo);
                book.Number(sheet, row, 13, fit.t0);
            };
            // Without this branch a fit with no parameters to list would leave no row at all,
            // because the loop below would not run.
            if (!fit.converged || fit.parameters.empty()) {
                common();
                ++row;
                continue;
            }
            for (const FitParameter& p : fit.parameters) {
                common();
                book.Text(sheet, row, 3, p.name);
                book.Number(sheet, row, 4, p.value);
                book.Number(sheet, row, 5, p.sigma);
                book.Text(sheet, row, 6, UnitOf(p.dimension, yUnit));
                ++row;
            }
        }
    }
}

}  // namespace

// Returns false with the reason in `error`, which may be null and is left untouched on success. A
// failure at any step before the final commit leaves an existing file at `path` as it was.
bool WriteXlsx(const QString& path, const std::vector<const Run*>& runs, QString* error) {
    const auto fail = [&](const QString& why) {
        if (error != nullptr) *error = why;
        return false;
    };
    // Said before anything is written: the library would only refuse the row past the end.
    for (const Run* run : runs) {
        // The 1 is the header row. LXW_ROW_MAX is 1048576, so a run of 1048575 samples still fits
        // and one more is refused.
        if (run->size() + 1 > LXW_ROW_MAX)
            return fail(
                QStringLiteral("\"%1\" has %2 samples; a sheet holds at most %3 below its header.")
                    .arg(run->name)
                    .arg(run->size())
                    .arg(LXW_ROW_MAX - 1));
    }
    // The workbook goes to a file of its own first; only a complete one replaces path.
    QTemporaryFile scratch(QDir::tempPath() + QStringLiteral("/morvane-XXXXXX.xlsx"));
    if (!scratch.open()) return fail(scratch.errorString());
    scratch.close();  // libxlsxwriter opens it by name
    const QByteArray scratchName = QFile::encodeName(scratch.fileName());

    lxw_error written = LXW_NO_ERROR;
    {
        // The scope has to include workbook_close, since the library formats the cells' numbers
        // while it writes the file. Its end, or the early return, gives the thread its own locale
        // back.
        const CNumericLocale numbers;
        lxw_workbook* workbook = workbook_new(scratchName.constData());
        if (workbook == nullptr)
            return fail(QString::fromUtf8(lxw_strerror(LXW_ERROR_MEMORY_MALLOC_FAILED)));
        Book book(workbook);
        QStringList runNames;
        for (const Run* run : runs) runNames << run->name;
        const QStringList sheets = SheetNames(runNames);
        for (std::size_t i = 0; i < runs.size(); ++i) {
            if (lxw_worksheet* sheet = book.Sheet(sheets[static_cast<qsizetype>(i)]))
                WriteRun(book, sheet, *runs[i]);
        }
        // Added last, so it comes after the sheets of the runs; it is there with its titles even
        // if no run has a fit.
        if (lxw_worksheet* fits = book.Sheet(QStringLiteral("Fits"))) WriteFits(book, fits, runs);
        written = workbook_close(workbook);  // also frees it, whatever it returns
        // An error on closing comes first; otherwise a cell refused earlier counts as a failure
        // too, so a workbook with gaps does not replace the target.
        if (written == LXW_NO_ERROR) written = book.error();
    }
    if (written != LXW_NO_ERROR) return fail(QString::fromUtf8(lxw_strerror(written)));

    // A QTemporaryFile keeps its name after close, so this opens the file the library has just
    // filled.
    if (!scratch.open()) return fail(scratch.errorString());
    const QByteArray bytes = scratch.readAll();
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly)) return fail(out.errorString());
    if (out.write(bytes) != bytes.size()) {
        const QString why = out.errorString();
        out.cancelWriting();
        return fail(why);
    }
    // Until commit the bytes sit in a temporary file of QSaveFile's own; this call moves them to
    // `path`.
    if (!out.commit()) return fail(out.errorString());
    return true;
}

}  // namespace analysis
