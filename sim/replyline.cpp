/*
 * Builds a value's complete line, so its size() counts the ending too.
 */
#include "sim/replyline.h"

namespace qrsim {

std::string ReplyFormat::line(std::uint64_t value) const {
    std::string s = std::to_string(value);
    s += crlf ? "\r\n" : "\n";
    return s;
}

}  // namespace qrsim
