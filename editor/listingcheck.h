#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <optional>
#include <vector>

namespace editor {

// Faults in a listing that change nothing by being found: the lines, their numbers and the
// bytes "Run" sends stay as they are. The window marks the lines; nothing here throws.
enum class MarkKind {
    DuplicateLabel,  // a label number on more than one label line (jumps go to the last)
    NoSuchLabel,     // a jump to a label no line defines (a Gosub to 240..255 is built in)
    PastEnd,         // a jump to an address at or past the program's end
    NotListingLine,  // none of instruction, label, remark or marker, yet sent as a word
    AddressWrap,     // the 257th word and on, or a jump to a label there: addresses wrap
    Parameter,       // a parameter the board gets otherwise than it reads (500 gets 244)
};

struct LineMark {
    qsizetype line;  // index in the listing (the start marker is 0)
    MarkKind kind;
    QString text;    // why, for the line's tooltip
    QString reason;  // the same, short, for the question before a transfer
};

// The label and jump marks of a listing (markers included), in line order.
std::vector<LineMark> ListingMarks(const QList<QByteArray>& lines);

// Every problem of a listing (markers included), in line order (a line's marks in the order
// above): the marks of ListingMarks, lines that are none of instruction, label, remark or
// marker but are sent (as word 0, mostly), the words past the board's 256 addresses and the
// jumps to labels there, and parameters outside 0..255 or no number. The window's tints, the
// question before "Run" and "EEPROM", and morvane-cli send all come from here.
std::vector<LineMark> ListingProblems(const QList<QByteArray>& lines);

// A line's number as the user counts the lines shown: the start marker is line 1.
inline qsizetype UserLineNumber(qsizetype index) {
    return index + 1;
}

// The one question before sending a listing with these problems (ListingProblems' result,
// not empty): "3 lines have problems: line 4: jump to L7, which no line defines; line 9:
// ...; Send anyway?", at most the first five lines, "..." after.
QString ProblemsQuestion(const std::vector<LineMark>& problems);

// What is wrong with an instruction parameter typed as `text` (an entry field of a row whose
// parameter is a number, as the editor's number rules read it), or nullopt for 0..255:
// "the board gets 244 (500 modulo 256)", "abc is no number: the board gets 0".
std::optional<QString> ParameterProblem(const QByteArray& text);

// A line as the listing itself makes it: an instruction ("0x" and four hexadecimal digits),
// a label line or a remark line (14 spaces, then "L" or "Rem").
bool HasListingForm(const QByteArray& line);

// How a file without such lines is described after its name.
inline constexpr const char* kNoListingForm =
    "has no line in the form of a program listing (such as \"0x0105  A = 5\")";

// Lines of a file (as SplitFileLines gives them) that loading would keep, none of them in
// the listing's form: a CSV, notes, anything but a program. An empty file is no such file.
bool LacksListingForm(const QList<QByteArray>& fileLines);

// A listing (markers included) with program lines of which none is an instruction: "Run"
// would store an empty program.
bool LacksInstructions(const QList<QByteArray>& lines);

// Why a file's bytes are no program listing, or nullopt: a NUL byte anywhere, text that is
// not UTF-8 or holds control characters (up to a Ctrl-Z, which ends the text), or lines of
// which none has the listing's form. The message names the first such place.
std::optional<QString> ListingFileFault(const QByteArray& bytes);

}  // namespace editor
