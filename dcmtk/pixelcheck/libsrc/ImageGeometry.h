/*
 *  The Image Pixel attributes that size a codec's buffers, and the bytes of native
 *  pixel data they call for.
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
  Uint64 frames = 1;
};

// Rows, Columns and Bits Allocated must be present and not zero; Samples per Pixel
// and Number of Frames default to 1, as the toolkit's codecs take them.
OFCondition readImageGeometry(DcmItem &dataset, ImageGeometry &geometry);

// Rows x Columns x Samples per Pixel x Number of Frames x Bits Allocated / 8, rounded
// up; false when that does not fit in 64 bits (no real pixel data is that long).
bool nativeByteCount(const ImageGeometry &geometry, Uint64 &bytes);

} // namespace pixelcheck
