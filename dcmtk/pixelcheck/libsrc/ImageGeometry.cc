/*
 *  The Image Pixel attributes that size a codec's buffers.
 */
#include "ImageGeometry.h"

#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcitem.h"

#include "pixelcheck/PixelDataCheck.h"

namespace pixelcheck {

OFCondition readImageGeometry(DcmItem &dataset, ImageGeometry &geometry)
{
  if (dataset.findAndGetUint16(DCM_Rows, geometry.rows).bad() || geometry.rows == 0 ||
      dataset.findAndGetUint16(DCM_Columns, geometry.columns).bad() || geometry.columns == 0 ||
      dataset.findAndGetUint16(DCM_BitsAllocated, geometry.bitsAllocated).bad() || geometry.bitsAllocated == 0)
    return pixelDataRefusal("pixel data without Rows, Columns or Bits Allocated");
  if (dataset.findAndGetUint16(DCM_SamplesPerPixel, geometry.samplesPerPixel).bad() || geometry.samplesPerPixel == 0)
    geometry.samplesPerPixel = 1;
  Sint32 frames = 1;
  if (dataset.findAndGetSint32(DCM_NumberOfFrames, frames).bad() || frames < 1) frames = 1;
  geometry.frames = OFstatic_cast(Uint64, frames);
  return EC_Normal;
}

bool nativeByteCount(const ImageGeometry &geometry, Uint64 &bytes)
{
  // At most 2^16 x 2^16 x 2^16 x 2^16 bits per frame: fits; times frames may not.
  const Uint64 frameBits = OFstatic_cast(Uint64, geometry.rows) * geometry.columns *
                           geometry.samplesPerPixel * geometry.bitsAllocated;
  Uint64 bits = 0;
  if (__builtin_mul_overflow(frameBits, geometry.frames, &bits)) return false;
  bytes = bits / 8 + (bits % 8 != 0);
  return true;
}

} // namespace pixelcheck
