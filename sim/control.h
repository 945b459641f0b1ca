// The control language spoken on the sim's Unix socket: one request per
// line, one reply line ("ok ..." or "err <reason>") per request.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "sim/board.h"

namespace qrsim {

enum class ControlAction { None, Drop, Restore };

struct ControlReply {
    std::string text;  // without the line end
    ControlAction action = ControlAction::None;
};

// Handles one request line (a trailing CR is ignored). Requests that concern
// the pseudo-terminal itself ("drop", "restore") are only recognised here and
// returned as an action for the caller, which then writes the reply.
ControlReply handleControl(Board& board, std::string_view request, double nowMs);

// "\r", "\n", "\t", "\\" and "\xHH"; nullopt for a malformed escape.
std::optional<std::string> decodeEscapes(std::string_view text);

}  // namespace qrsim
