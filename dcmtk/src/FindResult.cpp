/*
 * Turns C-FIND response identifiers into DICOM JSON. collectResponseElements picks each requested
 * attribute from one identifier as a UTF-8 string. findResultText makes one object per response,
 * keyed by the eight-hex-digit tag and holding its VR and typed values. Values are converted from
 * the declared character set when the toolkit can do so; otherwise their bytes are read as
 * Latin-1.
 */
#include "FindResult.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcelem.h>
#include <dcmtk/dcmdata/dcspchrs.h>
#include <dcmtk/dcmdata/dctag.h>
#include <dcmtk/oflog/oflog.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <stdexcept>

namespace ns {

namespace {

using nlohmann::json;

OFLogger responsesLogger() { return OFLog::getLogger("dcmtk.dcmnet.responses"); }

std::string latin1ToUtf8(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            // Latin-1 bytes from 0x80 to 0xFF need two UTF-8 bytes; 0xE9 gives 0xC3 0xA9.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::string int_to_hex(Uint16 number)
{
    char text[5];
    // Four uppercase hex digits with leading zeros, so group 0x10 gives "0010".
    std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(number));
    return text;
}

// Backslash-separated values: a trailing backslash adds no empty value, a leading one
// gives an empty first value.
std::list<std::string> split(const std::string& text)
{
    std::list<std::string> parts;
    std::istringstream stream(text);
    std::string part;
    while (std::getline(stream, part, '\\')) parts.push_back(part);
    return parts;
}

json integerOf(const std::string& text)
{
    try {
        // stoi throws invalid_argument or out_of_range, both logic_error, so an unparsable or
        // out-of-range value becomes null; a leading number parses alone, so "12abc" gives 12.
        return std::stoi(text);
    } catch (const std::logic_error&) {
        return nullptr;
    }
}

json decimalOf(const std::string& text)
{
    try {
        // Parsed as float even for DS and FD, so only float precision survives the conversion to
        // double.
        return static_cast<double>(std::stof(text));
    } catch (const std::logic_error&) {
        return nullptr;
    }
}

json valuesOf(const std::string& vr, const std::string& text)
{
    // A person name keeps its whole text, including component groups and repeated values, as one
    // Alphabetic value.
    if (vr == "PN") return json::array({json{{"Alphabetic", text}}});
    const bool integer = vr == "IS" || vr == "SL" || vr == "SS" || vr == "UL" || vr == "US";
    const bool decimal = vr == "DS" || vr == "FL" || vr == "FD";
    // An empty numeric value becomes one null, which attributeOf drops; an empty IS gives
    // {"vr":"IS"} with no Value key.
    if ((integer || decimal) && text.empty()) return json::array({nullptr});
    json values = json::array();
    for (const std::string& part : split(text))
        values.push_back(integer ? integerOf(part) : decimal ? decimalOf(part) : json(part));
    return values;
}

json attributeOf(const DicomElement& element)
{
    // The VR comes from the dictionary entry for the tag, not from the response.
    const std::string vr = DcmTag(element.tag).getVRName();
    json attribute = {{"vr", vr}};
    const json values = valuesOf(vr, element.value);
    if (!(values.size() == 1 && values[0].is_null())) attribute["Value"] = values;
    return attribute;
}

}  // namespace

std::list<DicomElement> collectResponseElements(DcmDataset& identifier,
                                                const std::string& requestCharset,
                                                const std::list<DicomElement>& requested)
{
    OFString charset;
    identifier.findAndGetOFStringArray(DCM_SpecificCharacterSet, charset);
    // The identifier's own Specific Character Set wins; the request's is used only when the
    // response declares none.
    if (charset.empty()) charset = requestCharset.c_str();

    DcmSpecificCharacterSet converter;
    bool convert = false;
    if (!charset.empty()) {
        // ISO_IR 192 is UTF-8. When no converter can be set up, the values go through latin1ToUtf8
        // instead.
        convert = converter.selectCharacterSet(charset, "ISO_IR 192").good();
        if (!convert)
            OFLOG_WARN(responsesLogger(), "failed to convert " << charset << " to ISO_IR 192");
    }

    std::list<DicomElement> collected;
    std::set<DcmElement*> converted;  // a tag requested twice is converted once
    for (const DicomElement& wanted : requested) {
        DcmElement* element = nullptr;
        // Only the top level is searched, and a tag missing from the response is skipped, so a
        // response's list may be shorter than the request's.
        if (identifier.findAndGetElement(wanted.tag, element, OFFalse).bad() || !element)
            continue;
        // Each value is converted on its own, so one that is not valid in the declared
        // character set spoils only itself; it is kept as received.
        if (convert && converted.insert(element).second &&
            element->convertCharacterSet(converter).bad())
            OFLOG_WARN(responsesLogger(), "failed to convert " << charset << " to ISO_IR 192 in "
                                                                << wanted.tag.toString());
        OFString value;
        if (element->getOFStringArray(value).bad()) continue;
        collected.push_back({wanted.tag, convert ? value : latin1ToUtf8(value)});
    }
    return collected;
}

std::string findResultText(const std::list<std::list<DicomElement>>& responses)
{
    json array = json::array();
    for (const auto& response : responses) {
        json object = json::object();
        for (const DicomElement& element : response)
            object[int_to_hex(element.tag.getGroup()) + int_to_hex(element.tag.getElement())] =
                attributeOf(element);
        array.push_back(std::move(object));
    }
    // The replace handler puts replacement characters in place of bytes that are not valid UTF-8,
    // so dump does not throw on a value kept as received; -1 means no indentation.
    return array.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace ns
