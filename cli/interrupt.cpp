#include "cli/interrupt.h"

#include <errno.h>
#include <signal.h>

#include "link/waiter.h"

namespace cli {

namespace {

std::atomic<devlink::Waiter*> g_waiter{nullptr};
std::atomic<bool> g_interrupted{false};

void OnSignal(int) {
    const int saved = errno;
    g_interrupted.store(true);
    // Only async-signal-safe work: EndAction stores an atomic and writes to an eventfd.
    if (devlink::Waiter* waiter = g_waiter.load()) waiter->EndAction();
    errno = saved;
}

void Handle(int signal, void (*handler)(int), int flags) {
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_flags = flags;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
}

}  // namespace

InterruptWatch::InterruptWatch(devlink::Waiter& waiter) {
    g_interrupted.store(false);
    g_waiter.store(&waiter);
    // SA_RESETHAND: should finishing hang, the next Ctrl-C ends the process.
    Handle(SIGINT, OnSignal, SA_RESETHAND | SA_RESTART);
    Handle(SIGTERM, OnSignal, SA_RESETHAND | SA_RESTART);
    // A closed terminal or a logged-out session ends the command as SIGTERM does.
    Handle(SIGHUP, OnSignal, SA_RESETHAND | SA_RESTART);
}

InterruptWatch::~InterruptWatch() {
    Handle(SIGINT, SIG_DFL, 0);
    Handle(SIGTERM, SIG_DFL, 0);
    Handle(SIGHUP, SIG_DFL, 0);
    g_waiter.store(nullptr);
}

bool InterruptWatch::interrupted() const {
    return g_interrupted.load();
}

}  // namespace cli
