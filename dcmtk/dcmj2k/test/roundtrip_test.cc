/*
 *  Lossless round trips against GDCM: our encoder then GDCM's decoder, GDCM's
 *  encoder then our decoder, and ours then ours, bit-exact on stored values.
 */
#include "fixtures.h"

#include <gtest/gtest.h>

using namespace j2ktest;

namespace {

// Keeps the default 64 x 64 single frame and sets only the name, the bit depths, the sample count
// and the photometric interpretation.
ImageRecipe recipe(const std::string &name, Uint16 bitsAllocated, Uint16 bitsStored, Uint16 samples = 1,
               const std::string &photometric = "MONOCHROME2")
{
  ImageRecipe s;
  s.name = name;
  s.bitsAllocated = bitsAllocated;
  s.bitsStored = bitsStored;
  s.samplesPerPixel = samples;
  s.photometric = photometric;
  return s;
}

std::vector<ImageRecipe> roundTripImages()
{
  std::vector<ImageRecipe> images;
  images.push_back(recipe("mono8", 8, 8));
  // Four frames of a non-square 48 x 80 size, with rescale intercept and slope lines added to the
  // data set.
  ImageRecipe multi = recipe("mono12in16_multiframe", 16, 12);
  multi.frames = 4;
  multi.rows = 48;
  multi.columns = 80;
  multi.extraLines = {"(0028,1052) DS [-1024]", "(0028,1053) DS [2]"};
  images.push_back(multi);
  images.push_back(recipe("mono16_unsigned", 16, 16));
  ImageRecipe signed16 = recipe("mono16_signed", 16, 16);
  // Pixel Representation 1 makes the samples signed, which makePixels spreads around zero.
  signed16.pixelRepresentation = 1;
  images.push_back(signed16);
  ImageRecipe signed12 = recipe("mono12_signed", 16, 12);
  signed12.pixelRepresentation = 1;
  images.push_back(signed12);
  images.push_back(recipe("mono1_16", 16, 16, 1, "MONOCHROME1"));
  images.push_back(recipe("mono8in16", 16, 8));
  images.push_back(recipe("rgb8_interleaved", 8, 8, 3, "RGB"));
  ImageRecipe planar = recipe("rgb8_planar", 8, 8, 3, "RGB");
  planar.planarConfiguration = 1;
  images.push_back(planar);
  images.push_back(recipe("rgb16", 16, 16, 3, "RGB"));
  ImageRecipe rgb12planar = recipe("rgb12_planar", 16, 12, 3, "RGB");
  rgb12planar.planarConfiguration = 1;
  images.push_back(rgb12planar);
  images.push_back(recipe("ybr_full", 8, 8, 3, "YBR_FULL"));
  ImageRecipe palette = recipe("palette", 8, 8, 1, "PALETTE COLOR");
  // Each descriptor gives 256 entries, first mapped value 0 and 16 bits per entry; the tables
  // themselves are added by addPaletteData.
  palette.extraLines = {"(0028,1101) US 256\\0\\16", "(0028,1102) US 256\\0\\16", "(0028,1103) US 256\\0\\16"};
  images.push_back(palette);
  ImageRecipe overlay = recipe("overlay_high_bits", 16, 12);
  // With 12 bits stored in 16 allocated, bit 12 is the lowest unused high bit. The expected values
  // are stored values masked to Bits Stored, so the overlay must not show in the compared values.
  overlay.overlayBit = 12;
  images.push_back(overlay);
  return images;
}

// GDCM takes Bits Stored from the codestream's precision (16 for our 12-bit
// samples), so its output is compared on the source's stored bits.
std::vector<Uint32> masked(std::vector<Uint32> values, Uint16 bitsStored)
{
  // For bitsStored 12 the mask is 0xFFF, so only the low 12 bits of each value GDCM decodes are
  // compared.
  for (Uint32 &v : values) v &= (Uint32(1) << bitsStored) - 1;
  return values;
}

void addPaletteData(const TempDir &dir, ImageRecipe &s)
{
  if (s.photometric != "PALETTE COLOR") return;
  // 512 bytes give 256 entries of 16 bits, which matches the descriptors; i * 7 wraps in Uint8 and
  // so varies the table.
  std::vector<Uint8> lut(512);
  for (size_t i = 0; i < lut.size(); ++i) lut[i] = Uint8(i * 7);
  const std::string lutFile = dir.file(s.name + ".lut");
  writeFile(lutFile, lut);
  for (const char *tag : {"(0028,1201)", "(0028,1202)", "(0028,1203)"})
    s.extraLines.push_back(std::string(tag) + " OW =" + lutFile);
}

class ImageFixture : public ::testing::TestWithParam<ImageRecipe>
{
protected:
  // Palette lines must be added before writeDicom so they reach the source file. The expected
  // values come from the same pixels that are written.
  void SetUp() override
  {
    registerSystemCodecs();
    image = GetParam();
    addPaletteData(dir, image);
    pixels = makePixels(image);
    source = writeDicom(dir, image, pixels);
    expected = expectedValues(image, pixels);
  }

  TempDir dir;
  ImageRecipe image;
  std::vector<Uint8> pixels;
  std::string source;
  std::vector<Uint32> expected;
};

class RoundTrip : public ImageFixture
{
};

// Images whose every allocated bit is a stored bit.
class FullBitRoundTrip : public ImageFixture
{
};

// Keeps recipes without unused high bits or an overlay, so GDCM's byte hash covers only stored
// bits.
std::vector<ImageRecipe> fullBitImages()
{
  std::vector<ImageRecipe> images;
  for (const ImageRecipe &s : roundTripImages())
    if (s.bitsStored == s.bitsAllocated && s.overlayBit < 0) images.push_back(s);
  return images;
}

} // namespace

TEST_P(RoundTrip, OursThenOurs)
{
  // Both the lossless-only and the general JPEG 2000 syntax must round trip bit-exact, keeping
  // Bits Stored and the photometric interpretation.
  for (E_TransferSyntax xfer : {EXS_JPEG2000LosslessOnly, EXS_JPEG2000})
  {
    const std::string encoded = dir.file("ours.dcm");
    ASSERT_TRUE(convertFile(source, xfer, encoded).good());
    const Decoded decoded = decodeFile(encoded);
    ASSERT_TRUE(decoded.status.good()) << decoded.status.text();
    EXPECT_EQ(image.bitsStored, decoded.bitsStored);
    EXPECT_EQ(image.photometric, decoded.photometric);
    EXPECT_EQ(expected, decoded.values) << DcmXfer(xfer).getXferName();
  }
}

TEST_P(RoundTrip, OursThenGdcm)
{
  const std::string encoded = dir.file("ours.dcm");
  ASSERT_TRUE(convertFile(source, EXS_JPEG2000LosslessOnly, encoded).good());
  const std::string raw = dir.file("gdcm_raw.dcm");
  std::string log;
  // gdcmconv --raw decodes our file to native pixel data; its values are masked because GDCM may
  // raise Bits Stored.
  ASSERT_EQ(0, run("gdcmconv --raw '" + encoded + "' '" + raw + "'", &log)) << log;
  const Decoded decoded = decodeFile(raw);
  ASSERT_TRUE(decoded.status.good()) << decoded.status.text();
  EXPECT_EQ(expected, masked(decoded.values, image.bitsStored));
}

TEST_P(RoundTrip, GdcmThenOurs)
{
  const std::string encoded = dir.file("gdcm_j2k.dcm");
  std::string log;
  // GDCM encodes the source, and our decoder must return the expected values exactly, without
  // masking.
  ASSERT_EQ(0, run("gdcmconv --j2k '" + source + "' '" + encoded + "'", &log)) << log;
  const Decoded decoded = decodeFile(encoded);
  ASSERT_TRUE(decoded.status.good()) << decoded.status.text();
  EXPECT_EQ(expected, decoded.values);
}

INSTANTIATE_TEST_SUITE_P(Images, RoundTrip, ::testing::ValuesIn(roundTripImages()),
                         [](const ::testing::TestParamInfo<ImageRecipe> &info) { return info.param.name; });

namespace {

std::string gdcmPixelHash(const std::string &path)
{
  std::string out;
  // Returns the 32 characters after "md5sum: ", or the whole output when that marker is missing.
  if (run("gdcminfo --md5sum '" + path + "'", &out) != 0) return "gdcminfo failed: " + out;
  const size_t at = out.find("md5sum: ");
  return at == std::string::npos ? out : out.substr(at + 8, 32);
}

} // namespace

// GDCM's hash of the pixels it decodes from our file equals its hash of the source.
TEST_P(FullBitRoundTrip, GdcmHashesOurPixelsLikeTheSource)
{
  const std::string encoded = dir.file("ours.dcm");
  ASSERT_TRUE(convertFile(source, EXS_JPEG2000LosslessOnly, encoded).good());
  // Equal hashes mean GDCM decodes our codestream back to the source's pixel bytes.
  EXPECT_EQ(gdcmPixelHash(source), gdcmPixelHash(encoded));
}

INSTANTIATE_TEST_SUITE_P(Images, FullBitRoundTrip, ::testing::ValuesIn(fullBitImages()),
                         [](const ::testing::TestParamInfo<ImageRecipe> &info) { return info.param.name; });
