/*
 * Answers one-line text requests that inspect or change the simulated board. handleControl takes
 * the request apart and passes its words to get, set or stream, which parse the values and call
 * the Board with the caller's time. The reply is a text starting with ok or err, or an empty text
 * with an action that is left to the caller. Values are parsed in full before the board is called,
 * so a malformed one changes nothing. No state is kept here between requests.
 */
#include "sim/control.h"

#include <charconv>
#include <cmath>
#include <vector>

namespace qrsim {

namespace {

// Splits at runs of spaces; the views point into s, which must outlive them. With maxWords 2, "a b
// c" gives "a" and "b c".
std::vector<std::string_view> splitWords(std::string_view s, std::size_t maxWords) {
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && s[i] == ' ') ++i;
        // Trailing spaces end here; without this check they would add an empty word.
        if (i >= s.size()) break;
        if (words.size() + 1 == maxWords) {
            words.push_back(s.substr(i));  // the rest, spaces included
            break;
        }
        const std::size_t j = s.find(' ', i);
        const std::size_t end = j == std::string_view::npos ? s.size() : j;
        words.push_back(s.substr(i, end - i));
        i = end;
    }
    return words;
}

// The whole text must be the number: "12x", an empty text, a leading space or plus sign, and a
// value too large for T all give nullopt.
template <typename T>
std::optional<T> parseInt(std::string_view s) {
    T v{};
    const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc{} || p != s.data() + s.size()) return std::nullopt;
    return v;
}

// Takes fractions and exponents, so "1e3" is 1000. from_chars also reads "inf" and "nan", hence
// the finite check; 0 is accepted.
std::optional<double> parseRate(std::string_view s) {
    double v = 0;
    const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc{} || p != s.data() + s.size() || !std::isfinite(v) || v < 0)
        return std::nullopt;
    return v;
}

std::optional<std::uint8_t> parseByte(std::string_view s) {
    // Parsed as a wider type first, so "256" is refused by the range check and can't wrap to 0.
    const auto v = parseInt<unsigned>(s);
    if (!v || *v > 255) return std::nullopt;
    return static_cast<std::uint8_t>(*v);
}

std::string joinWords(const std::vector<std::uint16_t>& words) {
    std::string s;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i) s += ',';
        s += std::to_string(words[i]);
    }
    return s;
}

// An empty value gives a bare "ok" without a trailing space, which is why get builds the program
// replies itself.
ControlReply ok(std::string value = {}) {
    return {value.empty() ? std::string("ok") : "ok " + value, ControlAction::None};
}

ControlReply err(std::string_view reason) {
    return {"err " + std::string(reason)};
}

// Returns -1 for a key that is no analogue input, so get and set go on to compare the other keys.
int analogChannel(std::string_view key) {
    if (key == "ad0") return 0;
    if (key == "ad1") return 1;
    if (key == "ad2") return 2;
    return -1;
}

int variableIndex(std::string_view key) {
    if (key.size() == 1 && key[0] >= 'a' && key[0] <= 'd') return key[0] - 'a';
    return -1;
}

ControlReply get(Board& board, std::string_view key, double now) {
    const Registers& r = board.registers();
    const auto n = [](unsigned v) { return ok(std::to_string(v)); };
    if (const int v = variableIndex(key); v >= 0) {
        // The order must match variableIndex: "c" gives 2, which picks r.c.
        const std::uint8_t values[] = {r.a, r.b, r.c, r.d};
        return n(values[v]);
    }
    if (const int ch = analogChannel(key); ch >= 0) return n(board.hardware().analogInput(ch, now));
    if (key == "pout") return n(r.pout);
    if (key == "pdir") return n(r.pdir);
    if (key == "pullup") return n(r.pullup);
    if (key == "pulldown") return n(r.pulldown);
    if (key == "pwm1") return n(r.pwm1);
    if (key == "pwm2") return n(r.pwm2);
    if (key == "wref") return n(r.wref);
    if (key == "vfreq") return n(r.vfreq);
    if (key == "pin") return n(board.hardware().pins());
    if (key == "running") return n(board.running() ? 1 : 0);
    // The counters are 64 bits wide and would be cut short by the unsigned parameter of n, so they
    // are converted directly.
    if (key == "received") return ok(std::to_string(board.receivedCount()));
    if (key == "sent") return ok(std::to_string(board.sentCount()));
    if (key == "eol") return ok(board.crlf() ? "crlf" : "lf");
    if (key == "program" || key == "eeprom") {
        // An empty program is "ok" followed by a space and nothing.
        const auto& words = key == "program" ? board.ramProgram() : board.eepromProgram();
        return {"ok " + joinWords(words)};
    }
    if (key == "table") {
        // Widened to 16 bits only so that joinWords can print the bytes as numbers; the reply
        // holds 256 of them.
        std::vector<std::uint16_t> t(board.table().begin(), board.table().end());
        return ok(joinWords(t));
    }
    return err("unknown key");
}

// Takes fewer keys than get: "pout" or "pwm1" can be read, but setting them answers "unknown key".
ControlReply set(Board& board, std::string_view key, std::string_view value, double now) {
    if (const int v = variableIndex(key); v >= 0) {
        const auto b = parseByte(value);
        if (!b) return err("bad value");
        board.hardware().setVariable(v, *b);
        return ok();
    }
    if (const int ch = analogChannel(key); ch >= 0) {
        // Tested before parseByte, which would refuse the word. It passes nullopt, not a number,
        // so 0 remains a value that can be forced.
        if (value == "auto") {
            board.forceAnalog(ch, std::nullopt, now);
            return ok();
        }
        const auto b = parseByte(value);
        if (!b) return err("bad value");
        board.forceAnalog(ch, *b, now);
        return ok();
    }
    if (key == "pin") {
        if (value == "auto") {
            board.forcePins(std::nullopt);
            return ok();
        }
        const auto b = parseByte(value);
        if (!b) return err("bad value");
        board.forcePins(*b);
        return ok();
    }
    if (key == "replydelay") {
        const auto ms = parseRate(value);
        // The limit itself is allowed: 60000 ms passes, 60001 does not.
        if (!ms || *ms > 60000) return err("bad value");
        board.setReplyDelayMs(*ms);
        return ok();
    }
    if (key == "silent") {
        if (value != "0" && value != "1") return err("bad value");
        board.setSilent(value == "1");
        return ok();
    }
    if (key == "eol") {
        if (value != "lf" && value != "crlf") return err("bad value");
        board.setCrlf(value == "crlf");
        return ok();
    }
    return err("unknown key");
}

ControlReply stream(Board& board, const std::vector<std::string_view>& w, double now) {
    // Handled before the word count is checked, since this form has only two words.
    if (w.size() == 2 && w[1] == "off") {
        board.stopStream();
        return ok();
    }
    // The count includes the word "stream" itself. "stream ramp 100 500" has four words: rate 100,
    // count 500. With three words the count keeps its default from StreamSetup.
    if (w.size() < 3 || w.size() > 4) return err("usage: stream KIND RATE [COUNT] | stream off");
    StreamSetup setup;
    const std::string_view kind = w[1];
    if (kind == "ramp")
        setup.kind = StreamKind::Ramp;
    else if (kind == "pairs")
        setup.kind = StreamKind::Pairs;
    else if (kind == "xy")
        setup.kind = StreamKind::Xy;
    else if (kind == "bits")
        setup.kind = StreamKind::Bits;
    else if (kind == "adc0")
        setup.kind = StreamKind::Adc0;
    else if (kind == "random")
        setup.kind = StreamKind::Random;
    else if (kind == "digits")
        setup.kind = StreamKind::Digits;
    else if (kind == "big")
        setup.kind = StreamKind::Big;
    else if (kind.starts_with("const:")) {
        // Skips the six characters of "const:", so "const:300" gives 300 and "const:" alone is a
        // bad value.
        const auto v = parseInt<std::uint64_t>(kind.substr(6));
        if (!v) return err("bad value");
        setup.kind = StreamKind::Const;
        setup.constValue = *v;
    } else {
        return err("unknown stream kind");
    }
    const auto rate = parseRate(w[2]);
    if (!rate) return err("bad rate");
    setup.rate = *rate;
    if (w.size() == 4) {
        const auto count = parseInt<std::uint64_t>(w[3]);
        if (!count) return err("bad count");
        setup.count = *count;
    }
    // Reached only when each part has parsed, so a bad request leaves a running stream as it was.
    board.startStream(setup, now);
    return ok();
}

}  // namespace

// Turns backslash escapes into bytes, so control characters fit into a one-line request. An
// unknown or unfinished escape rejects the whole text, and no partly decoded bytes are returned.
std::optional<std::string> decodeEscapes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '\\') {
            out += c;
            continue;
        }
        // Steps onto the character after the backslash; a lone backslash at the end has none.
        if (++i >= text.size()) return std::nullopt;
        switch (text[i]) {
            case 'r':
                out += '\r';
                break;
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case '\\':
                out += '\\';
                break;
            case 'x': {
                // i stands on the x, and both digits must exist. In "\x41" i is 1 and the size 4,
                // so index 3 is still inside and the byte is 'A'.
                if (i + 2 >= text.size()) return std::nullopt;
                unsigned v = 0;
                const char* first = text.data() + i + 1;
                const auto [p, ec] = std::from_chars(first, first + 2, v, 16);
                // from_chars stops at the first character that is no hex digit, so "\x4g" is
                // caught by comparing the end pointer.
                if (ec != std::errc{} || p != first + 2) return std::nullopt;
                out += static_cast<char>(v);
                // Passes the two digits; the loop's own step then moves to the next character.
                i += 2;
                break;
            }
            default:
                return std::nullopt;
        }
    }
    return out;
}

ControlReply handleControl(Board& board, std::string_view request, double nowMs) {
    // Lets a request that ended in CR LF work like one that ended in LF.
    if (!request.empty() && request.back() == '\r') request.remove_suffix(1);
    if (request.starts_with("send ") || request == "send") {
        // The payload is cut from the raw request, not from split words, so its spaces survive:
        // "send a  b" sends both. A bare "send" decodes to no bytes.
        const auto bytes = decodeEscapes(request.size() > 5 ? request.substr(5) : "");
        if (!bytes) return err("bad escape");
        if (!board.inject(*bytes, nowMs)) return err("too much output waiting");
        return ok();
    }
    // The limit is above the longest request form, four words, so surplus words stay separate and
    // fail the size checks below instead of joining the last value.
    const auto w = splitWords(request, 8);
    if (w.empty()) return err("empty request");
    const std::string_view cmd = w[0];
    if (cmd == "ping" && w.size() == 1) return ok();
    if (cmd == "drop" && w.size() == 1) return {"", ControlAction::Drop};
    if (cmd == "restore" && w.size() == 1) return {"", ControlAction::Restore};
    if (cmd == "reset" && w.size() == 1) {
        // Board::powerOn leaves the sent count alone, so "get sent" runs on across a reset.
        board.powerOn(nowMs);
        return ok();
    }
    if (cmd == "get" && w.size() == 2) return get(board, w[1], nowMs);
    if (cmd == "set" && w.size() == 3) return set(board, w[1], w[2], nowMs);
    // Passed on with any number of words, as stream answers with its own usage text; the other
    // commands fall through to "unknown request".
    if (cmd == "stream") return stream(board, w, nowMs);
    return err("unknown request");
}

}  // namespace qrsim
