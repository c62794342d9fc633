#include <gtest/gtest.h>

#include <string>

#include "TextDecoder.h"

namespace {

using D = ns::TextDecoder::Delimiters;
const std::string bad = "\xEF\xBF\xBD";  // U+FFFD

struct Case {
    const char* charset;
    D delimiters;
    std::string raw;
    std::string expected;
    bool unreadable;
};

}  // namespace

TEST(TextDecoder, ReadsCharacterByCharacter)
{
    const Case cases[] = {
        // No set declared: ASCII.
        {"", D::personName, "Doe^John", "Doe^John", false},
        {"", D::values, "M\xFCller", "M" + bad + "ller", true},
        {"BOGUS", D::values, "M\xFCller", "M" + bad + "ller", true},
        {"ISO_IR 100", D::values, "M\xFCller", "M\xC3\xBCller", false},
        // Without code extensions an escape is a character like any other.
        {"ISO_IR 100", D::values, "\x1B-A\xFC", "\x1B-A\xC3\xBC", false},
        {"ISO_IR 13", D::values, "\xB1\xE0", "\xEF\xBD\xB1" + bad, true},
        // UTF-8: one U+FFFD for each longest valid beginning, and one for each other byte.
        {"ISO_IR 192", D::values, "A\xE2\x82", "A" + bad, true},
        {"ISO_IR 192", D::values, "\xC0\xAF", bad + bad, true},
        {"ISO_IR 192", D::values, "\xED\xA0\x80", bad + bad + bad, true},
        {"ISO_IR 192", D::values, "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", false},
        // GBK and GB18030: a trail byte 0x5C or 0x5E belongs to its character.
        {"GBK", D::personName, "\x81\x5C\x81\x5E", "\xE4\xB9\x97\xE4\xB9\x9B", false},
        {"GBK", D::personName, "\x81 ^\xFF", bad + " ^" + bad, true},
        {"GB18030", D::values, "\x81\x30\x84\x36", "\xC2\xA5", false},
        {"GB18030", D::values, "\x81\x30\x84", bad + "0" + bad, true},
        // Code extensions: the escapes choose the sets, delimiters bring back the first.
        {"\\ISO 2022 IR 149", D::personName, "Hong^Gildong=\x1B$)C\xFB\xF3^\x1B$)C\xD1\xCE\xD4\xD7",
         "Hong^Gildong=\xE6\xB4\xAA^\xE5\x90\x89\xE6\xB4\x9E", false},
        {"\\ISO 2022 IR 149", D::values, "\x1B$)C\xB0\xA1\xA1!", "\xEA\xB0\x80" + bad + "!", true},
        {"ISO 2022 IR 6\\ISO 2022 IR 100", D::personName, "\x1B-A\xFC^\xFC", "\xC3\xBC^" + bad, true},
        {"ISO 2022 IR 6\\ISO 2022 IR 100", D::none, "\x1B-A\xFC^\xFC", "\xC3\xBC^\xC3\xBC", false},
        {"ISO 2022 IR 6\\ISO 2022 IR 100", D::values, "\x1B-A\xFC\\\xFC", "\xC3\xBC\\" + bad, true},
        {"ISO 2022 IR 6\\ISO 2022 IR 100", D::none, "\x1B-A\xFC\r\n\xFC", "\xC3\xBC\r\n" + bad, true},
        {"ISO 2022 IR 100", D::values, "M\xFCller", "M\xC3\xBCller", false},
        {"ISO 2022 IR 13\\ISO 2022 IR 87", D::personName, "\xB1=\x1B$B;3\x1B(J^\xB1",
         "\xEF\xBD\xB1=" + bad + bad + "^\xEF\xBD\xB1", true},
        // A two-byte set this build cannot read: its 0x5C is no delimiter.
        {"\\ISO 2022 IR 87", D::values, "\x1B$B\x5C!\x1B(BA", bad + bad + "A", true},
        // An unknown escape sequence, and the bytes of the set it names.
        {"\\ISO 2022 IR 100", D::values, "\x1B-Z\xFC" "A", bad + bad + "A", true},
    };
    for (const Case& c : cases) {
        ns::TextDecoder decoder(c.charset);
        bool unreadable = !c.unreadable;
        EXPECT_EQ(decoder.decode(c.raw, c.delimiters, unreadable), c.expected)
            << c.charset << ": " << c.raw;
        EXPECT_EQ(unreadable, c.unreadable) << c.charset << ": " << c.raw;
    }
}
