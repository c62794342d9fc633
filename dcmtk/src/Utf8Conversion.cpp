/*
 * Rewrites the string values of an item tree as UTF-8. The tree is walked from the root, and each
 * item uses its own Specific Character Set or else the one it inherited. Decoders caches one
 * TextDecoder for each distinct character-set text, and convertElement passes each value through
 * it with the delimiters of its VR. The tag is rewritten only after all of an item's values are
 * converted.
 */
#include "Utf8Conversion.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcelem.h>
#include <dcmtk/dcmdata/dcsequen.h>
#include <dcmtk/dcmnet/diutil.h>

#include <map>
#include <memory>
#include <string>

#include "TextDecoder.h"

namespace ns {

namespace {

// PN values reset the character sets at '^' and '=' as well as '\'. The text VRs reset them only
// at line breaks, and every other VR resets them at '\'.
TextDecoder::Delimiters delimitersOf(DcmEVR vr)
{
    switch (vr) {
    case EVR_PN: return TextDecoder::Delimiters::personName;
    case EVR_LT:
    case EVR_ST:
    case EVR_UT:
    case EVR_UR: return TextDecoder::Delimiters::none;
    default: return TextDecoder::Delimiters::values;
    }
}

void convertElement(DcmElement& element, TextDecoder& decoder, const OFString& charset)
{
    char* value = nullptr;
    Uint32 length = 0;
    // Elements whose string cannot be read, or that have no value, are left as they are.
    if (element.getString(value, length).bad() || value == nullptr) return;
    const std::string raw(value, length);
    bool unreadable = false;
    const std::string text = decoder.decode(raw, delimitersOf(element.ident()), unreadable);
    if (unreadable)
        DCMNET_WARN("unreadable characters of " << element.getTag().toString() << " in \""
                                                << charset << "\" replaced with U+FFFD");
    // The value is written back only when decoding changed it. Plain ASCII comes back unchanged
    // from decode, so it is not rewritten.
    if (text != raw) element.putString(text.c_str(), static_cast<Uint32>(text.size()));
}

// One decoder for each character set met, as items often repeat their parent's.
class Decoders {
public:
    TextDecoder& of(const OFString& charset)
    {
        // Keyed by the whole text, backslashes included, so "\ISO 2022 IR 87" and "ISO_IR 100" get
        // separate decoders.
        std::unique_ptr<TextDecoder>& decoder = _decoders[charset.c_str()];
        if (!decoder) decoder.reset(new TextDecoder(charset.c_str()));
        return *decoder;
    }

private:
    std::map<std::string, std::unique_ptr<TextDecoder>> _decoders;
};

// Elements and items are walked from one to the next: the toolkit's lists find an
// element by its index from their start.
void convertItem(DcmItem& item, Decoders& decoders, const OFString& inheritedCharset)
{
    // An item without its own tag keeps the inherited text. An item with the tag passes its own
    // text to its nested items, not the parent's.
    OFString charset = inheritedCharset;
    const bool declares = item.tagExists(DCM_SpecificCharacterSet);
    if (declares) item.findAndGetOFStringArray(DCM_SpecificCharacterSet, charset);
    TextDecoder& decoder = decoders.of(charset);

    for (DcmObject* object = item.nextInContainer(nullptr); object;
         object = item.nextInContainer(object)) {
        if (object->ident() == EVR_SQ) {
            DcmSequenceOfItems& sequence = static_cast<DcmSequenceOfItems&>(*object);
            for (DcmObject* child = sequence.nextInContainer(nullptr); child;
                 child = sequence.nextInContainer(child))
                convertItem(static_cast<DcmItem&>(*child), decoders, charset);
        } else if (object->isaString()) {
            convertElement(static_cast<DcmElement&>(*object), decoder, charset);
        }
    }
    // Written only after the loop, and only into items that declared a set. Items that inherited
    // one stay without the tag.
    if (declares) item.putAndInsertString(DCM_SpecificCharacterSet, "ISO_IR 192");
}

}  // namespace

void convertToUtf8(DcmItem& item)
{
    Decoders decoders;
    // The empty text gives a decoder that reads ASCII and replaces every byte from 0x80 up.
    convertItem(item, decoders, "");
}

}  // namespace ns
