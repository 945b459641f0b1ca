#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <vector>

namespace editor {

// Faults in a listing that change nothing by being found: the lines, their numbers and the
// bytes "Run" sends stay as they are. The window marks the lines; nothing here throws.
enum class MarkKind {
    DuplicateLabel,  // a label number on more than one label line (jumps go to the last)
    NoSuchLabel,     // a jump to a label no line defines (a Gosub to 240..255 is built in)
    PastEnd,         // a jump to an address at or past the program's end
};

struct LineMark {
    qsizetype line;  // index in the listing (the start marker is 0)
    MarkKind kind;
    QString text;  // why, for the line's tooltip
};

// The marks of a listing (markers included), in line order.
std::vector<LineMark> ListingMarks(const QList<QByteArray>& lines);

}  // namespace editor
