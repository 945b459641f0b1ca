#pragma once

#include <QByteArray>
#include <QtGlobal>

namespace devlink {

// Settings text of the line, appended to the port name ("COM4:" + this).
inline constexpr const char* kLineSettings = "1000000,N,8,1";

// Shared link state: the selectors' texts as last read, the settings text handed to
// OpenPort, and whether the last open succeeded. The reply reader looks at portOpen.
struct LinkState {
    QByteArray portName;
    QByteArray boardName;
    QByteArray portSettings;
    bool portOpen = false;
};
LinkState& Link();

// Opens Link().portSettings, records the result in portOpen and sets DTR by board
// ("Pico" asserts it, every other name clears it). Returns portOpen.
bool ReopenPort();

// Frames: a query or control command is the letter alone; a set command is the letter
// with the signed decimal value, then CR as a byte of its own.
void SendQuery(char letter);
void SendControl(char letter);
void SendSet(char letter, qint32 value);

// Longest wait for the first byte of a reply. Polled replies come within milliseconds,
// but a board program that prints slowly (a "Delay s" in its loop) must still be read.
inline constexpr double kFirstByteBoundMs = 2000.0;
// A reply line longer than this is not a number the board meant: reading stops there and
// the value is reported invalid, so endless digits cannot hold the program.
inline constexpr int kMaxReplyBytes = 65536;

// Reads one reply line (digits up to LF; every other byte ignored) and returns its value
// modulo 256. 0 at once when the port is not open, 0 when nothing comes within the bound.
// Raises ConvertError when the digits exceed 2147483647. Lets the window work while it
// waits and after every byte.
qint32 ReadNumber();

}  // namespace devlink
