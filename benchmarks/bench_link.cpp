// Reply reader and port layer against the simulated board over a real pseudo-terminal:
// a free-running stream at full line rate, polled round trips against a minimal
// read/write loop on the same pseudo-terminal, and CPU use while a silent board is awaited.
#include <QCoreApplication>

#include "benchmarks/benchutil.h"
#include "link/link.h"
#include "tests/support/simboard.h"

using namespace devlink;

namespace {

bool Open(devlink::Link& link, const testsupport::SimBoard& sim) {
    link.Choose({sim.portText(), "Nano"});
    return link.ReopenPort();
}

void StreamAtLineRate(devlink::Link& link, testsupport::SimBoard& sim) {
    constexpr int kValues = 60000;
    link.port().Purge();
    sim.control("stream ramp 0 " + QByteArray::number(kValues));
    int lost = 0;
    int read = 0;
    int prev = -1;
    const double t0 = link.clock().Ms();
    for (; read < kValues; ++read) {
        // The reply bound, not an endless wait: a value lost at the end then costs one bound
        // instead of hanging the run.
        const int v = link.reader().ReadNumber();
        if (prev >= 0 && v != ((prev + 1) & 0xFF)) lost += ((v - prev - 1) & 0xFF);
        prev = v;
    }
    const double ms = link.clock().Ms() - t0;
    Report("stream at line rate: values read / sent",
           QStringLiteral("%1 / %2").arg(read).arg(kValues));
    Report("stream at line rate: values missing from the sequence", QString::number(lost));
    Report("stream at line rate: values per second", QString::number(read / ms * 1000.0, 'f', 0));
}

double PolledRate(devlink::Link& link, double seconds) {
    link.port().Purge();
    int n = 0;
    const double end = link.clock().Ms() + seconds * 1000;
    const double t0 = link.clock().Ms();
    while (link.clock().Ms() < end) {
        devlink::SendQuery(link.port(), devlink::Query::AD0);
        link.reader().ReadNumber();
        ++n;
    }
    return n / (link.clock().Ms() - t0) * 1000.0;
}

void SilentBoardCpu(devlink::Link& link, testsupport::SimBoard& sim) {
    sim.control("set silent 1");
    link.port().Purge();
    const double c0 = CpuMs();
    const double t0 = link.clock().Ms();
    for (int i = 0; i < 2; ++i) {
        devlink::SendQuery(link.port(), devlink::Query::A);
        link.reader().ReadNumber();
    }
    const double wall = link.clock().Ms() - t0;
    Report("silent board: ReadNumber wait, CPU of one core",
           QStringLiteral("%1 % over %2 ms")
               .arg((CpuMs() - c0) / wall * 100.0, 0, 'f', 1)
               .arg(wall, 0, 'f', 0));
    sim.control("set silent 0");
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    devlink::Link link;
    testsupport::SimBoard sim;
    if (!sim.start() || !Open(link, sim)) {
        std::fprintf(stderr, "simulated board did not start\n");
        return 1;
    }
    StreamAtLineRate(link, sim);
    const double polled = PolledRate(link, 3.0);
    link.port().Open("");  // the minimal loop needs the port to itself
    const double minimal = MinimalPolledLoop(sim.linkPath(), 3.0).PerSecond();
    Open(link, sim);
    Report("polled round trips per second (ReadNumber)", QString::number(polled, 'f', 0));
    Report("polled round trips per second (minimal loop)", QString::number(minimal, 'f', 0));
    Report("polled ReadNumber rate vs minimal loop",
           QStringLiteral("%1 %").arg(minimal > 0 ? polled / minimal * 100.0 : 0, 0, 'f', 1));
    SilentBoardCpu(link, sim);
    return 0;
}
