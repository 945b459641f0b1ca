// quillrune-sim: a simulated board behind a pseudo-terminal.
//
// One thread, one ppoll() loop: the pty master, the control socket and its
// clients, and a timeout that wakes the loop when the board model has
// something due (program step, stream value, next slice of line time).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "sim/board.h"
#include "sim/control.h"
#include "sim/pty.h"

namespace {

volatile sig_atomic_t g_stop = 0;

// Does nothing but set the flag, because a handler is limited to async-signal-safe operations.
// run() sees it once ppoll() returns and leaves by the normal path, so the destructors still run.
void onSignal(int) {
    g_stop = 1;
}

double monotonicMs() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
}

struct Options {
    std::string link;
    std::string log;
    std::string control;
    bool crlf = false;
    std::uint64_t seed = 1;
    int noise = 0;
};

void usage(FILE* f) {
    std::fprintf(f,
                 "Usage: quillrune-sim --link PATH [--log FILE] [--control PATH] [--crlf] "
                 "[--seed N] [--noise N]\n"
                 "  or:  quillrune-sim --tell CONTROL-PATH REQUEST...\n"
                 "  or:  quillrune-sim --help\n");
}

// The control language, in --help so that the manual page has it too.
void controlHelp() {
    std::fputs(
        "\n"
        "Control requests (one a line on the --control socket, or each an argument of\n"
        "--tell; the reply is one line, \"ok\", \"ok VALUE\" for get, or \"err REASON\"):\n"
        "  ping                 ok\n"
        "  drop                 as an unplugged board: the pty closes, the link goes\n"
        "  restore              a new pty, the link made again, and a power-on\n"
        "  reset                power-on: registers, RAM program and streams cleared,\n"
        "                       the EEPROM program started; the test knobs kept\n"
        "  get KEY              a b c d pout pdir pullup pulldown pwm1 pwm2 wref vfreq\n"
        "                       ad0 ad1 ad2 pin running table program eeprom received\n"
        "                       sent eol\n"
        "  set KEY VALUE        a..d 0..255; ad0..ad2 0..255 or auto (a constant input,\n"
        "                       or the simulation again); pin 0..255 or auto;\n"
        "                       replydelay MS (each query answered that late, nothing\n"
        "                       read meanwhile); silent 1/0 (queries read, not\n"
        "                       answered: a port where no board answers); eol lf/crlf\n"
        "  send TEXT            TEXT to the host through the line; escapes \\r \\n \\t\n"
        "                       \\\\ \\xHH\n"
        "  stream KIND RATE [COUNT]\n"
        "                       the board streams by itself, RATE values a second (0:\n"
        "                       as fast as the line allows), COUNT values then stop.\n"
        "                       KIND: ramp, pairs, xy, bits, const:N, adc0, random,\n"
        "                       digits (no line ends), big (beyond 32 bits)\n"
        "  stream off           stops it\n"
        "\n"
        "Example:\n"
        "  quillrune-sim --link /tmp/board --control /tmp/board.ctl &\n"
        "  quillrune-sim --tell /tmp/board.ctl \"set ad0 100\" \"stream ramp 1000\"\n",
        stdout);
}

// --help: what the options do, on standard output (the manual page is made from it).
void help() {
    usage(stdout);
    std::fputs(
        "\n"
        "A simulated Quillrune board behind a pseudo-terminal, for Morvane and morvane-cli\n"
        "without hardware. It answers the board's command protocol, runs uploaded programs,\n"
        "simulates the pins, PWM and analogue inputs, and runs until SIGTERM or SIGINT.\n"
        "\n"
        "Options:\n"
        "  --link PATH          make a pseudo-terminal and point the link PATH at it; the\n"
        "                       port text in Morvane is then PATH: (an existing link is\n"
        "                       replaced). \"ready PATH\" is printed once the board answers\n"
        "  --log FILE           write every byte the host sends to FILE, one line each:\n"
        "                       milliseconds since the start and the value\n"
        "  --control PATH       a Unix socket for control requests (streams, inputs,\n"
        "                       unplugging the board and plugging it back in)\n"
        "  --crlf               end reply lines with CR LF instead of LF\n"
        "  --seed N             seed of the analogue noise (default 1)\n"
        "  --noise N            analogue readings vary by up to N counts (0 to 255,\n"
        "                       default 0)\n"
        "  --tell CONTROL-PATH REQUEST...\n"
        "                       send requests to a running board's control socket and\n"
        "                       print its replies; exit 0 when every reply is \"ok\"\n"
        "  -h, --help           show this text\n",
        stdout);
    controlHelp();
    std::fputs(
        "\n"
        "Exit status:\n"
        "  0 after SIGTERM or SIGINT, 1 when the pseudo-terminal, the log or the socket\n"
        "  cannot be set up, 2 for wrong options.\n",
        stdout);
}

// --tell: a client of a running sim's control socket, so a shell can reach it without
// other tools. Sends each request as one line and prints each reply line; exit 0 when
// every reply is "ok", 1 when one is not or the socket cannot be reached.
int tell(const std::string& path, const std::vector<std::string>& requests) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // Leaves at least one byte of the zeroed sun_path behind the copied path, so it stays
    // NUL-terminated.
    if (path.size() >= sizeof addr.sun_path) {
        std::fprintf(stderr, "quillrune-sim: control path too long\n");
        return 1;
    }
    std::memcpy(addr.sun_path, path.c_str(), path.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        std::fprintf(stderr, "quillrune-sim: control socket %s: %s\n", path.c_str(),
                     std::strerror(errno));
        if (fd >= 0) ::close(fd);
        return 1;
    }
    int status = 0;
    // Holds bytes received beyond the current reply. If one recv() brings "ok\nok 5\n", the first
    // request takes "ok" and "ok 5\n" stays here for the next one, which then needs no recv().
    std::string pending;
    for (const std::string& request : requests) {
        const std::string line = request + "\n";
        // MSG_NOSIGNAL matters here: --tell runs before main() ignores SIGPIPE, so writing to a
        // closed socket would otherwise kill the process instead of giving status 1.
        if (::send(fd, line.data(), line.size(), MSG_NOSIGNAL) !=
            static_cast<ssize_t>(line.size())) {
            status = 1;
            break;
        }
        // One reply line per request.
        std::size_t end;
        while ((end = pending.find('\n')) == std::string::npos) {
            char buf[4096];
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) break;
            pending.append(buf, static_cast<std::size_t>(n));
        }
        if (end == std::string::npos) {
            std::fprintf(stderr, "quillrune-sim: no reply to \"%s\"\n", request.c_str());
            status = 1;
            break;
        }
        const std::string reply = pending.substr(0, end);
        pending.erase(0, end + 1);
        std::printf("%s\n", reply.c_str());
        // The prefix test includes the blank, so "ok 12" passes and "okay" does not. A refused
        // request sets the status, and the remaining ones are still sent.
        if (reply != "ok" && reply.rfind("ok ", 0) != 0) status = 1;
    }
    ::close(fd);
    return status;
}

bool parseArgs(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the next argument as the option's value and moves i past it, so the loop does not
        // read it as an option. False when the option is the last argument.
        const auto value = [&](std::string& out) {
            if (i + 1 >= argc) return false;
            out = argv[++i];
            return true;
        };
        std::string v;
        if (a == "--link") {
            if (!value(o.link)) return false;
        } else if (a == "--log") {
            if (!value(o.log)) return false;
        } else if (a == "--control") {
            if (!value(o.control)) return false;
        } else if (a == "--crlf") {
            o.crlf = true;
        } else if (a == "--seed") {
            if (!value(v)) return false;
            char* end = nullptr;
            o.seed = std::strtoull(v.c_str(), &end, 10);
            // strtoull() stops at the first character it cannot use, so *end is non-zero for
            // "12x". An empty string leaves *end at zero and therefore needs its own test.
            if (v.empty() || *end) return false;
        } else if (a == "--noise") {
            if (!value(v)) return false;
            char* end = nullptr;
            const long n = std::strtol(v.c_str(), &end, 10);
            if (v.empty() || *end || n < 0 || n > 255) return false;
            o.noise = static_cast<int>(n);
        } else {
            return false;
        }
    }
    return !o.link.empty();
}

// Appends "<ms> <value>" per received byte, written straight through so
// that readers see it while the sim runs.
class ByteLog {
  public:
    bool open(const std::string& path) {
        fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
        return fd_ >= 0;
    }
    ~ByteLog() {
        if (fd_ >= 0) ::close(fd_);
    }
    void bytes(double ms, const char* data, std::size_t n) {
        if (fd_ < 0) return;
        std::string out;
        out.reserve(n * 14);
        char line[48];
        for (std::size_t i = 0; i < n; ++i) {
            // The inner cast keeps the value within 0 to 255: byte 0xFF is logged as 255, where a
            // signed char would come out as 4294967295. The bytes of one read share one time
            // stamp.
            const int len =
                std::snprintf(line, sizeof line, "%.3f %u\n", ms,
                              static_cast<unsigned>(static_cast<unsigned char>(data[i])));
            out.append(line, static_cast<std::size_t>(len));
        }
        writeAll(out);
    }
    // The leading "#" sets events apart from byte lines. Keep what short: snprintf() returns the
    // untruncated length and the string is built from line with that length, so the whole text has
    // to fit its 96 bytes.
    void event(double ms, const char* what) {
        if (fd_ < 0) return;
        char line[96];
        const int len = std::snprintf(line, sizeof line, "# %.3f %s\n", ms, what);
        writeAll(std::string(line, static_cast<std::size_t>(len)));
    }

  private:
    // Carries on after short writes and EINTR. Other failures drop the rest of the text, so a full
    // disk costs log lines, not the simulation.
    void writeAll(const std::string& s) {
        std::size_t off = 0;
        while (off < s.size()) {
            const ssize_t w = ::write(fd_, s.data() + off, s.size() - off);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) return;
            off += static_cast<std::size_t>(w);
        }
    }
    int fd_ = -1;
};

// in holds the request line received so far, out the replies the socket has not taken yet. An fd
// of -1 marks a closed client that serviceControl() is to remove.
struct ControlClient {
    int fd = -1;
    std::string in;
    std::string out;
    bool skippingLongLine = false;
};

// A turn of run() goes through prepare(), ppoll() and service(). prepare() builds the poll set and
// works out the sleep; service() handles control requests, reads the host's bytes into the board,
// notes a client arriving or leaving, advances the board to the present and pumps its output to
// the pty. One thread does it all, so no locks are needed, but a long step delays the others. Two
// members connect the steps: out_ holds output the pty has not accepted, and clientPresent_
// decides whether the pty is polled and written at all.
class Sim {
  public:
    static constexpr std::size_t kMaxClients = 16;
    static constexpr std::size_t kMaxControlLine = 1 << 18;
    static constexpr std::size_t kMaxClientOut = 1 << 22;
    static constexpr std::size_t kOutCapacity = 8192;

    explicit Sim(const Options& o)
        : opt_(o),
          start_(monotonicMs()),
          board_(qrsim::BoardConfig{o.seed, o.noise, o.crlf}, 0),
          link_(o.link) {}

    ~Sim() {
        for (auto& c : clients_) ::close(c.fd);
        // Closing a bound Unix socket leaves its name in the file system, so the path is removed
        // as well.
        if (listen_ >= 0) {
            ::close(listen_);
            ::unlink(opt_.control.c_str());
        }
    }

    // The log comes first so that it is open before a host can reach the pty. On false, what was
    // already opened is released when main() returns and destroys the Sim.
    bool init() {
        if (!opt_.log.empty() && !log_.open(opt_.log)) {
            std::fprintf(stderr, "quillrune-sim: cannot open log %s: %s\n", opt_.log.c_str(),
                         std::strerror(errno));
            return false;
        }
        std::string error;
        if (!link_.open(error)) {
            std::fprintf(stderr, "quillrune-sim: %s\n", error.c_str());
            return false;
        }
        if (!opt_.control.empty() && !openControl()) return false;
        return true;
    }

    void run(const sigset_t& waitMask) {
        while (!g_stop) {
            std::vector<pollfd> fds;
            const double timeoutMs = prepare(fds);
            timespec ts{};
            // Splits the milliseconds into whole seconds and nanoseconds: 0.5 gives 0 s and 500000
            // ns, 100 gives 0 s and 100000000 ns.
            ts.tv_sec = static_cast<time_t>(timeoutMs / 1000.0);
            ts.tv_nsec = static_cast<long>(std::fmod(timeoutMs, 1000.0) * 1e6);
            const int r = ::ppoll(fds.data(), fds.size(), &ts, &waitMask);
            // EINTR means that a signal ended the wait. If it was a stop request, the check below
            // leaves; otherwise service() runs as it does after a timeout.
            if (r < 0 && errno != EINTR) {
                std::perror("quillrune-sim: ppoll");
                return;
            }
            if (g_stop) return;
            service(fds, r > 0);
        }
    }

  private:
    double now() const { return monotonicMs() - start_; }

    bool openControl() {
        sockaddr_un addr{};
        if (opt_.control.size() >= sizeof addr.sun_path) {
            std::fprintf(stderr, "quillrune-sim: control path too long\n");
            return false;
        }
        struct stat st {};
        // lstat() does not follow links, so a symbolic link at this path is refused as well. A
        // socket, such as one left by a run that was killed, is removed because bind() would fail
        // on an existing name.
        if (::lstat(opt_.control.c_str(), &st) == 0) {
            if (!S_ISSOCK(st.st_mode)) {
                std::fprintf(stderr, "quillrune-sim: %s exists and is not a socket\n",
                             opt_.control.c_str());
                return false;
            }
            ::unlink(opt_.control.c_str());
        }
        // Non-blocking, so that the accept loop in serviceControl() ends with EAGAIN instead of
        // holding up the whole sim.
        listen_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        addr.sun_family = AF_UNIX;
        std::memcpy(addr.sun_path, opt_.control.c_str(), opt_.control.size());
        if (listen_ < 0 || ::bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(listen_, 8) != 0) {
            std::fprintf(stderr, "quillrune-sim: control socket %s: %s\n", opt_.control.c_str(),
                         std::strerror(errno));
            return false;
        }
        return true;
    }

    // Builds the poll set and returns the timeout in ms.
    double prepare(std::vector<pollfd>& fds) {
        fds.clear();
        masterIndex_ = -1;
        double timeout = 100.0;
        if (link_.isOpen()) {
            if (clientPresent_) {
                short ev = 0;
                // Without room in the inbox POLLIN is left out: readHost() could take nothing, and
                // the poll would return at once, again and again. The unread bytes wait in the
                // pty.
                if (board_.inboxSpace() > 0) ev |= POLLIN;
                if (!out_.empty()) ev |= POLLOUT;
                masterIndex_ = static_cast<int>(fds.size());
                fds.push_back({link_.masterFd(), ev, 0});
            } else {
                // A master without a client reports a hang-up at every poll,
                // so it stays out of the set and is looked at now and then.
                timeout = 5.0;
            }
        }
        listenIndex_ = -1;
        if (listen_ >= 0) {
            listenIndex_ = static_cast<int>(fds.size());
            fds.push_back({listen_, POLLIN, 0});
        }
        clientBase_ = static_cast<int>(fds.size());
        for (const auto& c : clients_) {
            short ev = POLLIN;
            if (!c.out.empty()) ev |= POLLOUT;
            fds.push_back({c.fd, ev, 0});
        }
        const double t = now();
        const double due = board_.nextEventMs() - t;
        // Waking more often than every half millisecond buys nothing: line
        // time is handed out in slices and program steps run in batches.
        const bool outputBackedUp = out_.size() >= kOutCapacity / 2;
        const double floor = outputBackedUp ? 5.0 : 0.5;
        // due is relative to the present. With a client on the pty, an event 40 ms ahead sleeps 40
        // ms, and an overdue one (say -3) sleeps the floor of 0.5 ms, or 5 ms once out_ holds 4096
        // bytes. An infinite due means nothing is planned and keeps the timeout chosen above.
        if (std::isfinite(due)) timeout = std::min(timeout, std::max(floor, due));
        return timeout;
    }

    void service(const std::vector<pollfd>& fds, bool anyReady) {
        if (anyReady) {
            // A drop or restore in here changes the link after the poll set was built. Both clear
            // clientPresent_, so the test below does not apply an old revents to a new pty.
            serviceControl(fds);
        }
        // Read after the control requests, which advance the board by their own clock reading, so
        // this time is not earlier than theirs.
        const double t = now();
        // What a departing client sent last is read before its departure is noted, so the
        // log shows "client closed" only after every byte of that client.
        if (masterIndex_ >= 0 && clientPresent_ && link_.isOpen()) {
            const short rev = fds[static_cast<std::size_t>(masterIndex_)].revents;
            if (rev & POLLIN) readHost(t);
        }
        updateClientState();
        board_.advance(t);
        pump(t);
    }

    void updateClientState() {
        const bool present = link_.isOpen() && link_.clientPresent();
        // What a client wrote right before closing still arrives, as on a real line, where
        // closing the port waits for its output to drain; also from a client that came and
        // went between two looks.
        if (!present && link_.isOpen())
            while (readHost(now())) {
            }
        // out_ may still hold text for the client that left. It is cleared so that the next client
        // does not begin with the end of someone else's output.
        if (clientPresent_ && !present) {
            link_.discardStaleOutput();
            out_.clear();
            log_.event(now(), "client closed");
        } else if (!clientPresent_ && present) {
            log_.event(now(), "client opened");
        }
        clientPresent_ = present;
    }

    // Whether it took any bytes.
    bool readHost(double t) {
        char buf[4096];
        // Takes no more than the inbox can hold, because the protocol drops what does not fit.
        // With 100 bytes free, 100 are read at most and the rest stays in the pty, which holds the
        // host back.
        const std::size_t room = std::min(sizeof buf, board_.inboxSpace());
        if (room == 0) return false;
        const ssize_t n = ::read(link_.masterFd(), buf, room);
        if (n <= 0) return false;  // EAGAIN, or EIO when the client just left
        log_.bytes(t, buf, static_cast<std::size_t>(n));
        board_.hostBytes(std::string_view(buf, static_cast<std::size_t>(n)), t);
        return true;
    }

    // Moves due line bytes from the board to the pty (or drops them when no
    // host listens, as a USB board's output is lost with no port open).
    void pump(double t) {
        char buf[kOutCapacity];
        const bool deliver = link_.isOpen() && clientPresent_;
        // With 3000 bytes still waiting in out_, the board may hand over 5192 at most. With no
        // host the whole buffer is offered, so output is taken and thrown away instead of piling
        // up.
        const std::size_t room = deliver ? kOutCapacity - out_.size() : sizeof buf;
        const std::size_t n = board_.transmit(t, buf, room);
        if (!deliver) {
            out_.clear();
            return;
        }
        out_.append(buf, n);
        while (!out_.empty()) {
            const ssize_t w = ::write(link_.masterFd(), out_.data(), out_.size());
            if (w > 0) {
                out_.erase(0, static_cast<std::size_t>(w));
                continue;
            }
            if (w < 0 && errno == EINTR) continue;
            // The pty is full. The rest stays in out_, and prepare() then asks for POLLOUT, so a
            // later turn resumes with it.
            if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
            out_.clear();  // EIO: the client went away
            return;
        }
    }

    void serviceControl(const std::vector<pollfd>& fds) {
        // Clients first (indices are only valid for the set just polled).
        for (std::size_t i = 0; i < clients_.size(); ++i) {
            const std::size_t fi = static_cast<std::size_t>(clientBase_) + i;
            if (fi >= fds.size()) break;
            const short rev = fds[fi].revents;
            ControlClient& c = clients_[i];
            if (rev & (POLLIN | POLLHUP | POLLERR)) readClient(c);
            // readClient() may just have closed this client, hence the fd test. Writing right away
            // sends a reply in the same turn instead of after another poll.
            if (c.fd >= 0 && !c.out.empty()) writeClient(c);
        }
        clients_.erase(std::remove_if(clients_.begin(), clients_.end(),
                                      [](const ControlClient& c) { return c.fd < 0; }),
                       clients_.end());
        if (listenIndex_ >= 0 && (fds[static_cast<std::size_t>(listenIndex_)].revents & POLLIN)) {
            // Empties the queue of waiting connections. New clients are added after the loop above
            // because they have no poll entry until prepare() runs again. Beyond 16, a connection
            // is accepted and closed at once; left in the queue it would wake every poll.
            while (true) {
                const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                if (fd < 0) break;
                if (clients_.size() >= kMaxClients) {
                    ::close(fd);
                    continue;
                }
                ControlClient c;
                c.fd = fd;
                clients_.push_back(std::move(c));
            }
        }
    }

    void readClient(ControlClient& c) {
        char buf[4096];
        while (true) {
            const ssize_t n = ::read(c.fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
            // Zero is the peer's end of stream. Complete requests have been carried out by then;
            // the -1 leaves the removal to serviceControl().
            if (n <= 0) {
                ::close(c.fd);
                c.fd = -1;
                return;
            }
            for (ssize_t i = 0; i < n; ++i) {
                const char ch = buf[i];
                if (ch == '\n') {
                    // This newline ends an overlong line. It gets a single error, so it still
                    // counts as one request with one reply, as tell() expects.
                    if (c.skippingLongLine) {
                        c.skippingLongLine = false;
                        c.out += "err request too long\n";
                    } else {
                        c.out += handleRequest(c.in) + "\n";
                    }
                    c.in.clear();
                } else if (!c.skippingLongLine) {
                    c.in += ch;
                    if (c.in.size() > kMaxControlLine) {
                        c.in.clear();
                        c.skippingLongLine = true;
                    }
                }
            }
        }
        if (c.out.size() > kMaxClientOut) {  // a client that never reads
            ::close(c.fd);
            c.fd = -1;
        }
    }

    void writeClient(ControlClient& c) {
        while (!c.out.empty()) {
            const ssize_t w = ::send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL);
            if (w > 0) {
                c.out.erase(0, static_cast<std::size_t>(w));
                continue;
            }
            if (w < 0 && errno == EINTR) continue;
            if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
            ::close(c.fd);
            c.fd = -1;
            return;
        }
    }

    // handleControl() works on the board alone. Drop and restore concern the pty, so it returns
    // them as an action that is carried out here. The result is the reply without its newline,
    // which readClient() adds.
    std::string handleRequest(const std::string& request) {
        const double t = now();
        // Bring the board up to date first, so "get" sees the present.
        board_.advance(t);
        const qrsim::ControlReply reply = qrsim::handleControl(board_, request, t);
        switch (reply.action) {
            case qrsim::ControlAction::None:
                return reply.text;
            case qrsim::ControlAction::Drop:
                if (!link_.isOpen()) return "err already dropped";
                link_.close();
                // Cleared by hand, so updateClientState() sees no change and the log shows "drop"
                // without a "client closed" after it.
                clientPresent_ = false;
                out_.clear();
                log_.event(t, "drop");
                return "ok";
            case qrsim::ControlAction::Restore: {
                if (link_.isOpen()) return "err not dropped";
                std::string error;
                if (!link_.open(error)) return "err " + error;
                clientPresent_ = false;
                // Plugging a USB-powered board back in powers it up afresh.
                board_.powerOn(t);
                log_.event(t, "restore");
                return "ok";
            }
        }
        return "err internal";
    }

    Options opt_;
    double start_;
    qrsim::Board board_;
    qrsim::PtyLink link_;
    ByteLog log_;
    int listen_ = -1;
    std::vector<ControlClient> clients_;
    std::string out_;
    bool clientPresent_ = false;
    // Positions in the poll set of the latest prepare(); -1 means that descriptor was left out.
    // Control clients follow from clientBase_ on, in the order of clients_.
    int masterIndex_ = -1;
    int listenIndex_ = -1;
    int clientBase_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
        help();
        return 0;
    }
    if (argc >= 2 && std::string(argv[1]) == "--tell") {
        if (argc < 4) {
            usage(stderr);
            return 2;
        }
        return tell(argv[2], std::vector<std::string>(argv + 3, argv + argc));
    }
    Options opt;
    if (!parseArgs(argc, argv, opt)) {
        usage(stderr);
        return 2;
    }

    // SIGTERM and SIGINT are only delivered inside ppoll(), so a stop
    // request can never slip in between the check and the wait.
    sigset_t blocked, waitMask;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGTERM);
    sigaddset(&blocked, SIGINT);
    // Done before the Sim exists: a stop request during setup stays pending until the first
    // ppoll(), so init() is not cut off halfway and the cleanup still runs.
    sigprocmask(SIG_BLOCK, &blocked, &waitMask);
    // waitMask starts as the mask inherited from the parent, which may have had these signals
    // blocked. Without taking them out, ppoll() would not be woken by a stop request.
    sigdelset(&waitMask, SIGTERM);
    sigdelset(&waitMask, SIGINT);
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);

    auto sim = std::make_unique<Sim>(opt);
    if (!sim->init()) return 1;
    // Printed after init(), so a script that waits for this line can open the link and the control
    // socket. The flush is needed because standard output to a pipe is buffered.
    std::printf("ready %s\n", opt.link.c_str());
    std::fflush(stdout);
    sim->run(waitMask);
    sim.reset();  // removes the link and the control socket
    return 0;
}
