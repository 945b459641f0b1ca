#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <array>
#include <optional>

namespace editor {

// Lines of a text file: CR LF, LF and a lone CR end a line, a Ctrl-Z byte ends the file, a
// line end at the very end starts no further line, and an empty file is one empty line.
QList<QByteArray> SplitFileLines(const QByteArray& content);

// The same splitting for a text handed over in pieces, keeping only its first maxLines
// lines, so that a reader can stop as soon as done().
class LineCollector {
  public:
    // With shortenLongLines, a line longer than kLongLine bytes is kept as its first
    // kKeptEnd bytes, "..." and its last kKeptEnd bytes. ParseNumber reads that as it reads
    // the whole line: any text over 255 bytes reads as 0 (or fails, after "0x"), and a "0b"
    // line depends only on its prefix and last 32 digits. Memory then stays bounded
    // whatever the file holds.
    static constexpr qsizetype kLongLine = 4096;
    static constexpr qsizetype kKeptEnd = 128;

    LineCollector(qsizetype maxLines, bool shortenLongLines)
        : maxLines_(maxLines), shorten_(shortenLongLines) {}
    void Add(const char* data, qsizetype size);
    // maxLines lines are complete or a Ctrl-Z came: nothing after it matters.
    bool done() const { return endOfText_ || lines_.size() >= maxLines_; }
    // The lines, the last one ended by the end of the text.
    QList<QByteArray> Finish();

  private:
    void Append(const char* data, qsizetype size);
    void Shorten();
    void EndLine();

    qsizetype maxLines_;
    bool shorten_;
    QList<QByteArray> lines_;
    QByteArray line_;
    bool shortened_ = false;  // line_ holds its start, "..." and the latest bytes
    bool afterCr_ = false;    // an LF next belongs to the CR before it
    bool endOfText_ = false;
};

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
    QString error;   // "File not open" when the file cannot be created, else the system's text
    QString reason;  // behind "File not open": why, in the system's words
};
// Writes through a temporary file that replaces the old one only when everything was
// written, so a failure leaves the previous file byte-identical. Where the folder allows no
// temporary file but the file exists and is writable, the file is overwritten in place:
// first the bytes beyond its old end (so a full disk or a size limit shows while the old
// content is whole, and the file is cut back to it), then the rest. A failure after that
// point is still reported.
SaveResult SaveFileSafely(const QString& path, const QByteArray& bytes);

// A listing file larger than this is no program (a full program is a few kilobytes).
inline constexpr qint64 kMaxListingFileBytes = 1024 * 1024;

struct OpenResult {
    bool ok = false;
    int errorNumber = 0;  // errno of an open that failed (ENOENT: there is nothing)
    QString error;        // why not, in the system's words or "not a regular file (a FIFO)"
    QString notRegular;   // what is there instead: "a FIFO", "a device", "a folder", ...
};
// Opens path for reading only when it is a regular file (or a link to one): a FIFO would hold
// the caller until something writes to it, a device may never end. The name is opened without
// waiting for a writer and what it is is asked of the open file, so nothing can be swapped in
// between.
OpenResult OpenRegularFile(const QString& path, QFile& file);

struct ReadResult {
    bool opened = false;
    QString openError;      // why it could not be opened, in the system's words
    QString notRegular;     // set when it is no regular file (see OpenResult); nothing read
    QByteArray bytes;       // what was read, up to an error
    QString error;          // empty unless reading failed after the open
    bool tooLarge = false;  // the file holds more than maxBytes; reading stopped there
};
// With maxBytes >= 0, reads no more than about maxBytes (a file that keeps growing, a device
// that never ends).
ReadResult ReadFileBytes(const QString& path, qint64 maxBytes = -1);
// The same from a device already open (standard input, say); opened is true.
ReadResult ReadDeviceBytes(QIODevice& device, qint64 maxBytes = -1);

struct LinesResult {
    bool opened = false;
    QString openError;        // why it could not be opened, in the system's words
    QString notRegular;       // set when it is no regular file (see OpenResult); nothing read
    QList<QByteArray> lines;  // as LineCollector(maxLines, true) gives them, up to an error
    QString error;            // empty unless reading failed after the open
};
// The first maxLines lines of a file, read no further than they reach.
LinesResult ReadFileLines(const QString& path, qsizetype maxLines);
LinesResult ReadDeviceLines(QIODevice& device, qsizetype maxLines);

}  // namespace editor
