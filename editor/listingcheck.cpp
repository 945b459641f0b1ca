/*
 * Checks a listing line by line and words each finding as a LineMark; the lines themselves are
 * never changed. ListingMarks first collects all label lines and the instruction count, because a
 * jump may name a label further down, then judges labels and jumps against them. ListingProblems
 * takes those marks and merges in the checks that depend on what is sent: stray lines, wrapped
 * addresses and parameter texts. ProblemsQuestion turns that result into one question and relies
 * on its line order. The remaining functions judge a typed parameter, a single line's form or a
 * whole file's bytes before loading.
 */
#include "editor/listingcheck.h"

#include <QByteArrayView>
#include <QStringList>

#include <algorithm>
#include <array>
#include <map>
#include <optional>

#include "editor/files.h"
#include "editor/instructiontable.h"
#include "editor/lines.h"
#include "editor/numbers.h"

namespace editor {

namespace {

// The one jump opcode that may name labels 240 to 255 without a label line for them.
constexpr qint32 kGosub = 0x21;

bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// The opcode as the resolution reads it; nullopt where reading it would fail (the
// resolution reports such a line itself).
std::optional<qint32> Opcode(const QByteArray& line) {
    try {
        return ParseNumber(line.left(4));
    } catch (const ConvertError&) {
        return std::nullopt;
    }
}

// Unlike ParseNumber, which reads text that is no number as 0, this keeps the two apart, so a
// label line without a usable number is not taken for label 0.
std::optional<qint32> Number(const QByteArray& text) {
    qint32 value = 0;
    if (!StandardToInt(text, &value)) return std::nullopt;
    return value;
}

bool InLabelRange(qint32 k) {
    return k >= 0 && k <= 255;
}

// Names at most five lines, in the user's counting: indexes 3 and 7 give "4, 8".
QString LineList(const QList<qsizetype>& lines) {
    QStringList parts;
    for (qsizetype i = 0; i < lines.size() && i < 5; ++i)
        parts << QString::number(UserLineNumber(lines[i]));
    if (lines.size() > 5) parts << QStringLiteral("...");
    return parts.join(QStringLiteral(", "));
}

using LabelLines = std::map<qint32, QList<qsizetype>>;

// Label lines by number, and the program's length, as the resolution counts them.
LabelLines LabelsOf(const QList<QByteArray>& lines, qsizetype last, qint32& instructions) {
    // Numbers outside 0..255 are left out, as the resolution skips such lines too. The indexes of
    // each label are appended in ascending order, so the last one is the line jumps go to.
    LabelLines labels;
    instructions = 0;
    for (qsizetype i = 1; i <= last; ++i) {
        const QByteArray& line = lines[i];
        if (IsInstructionLine(line)) ++instructions;
        if (!IsLabelLine(line)) continue;
        const auto k = Number(LabelLineNumberText(line));
        if (k && InLabelRange(*k)) labels[*k].append(i);
    }
    return labels;
}

// The same two conditions as in LabelsOf must come first: they guarantee that the number has an
// entry, since at() would throw for a missing one.
std::optional<LineMark> LabelMark(qsizetype i, const QByteArray& line, const LabelLines& labels) {
    const auto k = Number(LabelLineNumberText(line));
    if (!k || !InLabelRange(*k)) return std::nullopt;
    const QList<qsizetype>& same = labels.at(*k);
    if (same.size() <= 1) return std::nullopt;
    return LineMark{i, MarkKind::DuplicateLabel,
                    QStringLiteral("Label L%1 is on more than one line (%2): every jump to L%1 "
                                   "goes to the last of them.")
                        .arg(*k)
                        .arg(LineList(same)),
                    QStringLiteral("label L%1 is on more than one line").arg(*k)};
}

std::optional<LineMark> JumpMark(qsizetype i, const QByteArray& line, const LabelLines& labels,
                                 qint32 instructions) {
    // This also runs for remarks and stray lines, so the opcode range has to be tested here. In
    // "0x2105" the opcode is 0x21 and the address digits are "05".
    const auto op = Opcode(line);
    if (!op || *op < 0x20 || *op > 0x26) return std::nullopt;
    bool addressOk = false;
    // With fewer than six bytes, or digits that are not hexadecimal, addressOk stays false: the
    // sentence below then names no address, and the past-the-end check is skipped.
    const int address = line.size() >= 6 ? line.mid(4, 2).toInt(&addressOk, 16) : 0;
    const QByteArray labelText = JumpLabelNumberText(line);
    const auto k = Number(labelText);
    const bool builtIn = *op == kGosub && k && *k >= 240 && *k <= 255;
    // A missing label is reported before the address is looked at, so a jump gets at most one mark
    // from here. A label text that is no number counts as missing too.
    if (!builtIn && !(k && labels.contains(*k))) {
        QString text = QStringLiteral("No line is label L%1").arg(QString::fromUtf8(labelText));
        if (addressOk)
            text +=
                QStringLiteral(": this jump goes to address %1, left from before.").arg(address);
        else
            text += QLatin1Char('.');
        return LineMark{
            i, MarkKind::NoSuchLabel, text,
            QStringLiteral("jump to L%1, which no line defines").arg(QString::fromUtf8(labelText))};
    }
    // A Gosub to F0..FF calls one of the board's own routines.
    if (line.startsWith("0x21F") || !addressOk) return std::nullopt;
    // Addresses count from 0, so with 10 instructions a jump to 9 passes and one to 10 is marked,
    // for example when its label stands after the last instruction. From 256 instructions on, no
    // two-digit address can lie past the end.
    if (instructions >= 256 || address < instructions) return std::nullopt;
    const QString program =
        instructions == 0
            ? QStringLiteral("the program has no instructions")
            : QStringLiteral("the program's %1 instructions have the addresses 0 to %2")
                  .arg(instructions)
                  .arg(instructions - 1);
    return LineMark{i, MarkKind::PastEnd,
                    QStringLiteral("This jump goes to address %1, past the program's end: %2.")
                        .arg(address)
                        .arg(program),
                    QStringLiteral("jump to address %1, past the program's end").arg(address)};
}

// Whether the transfer sends a line as a word, and whether it counts it in the header: it
// compares the line's first six (two) bytes with as many spaces, byte by byte.
bool OrdinalAbove(const QByteArray& line, qsizetype n) {
    // The bytes are compared as unsigned, so UTF-8 bytes from 0x80 up rank above a space and a tab
    // ranks below. A head shorter than n that holds only spaces, or nothing, is a prefix of the
    // spaces and gives false.
    const QByteArray head = line.left(n);
    const QByteArray spaces(n, ' ');
    return std::lexicographical_compare(
        reinterpret_cast<const unsigned char*>(spaces.constData()),
        reinterpret_cast<const unsigned char*>(spaces.constData()) + spaces.size(),
        reinterpret_cast<const unsigned char*>(head.constData()),
        reinterpret_cast<const unsigned char*>(head.constData()) + head.size());
}

// Label and remark lines begin with 14 spaces, so their first six bytes equal the spaces and they
// are not sent. Five spaces and an "X" are sent, but fail the two-byte test for the header count.
bool IsSent(const QByteArray& line) {
    return OrdinalAbove(line, 6);
}

// Values that fit 16 bits are shown as four hexadecimal digits, 261 as "word 0x0105"; others stay
// decimal, since they are no single word.
QString WordText(qint32 word) {
    if (word >= 0 && word <= 0xFFFF)
        return QStringLiteral("word 0x%1")
            .arg(QString::number(word, 16).toUpper().rightJustified(4, QLatin1Char('0')));
    return QStringLiteral("the number %1").arg(word);
}

std::optional<LineMark> NotListingMark(qsizetype i, const QByteArray& line) {
    if (HasListingForm(line) || !IsSent(line)) return std::nullopt;  // unsent: harmless
    QString text;
    // ParseNumber can throw for a line that starts with "0x" but has no hexadecimal digits after
    // it. The catch turns that into the mark's text, so the check itself does not throw.
    try {
        text = QStringLiteral("not a listing line: the board gets %1")
                   .arg(WordText(ParseNumber(line.left(6))));
        if (!OrdinalAbove(line, 2))
            text += QStringLiteral(", which the program's length leaves out");
    } catch (const ConvertError& e) {
        text = QStringLiteral("not a listing line: the transfer stops here (%1)").arg(e.message());
    }
    return LineMark{i, MarkKind::NotListingLine, text, text};
}

// A number as the sentences write it, with a minus sign for the negative ones.
QString Signed(qint64 value) {
    // The parameter is 64 bits wide so that negating the lowest 32-bit value cannot overflow.
    return value < 0 ? QChar(0x2212) + QString::number(-value) : QString::number(value);
}

struct Reading {
    bool number = false;   // the standard reading or "0x"/"0b" accepted it
    bool refused = false;  // "0x" and no hexadecimal: a press raises an error
    qint32 value = 0;      // as the editor reads it (0 for no number)
};

// Reads the text twice, because ParseNumber gives 0 both for "0" and for text that is no number.
// Only the second reading tells which it was.
Reading ReadParameter(const QByteArray& text) {
    Reading r;
    try {
        r.value = ParseNumber(text);
    } catch (const ConvertError&) {
        r.refused = true;
        return r;
    }
    // Prefixed texts that ParseNumber accepted count as numbers without asking the standard
    // reading. A bare "0x" is too short for this and is left to that reading.
    const bool prefixed = text.size() >= 3 && text[0] == '0' &&
                          (text[1] == 'x' || text[1] == 'X' || text[1] == 'b' || text[1] == 'B');
    qint32 ignored = 0;
    r.number = prefixed || StandardToInt(text, &ignored);
    return r;
}

// The sentence for a parameter text of which the board gets `gets`; nullopt when that is
// what the text says.
std::optional<QString> ParameterSentence(const QByteArray& text, const Reading& r, int gets) {
    const QString typed = QString::fromUtf8(text);
    if (!r.number) {
        const QString what = text.isEmpty() ? QStringLiteral("An empty parameter") : typed;
        return QStringLiteral("%1 is no number: the board gets %2").arg(what).arg(gets);
    }
    // The low byte is what a press would have written. If the line's digits differ, say 05 beside
    // the text 7, the digits are what gets sent, so this comes before the range check.
    if (gets != (r.value & 0xFF))
        return QStringLiteral("the board gets %1 (the line's digits), not %2")
            .arg(gets)
            .arg(Signed(r.value));
    // Here the digits agree with the text, and only the cut to 8 bits is left to report: 500 - 256
    // = 244, and -1 becomes 255.
    if (r.value >= 0 && r.value <= 255) return std::nullopt;
    return QStringLiteral("the board gets %1 (%2 modulo 256)").arg(gets).arg(Signed(r.value));
}

// The table row of an instruction whose parameter is a number typed into Edit1..Edit4, by
// opcode (looked up for every line at every change, so made once).
const InstructionRow* NumberRow(qint32 opcode) {
    // Entries stay null for opcodes without a typed number, jumps included, so callers must test
    // the result. Should two such rows share an opcode, the later one is used.
    static const std::array<const InstructionRow*, 256> rows = [] {
        std::array<const InstructionRow*, 256> table{};
        for (int row = 0; row < kInstructionRows; ++row) {
            const InstructionRow& r = InstructionTable(row);
            if (r.paramSource >= '1' && r.paramSource <= '4')
                table[static_cast<std::size_t>(ParseNumber(r.opcodeText))] = &r;
        }
        return table;
    }();
    return opcode >= 0 && opcode < 256 ? rows[static_cast<std::size_t>(opcode)] : nullptr;
}

std::optional<LineMark> ParameterMark(qsizetype i, const QByteArray& line) {
    // HasListingForm guarantees four hexadecimal digits after "0x", so neither the ParseNumber
    // call nor the reading of the two parameter digits below can fail.
    if (!IsInstructionLine(line) || !HasListingForm(line)) return std::nullopt;
    const InstructionRow* row = NumberRow(ParseNumber(line.left(4)));
    if (!row) return std::nullopt;
    // A pressed line is six bytes of word, two spaces, the mnemonic and the typed text. For
    // "0x0105  A = 5" and the mnemonic "A = ", the text is "5" and the digits give 5, so there is
    // no mark.
    const QByteArray head = QByteArray("  ") + row->labelText;
    if (line.mid(6, head.size()) != head) return std::nullopt;  // not as a press writes it
    const QByteArray given = line.mid(6 + head.size());
    const int gets = line.mid(4, 2).toInt(nullptr, 16);
    const Reading r = ReadParameter(given);
    const std::optional<QString> text =
        r.refused ? std::optional<QString>(QStringLiteral("%1 is no number: the board gets %2")
                                               .arg(QString::fromUtf8(given))
                                               .arg(gets))
                  : ParameterSentence(given, r, gets);
    if (!text) return std::nullopt;
    return LineMark{i, MarkKind::Parameter, *text, *text};
}

// Where each label's last line is in the program as the resolution counts it, before the
// board's 8-bit addresses cut it.
std::map<qint32, qint32> LabelAddresses(const QList<QByteArray>& lines, qsizetype last) {
    // A label's address is the number of instructions above it, so one after three instructions
    // gets 3. Assigning again for a repeated label makes its last line count, as jumps do.
    std::map<qint32, qint32> addresses;
    qint32 address = 0;
    for (qsizetype i = 1; i <= last; ++i) {
        const QByteArray& line = lines[i];
        if (IsInstructionLine(line)) ++address;
        if (!IsLabelLine(line)) continue;
        const auto k = Number(LabelLineNumberText(line));
        if (k && InLabelRange(*k)) addresses[*k] = address;
    }
    return addresses;
}

std::optional<LineMark> WrappedJumpMark(qsizetype i, const QByteArray& line,
                                        const std::map<qint32, qint32>& addresses) {
    // Lines with "0x21F" are left out because they call built-in routines rather than program
    // addresses. The form check also keeps ParseNumber from throwing.
    if (!HasListingForm(line) || !IsInstructionLine(line) || line.startsWith("0x21F"))
        return std::nullopt;
    const qint32 op = ParseNumber(line.left(4));
    if (op < 0x20 || op > 0x26) return std::nullopt;
    const auto k = Number(JumpLabelNumberText(line));
    if (!k) return std::nullopt;
    const auto found = addresses.find(*k);
    // Only labels at 256 or beyond lose something in 8 bits: a label at 260 reaches the board as
    // 4.
    if (found == addresses.end() || found->second < 256) return std::nullopt;
    const QString text =
        QStringLiteral("jump to L%1, at address %2: the board gets %3 (%2 modulo 256), %4")
            .arg(*k)
            .arg(found->second)
            .arg(found->second & 0xFF)
            .arg(WordText(InstructionWord(line)));
    return LineMark{i, MarkKind::AddressWrap, text, text};
}

// The marks of the lines ListingMarks does not look at, for one line; `word` counts the
// words sent up to and with this line.
void AddLineProblems(std::vector<LineMark>& marks, qsizetype i, const QByteArray& line, qint32 word,
                     qint32 words, const std::map<qint32, qint32>& addresses) {
    if (auto m = NotListingMark(i, line)) marks.push_back(*m);
    // The count stays at 257 over unsent lines that follow, so the IsSent test is needed to mark
    // only the line that is itself the 257th word.
    if (word == 257 && IsSent(line)) {
        const QString text = QStringLiteral(
                                 "word 257 of %1: the board's addresses end at 255, "
                                 "from here on they start again at 0")
                                 .arg(words);
        marks.push_back(LineMark{i, MarkKind::AddressWrap, text, text});
    }
    if (auto m = WrappedJumpMark(i, line, addresses)) marks.push_back(*m);
    if (auto m = ParameterMark(i, line)) marks.push_back(*m);
}

}  // namespace

std::vector<LineMark> ListingMarks(const QList<QByteArray>& lines) {
    std::vector<LineMark> marks;
    // Index 0 and the last index are the markers. With only those two lines, last is 0 and the
    // loops do not run.
    const qsizetype last = lines.size() - 2;  // the last program line
    qint32 instructions = 0;
    const LabelLines labels = LabelsOf(lines, last, instructions);
    for (qsizetype i = 1; i <= last; ++i) {
        const QByteArray& line = lines[i];
        const std::optional<LineMark> mark = IsLabelLine(line)
                                                 ? LabelMark(i, line, labels)
                                                 : JumpMark(i, line, labels, instructions);
        if (mark) marks.push_back(*mark);
    }
    return marks;
}

std::vector<LineMark> ListingProblems(const QList<QByteArray>& lines) {
    const std::vector<LineMark> known = ListingMarks(lines);
    const qsizetype last = lines.size() - 2;
    qint32 words = 0;
    // Counted ahead of the main loop because the sentence at word 257 names the total. Stray lines
    // that are sent count here too, though LabelAddresses counts only instructions.
    for (qsizetype i = 1; i <= last; ++i)
        if (IsSent(lines[i])) ++words;
    const std::map<qint32, qint32> addresses = LabelAddresses(lines, last);
    std::vector<LineMark> marks;
    auto next = known.begin();
    qint32 word = 0;
    for (qsizetype i = 1; i <= last; ++i) {
        // The known marks are in line order, so one iterator that moves forward is enough, and a
        // line's label or jump mark comes before its other marks.
        for (; next != known.end() && next->line == i; ++next) marks.push_back(*next);
        if (IsSent(lines[i])) ++word;
        AddLineProblems(marks, i, lines[i], word, words, addresses);
    }
    return marks;
}

QString ProblemsQuestion(const std::vector<LineMark>& problems) {
    QStringList items;
    qsizetype lineCount = 0;
    // Marks of one line must stand next to each other, since the inner loop gathers them into one
    // item joined by "and". Marks on indexes 3, 3 and 8 make two lines, not three problems.
    for (auto m = problems.begin(); m != problems.end();) {
        QStringList reasons;
        const qsizetype line = m->line;
        for (; m != problems.end() && m->line == line; ++m) reasons << m->reason;
        // The count goes on after the fifth line, so the total in the question is right even when
        // the list ends in "...".
        if (++lineCount <= 5)
            items << QStringLiteral("line %1: %2")
                         .arg(UserLineNumber(line))
                         .arg(reasons.join(QStringLiteral(" and ")));
    }
    if (lineCount > 5) items << QStringLiteral("...");
    const QString count = lineCount == 1 ? QStringLiteral("1 line has problems")
                                         : QStringLiteral("%1 lines have problems").arg(lineCount);
    return QStringLiteral("%1: %2; Send anyway?").arg(count, items.join(QStringLiteral("; ")));
}

std::optional<QString> ParameterProblem(const QByteArray& text) {
    const Reading r = ReadParameter(text);
    if (r.refused)
        return QStringLiteral("%1 is no number: the press is refused").arg(QString::fromUtf8(text));
    // There is no line yet, so the low byte of the value stands in for the digits and the sentence
    // about differing digits cannot arise here.
    return ParameterSentence(text, r, r.value & 0xFF);
}

bool HasListingForm(const QByteArray& line) {
    // A line with "0x" is decided here alone. What follows the sixth byte is not looked at, so
    // "0x0105" without a mnemonic has the form, while "0x01" does not.
    if (line.startsWith("0x")) {
        if (line.size() < 6) return false;
        for (qsizetype i = 2; i < 6; ++i)
            if (!IsHexDigit(line[i])) return false;
        return true;
    }
    return IsLabelLine(line) || line.startsWith(kFourteenSpaces + "Rem");
}

bool LacksListingForm(const QList<QByteArray>& fileLines) {
    // Tells a file with nothing to load from one whose lines all lack the form; only the latter
    // gives true. A single line in the form is enough for false.
    bool kept = false;
    for (const QByteArray& line : fileLines) {
        if (line.size() <= 1) continue;  // loading drops it
        if (HasListingForm(line)) return false;
        kept = true;
    }
    return kept;
}

bool LacksInstructions(const QList<QByteArray>& lines) {
    // A listing of the two markers alone gives false: it has no program lines to complain about.
    if (lines.size() <= 2) return false;
    for (qsizetype i = 1; i + 1 < lines.size(); ++i)
        if (IsInstructionLine(lines[i])) return false;
    return true;
}

std::optional<QString> ListingFileFault(const QByteArray& bytes) {
    // Searched in the raw bytes before splitting, because the text ends at a Ctrl-Z and a NUL
    // after it would not show up in the lines. The position is given counting from 1.
    if (const qsizetype nul = bytes.indexOf('\0'); nul >= 0)
        return QStringLiteral("holds NUL bytes (byte %1): it is no program listing").arg(nul + 1);
    const QList<QByteArray> lines = SplitFileLines(bytes);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArray& line = lines[i];
        for (const char c : line) {
            // Without the cast, UTF-8 bytes from 0x80 up would be negative where char is signed
            // and would pass for control characters.
            if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\f' && c != '\v')
                return QStringLiteral("is not text: line %1 holds a control character").arg(i + 1);
        }
        if (!QByteArrayView(line).isValidUtf8())
            return QStringLiteral("is not text: line %1 is not UTF-8").arg(i + 1);
    }
    // Comes last, so a binary file is described by its first bad line rather than by its lack of
    // listing lines. The line numbers above count the file's own lines from 1, without a start
    // marker.
    if (LacksListingForm(lines)) return QString::fromLatin1(kNoListingForm);
    return std::nullopt;
}

}  // namespace editor
