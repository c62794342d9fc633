/*
 * Walks every element of the data set, nested items included. For each pixel data element whose
 * current representation is encapsulated, it rewrites the trailing bytes of the fragments so that
 * each frame ends with an end-of-image marker. The first frame without such a marker stops the
 * walk with false.
 */
#include "JpegLsPadding.h"

#include <dcmtk/dcmdata/dcpixel.h>
#include <dcmtk/dcmdata/dcpixseq.h>
#include <dcmtk/dcmdata/dcpxitem.h>
#include <dcmtk/dcmdata/dcstack.h>

namespace ns {

namespace {

// Each frame is one fragment (the encoder is registered without fragment size).
bool padFrames(DcmPixelSequence& fragments)
{
    // Item 0 is the Basic Offset Table.
    for (unsigned long i = 1; i < fragments.card(); ++i) {
        DcmPixelItem* fragment = nullptr;
        Uint8* data = nullptr;
        if (fragments.getItem(fragment, i).bad() || fragment->getUint8Array(data).bad() || !data)
            return false;
        const Uint32 length = fragment->getLength();
        // The fragment already ends with FF D9, so nothing changes.
        if (length >= 2 && data[length - 2] == 0xFF && data[length - 1] == 0xD9) continue;
        if (length < 3 || data[length - 3] != 0xFF || data[length - 2] != 0xD9) return false;
        // FF D9 sits one byte early, so the final byte is the unwritten pad; rewriting the last
        // two bytes makes the tail FF FF D9 at the same length.
        data[length - 2] = 0xFF;
        data[length - 1] = 0xD9;
    }
    return true;
}

}  // namespace

bool padJpegLsFrames(DcmDataset& dataset)
{
    DcmStack stack;
    while (dataset.nextObject(stack, OFTrue).good()) {
        if (stack.top()->ident() != EVR_PixelData) continue;
        DcmPixelData* pixelData = static_cast<DcmPixelData*>(stack.top());
        E_TransferSyntax xfer = EXS_Unknown;
        const DcmRepresentationParameter* parameter = nullptr;
        pixelData->getCurrentRepresentationKey(xfer, parameter);
        DcmPixelSequence* fragments = nullptr;
        if (pixelData->getEncapsulatedRepresentation(xfer, parameter, fragments).bad() || !fragments)
            continue;
        if (!padFrames(*fragments)) return false;
    }
    return true;
}

}  // namespace ns
