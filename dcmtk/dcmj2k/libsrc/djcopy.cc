/*
 *  JPEG 2000 codec: copies of a decoded OpenJPEG image into a frame buffer.
 */
#include "dcmj2k/djcopy.h"

#include "dcmtk/dcmdata/dcerror.h"

namespace {

// Copies each component of the decoded image into the frame buffer as columns times rows samples
// of type T. Planar layout gives component c its own block starting at c times pixels; interleaved
// layout puts the samples of one pixel side by side. Example: in a 2 by 2 RGB image, component 1
// fills 4 to 7 planar, or 1, 4, 7 and 10 interleaved.
template <typename T>
OFCondition copyComponents(const opj_image_t *image, T *imageFrame, Uint16 columns, Uint16 rows,
                           unsigned components, bool planar)
{
  const size_t pixels = OFstatic_cast(size_t, columns) * rows;
  // A null buffer or an empty image returns EC_IllegalCall without copying.
  if (imageFrame == NULL || pixels == 0) return EC_IllegalCall;
  for (unsigned c = 0; c < components; ++c)
  {
    const OPJ_INT32 *src = image->comps[c].data;
    if (planar || components == 1)
    {
      T *dst = imageFrame + c * pixels;
      // The cast narrows each 32-bit decoded value to the sample type of the frame buffer.
      for (size_t i = 0; i < pixels; ++i) dst[i] = OFstatic_cast(T, src[i]);
    }
    else
    {
      T *dst = imageFrame + c;
      for (size_t i = 0; i < pixels; ++i, dst += components) *dst = OFstatic_cast(T, src[i]);
    }
  }
  return EC_Normal;
}

} // namespace

// One-component copies take the plane branch whatever the flag, as a single plane has nothing to
// interleave.
OFCondition copyUint32ToUint8(const opj_image_t *image, Uint8 *imageFrame, Uint16 columns, Uint16 rows)
{
  return copyComponents(image, imageFrame, columns, rows, 1, false);
}

OFCondition copyUint32ToUint16(const opj_image_t *image, Uint16 *imageFrame, Uint16 columns, Uint16 rows)
{
  return copyComponents(image, imageFrame, columns, rows, 1, false);
}

OFCondition copyRGBUint8ToRGBUint8(const opj_image_t *image, Uint8 *imageFrame, Uint16 columns, Uint16 rows)
{
  return copyComponents(image, imageFrame, columns, rows, 3, false);
}

OFCondition copyRGBUint8ToRGBUint8Planar(const opj_image_t *image, Uint8 *imageFrame, Uint16 columns, Uint16 rows)
{
  return copyComponents(image, imageFrame, columns, rows, 3, true);
}

OFCondition copyRGBUint16ToRGBUint16(const opj_image_t *image, Uint16 *imageFrame, Uint16 columns, Uint16 rows)
{
  return copyComponents(image, imageFrame, columns, rows, 3, false);
}

OFCondition copyRGBUint16ToRGBUint16Planar(const opj_image_t *image, Uint16 *imageFrame, Uint16 columns, Uint16 rows)
{
  return copyComponents(image, imageFrame, columns, rows, 3, true);
}
