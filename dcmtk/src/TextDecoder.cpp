#include "TextDecoder.h"

#include <algorithm>
#include <cerrno>
#include <vector>

namespace ns {

// One coded character set that the defined terms or escape sequences name.
struct CodedSet {
    const char* number;     // "100" of "ISO_IR 100" and "ISO 2022 IR 100"; null: no term
    const char* escape;     // what follows ESC to designate it
    bool g1;                // read from the bytes 0x80 and up, else from 0x21 to 0x7E
    unsigned width;         // bytes per character
    const char* iconvName;  // null: this build cannot read it
};

namespace {

const char* const replacement = "\xEF\xBF\xBD";  // U+FFFD
const unsigned char escapeByte = 0x1B;

const CodedSet codedSets[] = {
    {"6", "(B", false, 1, "ASCII"},
    {nullptr, "(J", false, 1, "ASCII"},  // JIS X 0201 Romaji, read as ASCII
    {"13", ")I", true, 1, "SHIFT_JIS"},  // JIS X 0201 Katakana
    {"100", "-A", true, 1, "ISO-8859-1"},
    {"101", "-B", true, 1, "ISO-8859-2"},
    {"109", "-C", true, 1, "ISO-8859-3"},
    {"110", "-D", true, 1, "ISO-8859-4"},
    {"144", "-L", true, 1, "ISO-8859-5"},
    {"127", "-G", true, 1, "ISO-8859-6"},
    {"126", "-F", true, 1, "ISO-8859-7"},
    {"138", "-H", true, 1, "ISO-8859-8"},
    {"148", "-M", true, 1, "ISO-8859-9"},
    {"203", "-b", true, 1, "ISO-8859-15"},
    {"166", "-T", true, 1, "TIS-620"},
    {"87", "$B", false, 2, nullptr},     // JIS X 0208
    {"159", "$(D", false, 2, nullptr},   // JIS X 0212
    {"149", "$)C", true, 2, "EUC-KR"},   // KS X 1001
    {"58", "$)A", true, 2, "GB2312"},
};
const CodedSet& ascii = codedSets[0];

// Sets named by a term or an escape sequence that is not known here.
const CodedSet unknownG0{nullptr, nullptr, false, 1, nullptr};
const CodedSet unknownG1{nullptr, nullptr, true, 1, nullptr};

std::string trimmed(const std::string& text)
{
    const size_t begin = text.find_first_not_of(' ');
    if (begin == std::string::npos) return "";
    return text.substr(begin, text.find_last_not_of(' ') - begin + 1);
}

std::vector<std::string> termsOf(const std::string& charset)
{
    std::vector<std::string> terms;
    size_t begin = 0;
    for (size_t end; (end = charset.find('\\', begin)) != std::string::npos; begin = end + 1)
        terms.push_back(trimmed(charset.substr(begin, end - begin)));
    terms.push_back(trimmed(charset.substr(begin)));
    return terms;
}

// The set of an "ISO_IR n" or "ISO 2022 IR n" term, or null; extension tells which form.
const CodedSet* setOfTerm(const std::string& term, bool& extension)
{
    static const std::string plain = "ISO_IR ", extended = "ISO 2022 IR ";
    std::string number;
    extension = term.compare(0, extended.size(), extended) == 0;
    if (extension) number = term.substr(extended.size());
    else if (term.compare(0, plain.size(), plain) == 0) number = term.substr(plain.size());
    else return nullptr;
    for (const CodedSet& set : codedSets)
        if (set.number && number == set.number) return &set;
    return nullptr;
}

bool resetsSets(unsigned char c, TextDecoder::Delimiters delimiters)
{
    using D = TextDecoder::Delimiters;
    if (c == '\r' || c == '\n' || c == '\f' || c == '\t') return true;
    if (c == '\\') return delimiters != D::none;
    return (c == '^' || c == '=') && delimiters == D::personName;
}

// Bytes of the UTF-8 character at p (RFC 3629: no overlong forms, no surrogates, nothing
// above U+10FFFF); when it is not valid, the bytes of its longest valid beginning.
size_t utf8Character(const unsigned char* p, size_t left, bool& valid)
{
    valid = true;
    const unsigned char c = p[0];
    if (c < 0x80) return 1;
    size_t length;
    unsigned char low = 0x80, high = 0xBF;  // range of the second byte
    if (c >= 0xC2 && c <= 0xDF) length = 2;
    else if (c >= 0xE0 && c <= 0xEF) length = 3;
    else if (c >= 0xF0 && c <= 0xF4) length = 4;
    else {
        valid = false;
        return 1;
    }
    if (c == 0xE0) low = 0xA0;
    else if (c == 0xED) high = 0x9F;
    else if (c == 0xF0) low = 0x90;
    else if (c == 0xF4) high = 0x8F;
    size_t k = 1;
    for (; k < length && k < left; ++k) {
        const bool second = k == 1;
        if (p[k] < (second ? low : 0x80) || p[k] > (second ? high : 0xBF)) break;
    }
    valid = k == length;
    return k;
}

// Bytes that form one character of GBK or GB18030 at p, whether or not it is assigned,
// so that a trail byte is never read as a character (or delimiter) of its own.
size_t gbCharacter(const unsigned char* p, size_t left, bool gb18030)
{
    const auto in = [](unsigned char b, unsigned char low, unsigned char high) {
        return b >= low && b <= high;
    };
    if (!in(p[0], 0x81, 0xFE) || left < 2) return 1;
    if (gb18030 && in(p[1], 0x30, 0x39))
        return left >= 4 && in(p[2], 0x81, 0xFE) && in(p[3], 0x30, 0x39) ? 4 : 1;
    return in(p[1], 0x40, 0x7E) || in(p[1], 0x80, 0xFE) ? 2 : 1;
}

// Converts exactly one whole input to out; false when iconv cannot.
bool convertAll(iconv_t cd, const char* input, size_t size, std::string& out)
{
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    char buffer[16];
    char* in = const_cast<char*>(input);
    char* to = buffer;
    size_t left = size, room = sizeof buffer;
    const bool done = iconv(cd, &in, &left, &to, &room) != static_cast<size_t>(-1) && left == 0;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (done) out.append(buffer, to - buffer);
    return done;
}

}  // namespace

TextDecoder::TextDecoder(const std::string& charset)
{
    const std::vector<std::string> terms = termsOf(charset);
    const std::string& first = terms.front();
    if (first == "ISO_IR 192") _stream = Stream::utf8;
    else if (first == "GBK") _stream = Stream::gbk;
    else if (first == "GB18030") _stream = Stream::gb18030;
    if (_stream != Stream::none) return;

    _initialG0 = &ascii;
    _codeExtensions = terms.size() > 1;
    if (first.empty()) return;
    bool extension = false;
    const CodedSet* set = setOfTerm(first, extension);
    _codeExtensions = _codeExtensions || extension;
    // A first value naming a two-byte G0 set is not allowed; G0 stays ASCII then.
    if (!set) _initialG1 = &unknownG1;
    else if (set->g1) _initialG1 = set;
}

TextDecoder::~TextDecoder()
{
    for (auto& entry : _converters)
        if (entry.second != reinterpret_cast<iconv_t>(-1)) iconv_close(entry.second);
}

std::string TextDecoder::decode(const std::string& raw, Delimiters delimiters, bool& unreadable)
{
    unreadable = false;
    // Most values are ASCII without escape sequences, the same in every set.
    const bool plain = std::none_of(raw.begin(), raw.end(), [&](char c) {
        const unsigned char b = static_cast<unsigned char>(c);
        return b >= 0x80 || (b == escapeByte && _codeExtensions);
    });
    if (plain) return raw;
    if (_stream != Stream::none) return decodeStream(raw, unreadable);
    return decodeSets(raw, delimiters, unreadable);
}

std::string TextDecoder::decodeStream(const std::string& raw, bool& unreadable)
{
    std::string text;
    text.reserve(raw.size() + raw.size() / 2);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(raw.data());
    size_t left = raw.size();
    if (_stream == Stream::utf8) {
        while (left > 0) {
            bool valid;
            const size_t length = utf8Character(p, left, valid);
            if (valid) text.append(reinterpret_cast<const char*>(p), length);
            else text += replacement;
            unreadable = unreadable || !valid;
            p += length;
            left -= length;
        }
        return text;
    }
    const bool gb18030 = _stream == Stream::gb18030;
    const iconv_t cd = converter(gb18030 ? "GB18030" : "GBK");
    const bool opened = cd != reinterpret_cast<iconv_t>(-1);
    char* in = reinterpret_cast<char*>(const_cast<unsigned char*>(p));
    while (left > 0) {
        char buffer[1024];
        char* out = buffer;
        size_t room = sizeof buffer;
        const bool converted =
            opened && iconv(cd, &in, &left, &out, &room) != static_cast<size_t>(-1);
        const bool bufferFull = opened && !converted && errno == E2BIG;
        text.append(buffer, out - buffer);
        if (converted || bufferFull) continue;
        if (!opened && static_cast<unsigned char>(*in) < 0x80) {
            text += *in++;
            --left;
            continue;
        }
        // One character that cannot be read (EILSEQ), or cut off at the end (EINVAL).
        const size_t length =
            std::min(left, gbCharacter(reinterpret_cast<unsigned char*>(in), left, gb18030));
        text += replacement;
        unreadable = true;
        in += length;
        left -= length;
        if (opened) iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    return text;
}

std::string TextDecoder::decodeSets(const std::string& raw, Delimiters delimiters,
                                    bool& unreadable)
{
    std::string text;
    text.reserve(raw.size() + raw.size() / 2);
    const CodedSet* g0 = _initialG0;
    const CodedSet* g1 = _initialG1;
    for (size_t i = 0; i < raw.size();) {
        const unsigned char c = static_cast<unsigned char>(raw[i]);
        if (c == escapeByte && _codeExtensions) {
            // ESC, intermediate bytes, one final byte.
            size_t end = i + 1;
            while (end < raw.size() && raw[end] >= 0x20 && raw[end] <= 0x2F) ++end;
            if (end < raw.size() && raw[end] >= 0x30 && raw[end] <= 0x7E) ++end;
            const std::string sequence = raw.substr(i + 1, end - i - 1);
            i = end;
            const auto known = std::find_if(std::begin(codedSets), std::end(codedSets),
                                            [&](const CodedSet& set) { return sequence == set.escape; });
            if (known != std::end(codedSets)) {
                (known->g1 ? g1 : g0) = known;
                continue;
            }
            text += replacement;
            unreadable = true;
            // The first intermediate byte says which set an unknown sequence replaces.
            const char kind = sequence.size() > 1 ? sequence[0] : 0;
            const char next = sequence.size() > 2 ? sequence[1] : 0;
            if (kind == '(' || (kind == '$' && (next == 0 || next == '('))) g0 = &unknownG0;
            else if (kind == ')' || kind == '-' || (kind == '$' && (next == ')' || next == '-')))
                g1 = &unknownG1;
            continue;
        }
        if (c >= 0x80) {
            appendG1(raw, i, g1, text, unreadable);
            continue;
        }
        ++i;
        if (c >= 0x21 && c <= 0x7E && !g0->iconvName) {
            // A G0 set this build cannot read: every byte of it.
            text += replacement;
            unreadable = true;
            continue;
        }
        text += static_cast<char>(c);
        if (resetsSets(c, delimiters)) {
            g0 = _initialG0;
            g1 = _initialG1;
        }
    }
    return text;
}

void TextDecoder::appendG1(const std::string& raw, size_t& i, const CodedSet* set,
                           std::string& text, bool& unreadable)
{
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(raw[k]); };
    const auto gr94 = [](unsigned char b) { return b >= 0xA1 && b <= 0xFE; };
    size_t length = 1;
    bool read = false;
    if (set && set->iconvName && set->width == 1) {
        const std::string& character = upperHalf(set)[byte(i) - 0x80];
        text += character;
        read = !character.empty();
    } else if (set && set->iconvName && i + 1 < raw.size() && gr94(byte(i)) && gr94(byte(i + 1))) {
        length = 2;  // one character, assigned or not
        read = convertAll(converter(set->iconvName), raw.data() + i, 2, text);
    }
    i += length;
    if (read) return;
    text += replacement;
    unreadable = true;
}

// The characters of the bytes 0x80 to 0xFF of a one-byte set; empty: not readable.
const TextDecoder::ByteTable& TextDecoder::upperHalf(const CodedSet* set)
{
    auto found = _tables.find(set);
    if (found != _tables.end()) return found->second;
    ByteTable& table = _tables[set];
    const iconv_t cd = converter(set->iconvName);
    for (size_t b = 0; b < table.size(); ++b) {
        const char byte = static_cast<char>(0x80 + b);
        convertAll(cd, &byte, 1, table[b]);
    }
    return table;
}

iconv_t TextDecoder::converter(const char* name)
{
    auto found = _converters.find(name);
    if (found != _converters.end()) return found->second;
    return _converters[name] = iconv_open("UTF-8", name);
}

}  // namespace ns
