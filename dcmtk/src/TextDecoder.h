#pragma once

#include <iconv.h>

#include <array>
#include <map>
#include <string>

namespace ns {

struct CodedSet;

// Reads string values in the character sets a Specific Character Set names and gives
// them as UTF-8, character by character: only the bytes of a character that cannot be
// read become U+FFFD, a multi-byte character stays whole, and delimiters are only those
// of the decoded text. With code extensions the sets in use follow the escape sequences
// and return to the initial ones after each delimiter and line break. The two-byte
// Japanese sets (ISO 2022 IR 87 and IR 159) are not read, as the toolkit cannot read them
// in this build either: every byte of them becomes U+FFFD.
class TextDecoder {
public:
    // Characters of a value after which the initial character sets apply again.
    enum class Delimiters {
        none,        // texts of one value (LT, ST, UT, UR)
        values,      // the value delimiter '\'
        personName,  // '\' and the name delimiters '^' and '='
    };

    // charset: every value of (0008,0005), backslashes included; empty for none.
    explicit TextDecoder(const std::string& charset);
    ~TextDecoder();
    TextDecoder(const TextDecoder&) = delete;
    TextDecoder& operator=(const TextDecoder&) = delete;

    // The UTF-8 text of raw; unreadable is set when a byte had to be replaced.
    std::string decode(const std::string& raw, Delimiters delimiters, bool& unreadable);

private:
    enum class Stream { none, utf8, gbk, gb18030 };
    using ByteTable = std::array<std::string, 128>;

    std::string decodeStream(const std::string& raw, bool& unreadable);
    std::string decodeSets(const std::string& raw, Delimiters delimiters, bool& unreadable);
    void appendG1(const std::string& raw, size_t& i, const CodedSet* set, std::string& text,
                  bool& unreadable);
    const ByteTable& upperHalf(const CodedSet* set);
    iconv_t converter(const char* name);

    Stream _stream = Stream::none;       // a set read as one byte stream, without escapes
    bool _codeExtensions = false;        // escape sequences switch sets
    const CodedSet* _initialG0 = nullptr;
    const CodedSet* _initialG1 = nullptr;  // null: bytes from 0x80 up cannot be read
    std::map<const CodedSet*, ByteTable> _tables;
    std::map<std::string, iconv_t> _converters;
};

}  // namespace ns
