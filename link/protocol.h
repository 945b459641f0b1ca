#pragma once

namespace devlink {

// Settings text of the line, appended to the port name ("COM4:" + this).
inline constexpr const char* kLineSettings = "1000000,N,8,1";

// Longest wait for the first byte of a reply to a query. Polled replies come within
// milliseconds; values a board program streams by itself are waited for without a bound.
inline constexpr double kFirstByteBoundMs = 2000.0;
// A reply line longer than this is not a number the board meant: reading stops there and
// the value is reported invalid, so endless digits cannot hold the program.
inline constexpr int kMaxReplyBytes = 65536;
// While data keeps coming, the window's events are handled at least this often.
inline constexpr double kEventSliceMs = 2.0;

}  // namespace devlink
