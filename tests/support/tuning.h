#pragma once

#include "link/link.h"

namespace testsupport {

// The link's bounds for a window or client a test makes: the real ones with the closing
// burst's pauses left out, for tests about what a closing ends, writes or sends rather than
// about the burst's pace; change tests what they shorten.
inline devlink::LinkTuning QuickClose(void (*change)(devlink::LinkTuning&) = nullptr) {
    devlink::LinkTuning tuning;
    tuning.burstPauseMs = 0;
    if (change != nullptr) change(tuning);
    return tuning;
}

}  // namespace testsupport
