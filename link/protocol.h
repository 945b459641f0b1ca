#pragma once

#include <QByteArray>

#include <array>
#include <optional>

namespace devlink {

// The boards known by name, in the order of the board selector and the help pictures. A
// name counts only when it matches exactly (case and all).
enum class Board { Pico, Nano, Tiny, CH32 };
inline constexpr std::array<const char*, 4> kBoardNames{"Pico", "Nano", "Tiny", "CH32"};
inline std::optional<Board> BoardFromName(const QByteArray& name) {
    for (std::size_t i = 0; i < kBoardNames.size(); ++i)
        if (name == kBoardNames[i]) return static_cast<Board>(i);
    return std::nullopt;
}
// DTR is asserted after each opening for this board and cleared for every other.
inline bool AssertsDtr(const QByteArray& boardName) {
    return BoardFromName(boardName) == Board::Pico;
}

// The reading a query letter asks for, as the bench's labels, the plot's traces and the
// CSV columns name it: "A" to "D", "AD0" to "AD2" for 'E' to 'G', "Pin" for 'H'. Null for
// a letter that is no query.
inline constexpr const char* ReadingName(char letter) {
    switch (letter) {
        case 'A':
            return "A";
        case 'B':
            return "B";
        case 'C':
            return "C";
        case 'D':
            return "D";
        case 'E':
            return "AD0";
        case 'F':
            return "AD1";
        case 'G':
            return "AD2";
        case 'H':
            return "Pin";
        default:
            return nullptr;
    }
}

// The bench's control frames, the letter alone: "Stop" ends the board's running program,
// "Go" resumes a stopped one (or starts the RAM program, else the EEPROM one).
inline constexpr char kStopControl = 'I';
inline constexpr char kGoControl = 'J';
// What a set frame's letter sets (the letter, the signed decimal value, CR): variables A to
// D, the pins' output, direction, pull-up and pull-down, the two PWM outputs, the ADC
// reference and the PWM frequency, as the bench's buttons and bars send them. Null for a
// letter that sets nothing.
inline constexpr const char* SetTargetName(char letter) {
    switch (letter) {
        case 'R':
            return "A";
        case 'S':
            return "B";
        case 'T':
            return "C";
        case 'U':
            return "D";
        case 'L':
            return "Pout";
        case 'K':
            return "Pdir";
        case 'M':
            return "Pullup";
        case 'N':
            return "Pulldown";
        case 'O':
            return "PWM1";
        case 'P':
            return "PWM2";
        case 'W':
            return "ADC reference";
        case 'V':
            return "PWM frequency";
        default:
            return nullptr;
    }
}
// The set letters in the order of the bench.
inline constexpr std::array<char, 12> kSetLetters{'R', 'S', 'T', 'U', 'L', 'K',
                                                  'M', 'N', 'O', 'P', 'W', 'V'};

// The board's command letters by what they do. Everything that sends names a frame by these;
// the letters themselves appear only here.
enum class Query { A, B, C, D, AD0, AD1, AD2, Pin };
enum class SetTarget {
    A,
    B,
    C,
    D,
    Pout,
    Pdir,
    Pullup,
    Pulldown,
    Pwm1,
    Pwm2,
    AdcReference,
    PwmFrequency
};
enum class Control { Stop, Go };
inline constexpr char Letter(Query q) {
    constexpr std::array<char, 8> letters{'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'};
    return letters[static_cast<std::size_t>(q)];
}
inline constexpr char Letter(SetTarget t) {
    constexpr std::array<char, 12> letters{'R', 'S', 'T', 'U', 'L', 'K',
                                           'M', 'N', 'O', 'P', 'W', 'V'};
    return letters[static_cast<std::size_t>(t)];
}
inline constexpr char Letter(Control c) {
    return c == Control::Stop ? kStopControl : kGoControl;
}

// The query that asks whether a board is there: variable A, which a board answers at once
// whatever its program does.
inline constexpr Query kPresenceQuery = Query::A;
// The query a letter names (the command line takes letters as the user types them).
inline constexpr std::optional<Query> QueryOfLetter(char letter) {
    if (letter < 'A' || letter > 'H') return std::nullopt;
    return static_cast<Query>(letter - 'A');
}
// The set target a letter names (the command line takes letters as the user types them).
inline constexpr std::optional<SetTarget> SetTargetOfLetter(char letter) {
    for (std::size_t i = 0; i < kSetLetters.size(); ++i)
        if (kSetLetters[i] == letter) return static_cast<SetTarget>(i);
    return std::nullopt;
}
// The reading a query asks for ("AD0" for Query::AD0).
inline constexpr const char* ReadingName(Query q) {
    return ReadingName(Letter(q));
}

class Clock;
class Port;
// The frames as they go out: a query or control command is the letter alone; a set command
// is the letter with the signed decimal value, then CR as a byte of its own.
void SendQuery(Port& port, Query query);
void SendControl(Port& port, Control control);
void SendSet(Port& port, SetTarget target, qint32 value);
// The waveform block: "Q", then every value as decimal text followed by CR, with 1 ms after
// each CR (the board stores a value per line as it comes).
void SendWaveform(Port& port, const Clock& clock, const std::array<quint8, 256>& values);
// A program block: its header, "p" (into RAM, then run: "Run") or "e" (into the EEPROM)
// with the number of words, then each word; each frame ends in CR and goes out as one write.
enum class ProgramBlock { Ram, Eeprom };
QByteArray ProgramHeaderFrame(ProgramBlock block, qint32 words);
QByteArray ProgramWordFrame(qint32 word);

// Settings text of the line, appended to the port name ("COM4:" + this).
inline constexpr const char* kLineSettings = "1000000,N,8,1";

// Longest wait for the first byte of a reply to a query. Polled replies come within
// milliseconds; values a board program streams by itself are waited for without a bound.
inline constexpr double kFirstByteBoundMs = 2000.0;
// The bytes a read takes of one line before it ends the line without its line end, so a board
// that floods without line ends cannot hold a poll or a plot. The line's value is read from
// these; the next read skips the rest of the line, so a longer line is still one value.
inline constexpr int kMaxReplyBytes = 65536;
// Bytes the link keeps in its receive queue while nobody reads them (a board printing with
// the terminal off); what comes beyond is dropped, as a full driver queue would.
inline constexpr int kUnreadLimit = 1 << 20;

// The closing burst: this query, this many times, each followed by this pause.
inline constexpr Query kBurstQuery = Query::Pin;
inline constexpr int kBurstCount = 1000;
inline constexpr double kBurstPauseMs = 1.0;
// The receive queue is discarded by the housekeeping when more than this waits unread.
inline constexpr quint32 kBacklogBytes = 1000;

}  // namespace devlink
