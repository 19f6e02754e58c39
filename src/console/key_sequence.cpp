// Where a key's escape sequence ends.
#include "console/key_sequence.h"

namespace {

bool isParameter(unsigned char b) {
    return b >= 0x30 && b <= 0x3F;
}

bool isIntermediate(unsigned char b) {
    return b >= 0x20 && b <= 0x2F;
}

// Complete when the last byte can't continue a control sequence: after the
// parameters and intermediates a final byte (or any stray byte) ends it.
bool controlSequenceComplete(const unsigned char* rest, std::size_t count, bool intermediates) {
    if (count == 0) {
        return false;
    }
    const unsigned char last = rest[count - 1];
    return !(isParameter(last) || (intermediates && isIntermediate(last)));
}

}  // namespace

bool escapeSequenceComplete(const unsigned char* bytes, std::size_t count) {
    if (count >= kMaxSequenceLength) {
        return true;
    }
    if (count < 2) {
        return false;
    }
    switch (bytes[1]) {
        case '[':
            // ESC [ [ A..E: one byte after the second '['.
            if (count >= 3 && bytes[2] == '[') {
                return count >= 4;
            }
            return controlSequenceComplete(bytes + 2, count - 2, true);
        case 'O':
            return controlSequenceComplete(bytes + 2, count - 2, false);
        case kEscape:
            return escapeSequenceComplete(bytes + 1, count - 1);
        default:
            return true;
    }
}
