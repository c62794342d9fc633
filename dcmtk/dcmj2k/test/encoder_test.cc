/*
 *  The encoders: paths, attribute changes, overlays, fragments, coding
 *  parameters seen by opj_dump and dcmdump, and failures.
 */
#include "fixtures.h"

#include "dcmj2k/djcodece.h"
#include "dcmj2k/djcparam.h"

#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcdeftag.h"

#include <gtest/gtest.h>
#include <regex>
#include <sstream>

using namespace j2ktest;

namespace {

DJPEG2KCodecParameter encoderParameter(OFBool preferCooked, Uint32 fragmentSize = 0, OFBool options = OFFalse,
                                       Uint16 blockSize = 64, J2K_UIDCreation uid = J2KUC_Default,
                                       OFBool secondaryCapture = OFFalse)
{
  return DJPEG2KCodecParameter(options, blockSize, blockSize, preferCooked, fragmentSize, OFTrue, uid,
                               secondaryCapture, J2KPC_Restore, OFFalse);
}

Uint16 attribute(DcmItem *ds, const DcmTagKey &tag)
{
  Uint16 value = 0xFFFF;
  ds->findAndGetUint16(tag, value);
  return value;
}

std::string text(DcmItem *ds, const DcmTagKey &tag)
{
  OFString value;
  ds->findAndGetOFString(tag, value);
  return value.c_str();
}

std::string printed(DcmItem *ds)
{
  std::ostringstream out;
  ds->loadAllDataIntoMemory();
  ds->print(out, DCMTypes::PF_shortenLongTagValues);
  return out.str();
}

std::string opjDump(const TempDir &dir, const std::vector<Uint8> &codestream)
{
  const std::string path = dir.file("dump.j2k");
  writeFile(path, codestream);
  std::string out;
  run("opj_dump -i '" + path + "'", &out);
  return out;
}

class Encoder : public ::testing::Test
{
protected:
  void SetUp() override { registerSystemCodecs(); }

  ImageRecipe image(const std::string &name, Uint16 bitsAllocated, Uint16 bitsStored)
  {
    ImageRecipe s;
    s.name = name;
    s.bitsAllocated = bitsAllocated;
    s.bitsStored = bitsStored;
    return s;
  }

  TempDir dir;
};

} // namespace

TEST_F(Encoder, CodesStoredValuesOfARescaledImageAndKeepsItsBitDepth)
{
  ImageRecipe recipe = image("rescaled", 16, 12);
  // Rescale Intercept and Slope are present so the test can show that the stored values are coded
  // and the rescale attributes stay as written.
  recipe.extraLines = {"(0028,1052) DS [-1024]", "(0028,1053) DS [2]"};
  const auto pixels = makePixels(recipe);
  const std::string source = writeDicom(dir, recipe, pixels);
  // With the codecs as registered, both transfer syntaxes must give back every stored value
  // unchanged.
  for (E_TransferSyntax xfer : {EXS_JPEG2000LosslessOnly, EXS_JPEG2000})
  {
    SCOPED_TRACE(DcmXfer(xfer).getXferName());
    DcmFileFormat file;
    // The file is reloaded for each syntax, so the first encoding leaves no representation behind
    // for the second.
    ASSERT_TRUE(file.loadFile(source.c_str()).good());
    DcmDataset *ds = file.getDataset();
    ASSERT_TRUE(ds->chooseRepresentation(xfer, nullptr).good());
    EXPECT_EQ(16, attribute(ds, DCM_BitsAllocated));
    EXPECT_EQ(12, attribute(ds, DCM_BitsStored));
    // High Bit is Bits Stored minus one: 12 - 1 = 11.
    EXPECT_EQ(11, attribute(ds, DCM_HighBit));
    EXPECT_EQ("2", text(ds, DCM_RescaleSlope));
    const std::string encoded = dir.file("rescaled.j2k.dcm");
    ASSERT_TRUE(file.saveFile(encoded.c_str(), xfer).good());
    // decodeFile decodes back to Little Endian Explicit and masks to the stored bits, so both
    // sides compare the same 12-bit values.
    EXPECT_EQ(expectedValues(recipe, pixels), decodeFile(encoded).values);
  }
}

// Only the rendered path rewrites the bit attributes: 8 stored bits in 16
// allocated become 8 allocated there, and stay 16 on the raw path, which also
// serves Photometric Interpretations that the image layer does not render.
TEST_F(Encoder, RawPathChangesNoAttribute)
{
  struct Case
  {
    const char *name;
    const char *photometric;
    bool preferCooked;
    // Bits Allocated expected in the data set after encoding, and the precision opj_dump must
    // report for the codestream.
    Uint16 bitsAllocatedAfter;
  } cases[] = {
    {"rendered_mono", "MONOCHROME2", true, 8},
    {"raw_mono", "MONOCHROME2", false, 16},
    {"palette_takes_raw_path", "PALETTE COLOR", true, 16},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    ImageRecipe recipe = image(c.name, 16, 8);
    recipe.photometric = c.photometric;
    // The palette case adds LUT descriptor and data attributes; none of the checks below read
    // their contents.
    if (recipe.photometric == "PALETTE COLOR")
      recipe.extraLines = {"(0028,1101) US 256\\0\\16", "(0028,1102) US 256\\0\\16", "(0028,1103) US 256\\0\\16",
                         "(0028,1201) OW 0", "(0028,1202) OW 0", "(0028,1203) OW 0"};
    const auto pixels = makePixels(recipe);
    DcmFileFormat file;
    ASSERT_TRUE(file.loadFile(writeDicom(dir, recipe, pixels).c_str()).good());
    DJPEG2KLosslessEncoder encoder;
    // encodeDirectly hands the pixel buffer straight to the encoder, so any attribute the encoder
    // rewrites is visible in this data set afterwards.
    const Encoded encoded = encodeDirectly(file, encoder, encoderParameter(c.preferCooked));
    ASSERT_TRUE(encoded.status.good()) << encoded.status.text();
    EXPECT_EQ(c.bitsAllocatedAfter, attribute(file.getDataset(), DCM_BitsAllocated));
    EXPECT_EQ(8, attribute(file.getDataset(), DCM_BitsStored));
    // Item 0 is the offset table and item 1 the first frame's codestream; its precision follows
    // the allocated bits, 8 on the rendered path and 16 on the raw path.
    EXPECT_NE(std::string::npos, opjDump(dir, encoded.items[1]).find(c.bitsAllocatedAfter == 8 ? "prec=8" : "prec=16"));
  }
}

TEST_F(Encoder, RefusesPixelDataShorterThanTheImage)
{
  // YBR_FULL_422 holds two samples per pixel on average, the raw path needs three
  ImageRecipe ybr = image("ybr422", 8, 8);
  ybr.samplesPerPixel = 3;
  ybr.photometric = "YBR_FULL_422";
  std::vector<Uint8> pixels = makePixels(ybr);
  // Two thirds of the bytes are enough for 4:2:2 subsampled data but short of three full samples
  // per pixel.
  pixels.resize(pixels.size() * 2 / 3);
  DcmFileFormat file;
  ASSERT_TRUE(file.loadFile(writeDicom(dir, ybr, pixels).c_str()).good());
  DJPEG2KLosslessEncoder encoder;
  Encoded encoded = encodeDirectly(file, encoder, encoderParameter(OFTrue));
  // The encoder must report the short buffer itself and hand back no pixel sequence.
  EXPECT_TRUE(encoded.status == EC_J2KUncompressedBufferTooSmall) << encoded.status.text();
  EXPECT_FALSE(encoded.sequenceReturned);

  // one byte short of rows x columns x samples x bytes x frames
  ImageRecipe mono = image("short", 16, 16);
  mono.frames = 2;
  DcmFileFormat shortFile;
  ASSERT_TRUE(shortFile.loadFile(writeDicom(dir, mono, makePixels(mono)).c_str()).good());
  // trimBytes of 1 passes the pixel length minus one byte to the encoder; the value in the data
  // set keeps its full length.
  encoded = encodeDirectly(shortFile, encoder, encoderParameter(OFFalse), 1);
  EXPECT_TRUE(encoded.status == EC_J2KUncompressedBufferTooSmall) << encoded.status.text();
  EXPECT_FALSE(encoded.sequenceReturned);

  // 2^19 frames of 8 KiB would wrap a 32-bit product to 0 bytes needed
  ImageRecipe wrap = image("wrap", 16, 16);
  DcmFileFormat wrapFile;
  ASSERT_TRUE(wrapFile.loadFile(writeDicom(dir, wrap, makePixels(wrap)).c_str()).good());
  // Only the attribute changes and the buffer still holds one frame, so the size check must work
  // with the unwrapped product to find the buffer too small.
  wrapFile.getDataset()->putAndInsertString(DCM_NumberOfFrames, "524288");
  encoded = encodeDirectly(wrapFile, encoder, encoderParameter(OFFalse));
  EXPECT_TRUE(encoded.status == EC_J2KUncompressedBufferTooSmall) << encoded.status.text();
  EXPECT_FALSE(encoded.sequenceReturned);
}

TEST_F(Encoder, MovesAnOverlayOutOfTheHighBits)
{
  ImageRecipe recipe = image("overlay", 16, 12);
  // Bit 12 lies just above the 12 stored bits, inside the 16 allocated.
  recipe.overlayBit = 12;
  const auto pixels = makePixels(recipe);
  const std::string encoded = dir.file("overlay.j2k.dcm");
  ASSERT_TRUE(convertFile(writeDicom(dir, recipe, pixels), EXS_JPEG2000LosslessOnly, encoded).good());

  DcmFileFormat file;
  ASSERT_TRUE(file.loadFile(encoded.c_str()).good());
  DcmDataset *ds = file.getDataset();
  // After encoding, the overlay stands on its own: Overlay Bits Allocated 1 and Overlay Bit
  // Position 0.
  EXPECT_EQ(1, attribute(ds, DcmTagKey(0x6000, 0x0100)));
  EXPECT_EQ(0, attribute(ds, DcmTagKey(0x6000, 0x0102)));
  const Uint8 *bits = nullptr;
  unsigned long count = 0;
  ASSERT_TRUE(ds->findAndGetUint8Array(DcmTagKey(0x6000, 0x3000), bits, &count).good());
  // Overlay Data must hold at least one bit per pixel.
  ASSERT_GE(count * 8, size_t(recipe.rows) * recipe.columns);
  size_t wrong = 0;
  for (size_t y = 0; y < recipe.rows; ++y)
    for (size_t x = 0; x < recipe.columns; ++x)
    {
      const size_t i = y * recipe.columns + x;
      // These fixed bounds equal makePixels' rectangle from a quarter to half of each side only
      // for a 64 by 64 image, so a different default size breaks this check.
      const bool inRectangle = x >= 16 && x < 32 && y >= 16 && y < 32;
      // Overlay bits are packed least significant bit first: pixel i is bit i % 8 of byte i / 8.
      wrong += ((bits[i / 8] >> (i % 8)) & 1) != (inRectangle ? 1 : 0);
    }
  EXPECT_EQ(0u, wrong);
  EXPECT_EQ(expectedValues(recipe, pixels), decodeFile(encoded).values); // overlay bits gone from the samples
}

TEST_F(Encoder, WritesOneFrameAfterAnotherWithAnOffsetTable)
{
  ImageRecipe recipe = image("frames", 16, 16);
  recipe.frames = 3;
  const auto pixels = makePixels(recipe);
  const std::string encoded = dir.file("frames.j2k.dcm");
  ASSERT_TRUE(convertFile(writeDicom(dir, recipe, pixels), EXS_JPEG2000LosslessOnly, encoded).good());

  std::string dump;
  ASSERT_EQ(0, run("dcmdump '" + encoded + "'", &dump));
  // Captures the length that dcmdump prints after the # of each pixel item line.
  const std::regex itemLine(R"(\(fffe,e000\) pi ([^#]*)#\s*(\d+), 1 Item)");
  std::vector<unsigned long> lengths;
  for (std::sregex_iterator it(dump.begin(), dump.end(), itemLine), end; it != end; ++it)
    lengths.push_back(std::stoul((*it)[2]));
  ASSERT_EQ(4u, lengths.size()) << dump;
  // Three frames times one 4-byte offset each.
  EXPECT_EQ(12u, lengths[0]);
  EXPECT_NE(std::string::npos, dump.find("PixelSequence #=4")) << dump;

  const auto items = encapsulatedItems(encoded);
  ASSERT_EQ(4u, items.size());
  Uint32 expectedOffset = 0;
  for (size_t f = 0; f < 3; ++f)
  {
    const Uint8 *entry = &items[0][4 * f];
    // Offset table entries are little-endian 32-bit values.
    EXPECT_EQ(expectedOffset, Uint32(entry[0]) | Uint32(entry[1]) << 8 | Uint32(entry[2]) << 16 | Uint32(entry[3]) << 24);
    // Each offset grows by the previous item's length plus its 8-byte item tag and length; frames
    // of 500 and 600 bytes would give entries 0, 508 and 1116.
    expectedOffset += Uint32(lengths[f + 1]) + 8;
    // Every frame item must start with the FF 4F start-of-codestream marker, so a frame is neither
    // split nor prefixed.
    EXPECT_EQ(0xFF, items[f + 1][0]);
    EXPECT_EQ(0x4F, items[f + 1][1]);
  }
  // the frames keep their order
  const Decoded decoded = decodeFile(encoded);
  EXPECT_EQ(expectedValues(recipe, pixels), decoded.values);
  EXPECT_EQ("3", decoded.numberOfFrames);
}

TEST_F(Encoder, CodesReversiblyInOneLayerWithoutColourTransform)
{
  struct Case
  {
    const char *name;
    Uint16 samples;
    const char *photometric;
    Uint16 pixelRepresentation;
    OFBool preferCooked;
    OFBool options;
    Uint16 blockSize;
    // Substrings that must each appear somewhere in the opj_dump output.
    std::vector<std::string> expected;
  } cases[] = {
    {"mono8", 1, "MONOCHROME2", 0, OFTrue, OFFalse, 32,
     {"numcomps=1", "prec=8", "sgnd=0", "numlayers=1", "mct=0", "qmfbid=1", "numresolutions=6", "cblkw=2^6", "cblkh=2^6", "prg=0"}},
    {"signed", 1, "MONOCHROME2", 1, OFTrue, OFFalse, 64, {"sgnd=1"}},
    {"rgb_raw", 3, "RGB", 0, OFFalse, OFFalse, 64, {"numcomps=3", "mct=0"}},
    {"rgb_rendered", 3, "RGB", 0, OFTrue, OFFalse, 64, {"numcomps=3", "mct=0"}},
    {"code_blocks", 1, "MONOCHROME2", 0, OFTrue, OFTrue, 32, {"cblkw=2^5", "cblkh=2^5"}},
  };
  // mono8 passes block size 32 with options off yet expects 2^6 code blocks, while code_blocks
  // turns options on and gets 2^5: the block size takes effect only with options set.
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    ImageRecipe recipe = image(c.name, 8, 8);
    recipe.samplesPerPixel = c.samples;
    recipe.photometric = c.photometric;
    recipe.pixelRepresentation = c.pixelRepresentation;
    DcmFileFormat file;
    ASSERT_TRUE(file.loadFile(writeDicom(dir, recipe, makePixels(recipe)).c_str()).good());
    DJPEG2KLosslessEncoder encoder;
    const Encoded encoded = encodeDirectly(file, encoder, encoderParameter(c.preferCooked, 0, c.options, c.blockSize));
    ASSERT_TRUE(encoded.status.good()) << encoded.status.text();
    const std::string dump = opjDump(dir, encoded.items.at(1));
    for (const std::string &field : c.expected) EXPECT_NE(std::string::npos, dump.find(field)) << field << "\n" << dump;
  }
}

TEST_F(Encoder, SplitsFramesIntoFragmentsOfTheGivenSize)
{
  ImageRecipe recipe = image("fragments", 8, 8);
  // Noise keeps the codestream above 2048 bytes, so splitting yields at least three fragments.
  recipe.noise = 40;
  const auto pixels = makePixels(recipe);
  DcmFileFormat file;
  ASSERT_TRUE(file.loadFile(writeDicom(dir, recipe, pixels).c_str()).good());
  DJPEG2KLosslessEncoder encoder;
  const Encoded whole = encodeDirectly(file, encoder, encoderParameter(OFTrue, 0));
  ASSERT_EQ(2u, whole.items.size());
  const size_t size = whole.items[1].size();
  ASSERT_GT(size, 2048u);

  const std::string path = dir.file("split.dcm");
  // Fragment size 1 gives fragments of 1024 bytes, as the count below assumes; the path makes
  // encodeDirectly keep the sequence and save the file for GDCM.
  const Encoded split = encodeDirectly(file, encoder, encoderParameter(OFTrue, 1), 0, path);
  ASSERT_TRUE(split.status.good()) << split.status.text();
  // Rounds up: a 2500-byte codestream gives 3 fragments of 1024, 1024 and 452 bytes, plus the
  // offset table item.
  const size_t fragments = (size + 1023) / 1024;
  ASSERT_EQ(fragments + 1, split.items.size());
  for (size_t i = 1; i < fragments; ++i) EXPECT_EQ(1024u, split.items[i].size());
  EXPECT_EQ(size - 1024 * (fragments - 1), split.items[fragments].size());
  std::vector<Uint8> joined;
  for (size_t i = 1; i <= fragments; ++i) joined.insert(joined.end(), split.items[i].begin(), split.items[i].end());
  EXPECT_EQ(whole.items[1], joined);

  // GDCM gathers the fragments too
  std::string log;
  // gdcmconv --raw writes the file uncompressed, which decodeFile then reads like any other.
  ASSERT_EQ(0, run("gdcmconv --raw '" + path + "' '" + dir.file("split_raw.dcm") + "'", &log)) << log;
  EXPECT_EQ(expectedValues(recipe, pixels), decodeFile(dir.file("split_raw.dcm")).values);
}

// OpenJPEG cannot code six resolution levels below 32 pixels a side, and noise
// codes larger than its raw samples: both must still encode losslessly.
TEST_F(Encoder, CodesSmallFramesAndFramesThatDoNotCompress)
{
  struct Case
  {
    const char *name;
    Uint16 rows, columns, samples, bits;
    // Noise is the modulus applied to makePixels' hash; 256 and 65536 cover the whole 8- and
    // 16-bit range.
    Uint32 noise;
  } cases[] = {
    {"one_pixel", 1, 1, 1, 8, 8},
    {"five_by_seven", 5, 7, 1, 16, 8},
    {"thirty_one", 31, 40, 1, 8, 8},
    {"thin_colour", 16, 300, 3, 8, 8},
    {"noise_mono8", 256, 256, 1, 8, 256},
    {"noise_rgb16", 128, 128, 3, 16, 65536},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    ImageRecipe recipe = image(c.name, c.bits, c.bits);
    recipe.rows = c.rows;
    recipe.columns = c.columns;
    recipe.samplesPerPixel = c.samples;
    recipe.photometric = c.samples == 3 ? "RGB" : "MONOCHROME2";
    recipe.noise = c.noise;
    const auto pixels = makePixels(recipe);
    const std::string encoded = dir.file(std::string(c.name) + ".j2k.dcm");
    ASSERT_TRUE(convertFile(writeDicom(dir, recipe, pixels), EXS_JPEG2000LosslessOnly, encoded).good());
    EXPECT_EQ(expectedValues(recipe, pixels), decodeFile(encoded).values);
    const std::string raw = dir.file(std::string(c.name) + ".gdcm.dcm");
    std::string log;
    // A second decoder, GDCM, must read the same values back from the codestream.
    ASSERT_EQ(0, run("gdcmconv --raw '" + encoded + "' '" + raw + "'", &log)) << log;
    EXPECT_EQ(expectedValues(recipe, pixels), decodeFile(raw).values);
    if (c.noise > 255) // larger than the raw frame and the reserve the output starts with
    {
      EXPECT_GT(encapsulatedItems(encoded).at(1).size(), pixels.size() + 1024);
    }
  }
}

// An image layer that renders 24 stored bits gets its overlay moved out before
// the bit depth is refused: the data set must come back as it was.
TEST_F(Encoder, FailedEncodingLeavesTheDataSetAsItWas)
{
  ImageRecipe recipe = image("deep", 32, 24);
  // Bit 28 lies above the 24 stored bits within 32 allocated.
  recipe.overlayBit = 28;
  const std::string source = writeDicom(dir, recipe, makePixels(recipe));

  DcmFileFormat direct;
  ASSERT_TRUE(direct.loadFile(source.c_str()).good());
  DJPEG2KLosslessEncoder encoder;
  // Printout taken before the call, compared after it to show the encoder put back everything it
  // moved.
  const std::string before = printed(direct.getDataset());
  const Encoded encoded = encodeDirectly(direct, encoder, encoderParameter(OFTrue));
  EXPECT_TRUE(encoded.status == EC_J2KUnsupportedBitDepth) << encoded.status.text();
  EXPECT_FALSE(encoded.sequenceReturned);
  EXPECT_EQ(before, printed(direct.getDataset()));

  // through the toolkit: the fall-back writes the original bytes again
  DcmFileFormat file;
  ASSERT_TRUE(file.loadFile(source.c_str()).good());
  // Through the toolkit the same refusal makes chooseRepresentation fail, and no Overlay Data
  // element may remain.
  EXPECT_TRUE(file.getDataset()->chooseRepresentation(EXS_JPEG2000LosslessOnly, nullptr).bad());
  EXPECT_FALSE(file.getDataset()->tagExists(DcmTagKey(0x6000, 0x3000)));
  const std::string again = dir.file("again.dcm");
  ASSERT_TRUE(file.saveFile(again.c_str(), EXS_LittleEndianExplicit).good());
  const std::string reference = dir.file("reference.dcm");
  DcmFileFormat untouched;
  ASSERT_TRUE(untouched.loadFile(source.c_str()).good());
  ASSERT_TRUE(untouched.saveFile(reference.c_str(), EXS_LittleEndianExplicit).good());
  // Both files are written the same way, so equal bytes mean the failed attempt left no trace in
  // the data set.
  EXPECT_TRUE(readFile(reference) == readFile(again));
}

TEST_F(Encoder, NewInstanceAndSecondaryCaptureOnlyWhenAsked)
{
  struct Case
  {
    J2K_UIDCreation uid;
    OFBool secondaryCapture;
    // Whether a new SOP Instance UID is expected after encoding.
    bool newInstance;
  } cases[] = {
    {J2KUC_Default, OFFalse, false},
    {J2KUC_Never, OFFalse, false},
    {J2KUC_Always, OFFalse, true},
    {J2KUC_Default, OFTrue, true},
  };
  ImageRecipe recipe = image("ct", 16, 12);
  recipe.sopClass = "1.2.840.10008.5.1.4.1.1.2";
  const std::string source = writeDicom(dir, recipe, makePixels(recipe));
  for (const Case &c : cases)
  {
    SCOPED_TRACE(std::to_string(c.uid) + (c.secondaryCapture ? " SC" : ""));
    DcmFileFormat file;
    ASSERT_TRUE(file.loadFile(source.c_str()).good());
    DcmDataset *ds = file.getDataset();
    // Copied before encoding, since the encoder works on this same data set.
    const std::string uid = text(ds, DCM_SOPInstanceUID);
    // With default UID creation this near-lossless encoder keeps the instance UID unless secondary
    // capture is asked for, as the cases expect.
    DJPEG2KNearLosslessEncoder encoder;
    const Encoded encoded =
      encodeDirectly(file, encoder, encoderParameter(OFTrue, 0, OFFalse, 64, c.uid, c.secondaryCapture));
    ASSERT_TRUE(encoded.status.good()) << encoded.status.text();
    EXPECT_EQ(c.newInstance, uid != text(ds, DCM_SOPInstanceUID));
    // The SOP Class changes only when secondary capture is asked for.
    EXPECT_EQ(c.secondaryCapture ? "1.2.840.10008.5.1.4.1.1.7" : recipe.sopClass, text(ds, DCM_SOPClassUID));
    // A new instance must reference its source in Source Image Sequence with a purpose code.
    if (c.newInstance)
    {
      DcmItem *reference = nullptr;
      ASSERT_TRUE(ds->findAndGetSequenceItem(DCM_SourceImageSequence, reference, 0).good());
      DcmItem *purpose = nullptr;
      ASSERT_TRUE(reference->findAndGetSequenceItem(DCM_PurposeOfReferenceCodeSequence, purpose, 0).good());
      EXPECT_EQ("121320", text(purpose, DCM_CodeValue));
    }
  }
}
