/*
 * Walks a data set item and the items of its nested sequences. In each DS element, every
 * backslash-separated value that has a decimal point but no digit after it gets a 0 inserted after
 * the point. The element's whole string is split, each value is checked by pointWithoutFraction,
 * and the values are joined again. The element is written back only when a value changed, so
 * untouched elements keep their exact bytes.
 */
#include "DecimalStrings.h"

#include <dcmtk/dcmdata/dcelem.h>
#include <dcmtk/dcmdata/dcsequen.h>

#include <algorithm>
#include <cctype>
#include <string>

namespace ns {

namespace {

bool digit(char c)
{
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

// The position of the point of a number such as "-1." or "1.E5" (spaces around it
// allowed), or npos for every other text.
size_t pointWithoutFraction(const std::string& value)
{
    size_t i = value.find_first_not_of(' ');
    if (i == std::string::npos) return std::string::npos;
    if (value[i] == '+' || value[i] == '-') ++i;
    const size_t integer = i;
    while (i < value.size() && digit(value[i])) ++i;
    // At least one digit must come before the point, and the point must follow the digits
    // directly, so ".", ".5" and "12" give npos; in " -1.E5 " the point is found at index 3.
    if (i == integer || i == value.size() || value[i] != '.') return std::string::npos;
    const size_t point = i++;
    if (i < value.size() && (value[i] == 'e' || value[i] == 'E')) {
        ++i;
        if (i < value.size() && (value[i] == '+' || value[i] == '-')) ++i;
        const size_t exponent = i;
        while (i < value.size() && digit(value[i])) ++i;
        if (i == exponent) return std::string::npos;
    }
    // Only trailing spaces may follow, so "1.5" ends here with npos because '5' is left over;
    // values that already have a fraction stay unchanged.
    return value.find_first_not_of(' ', i) == std::string::npos ? point : std::string::npos;
}

void completeElement(DcmElement& element)
{
    char* raw = nullptr;
    Uint32 length = 0;
    if (element.getString(raw, length).bad() || raw == nullptr) return;
    std::string completed;
    bool changed = false;
    const std::string text(raw, length);
    size_t begin = 0;
    while (true) {
        // find gives npos after the last separator; clamping it to the size makes the final value
        // end at the end of the text.
        const size_t end = std::min(text.find('\\', begin), text.size());
        std::string value = text.substr(begin, end - begin);
        const size_t point = pointWithoutFraction(value);
        if (point != std::string::npos) {
            // For example, "2.E5" with its point at 1 becomes "2.0E5".
            value.insert(point + 1, "0");
            changed = true;
        }
        completed += value;
        if (end == text.size()) break;
        completed += '\\';
        begin = end + 1;
    }
    if (changed) element.putString(completed.c_str(), static_cast<Uint32>(completed.size()));
}

}  // namespace

void completeDecimalPoints(DcmItem& item)
{
    for (DcmObject* object = item.nextInContainer(nullptr); object;
         object = item.nextInContainer(object)) {
        if (object->ident() == EVR_SQ) {
            DcmSequenceOfItems& sequence = static_cast<DcmSequenceOfItems&>(*object);
            for (DcmObject* child = sequence.nextInContainer(nullptr); child;
                 child = sequence.nextInContainer(child))
                completeDecimalPoints(static_cast<DcmItem&>(*child));
        } else if (object->ident() == EVR_DS) {
            completeElement(static_cast<DcmElement&>(*object));
        }
    }
}

}  // namespace ns
