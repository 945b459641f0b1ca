/*
 * Splits the incoming byte stream into numbered, time-stamped lines and keeps the newest of them
 * within a bound. The bytes lie back to back in one string without their line ends, and a record
 * per line holds its start as an absolute position, from which base_ is subtracted to index the
 * string. Append adds bytes and then trims from the front, which moves the first number on, so a
 * line keeps its number for as long as it is kept. Public members that touch this state take the
 * mutex themselves, and the private helpers expect it to be held already.
 */
#include "editor/monitorlog.h"

#include <QDateTime>
#include <QLatin1StringView>

#include <algorithm>

namespace editor {

// A limit below 1 would leave a fresh line without room, and the loop in Append would make no
// progress.
MonitorLog::MonitorLog(qint64 keepBytes, qint64 maxLineBytes)
    : keepBytes_(keepBytes), maxLineBytes_(std::max<qint64>(1, maxLineBytes)) {}

void MonitorLog::Append(QByteArrayView bytes, qint64 ms) {
    const std::lock_guard lock(mutex_);
    const char* p = bytes.data();
    const char* const stop = p + bytes.size();
    while (p < stop) {
        const char c = *p;
        if (c == '\n' || c == '\r') {
            ++p;
            // An LF right after a CR belongs to the end already taken. The flag outlives the call,
            // so "ab\r" and then "\ncd" gives the line "ab" and an open "cd", with no empty line
            // between.
            const bool secondOfPair = c == '\n' && afterCr_;
            afterCr_ = c == '\r';
            if (secondOfPair) continue;
            if (!open_) StartLine(ms);  // an empty line
            EndLine();
            continue;
        }
        afterCr_ = false;
        if (!open_) StartLine(ms);
        qint64 room = maxLineBytes_ - LengthOf(lines_.size() - 1);
        // A full line is split only when another text byte comes. One of exactly maxLineBytes_
        // followed by its LF stays a single line.
        if (room <= 0) {
            EndLine();
            StartLine(ms);
            room = maxLineBytes_;
        }
        // The run up to the next line end, as far as the line has room.
        const char* runEnd = p;
        while (runEnd < stop && runEnd - p < room && *runEnd != '\n' && *runEnd != '\r') ++runEnd;
        bytes_.append(p, static_cast<std::size_t>(runEnd - p));
        keptBytes_ += runEnd - p;
        p = runEnd;
    }
    Trim();
}

void MonitorLog::Clear() {
    const std::lock_guard lock(mutex_);
    // Moving the first number on keeps a number already handed out from meaning a different line
    // later. afterCr_ is left as it is, so an LF still to come for a cleared CR starts no empty
    // line.
    firstNumber_ += static_cast<qint64>(lines_.size());
    lines_.clear();
    base_ += static_cast<qint64>(bytes_.size());
    bytes_.clear();
    open_ = false;
    keptBytes_ = 0;
}

void MonitorLog::StartLine(qint64 ms) {
    lines_.push_back(Record{base_ + static_cast<qint64>(bytes_.size()), ms});
    open_ = true;
}

void MonitorLog::EndLine() {
    open_ = false;
    // Counts one byte for the line end, also when the line was ended for its length.
    ++keptBytes_;
}

void MonitorLog::Trim() {
    while (lines_.size() > 1) {
        const qint64 cost = LengthOf(0) + 1;  // not the last line: it has ended
        // With keepBytes_ 10 and three ended lines of 5 bytes, 18 are kept: dropping one leaves
        // 12, dropping a second would leave 6, so it stays.
        if (keptBytes_ - cost < keepBytes_) break;
        keptBytes_ -= cost;
        lines_.pop_front();
        ++firstNumber_;
    }
    // The bytes of dropped lines go in large steps, not a shift per line.
    const qint64 dead = lines_.empty() ? 0 : lines_.front().start - base_;
    // Waiting until more than half the string is dead keeps the cost of moving the rest in
    // proportion to what is freed. Raising base_ by the same amount keeps the recorded starts
    // right.
    if (dead > 65536 && dead * 2 > static_cast<qint64>(bytes_.size())) {
        bytes_.erase(0, static_cast<std::size_t>(dead));
        base_ += dead;
    }
}

qint64 MonitorLog::LengthOf(std::size_t index) const {
    // Since no line ends are stored, a line runs to the start of the next, and the last one to the
    // end of the string. The index must be that of a kept line.
    const qint64 end = index + 1 < lines_.size() ? lines_[index + 1].start
                                                 : base_ + static_cast<qint64>(bytes_.size());
    return end - lines_[index].start;
}

QByteArray MonitorLog::TextOf(std::size_t index) const {
    // This constructor copies the bytes, so the result may be used after the lock is released.
    return QByteArray(bytes_.data() + (lines_[index].start - base_), LengthOf(index));
}

// The values are read under one lock and fit together, but lines may be dropped before the caller
// asks for them; At then gives an empty line.
MonitorLog::Span MonitorLog::Kept() const {
    const std::lock_guard lock(mutex_);
    Span s;
    s.first = firstNumber_;
    s.end = firstNumber_ + static_cast<qint64>(lines_.size());
    s.lastLength = lines_.empty() ? 0 : LengthOf(lines_.size() - 1);
    s.lastOpen = open_ && !lines_.empty();
    return s;
}

MonitorLog::Line MonitorLog::At(qint64 number) const {
    const std::lock_guard lock(mutex_);
    const qint64 i = number - firstNumber_;
    if (i < 0 || i >= static_cast<qint64>(lines_.size())) return {};
    return Line{TextOf(static_cast<std::size_t>(i)), lines_[static_cast<std::size_t>(i)].ms};
}

QList<MonitorLog::Line> MonitorLog::Lines(qint64 from, qint64 to) const {
    const std::lock_guard lock(mutex_);
    QList<Line> out;
    const qint64 end = firstNumber_ + static_cast<qint64>(lines_.size());
    // The range is half-open and cut to the kept lines, so to itself is left out and a range
    // outside them gives an empty list.
    for (qint64 n = std::max(from, firstNumber_); n < std::min(to, end); ++n) {
        const auto i = static_cast<std::size_t>(n - firstNumber_);
        out.push_back(Line{TextOf(i), lines_[i].ms});
    }
    return out;
}

qint64 MonitorLog::KeptBytes() const {
    const std::lock_guard lock(mutex_);
    return keptBytes_;
}

qint64 MonitorLog::Find(QByteArrayView needle, qint64 from, bool forward) const {
    const std::lock_guard lock(mutex_);
    const auto count = static_cast<qint64>(lines_.size());
    if (needle.isEmpty() || count == 0) return -1;
    const QLatin1StringView wanted(needle);
    qint64 i = std::clamp<qint64>(from - firstNumber_, 0, count - 1);
    // A start outside the kept lines begins at the end the search moves away from.
    if (from - firstNumber_ >= count && forward) i = 0;
    if (from < firstNumber_ && !forward) i = count - 1;
    for (qint64 k = 0; k < count; ++k) {
        const auto index = static_cast<std::size_t>(i);
        // A view into bytes_, not a copy; it holds because the lock is kept during the whole
        // search.
        const QLatin1StringView line(bytes_.data() + (lines_[index].start - base_),
                                     LengthOf(index));
        if (line.contains(wanted, Qt::CaseInsensitive)) return firstNumber_ + i;
        // Adding count before the subtraction keeps the remainder from going negative: from index
        // 0 a backward step leads to count - 1.
        i = forward ? (i + 1) % count : (i + count - 1) % count;
    }
    return -1;
}

QString MonitorLog::StampText(qint64 ms) {
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("hh:mm:ss.zzz"));
}

QByteArray MonitorLog::Text(bool stamps) const {
    // Copied under the lock, formatted outside it: the link goes on appending meanwhile.
    QList<Line> lines;
    bool open = false;
    {
        const std::lock_guard lock(mutex_);
        // Read together with the lines, so it tells whether the last line copied was open,
        // whatever arrives later.
        open = open_;
        lines.reserve(static_cast<qsizetype>(lines_.size()));
        for (std::size_t i = 0; i < lines_.size(); ++i)
            lines.push_back(Line{TextOf(i), lines_[i].ms});
    }
    QByteArray out;
    qint64 stampSecond = -1;
    QByteArray stamp;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (stamps) {
            // Lines of one second share its text; only the milliseconds differ.
            const qint64 second = lines[i].ms / 1000;
            if (second != stampSecond) {
                stamp = StampText(lines[i].ms).toLatin1();
                stampSecond = second;
            }
            // The milliseconds start at position 9, behind "hh:mm:ss."; 7 ms is written as "007".
            stamp.replace(9, 3, QByteArray::number(lines[i].ms % 1000).rightJustified(3, '0'));
            out += stamp;
            out += ' ';
        }
        out += lines[i].text;
        if (i + 1 < lines.size() || !open) out += '\n';
    }
    return out;
}

}  // namespace editor
