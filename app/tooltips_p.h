#pragma once

#include <utility>
#include <vector>

namespace app {

// The whole table of explanations, by object name: for tooltips.cpp, and for the tests that
// check it against the window.
const std::vector<std::pair<const char*, const char*>>& ToolTipTable();

}  // namespace app
