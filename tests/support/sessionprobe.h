#pragma once

#include "link/link.h"
#include "link/session.h"

namespace devlink {

// The tests' way to a session's link, for what only the link shows (the stop flag, the
// receive queue, the port's observers). Production code has none.
struct LinkSessionProbe {
    static Link& Of(LinkSession& session) { return session.link(); }
};

}  // namespace devlink

namespace testsupport {

inline devlink::Link& LinkOf(devlink::LinkSession& session) {
    return devlink::LinkSessionProbe::Of(session);
}

}  // namespace testsupport
