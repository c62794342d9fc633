/*
 *  Pixel data checked against the Image Pixel attributes before a codec works on
 *  them: the toolkit's codecs and image layer size their buffers from Rows, Columns,
 *  Samples per Pixel, Number of Frames and Bits Allocated, and fill whatever the pixel
 *  data lack with zeros. Encapsulated pixel data are read as the decoder of their syntax
 *  reads them: the same fragments for each frame, in the same order, each item once.
 *  A refusal reads no more than the code streams' markers and run-length control bytes.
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

/** encapsulated pixel data in `xfer`, as its decoder decodes the whole image: no more
 *  frames than fragments, no more decoded bytes than native pixel data can hold
 *  (0xFFFFFFFE), and every frame the decoder will decode found where it will look for
 *  it, with a code stream header (JPEG and JPEG-LS frame header, JPEG 2000 SIZ marker,
 *  RLE header and segments) agreeing with Rows, Columns, Samples per Pixel and Bits
 *  Allocated.
 */
OFCondition checkEncapsulatedPixelData(DcmItem &dataset, DcmPixelSequence &pixels, E_TransferSyntax xfer);

/// the same for one frame (from 0), as the decoder decodes that frame alone from item
/// `startFragment`, or from where it finds the frame when that is 0
OFCondition checkEncapsulatedFrame(DcmItem &dataset, DcmPixelSequence &pixels, E_TransferSyntax xfer, Uint32 frame,
                                   Uint32 startFragment);

/// the condition of a refusal, whose text says why
OFCondition pixelDataRefusal(const OFString &reason);

/// whether a condition is such a refusal
bool isPixelDataRefusal(const OFCondition &cond);

} // namespace pixelcheck
