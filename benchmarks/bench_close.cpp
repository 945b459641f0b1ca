// Closing the real program as a user does, under an X server (start it with xvfb-run -a),
// against the simulated board: the window manager's close request to the window hidden,
// the closing burst as the board receives it, the port released, and the process's end.
// Each round starts a new program; the figures of every round and their median are printed.
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <X11/Xlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "benchmarks/benchutil.h"
#include "tests/support/simboard.h"
#include "tests/support/wmdelete.h"

namespace {

constexpr int kDefaultRounds = 3;
constexpr double kGiveUpMs = 10000;
constexpr int kBurst = 1000;

// The top-level window titled title, or 0.
Window FindTitled(Display* display, const char* title) {
    Window root = DefaultRootWindow(display);
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, root, &root, &parent, &children, &count) == 0) return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && found == 0; ++i) {
        char* name = nullptr;
        if (XFetchName(display, children[i], &name) != 0 && name != nullptr) {
            if (std::strcmp(name, title) == 0) found = children[i];
            XFree(name);
        }
    }
    if (children != nullptr) XFree(children);
    return found;
}

// Reads what the board's byte log has gained since the last call, whole lines only.
class LogFollower {
  public:
    explicit LogFollower(const QString& path) : file_(path) {}
    // Calls onByte(value) for each byte line and onEvent(text) for each event line.
    template <typename OnByte, typename OnEvent>
    void Follow(OnByte onByte, OnEvent onEvent) {
        if (!file_.isOpen() && !file_.open(QIODevice::ReadOnly)) return;
        pending_ += file_.readAll();
        qsizetype start = 0;
        for (qsizetype end = pending_.indexOf('\n'); end >= 0;
             start = end + 1, end = pending_.indexOf('\n', start)) {
            const QByteArray line = pending_.mid(start, end - start);
            if (line.startsWith('#'))
                onEvent(line);
            else
                onByte(line.mid(line.indexOf(' ') + 1).toInt());
        }
        pending_.remove(0, start);
    }

  private:
    QFile file_;
    QByteArray pending_;
};

struct Round {
    double hidden = -1;    // close request to the window unmapped
    double firstH = -1;    // to the board's first "H"
    double lastH = -1;     // to its last
    double released = -1;  // to the board seeing the port closed
    double ended = -1;     // to the process's end
    int hs = 0;            // "H" the board received after the request
    int others = 0;        // any other byte after the request
    bool exitedCleanly = false;
};

pid_t StartProgram(const QString& dir) {
    const QByteArray path = QByteArrayLiteral(MORVANE_PATH);
    const QByteArray where = dir.toLocal8Bit();
    const QByteArray data = (dir + QStringLiteral("/data")).toLocal8Bit();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The program's recovery files go to the scratch folder, never the user's.
        ::setenv("XDG_DATA_HOME", data.constData(), 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        if (::chdir(where.constData()) != 0) ::_exit(127);
        ::execl(path.constData(), path.constData(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return pid;
}

bool RunRound(Display* display, Round& r) {
    testsupport::SimBoard sim;
    QTemporaryDir dir;
    if (!sim.start() || !dir.isValid() || !WriteSettingsFor(dir.path(), sim.portText(), "Nano"))
        return false;
    const pid_t pid = StartProgram(dir.path());
    if (pid < 0) return false;
    LogFollower log(sim.logPath());
    const auto ignoreBytes = [](int) {};
    const auto ignoreEvents = [](const QByteArray&) {};
    Window window = 0;
    const double startedAt = MonotonicMs();
    while (window == 0 && MonotonicMs() - startedAt < kGiveUpMs) {
        window = FindTitled(display, "Morvane 3.2");
        ::usleep(10000);
    }
    if (window == 0) {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
        return false;
    }
    XSelectInput(display, window, StructureNotifyMask);
    // Let the start-up's own traffic (the board profile) pass before the request.
    ::usleep(1500000);
    log.Follow(ignoreBytes, ignoreEvents);
    while (XPending(display) > 0) {
        XEvent e;
        XNextEvent(display, &e);
    }

    const double t0 = MonotonicMs();
    if (!testsupport::SendWmDelete(display, window)) {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
        return false;
    }
    const auto since = [t0] { return MonotonicMs() - t0; };
    int status = 0;
    while (r.ended < 0 && since() < kGiveUpMs) {
        while (r.hidden < 0 && XPending(display) > 0) {
            XEvent e;
            XNextEvent(display, &e);
            if (e.type == UnmapNotify || e.type == DestroyNotify) r.hidden = since();
        }
        log.Follow(
            [&](int value) {
                if (value != 'H') {
                    ++r.others;
                    return;
                }
                if (++r.hs == 1) r.firstH = since();
                if (r.hs == kBurst) r.lastH = since();
            },
            [&](const QByteArray& event) {
                if (event.endsWith("client closed") && r.released < 0) r.released = since();
            });
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            r.ended = since();
            r.exitedCleanly = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        }
        ::usleep(200);
    }
    if (r.ended < 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    // What the board logged while the process went away.
    log.Follow([&](int value) { value == 'H' ? ++r.hs : ++r.others; }, ignoreEvents);
    return true;
}

double Median(std::vector<double> v) {
    return Percentile(std::move(v), 50);
}

QString Figures(const std::vector<Round>& rounds, double Round::*field, int decimals) {
    QStringList each;
    std::vector<double> values;
    for (const Round& r : rounds) {
        each << QString::number(r.*field, 'f', decimals);
        values.push_back(r.*field);
    }
    return QStringLiteral("%1 ms (median; rounds: %2)")
        .arg(Median(values), 0, 'f', decimals)
        .arg(each.join(QStringLiteral(", ")));
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "no X server: run it with xvfb-run -a\n");
        return 1;
    }
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : kDefaultRounds;
    std::vector<Round> rounds;
    for (int i = 0; i < count; ++i) {
        Round r;
        if (!RunRound(display, r)) {
            std::fprintf(stderr, "round %d: the program or the board did not start\n", i + 1);
            return 1;
        }
        rounds.push_back(r);
    }
    XCloseDisplay(display);

    Report("close request to window hidden (bar: under 100 ms)",
           Figures(rounds, &Round::hidden, 2));
    Report("close request to the board's first / last \"H\"",
           Figures(rounds, &Round::firstH, 0) + QStringLiteral(" / ") +
               Figures(rounds, &Round::lastH, 0));
    Report("close request to the port released", Figures(rounds, &Round::released, 0));
    Report("close request to the process ended", Figures(rounds, &Round::ended, 0));
    std::vector<Round> beyond = rounds;
    for (Round& r : beyond) r.ended -= r.lastH;
    Report("process ended after the last \"H\" (bar: under 300 ms)",
           Figures(beyond, &Round::ended, 0));
    QStringList bytes;
    bool clean = true;
    for (const Round& r : rounds) {
        bytes << QStringLiteral("%1 H + %2 other").arg(r.hs).arg(r.others);
        clean = clean && r.exitedCleanly;
    }
    Report("bytes the board received after the request (1000 H, nothing else)",
           bytes.join(QStringLiteral(", ")));
    Report("process exit status",
           clean ? QStringLiteral("0 in every round") : QStringLiteral("not 0 in some round"));
    return 0;
}
