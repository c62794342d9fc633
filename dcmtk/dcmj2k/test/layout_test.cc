/*
 *  In-place rearrangement of colour frames and the encoder's de-interleaving.
 */
#include "dcmj2k/djcodecd.h"
#include "dcmj2k/djcodece.h"

#include "dcmtk/dcmdata/dcerror.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

// A 3 x 2 frame: pixel i holds samples 10 i, 10 i + 1, 10 i + 2.
template <typename T>
std::vector<T> interleavedFrame()
{
  // Builds the 3 x 2 frame in pixel order, so sample s of pixel i sits at index 3 i + s; for
  // example, pixel 4 pushes 40, 41, 42 at indexes 12 to 14.
  std::vector<T> frame;
  for (T i = 0; i < 6; ++i)
    for (T s = 0; s < 3; ++s) frame.push_back(T(10 * i + s));
  return frame;
}

// The same samples in plane order: the six first samples 0, 10, ..., 50, then all second samples,
// then all third, so sample s of pixel i sits at index 6 s + i.
template <typename T>
std::vector<T> planarFrame()
{
  std::vector<T> frame;
  for (T s = 0; s < 3; ++s)
    for (T i = 0; i < 6; ++i) frame.push_back(T(10 * i + s));
  return frame;
}

} // namespace

TEST(ColourLayout, RearrangesFramesBetweenPixelAndPlaneOrder)
{
  std::vector<Uint8> bytes = interleavedFrame<Uint8>();
  // Converting to plane order and back, in place on the same buffer, must give back the original
  // bytes.
  ASSERT_TRUE(DJPEG2KDecoderBase::createPlanarConfiguration1Byte(bytes.data(), 3, 2).good());
  EXPECT_EQ(planarFrame<Uint8>(), bytes);
  ASSERT_TRUE(DJPEG2KDecoderBase::createPlanarConfiguration0Byte(bytes.data(), 3, 2).good());
  EXPECT_EQ(interleavedFrame<Uint8>(), bytes);

  std::vector<Uint16> words = interleavedFrame<Uint16>();
  // Scaling by 1000 gives values up to 52000, above 255, so a word routine that moved only one
  // byte of each sample would fail the comparison.
  for (Uint16 &w : words) w = Uint16(w * 1000);
  std::vector<Uint16> expected = planarFrame<Uint16>();
  for (Uint16 &w : expected) w = Uint16(w * 1000);
  ASSERT_TRUE(DJPEG2KDecoderBase::createPlanarConfiguration1Word(words.data(), 3, 2).good());
  EXPECT_EQ(expected, words);
  ASSERT_TRUE(DJPEG2KDecoderBase::createPlanarConfiguration0Word(words.data(), 3, 2).good());
  // Dividing by 1000 undoes the scaling, so the result can be compared with the unscaled
  // pixel-order frame.
  for (Uint16 &w : words) w = Uint16(w / 1000);
  EXPECT_EQ(interleavedFrame<Uint16>(), words);

  // A null buffer and a zero dimension must both be refused with EC_IllegalCall.
  EXPECT_TRUE(DJPEG2KDecoderBase::createPlanarConfiguration1Byte(nullptr, 3, 2) == EC_IllegalCall);
  EXPECT_TRUE(DJPEG2KDecoderBase::createPlanarConfiguration0Word(words.data(), 0, 2) == EC_IllegalCall);
}

TEST(ColourLayout, EncoderCopiesInterleavedSamplesIntoPlanes)
{
  DJPEG2KLosslessEncoder encoder;
  const std::vector<Uint16> source = interleavedFrame<Uint16>();
  std::vector<Uint16> target(source.size());
  // The 16-bit buffers are passed as bytes; 3, 3 and 2 match the three samples and the 3 x 2
  // frame, and 16 is the bit depth.
  ASSERT_TRUE(encoder
                .convertToUninterleaved(reinterpret_cast<Uint8 *>(target.data()),
                                        reinterpret_cast<const Uint8 *>(source.data()), 3, 3, 2, 16)
                .good());
  EXPECT_EQ(planarFrame<Uint16>(), target);
  // With 12 as the bit depth instead of 16, the same call must fail with EC_IllegalCall.
  EXPECT_TRUE(encoder.convertToUninterleaved(reinterpret_cast<Uint8 *>(target.data()),
                                             reinterpret_cast<const Uint8 *>(source.data()), 3, 3, 2, 12) ==
              EC_IllegalCall);
}
