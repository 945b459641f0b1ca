#include <QtTest>

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <csignal>
#include <cstring>

#include "editor/fileactions.h"
#include "editor/files.h"
#include "editor/listingeditor.h"
#include "editor/numbers.h"
#include "editor/settings.h"
#include "tests/support/fiforelease.h"
#include "tests/support/permissions.h"

using namespace editor;

namespace {

// Label and remark lines carry no code word in front; in these listings they start with 14 blanks
// instead.
const QByteArray kSp14(14, ' ');

// A file that cannot be opened gives "<missing>" rather than empty bytes, so a comparison tells an
// absent file from an empty one.
QByteArray Slurp(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// The checks in here return only from this helper: after a failure the calling test is marked as
// failed but runs on. The file is closed, and so flushed, when the helper returns.
void Put(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

// RLIMIT_FSIZE lowered while it lives; a write beyond it fails with EFBIG instead of the
// signal.
struct FileSizeLimit {
    // The signal is ignored before the limit drops; the other way round, a write in between could
    // still end the process through SIGXFSZ. Only the soft limit is lowered, since a process
    // without privileges could not raise a lowered hard limit again.
    explicit FileSizeLimit(rlim_t bytes) {
        oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &saved);
        rlimit low = saved;
        low.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &low);
    }
    // Undone in the opposite order: the limit goes up first, so the default signal action is never
    // in force together with the low limit.
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, oldHandler);
    }
    rlimit saved{};
    void (*oldHandler)(int) = nullptr;
};

// A file of `size` bytes that starts with `head`; the rest is a hole that reads as NUL bytes
// and takes no disk space.
bool MakeSparse(const QString& path, const QByteArray& head, qint64 size) {
    // The resize comes last and must not be smaller than the head, or it would cut the head off. A
    // failure at any step stops the chain and returns false.
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(head) == head.size() &&
           f.resize(size);
}

// Reads one figure from the process status; the field is given with its colon. For "VmRSS:" and
// the line "VmRSS:   5120 kB", the name is cut off, the rest trimmed to "5120 kB", and the first
// word gives 5120. The result is -1 when the file cannot be opened or has no such line.
qint64 StatusKb(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ')[0].toLongLong();
    return -1;
}

// How far this process's resident memory rose above where it stood when the object was made.
class PeakMemory {
  public:
    // The order matters: the high-water mark is reset first and the starting size read afterwards,
    // so that both begin at about the same level and risenKb() counts only later growth.
    PeakMemory() {
        QFile clear(QStringLiteral("/proc/self/clear_refs"));
        // "5" resets the high-water mark to the present resident size.
        reset_ = clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
        // QFile buffers the one byte written, so closing here makes sure it has gone to the kernel
        // before the starting size is read.
        clear.close();
        start_ = StatusKb("VmRSS:");
    }
    // False when the reset could not be written or the starting size is unknown (-1); the figures
    // then mean nothing and the test using them skips itself.
    bool ok() const { return reset_ && start_ > 0; }
    // Each call reads the mark anew. It is a peak, so memory that was taken and released again
    // between construction and the call still counts.
    qint64 risenKb() const { return StatusKb("VmHWM:") - start_; }

  private:
    bool reset_ = false;
    qint64 start_ = -1;
};

// Answers the dialogs from a script and records what each dialog showed.
class FakeDialogs : public UserDialogs {
  public:
    // One scripted reaction of the user. With ok false the dialog counts as cancelled, and the
    // other two fields are ignored.
    struct Answer {
        bool ok;
        int filterIndex;
        QString fileName;
    };
    // Used up from the front, one for each open or save dialog. When the list is empty, a dialog
    // behaves as if cancelled.
    QList<Answer> answers;
    // Copies of the state as it was handed to the dialog, taken before the scripted answer changes
    // it: this is what the user would have seen at first.
    QList<FileDialogState> shown;
    QStringList errors;
    QStringList warnings;

    bool RunOpenDialog(FileDialogState& state) override { return Answer(state); }
    bool RunSaveDialog(FileDialogState& state) override { return Answer(state); }
    void ShowError(const QString& message) override { errors << message; }
    void ShowWarning(const QString& message) override { warnings << message; }
    // Answers no to whatever is asked and keeps no record of the question.
    bool Ask(const QString&) override { return false; }

  private:
    // Plays one dialog for both Open and Save. The state is recorded even if the dialog is then
    // cancelled, and a cancelled dialog leaves the caller's state untouched.
    bool Answer(FileDialogState& state) {
        shown << state;
        if (answers.isEmpty()) return false;
        // Declared with auto because inside this class the plain name Answer now means this
        // method, which hides the struct of the same name.
        const auto a = answers.takeFirst();
        if (!a.ok) return false;
        state.filterIndex = a.filterIndex;
        state.fileName = a.fileName;
        return true;
    }
};

// An editor with one assignment, one label and one conditional jump. Its lines() hold five
// entries, as the start and end markers stand around the three loaded lines.
ListingEditor ThreeLineListing() {
    ListingEditor ed;
    ed.LoadListing({"0x0105  A = 5", kSp14 + "L1:", "0x2301  If A>B Goto L1:"});
    return ed;
}

}  // namespace

class TestFiles : public QObject {
    Q_OBJECT
  private slots:
    // QtTest calls this before each data row too, so rows cannot see one another's files.
    // Replacing the old temporary directory object also deletes its folder. The zeroed samples
    // matter to tests that save data without setting it first.
    void init() {
        dir_.emplace();  // a fresh directory for every test
        QVERIFY(dir_->isValid());
        samples_.fill(0);
    }

    // The rules the rows pin down: CR LF, a lone CR and a lone LF each end one line, and an end
    // after the last line opens no further one. Ctrl-Z ends the content. Even empty content gives
    // one empty line, which the loaders must cope with.
    void split_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QList<QByteArray>>("lines");
        QTest::newRow("empty file") << QByteArray() << QList<QByteArray>{""};
        QTest::newRow("CR LF") << QByteArray("a\r\nb") << QList<QByteArray>{"a", "b"};
        QTest::newRow("LF, last ended") << QByteArray("a\nb\n") << QList<QByteArray>{"a", "b"};
        // Traced: the first CR ends "a", the second ends "b", and the CR LF pair that follows ends
        // a blank line, leaving "c" without an end.
        QTest::newRow("lone CR and blank")
            << QByteArray("a\rb\r\r\nc") << QList<QByteArray>{"a", "b", "", "c"};
        // Only CR followed by LF forms a pair. Here LF ends "a", and the CR after it ends an empty
        // line of its own.
        QTest::newRow("LF then CR is two ends")
            << QByteArray("a\n\rb") << QList<QByteArray>{"a", "", "b"};
        QTest::newRow("blank last line") << QByteArray("a\r\n\r\n") << QList<QByteArray>{"a", ""};
        // After a finished line, Ctrl-Z adds no empty line, whereas Ctrl-Z as the very first byte
        // gives one, just as an empty file does. The literals are cut after \x1A because a
        // following "b", "c" or "a" would be taken as a further hex digit.
        QTest::newRow("Ctrl-Z ends") << QByteArray(
                                            "a\n\x1A"
                                            "b\n")
                                     << QList<QByteArray>{"a"};
        QTest::newRow("Ctrl-Z mid-line") << QByteArray(
                                                "ab\x1A"
                                                "cd")
                                         << QList<QByteArray>{"ab"};
        QTest::newRow("Ctrl-Z first") << QByteArray(
                                             "\x1A"
                                             "a")
                                      << QList<QByteArray>{""};
        // The length 5 is spelled out because the bytes contain a NUL, at which a QByteArray made
        // from a plain literal would stop.
        QTest::newRow("other bytes kept")
            << QByteArray("\xFF\x00\t x", 5) << QList<QByteArray>{QByteArray("\xFF\x00\t x", 5)};
    }
    void split() {
        QFETCH(QByteArray, content);
        QFETCH(QList<QByteArray>, lines);
        QCOMPARE(SplitFileLines(content), lines);
    }

    // Lines come back byte for byte, also when they are not UTF-8; blank and one-byte lines
    // are dropped on loading.
    void listingRoundTrip() {
        const QByteArray file = "0x0101  A = 1\r\n\xFF\xFE not UTF-8\r\n" + kSp14 +
                                "L1:\r\n0x2001  Goto L1:\r\n" + kSp14 + "Rem \xC2\xB5\r\n";
        ListingEditor ed;
        ed.LoadListing(SplitFileLines(file));
        QCOMPARE(ListingFileContent(ed.lines()), file);
        // Splits into "", "x", "0x4A00  Nop", "" and ";". The blank and the one-byte lines are
        // dropped on loading, so only the Nop is written back.
        ed.LoadListing(SplitFileLines("\r\nx\n0x4A00  Nop\r\r\n;\n"));
        QCOMPARE(ListingFileContent(ed.lines()), QByteArray("0x4A00  Nop\r\n"));
        // The single empty line of an empty file is dropped as well. Only the two markers remain
        // in the editor, and these are never written to a file.
        ed.LoadListing(SplitFileLines(""));
        QCOMPARE(ed.lines(), (QList<QByteArray>{kStartMarker, kEndMarker}));
        QCOMPARE(ListingFileContent(ed.lines()), QByteArray());
    }

    // Lines handed over in pieces of any size come out as SplitFileLines gives them, up to
    // the number asked for; a very long line is shortened to its two ends.
    void lineCollector_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QList<QByteArray>>("lines");
        QTest::newRow("line ends of every kind")
            << QByteArray("1\r\n2\n3\r4\r\r\n\n5")
            << QList<QByteArray>{"1", "2", "3", "4", "", "", "5"};
        QTest::newRow("line end at the end") << QByteArray("a\r") << QList<QByteArray>{"a"};
        QTest::newRow("empty") << QByteArray() << QList<QByteArray>{""};
        QTest::newRow("Ctrl-Z") << QByteArray(
                                       "1\r\n2\x1A"
                                       "3\r\n")
                                << QList<QByteArray>{"1", "2"};
        // One row has more lines than the collector is asked for: 300 go in, and only 0 to 255 may
        // come out.
        QByteArray many;
        QList<QByteArray> first;
        for (int k = 0; k < 300; ++k) {
            many += QByteArray::number(k) + "\r\n";
            if (k < 256) first << QByteArray::number(k);
        }
        QTest::newRow("first 256 of 300 lines") << many << first;
        // The bound is inclusive: a line of exactly this length is still kept whole.
        const QByteArray longest(LineCollector::kLongLine, '7');
        QTest::newRow("longest line kept whole")
            << longest + "\r\n8" << QList<QByteArray>{longest, "8"};
        // The shortened form is the first 128 bytes, "..." and the last 128, 259 bytes in all. The
        // front keeps the "0b" that selects the number form, and the back keeps the digits that
        // decide the low byte.
        const QByteArray tooLong = "0b" + QByteArray(3 * LineCollector::kLongLine, '1') + "01";
        QTest::newRow("longer line shortened")
            << tooLong + "\n9"
            << QList<QByteArray>{tooLong.left(128) + "..." + tooLong.right(128), "9"};
    }
    void lineCollector() {
        QFETCH(QByteArray, content);
        QFETCH(QList<QByteArray>, lines);
        // Piece size 1 puts the CR and the LF of a pair into separate calls, so the collector has
        // to remember a CR across calls; the large sizes pass many lines at once. For empty
        // content the loop adds nothing, and Finish() alone must supply the one empty line.
        for (const qsizetype piece : {1, 2, 3, 7, 4096, 65536}) {
            LineCollector collector(256, true);
            for (qsizetype i = 0; i < content.size(); i += piece)
                collector.Add(content.constData() + i, std::min(piece, content.size() - i));
            // Asked before Finish(): the collector reports itself done only when it holds the 256
            // lines asked for or has met Ctrl-Z. Merely running out of input does not count, since
            // more could follow.
            QCOMPARE(collector.done(), lines.size() == 256 || content.contains('\x1A'));
            QCOMPARE(collector.Finish(), lines);
        }
    }

    // A shortened line reads as the same number as the whole line.
    void longLinesReadAsWhole_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<int>("entry");  // -1: the load fails
        // A decimal line of this length reads as 0, and in the next row too, although its value
        // apart from the leading zeros would be 5. Shortened and whole lines must agree on that.
        QTest::newRow("decimal") << QByteArray(10000, '1') << 0;
        QTest::newRow("leading zeros") << QByteArray(10000, '0') + "5" << 0;
        // Only the low byte of a binary number is stored, so the last eight digits, 00000101, give
        // 5 whatever stands before them.
        QTest::newRow("binary, last digits count")
            << "0b" + QByteArray(10000, '1') + "00000101" << 5;
        // Bytes other than 0 and 1 count as zero digits here: the last eight, "xxxxxx11", give 3.
        QTest::newRow("binary with other bytes") << "0B" + QByteArray(10000, 'x') + "11" << 3;
        QTest::newRow("hexadecimal fails") << "0x" + QByteArray(10000, 'F') << -1;
    }
    void longLinesReadAsWhole() {
        QFETCH(QByteArray, line);
        QFETCH(int, entry);
        // The entry read, or -1 and the error box's text.
        auto load = [](const QList<QByteArray>& lines) -> std::pair<int, QString> {
            // Filled with 7, which no row expects, so an entry that was never set cannot pass for
            // a number read.
            std::array<quint8, 256> samples;
            samples.fill(7);
            try {
                LoadDataLines(lines, samples);
            } catch (const ConvertError& e) {
                return {-1, ErrorMessage(e)};
            }
            return {int(samples[0]), QString()};
        };
        LineCollector collector(256, true);
        collector.Add(line.constData(), line.size());
        const QList<QByteArray> shortened = collector.Finish();
        // Makes sure the collector really shortened the line; otherwise the comparison below would
        // set the whole line against itself.
        QVERIFY(shortened[0].size() < line.size());
        const auto [read, message] = load(shortened);
        QCOMPARE(read, entry);
        // SplitFileLines keeps the line whole, so this is the reference reading. Only the number
        // is compared, because an error text quotes the line and therefore differs in length.
        QCOMPARE(load(SplitFileLines(line)).first, entry);
        QVERIFY2(message.size() < 300, "the error box shows the line shortened");
    }

    void dataRoundTrip() {
        std::array<quint8, 256> a{};
        // Falling values make every entry different, so a shifted or reversed order in writing or
        // loading would show.
        for (int k = 0; k < 256; ++k) a[k] = static_cast<quint8>(255 - k);
        const QByteArray content = DataFileContent(a);
        QVERIFY(content.startsWith("255\r\n254\r\n"));
        QVERIFY(content.endsWith("\r\n1\r\n0\r\n"));
        std::array<quint8, 256> b{};
        LoadDataLines(SplitFileLines(content), b);
        QCOMPARE(b, a);
        const std::array<quint8, 256> zeros{};
        QCOMPARE(DataFileContent(zeros), QByteArray("0\r\n").repeated(256));
    }

    void dataLines_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QList<int>>("entries");  // entries 0.. as expected; the rest stay 7
        QTest::addColumn<QString>("error");
        // Only the low byte of each number is kept: 300 becomes 300 - 256 = 44, and -1 becomes
        // 255.
        QTest::newRow("number forms") << QByteArray("10\r\n0x20\r\n0b11\r\n300\r\n-1\r\n")
                                      << QList<int>{10, 32, 3, 44, 255} << QString();
        QTest::newRow("empty line gives 0")
            << QByteArray("5\n\n6") << QList<int>{5, 0, 6} << QString();
        // The one empty line of an empty file is read like any other and sets entry 0 to 0;
        // entries 1 to 255 stay as they were.
        QTest::newRow("empty file sets entry 0") << QByteArray() << QList<int>{0} << QString();
        // Loading stops at the bad line: 1 and 2 are already stored, and the 4 after it is never
        // reached, so entry 3 keeps its 7. The message shows the hexadecimal prefix as "$",
        // whichever way the file wrote it.
        QTest::newRow("bad hex keeps earlier entries")
            << QByteArray("1\r\n2\r\n0XQ\r\n4\r\n") << QList<int>{1, 2}
            << QStringLiteral("\"$Q\" is an invalid integer");
    }
    void dataLines() {
        QFETCH(QByteArray, content);
        QFETCH(QList<int>, entries);
        QFETCH(QString, error);
        std::array<quint8, 256> samples;
        samples.fill(7);
        QString raised;
        try {
            LoadDataLines(SplitFileLines(content), samples);
        } catch (const ConvertError& e) {
            raised = ErrorMessage(e);
        }
        QCOMPARE(raised, error);
        for (int k = 0; k < 256; ++k)
            QCOMPARE(int(samples[k]), k < entries.size() ? entries[k] : 7);
    }

    void longDataFile() {
        QByteArray content;
        // 44 lines more than there are entries: the surplus must be ignored rather than written
        // past the array. The first value, 1000, is stored as 1000 - 3 * 256 = 232.
        for (int k = 0; k < 300; ++k) content += QByteArray::number(1000 + k) + "\r\n";
        std::array<quint8, 256> samples{};
        LoadDataLines(SplitFileLines(content), samples);
        for (int k = 0; k < 256; ++k) QCOMPARE(int(samples[k]), (1000 + k) & 0xFF);
    }

    void names_data() {
        // Filter 1 stands for program listings and 2 for sample data. A name is refused only when
        // it ends in the other kind's extension, and only in lower case: "test.DAT" and
        // "test.dat.bak" pass.
        QTest::addColumn<int>("filter");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("rejected");
        QTest::newRow("listing .dat") << 1 << "test.dat" << true;
        QTest::newRow("listing .DAT") << 1 << "test.DAT" << false;
        QTest::newRow("listing .txt") << 1 << "test.txt" << false;
        QTest::newRow("listing .qrun") << 1 << "test.qrun" << false;
        QTest::newRow("listing no extension") << 1 << "test" << false;
        QTest::newRow("listing .dat inside") << 1 << "test.dat.bak" << false;
        QTest::newRow("data .qrun") << 2 << "/tmp/x.qrun" << true;
        QTest::newRow("data .Qrun") << 2 << "x.Qrun" << false;
        QTest::newRow("data .dat") << 2 << "x.dat" << false;
    }
    void names() {
        QFETCH(int, filter);
        QFETCH(QString, name);
        QFETCH(bool, rejected);
        QCOMPARE(NameRejected(filter, name), rejected);
    }

    void saveReplacesFile() {
        const QString path = dir_->filePath("a.qrun");
        // The old content is longer than the new, so any of it left behind the new bytes would
        // show.
        Put(path, "old old old old\r\n");
        const SaveResult r = SaveFileSafely(path, "new\r\n");
        QVERIFY(r.ok);
        QCOMPARE(Slurp(path), QByteArray("new\r\n"));
    }

    void saveCannotCreate_data() {
        QTest::addColumn<QString>("path");
        QTest::newRow("path is a directory") << QStringLiteral("sub");
        QTest::newRow("missing directory") << QStringLiteral("missing/a.qrun");
    }
    void saveCannotCreate() {
        QFETCH(QString, path);
        QVERIFY(QDir(dir_->path()).mkpath("sub"));
        // A file inside the folder proves that a save aimed at the folder itself neither replaces
        // nor empties it.
        Put(dir_->filePath("sub/keep"), "keep");
        const SaveResult r = SaveFileSafely(dir_->filePath(path), "data");
        QVERIFY(!r.ok);
        QCOMPARE(r.error, QStringLiteral("File not open"));
        // The fixed words keep the system's reason behind them.
        QVERIFY(!r.reason.isEmpty());
        QVERIFY(QFileInfo(dir_->filePath("sub")).isDir());
        QCOMPARE(Slurp(dir_->filePath("sub/keep")), QByteArray("keep"));
        // A missing parent folder is not created on the way.
        QVERIFY(!QFileInfo::exists(dir_->filePath("missing")));
    }

    // A folder that allows no temporary file beside the file (read-only): a writable file in
    // it is overwritten in place; what cannot be done leaves the folder as it was, to the
    // byte, with the system's text or "File not open".
    void saveIntoReadOnlyFolder_data() {
        QTest::addColumn<bool>("exists");
        QTest::addColumn<bool>("fileWritable");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("sizeLimit");  // RLIMIT_FSIZE during the save; 0: none
        QTest::addColumn<QString>("error");  // null: saved; empty: the system's text
        // The old file holds ten bytes, "previous" with CR LF. The rows write more, fewer, exactly
        // as many and none, since overwriting in place must also cut off what is left of a longer
        // old file.
        QTest::newRow("longer") << true << true << QByteArray("next, and longer\r\n") << 0
                                << QString();
        QTest::newRow("shorter") << true << true << QByteArray("next\r\n") << 0 << QString();
        QTest::newRow("same length") << true << true << QByteArray("0123456789") << 0 << QString();
        QTest::newRow("empty") << true << true << QByteArray("") << 0 << QString();
        // 200000 bytes against a limit of 4096. There is no second copy beside the file in this
        // folder, so the save has to fail without having damaged the ten old bytes.
        QTest::newRow("does not fit, old file kept")
            << true << true << QByteArray(200000, 'x') << 4096 << QStringLiteral("");
        QTest::newRow("new file") << false << true << QByteArray("next\r\n") << 0
                                  << QStringLiteral("File not open");
        QTest::newRow("read-only file")
            << true << false << QByteArray("next\r\n") << 0 << QStringLiteral("File not open");
    }
    void saveIntoReadOnlyFolder() {
        QFETCH(bool, exists);
        QFETCH(bool, fileWritable);
        QFETCH(QByteArray, bytes);
        QFETCH(int, sizeLimit);
        QFETCH(QString, error);
        const QByteArray before = "previous\r\n";
        const QString sub = dir_->filePath("ro");
        QVERIFY(QDir().mkpath(sub));
        const QString path = sub + "/a.qrun";
        if (exists) Put(path, before);
        if (!fileWritable) QVERIFY(QFile::setPermissions(path, QFile::ReadOwner));
        // The folder loses its write permission last, because the file inside has to be created
        // first.
        QVERIFY(QFile::setPermissions(sub, QFile::ReadOwner | QFile::ExeOwner));
        SaveResult r;
        // Only noted inside the block and checked after the folder is writable again, since a
        // failed QVERIFY leaves the test at once.
        bool folderRefusedFiles = false;
        {
            testsupport::PermissionsBind bind;
            QVERIFY(bind.ok());
            // The fixture holds: nothing new can be made in the folder.
            folderRefusedFiles = !QFile(sub + "/probe").open(QIODevice::WriteOnly);
            // Set up after the probe and lifted at the end of the block, so the limit covers just
            // the save and not the reading back or the test's own output.
            std::optional<FileSizeLimit> limit;
            if (sizeLimit > 0) limit.emplace(sizeLimit);
            r = SaveFileSafely(path, bytes);
        }
        // Write permission comes back before the checks, so that the temporary directory can be
        // removed even if one of them fails.
        QFile::setPermissions(sub, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QVERIFY(folderRefusedFiles);
        if (error.isNull()) {
            QVERIFY2(r.ok, qPrintable(r.error));
            QCOMPARE(Slurp(path), bytes);
        } else {
            QVERIFY(!r.ok);
            // An empty expected text stands for whatever words the system uses: there must be
            // some, and they must not be the fixed "File not open".
            if (error.isEmpty())
                QVERIFY2(!r.error.isEmpty() && r.error != "File not open", qPrintable(r.error));
            else
                QCOMPARE(r.error, error);
            QCOMPARE(Slurp(path), exists ? before : QByteArray("<missing>"));
        }
        // Hidden entries are listed too, so a leftover temporary file with a leading dot would be
        // found. In the "new file" row the folder must still be empty.
        QCOMPARE(QDir(sub).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 exists ? QStringList{"a.qrun"} : QStringList());
    }

    // The file can be created but writing fails part-way (here: the process's file size
    // limit). The old file stays and the system's error text is reported.
    void saveWriteFails() {
        const QString path = dir_->filePath("big.dat");
        Put(path, "previous\r\n");
        rlimit saved{};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = saved;
        // The file can be opened and takes its first bytes, then the 200000-byte write runs into
        // the 4096-byte limit. Unlike in the read-only folder, a temporary file beside the old one
        // is possible here.
        small.rlim_cur = 4096;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        const SaveResult r = SaveFileSafely(path, QByteArray(200000, 'x'));
        // Limit and handler are restored before the first check, because a failing check returns
        // and would leave them changed for all later tests.
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, oldHandler);
        QVERIFY(!r.ok);
        QVERIFY(!r.error.isEmpty());
        QVERIFY2(r.error != QStringLiteral("File not open"), qPrintable(r.error));
        QCOMPARE(Slurp(path), QByteArray("previous\r\n"));
        QCOMPARE(QDir(dir_->path()).entryList(QDir::Files), QStringList{"big.dat"});
    }

    // The settings file: its two lines whole and byte for byte, however long; only a regular
    // file is read (a FIFO would hold the start for good), and why not is said.
    void settingsFile_data() {
        QTest::addColumn<QString>("kind");  // what stands at the settings path
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<qint64>("size");  // > content: a sparse rest of NUL bytes
        QTest::addColumn<bool>("read");
        QTest::addColumn<QByteArray>("port");
        QTest::addColumn<QByteArray>("board");
        QTest::addColumn<QString>("problem");
        const QByteArray longLine(70000, 'C');
        QTest::newRow("regular file") << "file" << QByteArray("COM7:\r\nPico\r\n") << 0LL << true
                                      << QByteArray("COM7:") << QByteArray("Pico") << QString();
        QTest::newRow("first line over 64 KiB")
            << "file" << longLine + "\r\nNano\r\n"
            << 0LL << true << longLine << QByteArray("Nano") << QString();
        // These literals are also cut after an escape, since the "c" of "co" would otherwise count
        // as a hex digit. The row uses a lone CR as line end and leaves the last line without one.
        QTest::newRow("not UTF-8") << "file"
                                   << QByteArray(
                                          "/dev/tty\xff\x80:\rP\xe9"
                                          "co")
                                   << 0LL << true << QByteArray("/dev/tty\xff\x80:")
                                   << QByteArray(
                                          "P\xe9"
                                          "co")
                                   << QString();
        // Size alone is no reason to refuse: both lines end early, and the NUL bytes after them
        // are not needed.
        QTest::newRow("short lines in a huge file")
            << "file" << QByteArray("COM7:\r\nPico\r\n") << 2 * kMaxSettingsBytes << true
            << QByteArray("COM7:") << QByteArray("Pico") << QString();
        // "COM7" is followed by NUL bytes and never by a line end, so the bound is reached before
        // even the first line is complete.
        QTest::newRow("lines longer than the bound")
            << "file" << QByteArray("COM7") << kMaxSettingsBytes + 10 << false << QByteArray()
            << QByteArray() << QStringLiteral("its first two lines are longer than");
        // A missing file gives no texts but no problem either: the reason stays empty, unlike in
        // the rows below.
        QTest::newRow("missing") << "missing" << QByteArray() << 0LL << false << QByteArray()
                                 << QByteArray() << QString();
        QTest::newRow("FIFO") << "fifo" << QByteArray() << 0LL << false << QByteArray()
                              << QByteArray() << QStringLiteral("not a regular file");
        QTest::newRow("link to a FIFO")
            << "fifo link" << QByteArray() << 0LL << false << QByteArray() << QByteArray()
            << QStringLiteral("not a regular file");
        QTest::newRow("link to a device")
            << "device link" << QByteArray() << 0LL << false << QByteArray() << QByteArray()
            << QStringLiteral("not a regular file");
        QTest::newRow("folder") << "folder" << QByteArray() << 0LL << false << QByteArray()
                                << QByteArray() << QStringLiteral("not a regular file");
    }
    void settingsFile() {
        QFETCH(QString, kind);
        QFETCH(QByteArray, content);
        QFETCH(qint64, size);
        QFETCH(bool, read);
        QFETCH(QString, problem);
        const QString path = dir_->filePath(QString::fromLatin1(kSettingsFileName));
        const QByteArray fifo = QFile::encodeName(dir_->filePath("fifo"));
        if (kind == "file") {
            // A size above the content asks for a sparse file; 0 means that the content is the
            // whole file.
            if (size > content.size())
                QVERIFY(MakeSparse(path, content, size));
            else
                Put(path, content);
        } else if (kind == "fifo") {
            QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else if (kind == "fifo link") {
            QCOMPARE(mkfifo(fifo.constData(), 0600), 0);
            QVERIFY(QFile::link(dir_->filePath("fifo"), path));
        } else if (kind == "device link") {
            QVERIFY(QFile::link(QStringLiteral("/dev/null"), path));
        } else if (kind == "folder") {
            QVERIFY(QDir(dir_->path()).mkdir(QString::fromLatin1(kSettingsFileName)));
        }
        QString why;
        const std::optional<SelectorTexts> texts = ReadSettingsFile(path, &why);
        QCOMPARE(texts.has_value(), read);
        // Only the beginning of the reason is compared, so that a row need not repeat the rest of
        // the message. Where no problem is expected, the reason must be empty.
        QVERIFY2(problem.isEmpty() ? why.isEmpty() : why.startsWith(problem), qPrintable(why));
        if (read) {
            QTEST(texts->port, "port");
            QTEST(texts->board, "board");
            // What was read writes back and reads again unchanged.
            QVERIFY(WriteSettingsFile(path, *texts, nullptr));
            const auto again = ReadSettingsFile(path);
            QVERIFY(again.has_value());
            QCOMPARE(again->port, texts->port);
            QCOMPARE(again->board, texts->board);
        } else if (kind.contains("fifo") || kind == "device link") {
            // What someone put there stays: a FIFO is not replaced by a file at closing.
            QString error;
            QVERIFY(!WriteSettingsFile(path, {"COM7:", "Pico"}, &error));
            QCOMPARE(error, QStringLiteral("not a regular file"));
            // Links are followed to their target. Had the save put a regular file in place of the
            // link or the FIFO, this would now find that file.
            QFileInfo info(QFileInfo(path).canonicalFilePath());
            QVERIFY(!info.isFile());
        }
    }

    void readFile() {
        // A file that cannot be opened says why, in the system's words.
        for (const QString& path : {dir_->filePath("nothing"), dir_->path()}) {
            const ReadResult r = ReadFileBytes(path);
            QVERIFY(!r.opened);
            QVERIFY(!r.openError.isEmpty());
        }
        Put(dir_->filePath("f"), QByteArray("a\0b", 3));
        QCOMPARE(ReadFileBytes(dir_->filePath("f")).bytes, QByteArray("a\0b", 3));
    }

    // --- the two buttons ---

    void saveAndOpenListing() {
        const QString path = dir_->filePath("prog.qrun");
        FileActions actions(samples_);
        FakeDialogs dialogs;
        dialogs.answers = {{true, 1, path}};
        actions.Save(ThreeLineListing(), dialogs);
        QCOMPARE(dialogs.shown.first().filter,
                 QStringLiteral("*.qrun|*.qrun|*.dat|*.dat|All files (*)|*"));
        QCOMPARE(Slurp(path), "0x0105  A = 5\r\n" + kSp14 + "L1:\r\n0x2301  If A>B Goto L1:\r\n");
        QCOMPARE(actions.programFileName, path);

        ListingEditor ed;
        ParamTexts texts = DefaultParamTexts();
        ed.PressButton(16, texts);
        ed.PressButton(24, texts);
        actions.programFileName.clear();
        dialogs.answers = {{true, 1, path}};
        actions.Open(ed, dialogs);
        QCOMPARE(dialogs.shown.last().filter,
                 QStringLiteral("(*.qrun)|*.qrun|(*.dat)|*.dat|All files (*)|*"));
        QCOMPARE(ed.lines(), ThreeLineListing().lines());
        QCOMPARE(ed.selected(), 4);
        QCOMPARE(ed.instructionCount(), 0);
        QCOMPARE(ed.labelCounter(), 0);
        QCOMPARE(actions.programFileName, path);
        QVERIFY(dialogs.errors.isEmpty());

        // The save dialog now offers the opened file's name.
        actions.saveDialog.fileName = "elsewhere";
        dialogs.answers = {{false, 1, QString()}};
        actions.Save(ed, dialogs);
        QCOMPARE(dialogs.shown.last().fileName, path);
    }

    // Each dialog keeps its own filter index and name; the save dialog is pre-filled with
    // the name remembered for its current kind.
    void dialogsKeepTheirState() {
        FileActions actions(samples_);
        FakeDialogs dialogs;
        const QString data = dir_->filePath("s.dat");
        dialogs.answers = {{true, 2, data}};
        // The answer's filter 2 decides what is written: the samples, all zero here, and not the
        // listing passed in.
        actions.Save(ThreeLineListing(), dialogs);
        QCOMPARE(actions.dataFileName, data);
        QCOMPARE(actions.programFileName, QString());
        QCOMPARE(Slurp(data), QByteArray("0\r\n").repeated(256));

        dialogs.answers = {{false, 0, QString()}};
        actions.Open(ThreeLineListingRef(), dialogs);
        // The filter 2 and the name chosen in the save dialog have not carried over to the open
        // dialog.
        QCOMPARE(dialogs.shown.last().filterIndex, 1);
        QCOMPARE(dialogs.shown.last().fileName, QString());

        actions.saveDialog.fileName = "typed";
        dialogs.answers = {{false, 0, QString()}};
        actions.Save(ThreeLineListing(), dialogs);
        // The save dialog is still on filter 2 from the first save, so the remembered data name
        // replaces "typed".
        QCOMPARE(dialogs.shown.last().filterIndex, 2);
        QCOMPARE(dialogs.shown.last().fileName, data);

        // Filter 1 with no program name remembered: the dialog keeps the name it had.
        actions.saveDialog.filterIndex = 1;
        dialogs.answers = {{false, 0, QString()}};
        actions.Save(ThreeLineListing(), dialogs);
        QCOMPARE(dialogs.shown.last().fileName, data);
    }

    void cancelChangesNothing() {
        FileActions actions(samples_);
        actions.programFileName = "p";
        actions.dataFileName = "d";
        FakeDialogs dialogs;
        ListingEditor ed = ThreeLineListing();
        const auto lines = ed.lines();
        samples_[3] = 9;
        // The cancelled answers carry a filter and a name on purpose; none of it may reach the
        // actions.
        dialogs.answers = {{false, 2, dir_->filePath("x")}, {false, 1, dir_->filePath("y")}};
        actions.Open(ed, dialogs);
        actions.Save(ed, dialogs);
        QCOMPARE(ed.lines(), lines);
        QCOMPARE(actions.programFileName, QStringLiteral("p"));
        QCOMPARE(actions.dataFileName, QStringLiteral("d"));
        QCOMPARE(int(samples_[3]), 9);
        QCOMPARE(QDir(dir_->path()).entryList(QDir::Files | QDir::NoDotAndDotDot), QStringList());
        QVERIFY(dialogs.errors.isEmpty());
    }

    void rejectedNames_data() {
        QTest::addColumn<bool>("save");
        QTest::addColumn<int>("filter");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("rejected");
        QTest::newRow("save listing as .dat") << true << 1 << "test.dat" << true;
        QTest::newRow("save listing as .DAT") << true << 1 << "test.DAT" << false;
        QTest::newRow("save listing as .txt") << true << 1 << "test.txt" << false;
        QTest::newRow("save data as .qrun") << true << 2 << "s.qrun" << true;
        QTest::newRow("open listing .dat") << false << 1 << "test.dat" << true;
        QTest::newRow("open data .qrun") << false << 2 << "s.qrun" << true;
    }
    void rejectedNames() {
        QFETCH(bool, save);
        QFETCH(int, filter);
        QFETCH(QString, name);
        QFETCH(bool, rejected);
        const QString path = dir_->filePath(name);
        // When opening, the file exists and has a loadable line, so an unchanged editor can only
        // come from the refused name.
        if (!save) Put(path, "0x4A00  Nop\r\n");
        FileActions actions(samples_);
        actions.programFileName = actions.dataFileName = "before";
        FakeDialogs dialogs;
        dialogs.answers = {{true, filter, path}};
        ListingEditor ed;
        samples_[0] = 5;
        if (save)
            actions.Save(ThreeLineListing(), dialogs);
        else
            actions.Open(ed, dialogs);
        // A refused name does not merely go unremembered: it clears the name kept for its own
        // kind, while the other kind's name stays "before".
        const QString& remembered = filter == 1 ? actions.programFileName : actions.dataFileName;
        QCOMPARE(remembered, rejected ? QString() : path);
        QCOMPARE(filter == 1 ? actions.dataFileName : actions.programFileName,
                 QStringLiteral("before"));
        if (save) {
            QCOMPARE(QFileInfo::exists(path), !rejected);
            if (!rejected)
                QCOMPARE(Slurp(path), filter == 1 ? ListingFileContent(ThreeLineListing().lines())
                                                  : DataFileContent(samples_));
        } else {
            // Every "open" row is a refused one, so the new editor still holds nothing but its two
            // markers.
            QCOMPARE(ed.lines().size(), 2);
            QCOMPARE(int(samples_[0]), 5);
        }
        // A save that writes nothing says so, naming the rule; "Open" refuses silently.
        const QString rule =
            filter == 1
                ? QStringLiteral("A program cannot be saved under a name ending in .dat")
                : QStringLiteral("Sample data cannot be saved under a name ending in .qrun");
        QCOMPARE(dialogs.errors, save && rejected ? QStringList{rule} : QStringList());
    }

    void saveErrorIsShown() {
        FileActions actions(samples_);
        FakeDialogs dialogs;
        const QString path = dir_->path();  // a directory cannot be replaced by a listing
        dialogs.answers = {{true, 1, path}};
        actions.Save(ThreeLineListing(), dialogs);
        QCOMPARE(dialogs.errors, QStringList{"File not open"});
        // The chosen name is remembered although the save failed.
        QCOMPARE(actions.programFileName, path);
    }

    void openMissingFileIsSilent() {
        FileActions actions(samples_);
        FakeDialogs dialogs;
        ListingEditor ed = ThreeLineListing();
        const auto lines = ed.lines();
        const QString path = dir_->filePath("gone.qrun");
        dialogs.answers = {{true, 1, path}, {true, 2, dir_->filePath("gone")}};
        actions.Open(ed, dialogs);
        samples_[0] = 4;
        actions.Open(ed, dialogs);
        QCOMPARE(ed.lines(), lines);
        QCOMPARE(int(samples_[0]), 4);
        // Here too the name is kept, even though nothing could be opened under it.
        QCOMPARE(actions.programFileName, path);
        QVERIFY(dialogs.errors.isEmpty());
    }

    void openData_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QList<int>>("entries");
        QTest::addColumn<QStringList>("errors");
        QTest::newRow("example") << QByteArray("10\r\n0x20\r\n0b11\r\n300\r\n-1\r\n")
                                 << QList<int>{10, 32, 3, 44, 255} << QStringList();
        // "0x" without digits reads as 0, while "0xG" raises the error. So 1 and 0 are stored, the
        // third and fourth entries keep their 7, and the file name is remembered all the same.
        QTest::newRow("bad line") << QByteArray("1\n0x\n0xG\n4\n") << QList<int>{1, 0}
                                  << QStringList{"\"$G\" is an invalid integer"};
    }
    void openData() {
        QFETCH(QByteArray, content);
        QFETCH(QList<int>, entries);
        QFETCH(QStringList, errors);
        const QString path = dir_->filePath("in.dat");
        Put(path, content);
        samples_.fill(7);
        FileActions actions(samples_);
        FakeDialogs dialogs;
        dialogs.answers = {{true, 2, path}};
        ListingEditor ed;
        actions.Open(ed, dialogs);
        QCOMPARE(dialogs.errors, errors);
        QCOMPARE(actions.dataFileName, path);
        for (int k = 0; k < 256; ++k)
            QCOMPARE(int(samples_[k]), k < entries.size() ? entries[k] : 7);
    }

    // A line the label resolution cannot read is reported; the loaded lines stay.
    void openListingWithBadLabel() {
        const QString path = dir_->filePath("bad.qrun");
        Put(path, "0x2000  Goto L1:\r\n" + kSp14 + "Lzz:\r\n0x2800\r\n");
        FileActions actions(samples_);
        FakeDialogs dialogs;
        dialogs.answers = {{true, 1, path}};
        ListingEditor ed;
        actions.Open(ed, dialogs);
        QCOMPARE(dialogs.errors, QStringList{"\"zz\" is an invalid integer"});
        // Three loaded lines and the two markers: the failure comes while labels are resolved,
        // when the lines are already in place, and the end marker is selected as usual.
        QCOMPARE(ed.lines().size(), 5);
        QCOMPARE(ed.selected(), 4);
    }

    // A jump whose label number has no table entry keeps the address digits it came with,
    // which "Run" would send: it is reported after loading, and the lines stay as loaded
    // (the other jumps resolved).
    void openListingWithJumpOutsideLabels_data() {
        QTest::addColumn<QByteArray>("jump");
        QTest::addColumn<QString>("error");
        // The jumps come with the address digits 77, which no label in the file has, so it shows
        // whether a jump was resolved or left alone.
        QTest::newRow("Goto L300")
            << QByteArray("0x2077  Goto L300:") << QStringLiteral("Label 300 is outside 0 to 255");
        QTest::newRow("Gosub L-1")
            << QByteArray("0x2177  Gosub L-1:") << QStringLiteral("Label -1 is outside 0 to 255");
        QTest::newRow("If A=B Goto L256") << QByteArray("0x2277  If A=B Goto L256:")
                                          << QStringLiteral("Label 256 is outside 0 to 255");
        // 255 is the last number in the label table. It raises no error, even though the file has
        // no L255 line.
        QTest::newRow("Goto L255") << QByteArray("0x2077  Goto L255:") << QString();
        // A built-in subroutine keeps its fixed address whatever its label text says.
        QTest::newRow("built-in Gosub") << QByteArray("0x21F0  Gosub L999:") << QString();
    }
    void openListingWithJumpOutsideLabels() {
        QFETCH(QByteArray, jump);
        QFETCH(QString, error);
        const QString path = dir_->filePath("jumps.qrun");
        // A label line outside the table alone is harmless: nothing jumps by it.
        const QList<QByteArray> file{
            kSp14 + "L1:", "0x0105  A = 5", kSp14 + "L300:", "0x2077  Goto L1:",
            jump,          "0x4900  End"};
        QByteArray content;
        for (const QByteArray& l : file) content += l + "\r\n";
        Put(path, content);
        FileActions actions(samples_);
        FakeDialogs dialogs;
        dialogs.answers = {{true, 1, path}};
        ListingEditor ed;
        actions.Open(ed, dialogs);
        QCOMPARE(dialogs.errors, error.isNull() ? QStringList() : QStringList{error});
        QCOMPARE(ed.lines().size(), file.size() + 2);
        // Index 4 because the start marker is 0. Label L1 stands before the first instruction, so
        // its address is 0 and 0x2077 becomes 0x2000, whether or not the next jump is in error.
        QCOMPARE(ed.lines().at(4), QByteArray("0x2000  Goto L1:"));
        if (!error.isNull()) QCOMPARE(ed.lines().at(5), jump);
        QCOMPARE(ed.selected(), int(file.size()) + 1);
    }

    // A read that fails after the open keeps what was read, reports the system's text and
    // resolves no labels.
    void readErrorIsShown() {
        const QString path = QStringLiteral("/proc/self/mem");  // opens, but reading fails
        const ReadResult r = ReadFileBytes(path);
        // If the system does not let this file be opened, a failing read cannot be produced this
        // way and the test is skipped.
        if (!r.opened) QSKIP("no /proc/self/mem here");
        QVERIFY(!r.error.isEmpty());
        FileActions actions(samples_);
        FakeDialogs dialogs;
        dialogs.answers = {{true, 2, path}};
        samples_.fill(7);
        ListingEditor ed;
        actions.Open(ed, dialogs);
        QCOMPARE(dialogs.errors, QStringList{r.error});
        QCOMPARE(int(samples_[0]), 0);  // nothing read: one empty line
        QCOMPARE(int(samples_[1]), 7);
    }

    // "Open" of a huge sample data file reads its first 256 lines and no further, with
    // memory bounded: also a single line that never ends is scanned, not kept.
    void openHugeData_data() {
        QTest::addColumn<QByteArray>("head");  // then NUL bytes up to 128 MB
        QTest::addColumn<QList<int>>("entries");
        QTest::addColumn<bool>("error");
        QByteArray lines;
        QList<int> entries;
        for (int k = 0; k < 300; ++k) {
            lines += QByteArray::number(k * 3) + "\r\n";
            if (k < 256) entries << (k * 3) % 256;
        }
        QTest::newRow("300 lines first") << lines << entries << false;
        // The NUL bytes form one single line without digits, which reads as 0 and sets only the
        // first entry.
        QTest::newRow("one line of NUL bytes") << QByteArray() << QList<int>{0} << false;
        // The NUL bytes after the prefix are not hexadecimal digits, so the line fails and no
        // entry is changed.
        QTest::newRow("one \"0x\" line") << QByteArray("0x") << QList<int>{} << true;
    }
    void openHugeData() {
        QFETCH(QByteArray, head);
        QFETCH(QList<int>, entries);
        QFETCH(bool, error);
        const QString path = dir_->filePath("huge.dat");
        QVERIFY(MakeSparse(path, head, 128 << 20));
        samples_.fill(7);
        FileActions actions(samples_);
        FakeDialogs dialogs;
        dialogs.answers = {{true, 2, path}};
        ListingEditor ed;
        // Created just before opening, so that memory used for preparing the file and the table
        // does not count.
        const PeakMemory memory;
        if (!memory.ok()) QSKIP("no resettable memory high-water mark here");
        actions.Open(ed, dialogs);
        // The bound of 32 MiB is a quarter of the file size: reading the file whole, or keeping
        // its endless line, would go beyond it.
        QVERIFY2(memory.risenKb() < 32 * 1024,
                 qPrintable(QStringLiteral("memory rose by %1 KiB").arg(memory.risenKb())));
        QCOMPARE(dialogs.errors.size(), error ? 1 : 0);
        // The message quotes the line, so its length shows that the shortened form was used and
        // not 128 MB of text.
        if (error) QVERIFY(dialogs.errors[0].size() < 300);
        for (int k = 0; k < 256; ++k)
            QCOMPARE(int(samples_[k]), k < entries.size() ? entries[k] : 7);
    }

    // A listing file too large to be a program is refused with an error box and changes
    // nothing: listing, selection, counters and the remembered name stay.
    void openHugeListing_data() {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("refused");
        // The limit is inclusive: a file of exactly this size still loads, and one byte more is
        // refused.
        QTest::newRow("1 MB") << kMaxListingFileBytes << false;
        QTest::newRow("1 MB and a byte") << kMaxListingFileBytes + 1 << true;
        QTest::newRow("128 MB") << (qint64(128) << 20) << true;
    }
    void openHugeListing() {
        QFETCH(qint64, size);
        QFETCH(bool, refused);
        const QByteArray line = "0x4A00  Nop\r\n";
        // Fills the file to the exact limit: as many whole 13-byte lines as fit, then the
        // beginning of one more. The size check below fails if the remainder is longer than the 11
        // bytes this last line can supply.
        QByteArray content = line.repeated(kMaxListingFileBytes / line.size());
        const QByteArray last =
            QByteArray("0x4A00  Nop").left(kMaxListingFileBytes - content.size());
        content += last;
        QCOMPARE(content.size(), kMaxListingFileBytes);
        const QString path = dir_->filePath("big.qrun");
        QVERIFY(MakeSparse(path, content, size));

        ListingEditor ed = ThreeLineListing();
        // Not the end marker, which loading would select, so that a changed selection shows.
        ed.setSelected(2);
        const auto lines = ed.lines();
        FileActions actions(samples_);
        actions.programFileName = "before";
        FakeDialogs dialogs;
        dialogs.answers = {{true, 1, path}};
        actions.Open(ed, dialogs);
        if (refused) {
            QCOMPARE(dialogs.errors,
                     QStringList{"\"big.qrun\" is too large for a program (over 1 MB)"});
            QCOMPARE(ed.lines(), lines);
            QCOMPARE(ed.selected(), 2);
            QCOMPARE(actions.programFileName, QStringLiteral("before"));
        } else {
            QCOMPARE(dialogs.errors, QStringList());
            // The whole lines, the cut last one and the two markers.
            QCOMPARE(ed.lines().size(), kMaxListingFileBytes / line.size() + 3);
            QCOMPARE(ed.lines().at(ed.lines().size() - 2), last);
            QCOMPARE(actions.programFileName, path);
        }
    }

    // A name without an extension gets its filter's, so that "Open" shows the file under
    // that filter; "All files" takes a name as typed, of the kind its ending says.
    void saveAddsExtension_data() {
        QTest::addColumn<int>("filter");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("written");
        QTest::addColumn<bool>("listing");
        QTest::newRow("listing") << 1 << "counter"
                                 << "counter.qrun" << true;
        QTest::newRow("sample data") << 2 << "samples"
                                     << "samples.dat" << false;
        QTest::newRow("listing named .txt") << 1 << "counter.txt"
                                            << "counter.txt" << true;
        QTest::newRow("all files, no extension") << 3 << "counter"
                                                 << "counter" << true;
        QTest::newRow("all files, .dat") << 3 << "s.dat"
                                         << "s.dat" << false;
        QTest::newRow("all files, .qrun") << 3 << "c.qrun"
                                          << "c.qrun" << true;
    }
    void saveAddsExtension() {
        QFETCH(int, filter);
        QFETCH(QString, typed);
        QFETCH(QString, written);
        QFETCH(bool, listing);
        FileActions actions(samples_);
        FakeDialogs dialogs;
        samples_[0] = 9;
        dialogs.answers = {{true, filter, dir_->filePath(typed)}};
        QCOMPARE(actions.Save(ThreeLineListing(), dialogs), listing);
        QCOMPARE(dialogs.errors, QStringList());
        QCOMPARE(QDir(dir_->path()).entryList(QDir::Files), QStringList{written});
        const QString path = dir_->filePath(written);
        QCOMPARE(Slurp(path), listing ? ListingFileContent(ThreeLineListing().lines())
                                      : DataFileContent(samples_));
        QCOMPARE(listing ? actions.programFileName : actions.dataFileName, path);
        QCOMPARE(listing ? actions.dataFileName : actions.programFileName, QString());

        // "Open" with the same filter reads it back.
        samples_.fill(0);
        ListingEditor ed;
        dialogs.answers = {{true, filter, path}};
        QCOMPARE(actions.Open(ed, dialogs), listing);
        QCOMPARE(dialogs.errors, QStringList());
        QCOMPARE(ed.lines(), listing ? ThreeLineListing().lines() : ListingEditor().lines());
        QCOMPARE(int(samples_[0]), listing ? 0 : 9);
    }

    // Only a regular file (or a link to one) is read, by every reader: anything else is
    // refused at once, and "Open" says why in an error box and changes nothing. A FIFO would
    // otherwise hold the reader in its open until something wrote to it; the reads run on a
    // thread of their own, so that such a regression fails instead of hanging.
    void refusesWhatIsNoRegularFile_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("what");
        QTest::newRow("FIFO") << "fifo"
                              << "a FIFO";
        QTest::newRow("link to a FIFO") << "fifo link"
                                        << "a FIFO";
        QTest::newRow("device") << "device"
                                << "a device";
        QTest::newRow("link to a device") << "device link"
                                          << "a device";
        QTest::newRow("folder") << "folder"
                                << "a folder";
        QTest::newRow("socket") << "socket"
                                << "a socket";
    }
    void refusesWhatIsNoRegularFile() {
        QFETCH(QString, kind);
        QFETCH(QString, what);
        const QString fifo = dir_->filePath("fifo");
        QCOMPARE(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        const QString path =
            kind == "device" ? QStringLiteral("/dev/null") : dir_->filePath("x.qrun");
        if (kind == "fifo") QVERIFY(QFile::rename(fifo, path));
        if (kind == "fifo link") QVERIFY(QFile::link(fifo, path));
        if (kind == "device link") QVERIFY(QFile::link(QStringLiteral("/dev/null"), path));
        if (kind == "folder") QVERIFY(QDir().mkdir(path));
        if (kind == "socket") QVERIFY(BindSocket(path));
        const testsupport::FifoRelease release(kind == "fifo" ? path : fifo);

        ReadResult bytes;
        LinesResult lines;
        FileActions actions(samples_);
        actions.programFileName = "before";
        FakeDialogs dialogs;
        dialogs.answers = {{true, 1, path}};
        ListingEditor ed = ThreeLineListing();
        const auto reader = Started([&] {
            bytes = ReadFileBytes(path);
            lines = ReadFileLines(path, 256);
            actions.Open(ed, dialogs);
        });
        QTRY_VERIFY_WITH_TIMEOUT(reader->isFinished(), 3000);
        QVERIFY(!release.released());

        const QString refusal = "not a regular file (" + what + ")";
        QVERIFY(!bytes.opened);
        QCOMPARE(bytes.openError, refusal);
        QCOMPARE(bytes.notRegular, what);
        QVERIFY(!lines.opened);
        QCOMPARE(lines.openError, refusal);
        QCOMPARE(lines.notRegular, what);
        QCOMPARE(dialogs.errors,
                 QStringList{QStringLiteral("\"%1\" is not a regular file (%2): nothing was read")
                                 .arg(QFileInfo(path).fileName(), what)});
        QCOMPARE(ed.lines(), ThreeLineListing().lines());
        QCOMPARE(actions.programFileName, QStringLiteral("before"));
    }

  private:
    // A thread running work; it is waited for when it goes.
    template <typename F>
    static std::unique_ptr<QThread, void (*)(QThread*)> Started(F work) {
        std::unique_ptr<QThread, void (*)(QThread*)> thread(QThread::create(std::move(work)),
                                                            [](QThread* t) {
                                                                t->wait();
                                                                delete t;
                                                            });
        thread->start();
        return thread;
    }
    static bool BindSocket(const QString& path) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path);
        if (fd < 0 || name.size() >= qsizetype(sizeof addr.sun_path)) return false;
        std::memcpy(addr.sun_path, name.constData(), name.size());
        const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        ::close(fd);  // the socket's name stays in the folder
        return bound;
    }

    std::array<quint8, 256> samples_{};
    // Open() changes the editor it is given and needs a named object, so the listing is kept in a
    // member. Each call overwrites the one before.
    ListingEditor& ThreeLineListingRef() {
        scratch_ = ThreeLineListing();
        return scratch_;
    }
    // Optional so that init() can make it anew each time; it is empty until the first init().
    std::optional<QTemporaryDir> dir_;
    ListingEditor scratch_;
};

// Runs with a QCoreApplication only, so no display is needed: the dialogs are the scripted ones.
QTEST_GUILESS_MAIN(TestFiles)
#include "test_files.moc"
