/*
 *  Codec parameters, representation parameters, conditions and registration.
 */
#include "fixtures.h"

#include "dcmj2k/djcparam.h"
#include "dcmj2k/djdecode.h"
#include "dcmj2k/djencode.h"
#include "dcmj2k/djrparam.h"
#include "dcmj2k/djutils.h"

#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmjpeg/djrplol.h"
#include "dcmtk/dcmjpls/djlsutil.h"

#include <gtest/gtest.h>
#include <memory>

using namespace j2ktest;

// The ten-argument encoder form is checked field by field on the object and on its clone, so
// clone() must copy every field.
TEST(CodecParameter, EncoderFormTakesEachArgumentToItsField)
{
  DJPEG2KCodecParameter cp(OFTrue, 32, 16, OFFalse, 7, OFFalse, J2KUC_Always, OFTrue, J2KPC_ColorByPlane, OFTrue);
  std::unique_ptr<DJPEG2KCodecParameter> copy(static_cast<DJPEG2KCodecParameter *>(cp.clone()));
  for (const DJPEG2KCodecParameter *p : {&cp, copy.get()})
  {
    EXPECT_TRUE(p->getOptionsEnabled());
    EXPECT_EQ(32, p->getCodeBlockWidth());
    EXPECT_EQ(16, p->getCodeBlockHeight());
    EXPECT_FALSE(p->getPreferCookedEncoding());
    EXPECT_EQ(7u, p->getFragmentSize());
    EXPECT_FALSE(p->getCreateOffsetTable());
    EXPECT_EQ(J2KUC_Always, p->getUIDCreation());
    EXPECT_TRUE(p->getConvertToSecondaryCapture());
    EXPECT_EQ(J2KPC_ColorByPlane, p->getPlanarConfiguration());
    EXPECT_TRUE(p->ignoreOffsetTable());
    EXPECT_STREQ("DJPEG2KCodecParameter", p->className());
  }
}

// The three-argument decoder form sets only UID creation, planar configuration and the
// offset-table flag. All other fields take fixed values: options off, fragment size 0, offset
// table and cooked encoding on, no secondary capture.
TEST(CodecParameter, DecoderFormFixesTheEncoderFields)
{
  DJPEG2KCodecParameter cp(J2KUC_Never, J2KPC_Auto, OFTrue);
  EXPECT_FALSE(cp.getOptionsEnabled());
  EXPECT_EQ(0u, cp.getFragmentSize());
  EXPECT_TRUE(cp.getCreateOffsetTable());
  EXPECT_TRUE(cp.getPreferCookedEncoding());
  EXPECT_FALSE(cp.getConvertToSecondaryCapture());
  EXPECT_EQ(J2KUC_Never, cp.getUIDCreation());
  EXPECT_EQ(J2KPC_Auto, cp.getPlanarConfiguration());
  EXPECT_TRUE(cp.ignoreOffsetTable());
}

TEST(RepresentationParameter, ComparesLosslessAlikeAndLossyByQuality)
{
  struct Case
  {
    Uint16 q1;
    bool lossless1;
    Uint16 q2;
    bool lossless2;
    bool equal;
  } cases[] = {
    {0, true, 90, true, true},    // lossless: quality does not matter
    {50, true, 50, false, false}, // lossless against lossy
    {50, false, 50, true, false},
    {50, false, 50, false, true},
    {50, false, 60, false, false},
  };
  // Lossless parameters compare equal whatever their quality; lossy ones compare equal only to
  // lossy ones of the same quality, as rows 1, 4 and 5 show.
  for (const Case &c : cases)
  {
    DJPEG2KRepresentationParameter a(c.q1, c.lossless1), b(c.q2, c.lossless2);
    EXPECT_EQ(c.equal, a == b) << c.q1 << "/" << c.lossless1 << " vs " << c.q2 << "/" << c.lossless2;
  }
  DJPEG2KRepresentationParameter lossless(0, OFTrue);
  // A representation parameter of another class must compare unequal, even when both are lossless.
  DJ_RPLossless otherClass;
  EXPECT_FALSE(lossless == otherClass);
  // The class name is pinned exactly, and it is spelled differently from the codec parameter's.
  EXPECT_STREQ("DJP2KRepresentationParameter", lossless.className());
  std::unique_ptr<DcmRepresentationParameter> copy(lossless.clone());
  EXPECT_TRUE(*copy == lossless);
}

TEST(Conditions, UseTheJpeg2000ModuleNumberAndKeepTheirCodes)
{
  struct Case
  {
    OFCondition ours;
    OFCondition jpegLs;
    unsigned short code;
  } cases[] = {
    {EC_J2KUncompressedBufferTooSmall, EC_JLSUncompressedBufferTooSmall, 1},
    {EC_J2KUnsupportedBitDepth, EC_JLSUnsupportedBitDepth, 9},
    {EC_J2KCannotComputeNumberOfFragments, EC_JLSCannotComputeNumberOfFragments, 10},
    {EC_J2KImageDataMismatch, EC_JLSImageDataMismatch, 11},
    {EC_J2KUnsupportedImageType, EC_JLSUnsupportedImageType, 14},
  };
  // Each JPEG 2000 condition must have module 18 and the same code as its JPEG-LS counterpart, yet
  // compare unequal to it. Its message text must be longer than ten characters.
  for (const Case &c : cases)
  {
    EXPECT_EQ(18, c.ours.module());
    EXPECT_EQ(c.code, c.ours.code());
    EXPECT_EQ(c.jpegLs.code(), c.ours.code());
    EXPECT_TRUE(c.ours.bad());
    EXPECT_FALSE(c.ours == c.jpegLs) << c.ours.text();
    EXPECT_GT(strlen(c.ours.text()), 10u);
  }
  EXPECT_STREQ("Uncompressed pixel data too short for uncompressed image", OFCondition(EC_J2KUncompressedBufferTooSmall).text());
}

TEST(Registration, VersionTextNamesTheModuleAndOpenJpeg)
{
  // Both registrations must report the same version text, which names OpenJPEG 2.
  const OFString version = DJPEG2KDecoderRegistration::getLibraryVersionString();
  EXPECT_NE(OFString_npos, version.find("OpenJPEG 2."));
  EXPECT_EQ(version, DJPEG2KEncoderRegistration::getLibraryVersionString());
}

// A later call with other settings must not replace the first registration:
// one fragment per frame, a filled offset table, rendered coding (which
// rewrites Bits Allocated 16 with 8 stored bits to 8).
TEST(Registration, SecondCallKeepsTheFirstSettings)
{
  // The first registration uses the settings of registerSystemCodecs. The two calls that follow,
  // with a fragment size of 1, no offset table, always-new UIDs and 32 x 32 code blocks, must have
  // no effect.
  registerSystemCodecs();
  DJPEG2KEncoderRegistration::registerCodecs(OFTrue, 32, 32, OFFalse, 1, OFFalse, J2KUC_Always, OFTrue);
  DJPEG2KDecoderRegistration::registerCodecs(J2KUC_Always, J2KPC_ColorByPlane, OFTrue);

  TempDir dir;
  ImageRecipe recipe;
  recipe.name = "second";
  recipe.rows = recipe.columns = 128;
  recipe.bitsAllocated = 16;
  recipe.bitsStored = 8;
  recipe.frames = 3;
  // Full-range noise keeps each frame above 1024 bytes, so the second call's fragment size would
  // split frames into several items if it had replaced the first settings.
  recipe.noise = 255;
  const std::vector<Uint8> pixels = makePixels(recipe);
  const std::string source = writeDicom(dir, recipe, pixels);
  const std::string encoded = dir.file("second.j2k.dcm");
  ASSERT_TRUE(convertFile(source, EXS_JPEG2000LosslessOnly, encoded).good());

  const auto items = encapsulatedItems(encoded);
  ASSERT_EQ(4u, items.size()); // offset table and one item per frame, though each exceeds 1 KiB
  // 12 bytes are three 4-byte offsets, one per frame, which shows the offset table was filled.
  EXPECT_EQ(12u, items[0].size());
  for (size_t i = 1; i < items.size(); ++i) EXPECT_GT(items[i].size(), 1024u);

  DcmFileFormat file;
  ASSERT_TRUE(file.loadFile(encoded.c_str()).good());
  Uint16 bitsAllocated = 0;
  OFString sopClass, sopInstance;
  file.getDataset()->findAndGetUint16(DCM_BitsAllocated, bitsAllocated);
  file.getDataset()->findAndGetOFString(DCM_SOPClassUID, sopClass);
  file.getDataset()->findAndGetOFString(DCM_SOPInstanceUID, sopInstance);
  // Rendered coding turns 16 allocated bits with 8 stored into 8 allocated. The SOP class must
  // stay, and the instance UID must stay the source's, so J2KUC_Always from the second call was
  // not applied.
  EXPECT_EQ(8, bitsAllocated);
  EXPECT_EQ(OFString(recipe.sopClass.c_str()), sopClass);
  EXPECT_EQ(OFString("1.2.826.0.1.3680043.2.1143.555.128.128"), sopInstance);

  std::string dump;
  const std::string codestream = dir.file("frame.j2k");
  writeFile(codestream, items[1]);
  ASSERT_EQ(0, run("opj_dump -i '" + codestream + "'", &dump));
  // opj_dump prints the code-block width as a power of two; 2^6 is 64, not the 32 of the second
  // call.
  EXPECT_NE(std::string::npos, dump.find("cblkw=2^6")) << dump;

  const Decoded decoded = decodeFile(encoded);
  ASSERT_TRUE(decoded.status.good()) << decoded.status.text();
  // After the change to 8 allocated bits, the three decoded frames must still match the recipe's
  // stored values.
  EXPECT_EQ(expectedValues(recipe, pixels), decoded.values);
  EXPECT_EQ("3", decoded.numberOfFrames);
}

TEST(Registration, CleanupRemovesTheCodecsAndAllowsANewRegistration)
{
  registerSystemCodecs();
  TempDir dir;
  ImageRecipe recipe;
  recipe.name = "cleanup";
  const std::string source = writeDicom(dir, recipe, makePixels(recipe));

  // Once both registrations are cleaned up, no encoder is left, so conversion must fail.
  // Registering again must bring back both encoding and decoding.
  DJPEG2KEncoderRegistration::cleanup();
  DJPEG2KDecoderRegistration::cleanup();
  EXPECT_TRUE(convertFile(source, EXS_JPEG2000LosslessOnly, dir.file("none.dcm")).bad());

  registerSystemCodecs();
  EXPECT_TRUE(convertFile(source, EXS_JPEG2000LosslessOnly, dir.file("again.dcm")).good());
  EXPECT_TRUE(decodeFile(dir.file("again.dcm")).status.good());
}
