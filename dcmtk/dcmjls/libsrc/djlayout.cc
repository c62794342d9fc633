/*
 *  JPEG-LS encoder over CharLS: sample layouts of the frames it codes.
 */
#include "djlayout.h"

#include <cstring>

namespace {

// Each cell is ORed into one mask, so a single shift tests every cell: any bit at or above
// position bits in any cell survives the OR. For example, with bits 4 the cells 0x03 and 0x12 give
// 0x13, and 0x13 >> 4 is 1, so they do not fit.
template <typename Cell>
bool cellsFit(const Uint8 *cells, size_t count, Uint16 bits)
{
  Cell highBits = 0;
  for (size_t i = 0; i < count; ++i)
  {
    Cell value;
    // The cell is copied out byte by byte rather than read through a cast pointer, so cells need
    // no alignment; the value is taken in host order.
    memcpy(&value, cells + i * sizeof(Cell), sizeof(Cell));
    highBits |= value;
  }
  return (OFstatic_cast(Uint32, highBits) >> bits) == 0;
}

// The planes hold every frame one after the other, so frame frameNo starts pixels * frameNo
// samples into each plane. Component c of pixel p goes to p * components + c, and the cast to
// Target narrows or widens each sample.
template <typename Source, typename Target>
void interleave(const void *const *planes, Uint16 components, size_t pixels, unsigned long frameNo, Uint8 *target)
{
  Target *out = OFreinterpret_cast(Target *, target);
  for (Uint16 c = 0; c < components; ++c)
  {
    const Source *in = OFstatic_cast(const Source *, planes[c]) + pixels * frameNo;
    for (size_t p = 0; p < pixels; ++p) out[p * components + c] = OFstatic_cast(Target, in[p]);
  }
}

template <typename Source>
void interleaveTo(const void *const *planes, Uint16 components, size_t pixels, unsigned long frameNo,
                  size_t bytesPerSample, Uint8 *target)
{
  // Only the sample width of the target is chosen here; the source type comes from the caller's
  // representation.
  if (bytesPerSample == 1) interleave<Source, Uint8>(planes, components, pixels, frameNo, target);
  else interleave<Source, Uint16>(planes, components, pixels, frameNo, target);
}

} // namespace

bool DJCharLSCellsFit(const Uint8 *cells, size_t count, size_t bytesPerCell, Uint16 bits)
{
  // When bits fills the whole cell, every value fits and no scan is needed. For example, bits 16
  // in 2-byte cells or bits 8 in 1-byte cells.
  if (bits >= 8 * bytesPerCell) return true;
  return bytesPerCell == 1 ? cellsFit<Uint8>(cells, count, bits) : cellsFit<Uint16>(cells, count, bits);
}

void DJCharLSPlanesToPixels(const Uint8 *source, size_t pixels, Uint16 components, size_t bytesPerSample,
                            std::vector<Uint8> &target)
{
  // Target is resized first, so every sample written below lies inside it.
  target.resize(pixels * components * bytesPerSample);
  // For example, 2 pixels of 3 one-byte components stored as R0 R1 G0 G1 B0 B1 come out as R0 G0
  // B0 R1 G1 B1.
  const size_t planeSize = pixels * bytesPerSample;
  for (Uint16 c = 0; c < components; ++c)
    for (size_t p = 0; p < pixels; ++p)
      memcpy(&target[(p * components + c) * bytesPerSample], source + c * planeSize + p * bytesPerSample,
             bytesPerSample);
}

bool DJCharLSRenderedToPixels(const void *const *planes, EP_Representation representation, Uint16 components,
                              size_t pixels, unsigned long frameNo, size_t bytesPerSample, std::vector<Uint8> &target)
{
  target.resize(pixels * components * bytesPerSample);
  switch (representation)
  {
    case EPR_Uint8:
      interleaveTo<Uint8>(planes, components, pixels, frameNo, bytesPerSample, target.data());
      return true;
    case EPR_Uint16:
      interleaveTo<Uint16>(planes, components, pixels, frameNo, bytesPerSample, target.data());
      return true;
    // Any other representation, such as a signed or 32-bit one, gives false; target has already
    // been resized but holds no copied samples.
    default:
      return false;
  }
}
