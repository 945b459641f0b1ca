#include "sim/pty.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qrsim {

namespace {

std::string errnoText(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

// Replaces the link atomically, but never something that is not a link.
bool pointLink(const std::string& link, const std::string& target, std::string& error) {
    struct stat st {};
    if (lstat(link.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
        error = link + " exists and is not a symbolic link";
        return false;
    }
    const std::string tmp = link + ".new";
    ::unlink(tmp.c_str());
    if (::symlink(target.c_str(), tmp.c_str()) != 0) {
        error = errnoText("symlink");
        return false;
    }
    if (::rename(tmp.c_str(), link.c_str()) != 0) {
        error = errnoText("rename");
        ::unlink(tmp.c_str());
        return false;
    }
    return true;
}

}  // namespace

int OpenRawPtyMaster(int extraFlags, std::string& slavePath, std::string& error) {
    const int fd = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | extraFlags);
    if (fd < 0) {
        error = errnoText("posix_openpt");
        return -1;
    }
    char name[128] = {};
    termios t{};
    if (::grantpt(fd) != 0 || ::unlockpt(fd) != 0 || ::ptsname_r(fd, name, sizeof name) != 0 ||
        ::tcgetattr(fd, &t) != 0) {
        error = errnoText("pty setup");
        ::close(fd);
        return -1;
    }
    ::cfmakeraw(&t);
    ::tcsetattr(fd, TCSANOW, &t);
    slavePath = name;
    return fd;
}

int OpenRawTerminal(const std::string& path, int extraFlags) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | extraFlags);
    if (fd < 0) return -1;
    termios t{};
    if (::tcgetattr(fd, &t) != 0) {
        ::close(fd);
        return -1;
    }
    ::cfmakeraw(&t);
    if (::tcsetattr(fd, TCSANOW, &t) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool PtyLink::open(std::string& error) {
    close();
    std::string name;
    const int fd = OpenRawPtyMaster(O_NONBLOCK, name, error);
    if (fd < 0) return false;
    termios t{};
    if (::tcgetattr(fd, &t) == 0) {
        ::cfsetispeed(&t, B1000000);
        ::cfsetospeed(&t, B1000000);
        ::tcsetattr(fd, TCSANOW, &t);
    }
    // Open and close the slave once: from then on the master reports a hang-up
    // exactly while no client has the slave open, which is how we tell.
    const int s = ::open(name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (s >= 0) ::close(s);
    if (!pointLink(linkPath_, name, error)) {
        ::close(fd);
        return false;
    }
    master_ = fd;
    slavePath_ = name;
    return true;
}

void PtyLink::close() {
    if (master_ < 0) return;
    struct stat st {};
    if (lstat(linkPath_.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) ::unlink(linkPath_.c_str());
    ::close(master_);
    master_ = -1;
    slavePath_.clear();
}

bool PtyLink::clientPresent() const {
    if (master_ < 0) return false;
    pollfd p{master_, 0, 0};
    if (::poll(&p, 1, 0) < 0) return false;
    return (p.revents & POLLHUP) == 0;
}

void PtyLink::discardStaleOutput() const {
    if (slavePath_.empty()) return;
    const int s = ::open(slavePath_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (s < 0) return;
    // Only what we wrote: a client that has just opened the port again may
    // already have sent something, and that must not be lost.
    ::tcflush(s, TCIFLUSH);
    ::close(s);
}

}  // namespace qrsim
