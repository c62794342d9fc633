/*
 * Encodes bytes as Base64 text. Whole three-byte groups become four characters each, and a
 * trailing one or two bytes become a padded final group. The urlSafe flag picks the alphabet and
 * the padding character for the whole call.
 */
#include "base64.h"

namespace {
const char kStandardAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const char kUrlAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
}  // namespace

std::string base64_encode(const unsigned char* bytes, size_t count, bool urlSafe)
{
    const char* alphabet = urlSafe ? kUrlAlphabet : kStandardAlphabet;
    const char padding = urlSafe ? '.' : '=';

    std::string out;
    // Four characters per started group of three bytes: 4 bytes reserve (6 / 3) * 4 = 8.
    out.reserve((count + 2) / 3 * 4);

    size_t i = 0;
    for (; i + 3 <= count; i += 3) {
        // Packs three bytes into 24 bits, which are read out as four 6-bit alphabet indexes.
        const unsigned int group = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        out += alphabet[(group >> 18) & 0x3F];
        out += alphabet[(group >> 12) & 0x3F];
        out += alphabet[(group >> 6) & 0x3F];
        out += alphabet[group & 0x3F];
    }
    const size_t rest = count - i;
    // One byte left over gives two characters and two pads: 0x4D gives group 0x4D0000, indexes 19
    // and 16, so "TQ==" in the standard alphabet.
    if (rest == 1) {
        const unsigned int group = bytes[i] << 16;
        out += alphabet[(group >> 18) & 0x3F];
        out += alphabet[(group >> 12) & 0x3F];
        out += padding;
        out += padding;
    } else if (rest == 2) {
        const unsigned int group = (bytes[i] << 16) | (bytes[i + 1] << 8);
        out += alphabet[(group >> 18) & 0x3F];
        out += alphabet[(group >> 12) & 0x3F];
        out += alphabet[(group >> 6) & 0x3F];
        out += padding;
    }
    return out;
}
