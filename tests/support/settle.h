#pragma once

#include <QCoreApplication>

#include "app/form1.h"
#include "tests/support/linkprobe.h"

namespace testsupport {

// Waits until the link's thread has run every request the window handed it so far, then
// lets the window take in what the link announced meanwhile.
inline void Settle(app::TForm1* form) {
    testsupport::SessionOf(form).Call([](devlink::Link&) {});
    QCoreApplication::processEvents();
}

}  // namespace testsupport
