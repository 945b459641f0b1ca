#pragma once

#include "app/form1.h"
#include "link/link.h"
#include "link/session.h"
#include "tests/support/sessionprobe.h"

namespace devlink {

// The tests' way past the window's client to the session and its link, for what only the
// link shows (bytes written, the stop flag, the bounds tests shorten). Production code has
// none: the window talks to the link through the client's requests and signals alone.
struct LinkClientProbe {
    static LinkSession& Session(LinkClient& client) { return *client.session_; }
};

}  // namespace devlink

namespace testsupport {

// form: anything that leads to the window with -> (a pointer, a holder).
template <typename Form>
devlink::LinkSession& SessionOf(Form&& form) {
    return devlink::LinkClientProbe::Session(form->client());
}
template <typename Form>
devlink::Link& LinkOf(Form&& form) {
    return devlink::LinkSessionProbe::Of(SessionOf(form));
}

}  // namespace testsupport
