// A listing file as the editor opens it: split into lines, loaded, labels resolved. The
// result must match a plain re-reading of the resolution rules, keep its markers, and save
// back to a file that reloads to exactly the same lines.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "editor/files.h"
#include "editor/lines.h"
#include "editor/listingeditor.h"
#include "editor/numbers.h"
#include "link/numbertext.h"
#include "tests/fuzz/reference.h"

namespace {

using Table = std::array<quint8, 256>;

struct Resolved {
    QList<QByteArray> lines;
    Table table{};
    bool failed = false;                // stopped by the conversion error
    std::optional<qint32> skippedJump;  // the first jump label outside 0..255
};

// Both passes of the label resolution, read straight from the line rules. Uses the
// program's TextToInt and ParseNumber, which fuzz_numbers holds to their own reference.
Resolved ReferenceResolution(QList<QByteArray> lines, Table table) {
    Resolved r;
    try {
        int address = 0;
        for (qsizetype i = 1; i + 1 < lines.size(); ++i) {
            const QByteArray& line = lines[i];
            if (line.startsWith("0x")) ++address;
            if (line.size() >= 15 && line.startsWith(QByteArray(14, ' ')) && line[14] == 'L') {
                const qint32 k = devlink::TextToInt(line.mid(15, line.size() - 16));
                if (k >= 0 && k <= 255) table[static_cast<size_t>(k)] = address % 256;
            }
        }
        for (qsizetype i = 1; i + 1 < lines.size(); ++i) {
            QByteArray& line = lines[i];
            const qint32 op = editor::ParseNumber(line.left(4));
            if (op < 0x20 || op > 0x26 || line.startsWith("0x21F")) continue;
            const qsizetype from = line.indexOf('L') + 1;
            const qint32 k =
                devlink::TextToInt(line.mid(from, std::max<qsizetype>(0, line.size() - 1 - from)));
            if (k < 0 || k > 255) {
                if (!r.skippedJump) r.skippedJump = k;
                continue;
            }
            const QByteArray hex =
                QByteArray::number(table[static_cast<size_t>(k)] + 256, 16).toUpper().right(2);
            line = line.left(4) + hex + line.mid(6);
        }
    } catch (const devlink::ConvertError&) {
        r.failed = true;
    }
    r.lines = lines;
    r.table = table;
    return r;
}

// Loads the lines into a fresh editor; false when the resolution raised.
bool Load(editor::ListingEditor& ed, const QList<QByteArray>& fileLines, bool resolve) {
    try {
        ed.LoadListing(fileLines, resolve);
    } catch (const devlink::ConvertError&) {
        return false;
    }
    return true;
}

void CheckFrame(const editor::ListingEditor& ed) {
    const QList<QByteArray>& lines = ed.lines();
    FUZZ_CHECK(lines.size() >= 2, "two markers at least");
    FUZZ_CHECK(lines.front() == editor::kStartMarker, "start marker first");
    FUZZ_CHECK(lines.back() == editor::kEndMarker, "end marker last");
    FUZZ_CHECK(ed.selected() == lines.size() - 1, "end marker selected after loading");
    FUZZ_CHECK(ed.instructionCount() == 0 && ed.labelCounter() == 0, "counters reset");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray content(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QList<QByteArray> fileLines = editor::SplitFileLines(content);
    FUZZ_CHECK(fileLines == fuzzref::SplitLines(content), "line splitting");

    // Loaded as read: the markers around every line of two bytes or more, in file order.
    QList<QByteArray> expected{editor::kStartMarker};
    for (const QByteArray& line : fileLines)
        if (line.size() >= 2) expected.append(line);
    expected.append(editor::kEndMarker);

    editor::ListingEditor unresolved;
    FUZZ_CHECK(Load(unresolved, fileLines, false), "loading without resolution cannot fail");
    CheckFrame(unresolved);
    FUZZ_CHECK(unresolved.lines() == expected, "lines kept as read");

    // Resolved: the same outcome as the reference, also when it stops on an unreadable line.
    editor::ListingEditor ed;
    const Table initial = ed.labelAddress();
    const bool ok = Load(ed, fileLines, true);
    CheckFrame(ed);
    const Resolved ref = ReferenceResolution(expected, initial);
    FUZZ_CHECK(ok == !ref.failed, "resolution fails exactly on unreadable lines");
    FUZZ_CHECK(ed.lines() == ref.lines, "resolved lines");
    FUZZ_CHECK(ed.labelAddress() == ref.table, "label table");
    if (ok) FUZZ_CHECK(ed.skippedJumpLabel() == ref.skippedJump, "first jump outside the table");

    // Saving gives the program lines with CR LF, and that file reopens to the same lines.
    const QByteArray saved = editor::ListingFileContent(ed.lines());
    QByteArray joined;
    for (qsizetype i = 1; i + 1 < ed.lines().size(); ++i) joined += ed.lines()[i] + "\r\n";
    FUZZ_CHECK(saved == joined, "saved file is the program lines with CR LF");
    editor::ListingEditor reopened;
    FUZZ_CHECK(Load(reopened, editor::SplitFileLines(saved), false), "reopening cannot fail");
    FUZZ_CHECK(reopened.lines() == ed.lines(), "reopened listing equals the saved one");
    FUZZ_CHECK(editor::ListingFileContent(reopened.lines()) == saved, "second save byte-identical");

    // A completed resolution is final when every jump names its label after the address
    // digits: resolving again changes nothing.
    bool labelsAfterDigits = true;
    for (qsizetype i = 1; i + 1 < ed.lines().size(); ++i) {
        const QByteArray& line = ed.lines()[i];
        const qint32 op = fuzzref::ParseNumber(line.left(4)).value_or(0);
        if (op >= 0x20 && op <= 0x26 && line.indexOf('L') < 6) labelsAfterDigits = false;
    }
    if (ok && labelsAfterDigits) {
        const QList<QByteArray> before = ed.lines();
        const Table tableBefore = ed.labelAddress();
        try {
            ed.LabelKorrektur();
        } catch (const devlink::ConvertError&) {
            FUZZ_CHECK(false, "second resolution raised");
        }
        FUZZ_CHECK(ed.lines() == before && ed.labelAddress() == tableBefore,
                   "resolution is idempotent");
    }
    return 0;
}
