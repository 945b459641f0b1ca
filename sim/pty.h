// The pseudo-terminal that stands in for the board's USB serial port, and the
// stable link (a symlink) through which the host finds it.
#pragma once

#include <string>
#include <utility>

namespace qrsim {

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
