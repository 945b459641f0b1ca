#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <deque>
#include <mutex>
#include <string>

namespace editor {

// What the board printed this session, as the monitor shows it: lines, each stamped with
// the time its first byte came. The link's thread appends, the window reads; every member
// may be called from any thread.
//
// A line ends at LF, at CR, or at CR LF (one end, also when the two come in separate
// appends). The newest output is kept: once more than keepBytes have come, the oldest whole
// lines are dropped, as long as what stays still holds keepBytes. A line that reaches
// maxLineBytes without an end is ended there and goes on in a new line, so one endless line
// cannot outgrow the bound. Sizes count a line's bytes plus one for its end, as saved.
class MonitorLog {
  public:
    static constexpr qint64 kKeepBytes = 1 << 20;
    static constexpr qint64 kMaxLineBytes = 4096;

    explicit MonitorLog(qint64 keepBytes = kKeepBytes, qint64 maxLineBytes = kMaxLineBytes);

    // Bytes as they came; ms is the wall-clock time (ms since the epoch) of their arrival.
    void Append(QByteArrayView bytes, qint64 ms);
    // Drops every line kept; numbering goes on from where it was.
    void Clear();

    struct Line {
        QByteArray text;  // without its end
        qint64 ms = 0;    // when its first byte came
    };
    // Lines are numbered from the session's first (0). The kept ones are first to end - 1;
    // the last of them may still be growing (open).
    struct Span {
        qint64 first = 0;
        qint64 end = 0;
        qint64 lastLength = 0;  // bytes of line end - 1 (0 when none is kept)
        bool lastOpen = false;
    };
    Span Kept() const;
    // The line of that number; an empty line with ms 0 when it is not kept.
    Line At(qint64 number) const;
    QList<Line> Lines(qint64 from, qint64 to) const;
    qint64 KeptBytes() const;

    // The number of the first kept line, from line `from` on (backward: down from it),
    // wrapping round once, whose text contains needle, letters in either case; -1 when
    // none does or the needle is empty.
    qint64 Find(QByteArrayView needle, qint64 from, bool forward) const;

    // "hh:mm:ss.zzz" of ms in local time.
    static QString StampText(qint64 ms);
    // The kept lines as plain text, each ended by LF except an open last one; with stamps,
    // each line begins with its time and a space.
    QByteArray Text(bool stamps) const;

  private:
    struct Record {
        qint64 start;  // position of the line's first byte (see base_)
        qint64 ms;
    };
    void StartLine(qint64 ms);
    void EndLine();
    void Trim();
    qint64 LengthOf(std::size_t index) const;  // under the lock
    QByteArray TextOf(std::size_t index) const;

    const qint64 keepBytes_;
    const qint64 maxLineBytes_;

    mutable std::mutex mutex_;
    std::string bytes_;  // the kept lines' bytes without ends (and some dropped before them)
    qint64 base_ = 0;    // position of bytes_[0] among all bytes kept so far
    std::deque<Record> lines_;
    qint64 firstNumber_ = 0;
    bool open_ = false;     // the last line has not ended
    bool afterCr_ = false;  // the last byte was CR: an LF now ends nothing
    qint64 keptBytes_ = 0;
};

}  // namespace editor
