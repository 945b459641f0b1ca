// How the board writes a value on the line: decimal digits, then LF or CR LF.
#pragma once

#include <cstdint>
#include <string>

namespace qrsim {

struct ReplyFormat {
    bool crlf = false;
    std::string line(std::uint64_t value) const;
};

}  // namespace qrsim
