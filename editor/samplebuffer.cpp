/*
 * Hands callers a mutable reference to one function-local static array, without locking.
 */
#include "samplebuffer.h"

namespace editor {

std::array<quint8, 256>& SampleBuffer() {
    static std::array<quint8, 256> buffer{};
    return buffer;
}

}  // namespace editor
