/*
 *  The Image Pixel attributes that size a codec's buffers, the bytes of native pixel
 *  data they call for, and the bytes the decoders allocate for them.
 */
#pragma once

#include "dcmtk/config/osconfig.h"
#include "dcmtk/ofstd/ofcond.h"
#include "dcmtk/ofstd/oftypes.h"

class DcmItem;

namespace pixelcheck {

struct ImageGeometry
{
  Uint16 rows = 0;
  Uint16 columns = 0;
  Uint16 samplesPerPixel = 1;
  Uint16 bitsAllocated = 0;
  Uint16 bitsStored = 0;  // 0 when absent
  Uint64 frames = 1;
  // YBR_FULL_422 or YBR_PARTIAL_422: native pixel data hold two samples a pixel.
  bool subsampled422 = false;
};

// Rows, Columns and Bits Allocated must be present and not zero; Samples per Pixel
// and Number of Frames default to 1, as the toolkit's codecs take them.
OFCondition readImageGeometry(DcmItem &dataset, ImageGeometry &geometry);

// Rows x Columns x samples x Number of Frames x Bits Allocated / 8, rounded up, where
// samples are Samples per Pixel, or 2 for YBR_FULL_422 and YBR_PARTIAL_422 (as the
// toolkit's image layer reads them); false when that does not fit in 64 bits (no real
// pixel data is that long).
bool nativeByteCount(const ImageGeometry &geometry, Uint64 &bytes);

// What a decoder allocates for the whole image: Rows x Columns x Samples per Pixel x
// Number of Frames samples of whole bytes, two for any sample of more than 8 bits
// stored (the JPEG-LS and JPEG 2000 decoders count Bits Stored too); the largest
// 64-bit number when more.
Uint64 decodedByteCount(const ImageGeometry &geometry);

} // namespace pixelcheck
