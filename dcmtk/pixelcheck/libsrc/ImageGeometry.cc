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
  // Each of these is refused when absent or 0, since no buffer can be sized without it.
  if (dataset.findAndGetUint16(DCM_Rows, geometry.rows).bad() || geometry.rows == 0 ||
      dataset.findAndGetUint16(DCM_Columns, geometry.columns).bad() || geometry.columns == 0 ||
      dataset.findAndGetUint16(DCM_BitsAllocated, geometry.bitsAllocated).bad() || geometry.bitsAllocated == 0)
    return pixelDataRefusal("pixel data without Rows, Columns or Bits Allocated");
  // An absent Samples per Pixel, or a value of 0, becomes 1.
  if (dataset.findAndGetUint16(DCM_SamplesPerPixel, geometry.samplesPerPixel).bad() || geometry.samplesPerPixel == 0)
    geometry.samplesPerPixel = 1;
  if (dataset.findAndGetUint16(DCM_BitsStored, geometry.bitsStored).bad()) geometry.bitsStored = 0;
  Sint32 frames = 1;
  // The value is read signed, so an absent, zero or negative Number of Frames counts as 1.
  if (dataset.findAndGetSint32(DCM_NumberOfFrames, frames).bad() || frames < 1) frames = 1;
  geometry.frames = OFstatic_cast(Uint64, frames);
  OFString photometric;
  // Only a value that is present sets subsampled422; otherwise the field keeps what it held.
  if (dataset.findAndGetOFString(DCM_PhotometricInterpretation, photometric).good())
    geometry.subsampled422 = photometric == "YBR_FULL_422" || photometric == "YBR_PARTIAL_422";
  return EC_Normal;
}

bool nativeByteCount(const ImageGeometry &geometry, Uint64 &bytes)
{
  // YBR 422 counts two samples a pixel, whatever Samples per Pixel says.
  const Uint64 samples = geometry.subsampled422 ? 2 : geometry.samplesPerPixel;
  // At most 2^16 x 2^16 x 2^16 x 2^16 bits per frame: fits; times frames may not.
  const Uint64 frameBits = OFstatic_cast(Uint64, geometry.rows) * geometry.columns * samples * geometry.bitsAllocated;
  Uint64 bits = 0;
  if (__builtin_mul_overflow(frameBits, geometry.frames, &bits)) return false;
  // The count is rounded up to whole bytes: 3 x 3 pixels of 1 bit give 9 bits, so 2 bytes.
  bytes = bits / 8 + (bits % 8 != 0);
  return true;
}

Uint64 decodedByteCount(const ImageGeometry &geometry)
{
  // A sample takes whole bytes: 12 bits allocated give 2.
  Uint64 sampleBytes = (geometry.bitsAllocated + 7U) / 8U;
  // Bits Stored above 8 raises a 1-byte sample to 2, as with 8 bits allocated and 12 stored.
  if (geometry.bitsStored > 8 && sampleBytes < 2) sampleBytes = 2;
  // At most 2^16 x 2^16 x 2^16 x 2^13 bytes per frame: fits; times frames may not.
  const Uint64 frameBytes = OFstatic_cast(Uint64, geometry.rows) * geometry.columns * geometry.samplesPerPixel *
                            sampleBytes;
  Uint64 bytes = 0;
  // A product that overflows saturates to the largest 64-bit value rather than wrapping.
  return __builtin_mul_overflow(frameBytes, geometry.frames, &bytes) ? ~OFstatic_cast(Uint64, 0) : bytes;
}

} // namespace pixelcheck
