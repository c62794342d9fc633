/*
 *  JPEG 2000 codec: in-place rearrangement of three-sample frames between the
 *  interleaved and the planar layout.
 */
#include "dcmj2k/djcodecd.h"

#include "dcmtk/dcmdata/dcerror.h"

#include <vector>

namespace {

// The whole three-sample frame is copied first, because writing in place would overwrite samples
// not yet read; toPlanar picks the direction. Example with 4 pixels: sample 1 of pixel 2 moves
// between index 7 interleaved and index 1 * 4 + 2 = 6 planar.
template <typename T>
OFCondition rearrange(T *imageFrame, Uint16 columns, Uint16 rows, bool toPlanar)
{
  const size_t pixels = OFstatic_cast(size_t, columns) * rows;
  // A missing buffer, or zero columns or rows, is refused.
  if (imageFrame == NULL || pixels == 0) return EC_IllegalCall;
  std::vector<T> copy(imageFrame, imageFrame + 3 * pixels);
  for (size_t i = 0; i < pixels; ++i)
    for (size_t s = 0; s < 3; ++s)
    {
      if (toPlanar) imageFrame[s * pixels + i] = copy[3 * i + s];
      else imageFrame[3 * i + s] = copy[s * pixels + i];
    }
  return EC_Normal;
}

} // namespace

// Here planar configuration 1 is the planar layout and 0 the interleaved one, as the toPlanar
// argument shows.
OFCondition DJPEG2KDecoderBase::createPlanarConfiguration1Byte(Uint8 *imageFrame, Uint16 columns, Uint16 rows)
{
  return rearrange(imageFrame, columns, rows, true);
}

OFCondition DJPEG2KDecoderBase::createPlanarConfiguration1Word(Uint16 *imageFrame, Uint16 columns, Uint16 rows)
{
  return rearrange(imageFrame, columns, rows, true);
}

OFCondition DJPEG2KDecoderBase::createPlanarConfiguration0Byte(Uint8 *imageFrame, Uint16 columns, Uint16 rows)
{
  return rearrange(imageFrame, columns, rows, false);
}

OFCondition DJPEG2KDecoderBase::createPlanarConfiguration0Word(Uint16 *imageFrame, Uint16 columns, Uint16 rows)
{
  return rearrange(imageFrame, columns, rows, false);
}
