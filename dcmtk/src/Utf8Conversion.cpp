#include "Utf8Conversion.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcelem.h>
#include <dcmtk/dcmdata/dcsequen.h>
#include <dcmtk/dcmdata/dcspchrs.h>
#include <dcmtk/dcmnet/diutil.h>

#include <string>

namespace ns {

namespace {

const char* const replacement = "\xEF\xBF\xBD";  // U+FFFD

// The characters of an ISO 2022 text that are plain ASCII; escape sequences are
// dropped, and while one of them has put another set (such as the two-byte JIS sets)
// in place of ASCII, every byte is unreadable.
std::string readableText(const std::string& raw)
{
    std::string text;
    bool ascii = true;
    for (size_t i = 0; i < raw.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(raw[i]);
        if (c == 0x1B) {
            size_t end = i + 1;
            while (end < raw.size() && raw[end] >= 0x20 && raw[end] <= 0x2F) ++end;
            const std::string intermediates = raw.substr(i + 1, end - i - 1);
            // "(" designates a one-byte set for G0; "$" and "$(" a multi-byte one.
            if (intermediates == "(") ascii = end < raw.size() && (raw[end] == 'B' || raw[end] == 'J');
            else if (intermediates == "$" || intermediates == "$(") ascii = false;
            i = end;
            continue;
        }
        const bool control = c == '\t' || c == '\n' || c == '\f' || c == '\r';
        if (control || (ascii && c >= 0x20 && c < 0x7F)) text += static_cast<char>(c);
        else text += replacement;
    }
    return text;
}

// Length of the well-formed UTF-8 sequence at text[i] (RFC 3629: no overlong forms,
// no surrogates, nothing above U+10FFFF), or 0.
size_t utf8SequenceLength(const std::string& text, size_t i)
{
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char c = byte(i);
    if (c < 0x80) return 1;
    size_t length;
    unsigned char low = 0x80, high = 0xBF;  // range of the second byte
    if (c >= 0xC2 && c <= 0xDF) length = 2;
    else if (c >= 0xE0 && c <= 0xEF) length = 3;
    else if (c >= 0xF0 && c <= 0xF4) length = 4;
    else return 0;
    if (c == 0xE0) low = 0xA0;
    else if (c == 0xED) high = 0x9F;
    else if (c == 0xF0) low = 0x90;
    else if (c == 0xF4) high = 0x8F;
    if (i + length > text.size() || byte(i + 1) < low || byte(i + 1) > high) return 0;
    for (size_t k = 2; k < length; ++k)
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
    return length;
}

// Bytes that are not UTF-8 become U+FFFD, one each.
std::string validUtf8(const std::string& raw)
{
    std::string text;
    for (size_t i = 0; i < raw.size();) {
        const size_t length = utf8SequenceLength(raw, i);
        if (length > 0) {
            text.append(raw, i, length);
            i += length;
        } else {
            text += replacement;
            ++i;
        }
    }
    return text;
}

void convertElement(DcmElement& element, DcmSpecificCharacterSet& converter, OFCondition selected,
                    const OFString& charset)
{
    OFString before;
    if (element.getOFStringArray(before).bad()) return;
    const OFCondition cond = selected.good() ? element.convertCharacterSet(converter) : selected;
    OFString value;
    if (cond.bad()) {
        DCMNET_WARN("cannot convert " << element.getTag().toString() << " from \"" << charset
                                      << "\" to UTF-8, unreadable bytes replaced: "
                                      << cond.text());
        value = readableText(std::string(before.c_str(), before.length())).c_str();
    } else if (element.getOFStringArray(value).bad()) {
        return;
    }
    // The toolkit passes ASCII text through as it is, bytes above 0x7F included.
    const std::string checked = validUtf8(std::string(value.c_str(), value.length()));
    if (cond.bad() || checked.size() != value.length() || checked != value.c_str())
        element.putOFStringArray(OFString(checked.c_str(), checked.size()));
}

void convertItem(DcmItem& item, const OFString& inherited)
{
    OFString charset = inherited;
    const bool declares = item.tagExists(DCM_SpecificCharacterSet);
    if (declares) item.findAndGetOFStringArray(DCM_SpecificCharacterSet, charset);

    DcmSpecificCharacterSet converter;
    const OFCondition selected = converter.selectCharacterSet(charset);
    for (unsigned long i = 0; i < item.card(); ++i) {
        DcmElement* element = item.getElement(i);
        if (element->ident() == EVR_SQ) {
            DcmSequenceOfItems* sequence = static_cast<DcmSequenceOfItems*>(element);
            for (unsigned long k = 0; k < sequence->card(); ++k)
                convertItem(*sequence->getItem(k), charset);
        } else if (element->isAffectedBySpecificCharacterSet()) {
            convertElement(*element, converter, selected, charset);
        }
    }
    if (declares) item.putAndInsertString(DCM_SpecificCharacterSet, "ISO_IR 192");
}

}  // namespace

void convertToUtf8(DcmItem& item)
{
    convertItem(item, "");
}

}  // namespace ns
