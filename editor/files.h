#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <array>
#include <optional>

namespace editor {

// Lines of a text file: CR LF, LF and a lone CR end a line, a Ctrl-Z byte ends the file, a
// line end at the very end starts no further line, and an empty file is one empty line.
QList<QByteArray> SplitFileLines(const QByteArray& content);

// The program lines between the two markers, CR LF after each; empty for an empty program.
QByteArray ListingFileContent(const QList<QByteArray>& listingLines);
// 256 lines, entry k in decimal on line k, CR LF after each.
QByteArray DataFileContent(const std::array<quint8, 256>& samples);
// Entry k := low 8 bits of ParseNumber of line k, for the first 256 lines; later entries keep
// their values. Raises ConvertError at a bad "0x" line, keeping the entries before it.
void LoadDataLines(const QList<QByteArray>& lines, std::array<quint8, 256>& samples);

// Filter 1 (listing) refuses names ending ".dat", filter 2 (data) names ending ".qrun";
// case-sensitive. Other names are used as they are.
bool NameRejected(int filterIndex, const QString& name);

struct SaveResult {
    bool ok = false;
    QString error;  // "File not open" when the file cannot be created, else the system's text
};
// Writes through a temporary file that replaces the old one only when everything was
// written, so a failure leaves the previous file byte-identical. Where the folder allows no
// temporary file but the file exists and is writable, the file is overwritten in place:
// first the bytes beyond its old end (so a full disk or a size limit shows while the old
// content is whole, and the file is cut back to it), then the rest. A failure after that
// point is still reported.
SaveResult SaveFileSafely(const QString& path, const QByteArray& bytes);

struct ReadResult {
    bool opened = false;
    QByteArray bytes;  // what was read, up to an error
    QString error;     // empty unless reading failed after the open
};
ReadResult ReadFileBytes(const QString& path);
// The whole file; nullopt when it cannot be opened.
std::optional<QByteArray> ReadWholeFile(const QString& path);

}  // namespace editor
