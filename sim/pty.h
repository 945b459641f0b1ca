// The pseudo-terminal that stands in for the board's USB serial port, and the
// stable link (a symlink) through which the host finds it.
#pragma once

#include <string>
#include <utility>

namespace qrsim {

// The pseudo-terminal set-up shared by the simulated board, the tests that play a board
// themselves and the benchmarks' minimal loops, so that all of them see the same raw line.

// A new pseudo-terminal in raw mode: returns the master's descriptor (close-on-exec, no
// controlling terminal, plus extraFlags such as O_NONBLOCK) and sets slavePath to the
// device a host opens. On failure returns -1 with a message in error.
int OpenRawPtyMaster(int extraFlags, std::string& slavePath, std::string& error);

// Opens a terminal device as a host opens a serial port: read-write, raw, close-on-exec,
// no controlling terminal, plus extraFlags. -1 when it cannot be opened or made raw.
int OpenRawTerminal(const std::string& path, int extraFlags);

class PtyLink {
  public:
    explicit PtyLink(std::string linkPath) : linkPath_(std::move(linkPath)) {}
    ~PtyLink() { close(); }
    PtyLink(const PtyLink&) = delete;
    PtyLink& operator=(const PtyLink&) = delete;

    // Creates a new pty in raw mode and points the link at its slave side.
    // On failure returns false with a message in error.
    bool open(std::string& error);
    // Closes the master and removes the link (as if the board were unplugged).
    void close();

    bool isOpen() const { return master_ >= 0; }
    int masterFd() const { return master_; }
    const std::string& slavePath() const { return slavePath_; }
    const std::string& linkPath() const { return linkPath_; }

    // True while some client holds the slave side open.
    bool clientPresent() const;
    // Discards output a departed client left unread, so that the next client
    // does not see stale replies.
    void discardStaleOutput() const;

  private:
    std::string linkPath_;
    std::string slavePath_;
    int master_ = -1;
};

}  // namespace qrsim
