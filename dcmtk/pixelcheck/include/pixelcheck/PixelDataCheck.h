/*
 *  Pixel data checked against the Image Pixel attributes before a codec works on
 *  them: the toolkit's codecs and image layer size their buffers from Rows, Columns,
 *  Samples per Pixel, Number of Frames and Bits Allocated, and fill whatever the pixel
 *  data lack with zeros. A refusal reads no more than the code streams' headers.
 */
#pragma once

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcxfer.h"
#include "dcmtk/ofstd/ofcond.h"
#include "dcmtk/ofstd/ofstring.h"

class DcmItem;
class DcmPixelSequence;

namespace pixelcheck {

/// native pixel data of `length` bytes must hold what the attributes of `dataset` say
OFCondition checkNativePixelData(DcmItem &dataset, Uint64 length);

/** encapsulated pixel data in `xfer`: Number of Frames not above the fragments, and
 *  each frame's code stream header (JPEG and JPEG-LS frame header, JPEG 2000 SIZ
 *  marker, RLE header) agreeing with Rows, Columns, Samples per Pixel and Bits
 *  Allocated. Frames that cannot be located without decoding (several fragments per
 *  frame and no offset table) are left to the decoder.
 */
OFCondition checkEncapsulatedPixelData(DcmItem &dataset, DcmPixelSequence &pixels, E_TransferSyntax xfer);

/// the same for one frame (from 0) and the frame count
OFCondition checkEncapsulatedFrame(DcmItem &dataset, DcmPixelSequence &pixels, E_TransferSyntax xfer, Uint32 frame);

/// the condition of a refusal, whose text says why
OFCondition pixelDataRefusal(const OFString &reason);

/// whether a condition is such a refusal
bool isPixelDataRefusal(const OFCondition &cond);

} // namespace pixelcheck
