/*
 *  The decoder on codestreams made by OpenJPEG's own encoder, laid out in
 *  fragments and offset tables by dump2dcm.
 */
#include "fixtures.h"

#include "dcmj2k/djcodecd.h"
#include "dcmj2k/djcodece.h"
#include "dcmj2k/djcparam.h"

#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcpixel.h"

#include <gtest/gtest.h>

using namespace j2ktest;

namespace {

// Transfer syntax UID of JPEG 2000 lossless only.
const char *const losslessUID = "1.2.840.10008.1.2.4.90";

// Each inner vector holds the bytes of one item. In these tests the first item is the offset
// table, empty or filled.
typedef std::vector<std::vector<Uint8>> Items;

// Takes each frame's stored length as four little-endian bytes, as frameItems writes them to
// perFrame. Returns little-endian offsets that sum the lengths of the frames before. Example:
// lengths 1018, 1018 and 1018 give 0, 1018 and 2036 in 12 bytes.
std::vector<Uint8> offsetTable(const Items &fragmentsPerFrameStarts)
{
  // offsets of each frame's first item, counted from the first fragment, 8 bytes of header per item
  std::vector<Uint8> table;
  Uint32 offset = 0;
  for (const std::vector<Uint8> &frame : fragmentsPerFrameStarts)
  {
    // The offset is written before this frame's length is added, so the first entry is always 0.
    for (int b = 0; b < 4; ++b) table.push_back(Uint8(offset >> (8 * b)));
    offset += Uint32(frame[0]) | Uint32(frame[1]) << 8 | Uint32(frame[2]) << 16 | Uint32(frame[3]) << 24;
  }
  return table;
}

// Length of a fragment as it will be stored (even).
Uint32 storedLength(const std::vector<Uint8> &fragment)
{
  // Odd lengths get one pad byte, and 8 bytes of item header are added: 101 bytes give 102 + 8 =
  // 110.
  return Uint32(fragment.size() + (fragment.size() & 1)) + 8;
}

// Little-endian bytes of v, the order used for item lengths and offset table entries.
std::vector<Uint8> le32(Uint32 v)
{
  return {Uint8(v), Uint8(v >> 8), Uint8(v >> 16), Uint8(v >> 24)};
}

class Decoder : public ::testing::Test
{
protected:
  // The codecs are registered before each test, so decoding through the data set can use them.
  void SetUp() override { registerSystemCodecs(); }

  // 12 stored bits in 16 allocated bits, with the given number of frames.
  ImageRecipe monochrome(const std::string &name, Uint32 frames)
  {
    ImageRecipe s;
    s.name = name;
    s.bitsAllocated = 16;
    s.bitsStored = 12;
    s.frames = frames;
    s.noise = 64;
    return s;
  }

  // Codestreams of every frame, each split at `split` bytes from its end when split > 0.
  Items frameItems(const ImageRecipe &recipe, const std::vector<Uint8> &pixels, size_t split, Items *perFrame = nullptr,
                   const std::string &extension = "j2k")
  {
    // Each frame is compressed on its own by opjCompress. With perFrame given, each frame's stored
    // length (items plus headers) is appended to it for offsetTable.
    Items items;
    for (Uint32 f = 0; f < recipe.frames; ++f)
    {
      std::vector<Uint8> cs = opjCompress(dir, recipe, pixels, f, "", extension);
      std::vector<Uint8> lengthOfFrame;
      if (split > 0)
      {
        // only a frame's last item may carry a pad byte: the others keep even lengths
        const size_t cut = (cs.size() - split) & ~size_t(1);
        // Example: a 1001-byte codestream with split 100 is cut at 900, giving items of 900 and
        // 101 bytes and a stored length of 908 + 110 = 1018.
        std::vector<Uint8> head(cs.begin(), cs.begin() + cut), tail(cs.begin() + cut, cs.end());
        lengthOfFrame = le32(storedLength(head) + storedLength(tail));
        items.push_back(head);
        items.push_back(tail);
      }
      else
      {
        lengthOfFrame = le32(storedLength(cs));
        items.push_back(cs);
      }
      if (perFrame) perFrame->push_back(lengthOfFrame);
    }
    return items;
  }

  TempDir dir;
};

} // namespace

TEST_F(Decoder, GathersASingleFrameSplitOverThreeFragments)
{
  ImageRecipe recipe = monochrome("three", 1);
  const auto pixels = makePixels(recipe);
  const std::vector<Uint8> cs = opjCompress(dir, recipe, pixels, 0);
  const size_t third = (cs.size() / 3) & ~size_t(1); // even, so that no pad byte lands inside
  // An empty offset table comes first, then three fragments of one codestream; the last holds
  // everything after two thirds.
  Items items = {{},
                 std::vector<Uint8>(cs.begin(), cs.begin() + third),
                 std::vector<Uint8>(cs.begin() + third, cs.begin() + 2 * third),
                 std::vector<Uint8>(cs.begin() + 2 * third, cs.end())};
  const Decoded decoded = decodeFile(writeEncapsulated(dir, "three", recipe, items, losslessUID));
  ASSERT_TRUE(decoded.status.good()) << decoded.status.text();
  EXPECT_EQ(expectedValues(recipe, pixels), decoded.values);
  EXPECT_EQ("", decoded.numberOfFrames); // none before, none added
}

// How the frames' items are found: one item per frame whatever the table says;
// several items per frame by the table or by the next codestream's start.
TEST_F(Decoder, FindsEachFramesFragments)
{
  // Each case writes three frames and checks that they decode to the expected values or fail with
  // EC_J2KCannotComputeNumberOfFragments.
  struct Case
  {
    const char *name;
    size_t split;   // bytes cut off the end of each codestream into a second item, 0 for none
    bool table;     // filled offset table
    bool garbage;   // offset table of the right size with wrong offsets
    bool ignore;    // decoder told to ignore the table
    bool decodes;
  } cases[] = {
    {"one_item_per_frame_bad_table", 0, false, true, false, true},
    {"two_items_empty_table", 100, false, false, false, true},
    {"two_items_with_table", 100, true, false, false, true},
    {"two_items_table_ignored", 100, true, false, true, true},
    // a tail of two or three bytes cannot be told from a frame start: only the table finds it
    {"tiny_tail_with_table", 2, true, false, false, true},
    {"tiny_tail_without_table", 2, false, false, false, false},
    {"tiny_tail_table_ignored", 2, true, false, true, false},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    ImageRecipe recipe = monochrome(c.name, 3);
    const auto pixels = makePixels(recipe);
    Items perFrame;
    Items fragments = frameItems(recipe, pixels, c.split, &perFrame);
    Items items;
    // A filled table is built from the frames' stored lengths. The garbage table holds 12 bytes of
    // 0x55, one entry's worth per frame. Otherwise the table item is empty.
    if (c.table) items.push_back(offsetTable(perFrame));
    else if (c.garbage) items.push_back(std::vector<Uint8>(12, 0x55));
    else items.push_back({});
    items.insert(items.end(), fragments.begin(), fragments.end());
    const std::string path = writeEncapsulated(dir, c.name, recipe, items, losslessUID);

    DcmFileFormat file;
    ASSERT_TRUE(file.loadFile(path.c_str()).good());
    // The third argument of the codec parameter tells the decoder to ignore the offset table.
    const Decoded decoded = decodeDirectly(file, DJPEG2KCodecParameter(J2KUC_Default, J2KPC_Restore, c.ignore));
    if (!c.decodes)
    {
      // A frame whose fragments cannot be found must give exactly this condition.
      EXPECT_TRUE(decoded.status == EC_J2KCannotComputeNumberOfFragments) << decoded.status.text();
      continue;
    }
    ASSERT_TRUE(decoded.status.good()) << decoded.status.text();
    EXPECT_EQ(expectedValues(recipe, pixels), decoded.values);
    EXPECT_EQ("3", decoded.numberOfFrames);
  }
}

TEST_F(Decoder, ReadsJp2WrappedFrames)
{
  ImageRecipe recipe = monochrome("jp2", 2);
  const auto pixels = makePixels(recipe);
  // Each item is a JP2 file rather than a raw codestream, after an empty offset table.
  Items items = {{}};
  Items frames = frameItems(recipe, pixels, 0, nullptr, "jp2");
  ASSERT_EQ(0x6A, frames[0][4]); // begins with the signature box
  items.insert(items.end(), frames.begin(), frames.end());
  // This UID is the JPEG 2000 syntax that also allows lossy coding, unlike losslessUID.
  const Decoded decoded = decodeFile(writeEncapsulated(dir, "jp2", recipe, items, "1.2.840.10008.1.2.4.91"));
  ASSERT_TRUE(decoded.status.good()) << decoded.status.text();
  EXPECT_EQ(expectedValues(recipe, pixels), decoded.values);
}

TEST_F(Decoder, KeepsOnlyTheFramesTheItemsHold)
{
  ImageRecipe recipe = monochrome("five", 5);
  const auto pixels = makePixels(recipe);
  Items items = {{}};
  Items frames = frameItems(recipe, pixels, 0);
  items.insert(items.end(), frames.begin(), frames.end());
  // Raised only while the file is written; reset below so the expected values cover the five
  // frames actually coded.
  recipe.frames = 10; // Number of Frames claims more than there are
  const Decoded decoded = decodeFile(writeEncapsulated(dir, "five", recipe, items, losslessUID));
  ASSERT_TRUE(decoded.status.good()) << decoded.status.text();
  EXPECT_EQ("5", decoded.numberOfFrames);
  recipe.frames = 5;
  EXPECT_EQ(expectedValues(recipe, pixels), decoded.values);
}

TEST_F(Decoder, LaysOutColourFramesByTheChosenPlanarConfiguration)
{
  const std::string ultrasoundMultiframe = "1.2.840.10008.5.1.4.1.1.3.1";
  const std::string hardcopyColor = "1.2.840.10008.5.1.1.30";
  const std::string secondaryCapture = "1.2.840.10008.5.1.4.1.1.7";
  struct Case
  {
    const char *name;
    int planarAttribute; // -1: missing
    std::string sopClass;
    std::string photometric;
    J2K_PlanarConfiguration mode;
    bool planarOutput;
  } cases[] = {
    {"restore_planar", 1, secondaryCapture, "RGB", J2KPC_Restore, true},
    {"restore_interleaved", 0, secondaryCapture, "RGB", J2KPC_Restore, false},
    {"restore_missing_us_ybr", -1, ultrasoundMultiframe, "YBR_FULL", J2KPC_Restore, true},
    {"restore_missing_us_rgb", -1, ultrasoundMultiframe, "RGB", J2KPC_Restore, false},
    {"auto_ignores_attribute", 1, secondaryCapture, "RGB", J2KPC_Auto, false},
    {"auto_hardcopy", 0, hardcopyColor, "RGB", J2KPC_Auto, true},
    {"by_plane", 0, secondaryCapture, "RGB", J2KPC_ColorByPlane, true},
    {"by_pixel", 1, secondaryCapture, "RGB", J2KPC_ColorByPixel, false},
  };
  // Restore follows the attribute, and without it gives planar output here only for YBR_FULL in
  // the ultrasound class. Auto ignores the attribute and gives planar output here only for the
  // hardcopy class. The two forced modes ignore the attribute.
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    ImageRecipe recipe;
    recipe.name = c.name;
    recipe.samplesPerPixel = 3;
    recipe.photometric = c.photometric;
    recipe.sopClass = c.sopClass;
    // -1 leaves the attribute out of the file; 0 and 1 write it with that value.
    recipe.planarConfiguration = c.planarAttribute == 1 ? 1 : 0;
    recipe.writePlanarConfiguration = c.planarAttribute >= 0;
    const auto pixels = makePixels(recipe);
    // The extra argument -mct 0 asks opjCompress for no multiple-component transform.
    Items items = {{}, opjCompress(dir, recipe, pixels, 0, "-mct 0")};
    const std::string path = writeEncapsulated(dir, c.name, recipe, items, losslessUID);
    DcmFileFormat file;
    ASSERT_TRUE(file.loadFile(path.c_str()).good());
    const Decoded decoded = decodeDirectly(file, DJPEG2KCodecParameter(J2KUC_Default, c.mode, OFFalse));
    ASSERT_TRUE(decoded.status.good()) << decoded.status.text();
    ImageRecipe layout = recipe;
    layout.planarConfiguration = c.planarOutput ? 1 : 0;
    // For planar output the interleaved values are rearranged, so sample s of pixel i moves from 3
    // * i + s to s * pixelsPerFrame + i.
    std::vector<Uint32> expected = expectedValues(recipe, pixels); // interleaved
    if (c.planarOutput)
    {
      std::vector<Uint32> planar(expected.size());
      const size_t pixelsPerFrame = size_t(recipe.rows) * recipe.columns;
      for (size_t i = 0; i < pixelsPerFrame; ++i)
        for (size_t s = 0; s < 3; ++s) planar[s * pixelsPerFrame + i] = expected[3 * i + s];
      expected = planar;
    }
    EXPECT_EQ(expected, decoded.values);
  }
}

TEST_F(Decoder, DecodesOneFrameOnRequest)
{
  ImageRecipe recipe = monochrome("on_request", 3);
  const auto pixels = makePixels(recipe);
  Items items = {{}};
  Items frames = frameItems(recipe, pixels, 0);
  items.insert(items.end(), frames.begin(), frames.end());
  const std::string path = writeEncapsulated(dir, "on_request", recipe, items, losslessUID);

  DcmFileFormat file;
  ASSERT_TRUE(file.loadFile(path.c_str()).good());
  // The pixel data is still encapsulated as loaded from the file.
  DcmDataset *ds = file.getDataset();
  DcmElement *element = nullptr;
  ASSERT_TRUE(ds->findAndGetElement(DCM_PixelData, element).good());
  DcmPixelData *pixelData = OFstatic_cast(DcmPixelData *, element);
  const size_t frameBytes = size_t(recipe.rows) * recipe.columns * 2;
  std::vector<Uint8> frame(frameBytes);
  Uint32 startFragment = 0;
  OFString colourModel;
  // Frame number 2 is the third frame; only it is decoded into frame, and its colour model is
  // reported.
  ASSERT_TRUE(pixelData->getUncompressedFrame(ds, 2, startFragment, frame.data(), Uint32(frame.size()), colourModel).good());
  EXPECT_EQ(OFString("MONOCHROME2"), colourModel);
  const std::vector<Uint32> all = expectedValues(recipe, pixels);
  // Each frame holds frameBytes / 2 values, so the third frame's values start after 2 * frameBytes
  // / 2 of them.
  const std::vector<Uint32> third(all.begin() + 2 * frameBytes / 2, all.end());
  EXPECT_EQ(third, storedValues(frame.data(), frame.size(), 16, 12));

  // a buffer shorter than the frame is refused before anything is written
  DcmPixelSequence *sequence = nullptr;
  ASSERT_TRUE(pixelData->getEncapsulatedRepresentation(EXS_JPEG2000LosslessOnly, nullptr, sequence).good());
  DJPEG2KCodecParameter cp(J2KUC_Default, J2KPC_Restore, OFFalse);
  // Item 0 is the offset table and items 1 to 3 hold one frame each, so frame 2 starts at fragment
  // 3.
  startFragment = 3;
  // The buffer is two bytes short and filled with 0xAB, so any write by the decoder would show in
  // the check below.
  std::vector<Uint8> shortBuffer(frameBytes - 2, 0xAB);
  DJPEG2KDecoder decoder;
  EXPECT_TRUE(decoder.decodeFrame(nullptr, sequence, &cp, ds, 2, startFragment, shortBuffer.data(),
                                  Uint32(shortBuffer.size()), colourModel) == EC_J2KUncompressedBufferTooSmall);
  EXPECT_EQ(std::vector<Uint8>(frameBytes - 2, 0xAB), shortBuffer);
}

TEST_F(Decoder, RefusesBitsStoredOutsideOneToSixteen)
{
  ImageRecipe recipe = monochrome("bits", 1);
  const auto pixels = makePixels(recipe);
  Items items = {{}, opjCompress(dir, recipe, pixels, 0)};
  // Bits Stored is overwritten after loading, so only the attribute is out of range while the
  // codestream stays as written.
  for (Uint16 bitsStored : {0, 17})
  {
    const std::string path = writeEncapsulated(dir, "bits" + std::to_string(bitsStored), recipe, items, losslessUID);
    DcmFileFormat file;
    ASSERT_TRUE(file.loadFile(path.c_str()).good());
    file.getDataset()->putAndInsertUint16(DCM_BitsStored, bitsStored);
    EXPECT_TRUE(decodeDirectly(file, DJPEG2KCodecParameter(J2KUC_Default, J2KPC_Restore, OFFalse)).status ==
                EC_J2KUnsupportedBitDepth)
      << bitsStored;
  }
}

TEST_F(Decoder, GivesANewInstanceUidOnlyWhenAsked)
{
  ImageRecipe recipe = monochrome("uid", 1);
  const auto pixels = makePixels(recipe);
  const std::string path = writeEncapsulated(dir, "uid", recipe, {{}, opjCompress(dir, recipe, pixels, 0)}, losslessUID);
  // Only J2KUC_Always changes the SOP Instance UID here; J2KUC_Default and J2KUC_Never keep it.
  for (J2K_UIDCreation mode : {J2KUC_Default, J2KUC_Never, J2KUC_Always})
  {
    DcmFileFormat file;
    ASSERT_TRUE(file.loadFile(path.c_str()).good());
    OFString before, after;
    file.getDataset()->findAndGetOFString(DCM_SOPInstanceUID, before);
    ASSERT_TRUE(decodeDirectly(file, DJPEG2KCodecParameter(mode, J2KPC_Restore, OFFalse)).status.good());
    file.getDataset()->findAndGetOFString(DCM_SOPInstanceUID, after);
    EXPECT_EQ(mode == J2KUC_Always, before != after) << mode;
  }
}

TEST(CodecSelection, CanChangeCodingOnlyBetweenItsSyntaxes)
{
  DJPEG2KDecoder decoder;
  DJPEG2KLosslessEncoder lossless;
  DJPEG2KNearLosslessEncoder nearLossless;
  // The decoder only goes from a JPEG 2000 syntax to an uncompressed one. The lossless encoder
  // only goes from uncompressed to lossless-only JPEG 2000. The near-lossless encoder only goes to
  // the syntax that allows loss.
  struct Case
  {
    const DcmCodec *codec;
    E_TransferSyntax from, to;
    bool expected;
  } cases[] = {
    {&decoder, EXS_JPEG2000MulticomponentLosslessOnly, EXS_LittleEndianExplicit, true},
    {&decoder, EXS_JPEG2000Multicomponent, EXS_LittleEndianImplicit, true},
    {&decoder, EXS_JPEG2000LosslessOnly, EXS_BigEndianExplicit, true},
    {&decoder, EXS_JPEG2000, EXS_LittleEndianExplicit, true},
    {&decoder, EXS_JPEG2000LosslessOnly, EXS_JPEGProcess1, false},
    {&decoder, EXS_JPEGProcess14SV1, EXS_LittleEndianExplicit, false},
    {&lossless, EXS_LittleEndianExplicit, EXS_JPEG2000LosslessOnly, true},
    {&lossless, EXS_LittleEndianExplicit, EXS_JPEG2000, false},
    {&lossless, EXS_JPEGProcess1, EXS_JPEG2000LosslessOnly, false},
    {&nearLossless, EXS_LittleEndianImplicit, EXS_JPEG2000, true},
    {&nearLossless, EXS_LittleEndianImplicit, EXS_JPEG2000LosslessOnly, false},
  };
  for (const Case &c : cases)
    EXPECT_EQ(c.expected, c.codec->canChangeCoding(c.from, c.to) != OFFalse)
      << DcmXfer(c.from).getXferName() << " -> " << DcmXfer(c.to).getXferName();
}

// An 8-bit codestream in a data set of 16 allocated bits fills every word of the frame.
TEST_F(Decoder, WidensANarrowCodestreamToTheAllocatedSamples)
{
  // Three samples are named RGB and coded with -mct 0, like the colour cases above.
  for (Uint16 samples : {1, 3})
  {
    ImageRecipe coded;
    coded.name = "narrow" + std::to_string(samples);
    coded.samplesPerPixel = samples;
    coded.photometric = samples == 3 ? "RGB" : "MONOCHROME2";
    const auto pixels = makePixels(coded);
    // The data set claims 16 allocated bits, while the codestream comes from coded, whose values
    // are expected back in 16-bit words.
    ImageRecipe claimed = coded;
    claimed.bitsAllocated = 16;
    const std::string path = writeEncapsulated(dir, coded.name, claimed,
                                               {{}, opjCompress(dir, coded, pixels, 0, "-mct 0")}, losslessUID);
    const Decoded decoded = decodeFile(path);
    ASSERT_TRUE(decoded.status.good()) << decoded.status.text();
    EXPECT_EQ(16, decoded.bitsAllocated);
    EXPECT_EQ(expectedValues(coded, pixels), decoded.values) << samples;
  }
}
