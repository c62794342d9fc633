/*
 * Turns the request's tags into the identifier of a query or retrieval through three steps, which
 * buildIdentifier runs in order, each only when the previous one returned no failure. Each key is
 * parsed into a DicomElement, each element is applied to the data set as a path override key, and
 * each value's encoded length is checked against the length field of its VR. Failures come back as
 * texts, never as exceptions.
 */
#include "QueryKeys.h"

#include <dcmtk/dcmdata/dcelem.h>
#include <dcmtk/dcmdata/dcpath.h>
#include <dcmtk/dcmdata/dcvr.h>

#include <cctype>
#include <cstdio>
#include <iostream>
#include <stdexcept>
#include <string>

namespace ns {

namespace {

bool isHexDigits(const std::string& text)
{
    // Cast to unsigned char because std::isxdigit is undefined for negative values.
    for (unsigned char c : text)
        if (!std::isxdigit(c)) return false;
    return true;
}

Uint16 hexNumber(const std::string& digits)
{
    // Four hex digits never exceed 0xFFFF, so the narrowing cast loses nothing.
    return static_cast<Uint16>(std::stoul(digits, nullptr, 16));
}

// Explicit VR gives most VRs a 16-bit length field; the toolkit writes a longer value
// as UN, which a peer then ignores.
std::string valueTooLong(DcmDataset& identifier, const std::list<DicomElement>& elements)
{
    const Uint32 longest = 65534;  // the largest even 16-bit length
    for (const DicomElement& wanted : elements) {
        DcmElement* element = nullptr;
        if (identifier.findAndGetElement(wanted.tag, element).bad()) continue;
        const DcmVR vr(element->getVR());
        const Uint32 length = element->getLength(EXS_LittleEndianExplicit);
        // VRs with a 32-bit length field, such as OB or UT, have no such limit, and a tag missing
        // from the identifier is skipped.
        if (vr.usesExtendedLengthEncoding() || length <= longest) continue;
        char key[9];
        // Upper-case digits: a 70000-byte LO value at 00100020 yields "Value of key 00100020 too
        // long: 70000 bytes, a LO value holds at most 65534".
        std::snprintf(key, sizeof key, "%04X%04X", wanted.tag.getGroup(), wanted.tag.getElement());
        return std::string("Value of key ") + key + " too long: " + std::to_string(length) +
               " bytes, a " + vr.getVRName() + " value holds at most " + std::to_string(longest);
    }
    return std::string();
}

}  // namespace

DicomElement toElement(const std::string& key, const std::string& value)
{
    if (key.size() != 8 || !isHexDigits(key))
        throw std::invalid_argument("Invalid tag key \"" + key +
                                    "\": expected eight hexadecimal digits, group then element");
    // For "00100020" the group is 0x0010 and the element 0x0020.
    return DicomElement{DcmTagKey(hexNumber(key.substr(0, 4)), hexNumber(key.substr(4, 4))),
                        value};
}

OFString convertElement(const DicomElement& element)
{
    // toString gives "(gggg,eeee)".
    return element.tag.toString().substr(1, 9) + "=" + element.value.c_str();
}

std::string buildQueryKeys(const std::vector<sTag>& tags, std::list<DicomElement>& elements,
                           OFList<OFString>& overrideKeys)
{
    try {
        // A malformed key stops the loop here, leaving the elements before it in the list and no
        // override keys at all.
        for (const sTag& tag : tags) elements.push_back(toElement(tag.key, tag.value));
    } catch (const std::invalid_argument& e) {
        return e.what();
    }
    for (const DicomElement& element : elements) overrideKeys.push_back(convertElement(element));
    return std::string();
}

std::string applyOverrideKeys(DcmDataset* dataset, const OFList<OFString>& overrideKeys)
{
    DcmPathProcessor processor;
    processor.setItemWildcardSupport(OFFalse);
    // With wildcards off, a key names one item only, and private tags are inserted without any
    // check for their reservation.
    processor.checkPrivateReservations(OFFalse);
    for (const OFString& key : overrideKeys) {
        const OFCondition cond = processor.applyPathWithValue(dataset, key);
        if (cond.bad()) {
            std::cerr << "bad override key provided" << std::endl;
            // Keys applied before the failing one stay in the data set.
            return std::string("Bad override key \"") + key.c_str() + "\": " + cond.text();
        }
    }
    return std::string();
}

std::string buildIdentifier(const std::vector<sTag>& tags, std::list<DicomElement>& elements,
                            DcmDataset& identifier)
{
    OFList<OFString> overrideKeys;
    std::string failure = buildQueryKeys(tags, elements, overrideKeys);
    if (failure.empty()) failure = applyOverrideKeys(&identifier, overrideKeys);
    if (failure.empty()) failure = valueTooLong(identifier, elements);
    return failure;
}

}  // namespace ns
