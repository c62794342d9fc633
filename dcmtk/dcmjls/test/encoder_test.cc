/*
 *  The JPEG-LS encoders over CharLS, through the toolkit's codec list: what each
 *  kind of image decodes to (by the toolkit's JPEG-LS decoder and by GDCM), the
 *  attributes each coding writes, and the images they refuse.
 */
#include "dcmjls/djencode.h"

#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcpixel.h"
#include "dcmtk/dcmdata/dcpixseq.h"
#include "dcmtk/dcmdata/dcpxitem.h"
#include "dcmtk/dcmimage/diregist.h"
#include "dcmtk/dcmjpls/djdecode.h"
#include "dcmtk/dcmjpls/djrparam.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>
#include <unistd.h>

namespace {

// One test image: its Image Pixel attributes, the number of frames, and the kind of content
// cellsOf fills it with.
struct Image
{
  const char *name;
  Uint16 rows, columns, samples, bitsAllocated, bitsStored, highBit, pixelRepresentation, planar;
  Uint32 frames;
  const char *photometric;
  /// values of each cell: 0 a gradient, 1 noise, 2 negative values sign-extended,
  /// 3 an overlay bit set above the stored bits
  int content;
};

// GoogleTest prints a parameter through this function, so failures name the image.
void PrintTo(const Image &image, std::ostream *os) { *os << image.name; }

// This counts the cells of every sample of every frame.
size_t cellCount(const Image &i) { return size_t(i.rows) * i.columns * i.samples * i.frames; }

// The cells are deterministic. Noise comes from a fixed-seed linear congruential step and the
// gradient from n * 7 + n / 5. Values are masked to Bits Stored and then shifted so their top bit
// sits at High Bit.
std::vector<Uint16> cellsOf(const Image &image)
{
  std::vector<Uint16> cells(cellCount(image));
  const Uint32 mask = (1u << image.bitsStored) - 1;
  // For example, 12 stored bits with High Bit 15 give a shift of 4, and High Bit 11 gives 0.
  const int shift = image.highBit + 1 - image.bitsStored;
  Uint32 noise = 12345;
  for (size_t n = 0; n < cells.size(); ++n)
  {
    noise = noise * 1103515245u + 12345u;
    Uint32 value = image.content == 1 ? (noise >> 8) : Uint32(n * 7 + n / 5);
    value &= mask;
    // For example, with 12 stored bits the value 5 is masked by 0x7FF, negated and kept to 16 bits
    // as 0xFFFB. It is sign-extended and left unshifted.
    if (image.content == 2 && n % 3 == 0) value = Uint32(-Sint32(value & (mask >> 1))) & 0xFFFF;
    else value <<= shift;
    // Every fourth cell gets the top bit of its cell set, above the stored bits, as an embedded
    // overlay bit.
    if (image.content == 3 && n % 4 == 0) value |= 1u << (image.bitsAllocated - 1);
    // Eight-bit images keep only the low byte of each cell.
    cells[n] = Uint16(value & (image.bitsAllocated == 8 ? 0xFF : 0xFFFF));
  }
  return cells;
}

std::unique_ptr<DcmFileFormat> fileOf(const Image &image, const std::vector<Uint16> &cells)
{
  std::unique_ptr<DcmFileFormat> file(new DcmFileFormat());
  DcmDataset *ds = file->getDataset();
  // The instance UID is checked later to see whether a coding kept or replaced it.
  ds->putAndInsertString(DCM_SOPClassUID, "1.2.840.10008.5.1.4.1.1.7");
  ds->putAndInsertString(DCM_SOPInstanceUID, "1.2.3.4.5");
  ds->putAndInsertString(DCM_ImageType, "ORIGINAL\\PRIMARY");
  ds->putAndInsertUint16(DCM_Rows, image.rows);
  ds->putAndInsertUint16(DCM_Columns, image.columns);
  ds->putAndInsertUint16(DCM_SamplesPerPixel, image.samples);
  ds->putAndInsertUint16(DCM_BitsAllocated, image.bitsAllocated);
  ds->putAndInsertUint16(DCM_BitsStored, image.bitsStored);
  ds->putAndInsertUint16(DCM_HighBit, image.highBit);
  ds->putAndInsertUint16(DCM_PixelRepresentation, image.pixelRepresentation);
  ds->putAndInsertString(DCM_PhotometricInterpretation, image.photometric);
  // Planar Configuration is written only for colour images, and Number of Frames only for more
  // than one frame.
  if (image.samples > 1) ds->putAndInsertUint16(DCM_PlanarConfiguration, image.planar);
  if (image.frames > 1) ds->putAndInsertString(DCM_NumberOfFrames, std::to_string(image.frames).c_str());
  if (image.bitsAllocated == 8)
  {
    // Each Uint16 cell narrows to one byte; cellsOf has already masked the cells to 0xFF.
    std::vector<Uint8> bytes(cells.begin(), cells.end());
    ds->putAndInsertUint8Array(DCM_PixelData, bytes.data(), Uint32(bytes.size()));
  }
  else
  {
    ds->putAndInsertUint16Array(DCM_PixelData, cells.data(), Uint32(cells.size()));
  }
  return file;
}

// The first count native cells of a data set after the toolkit decoded it (colour by pixel).
std::vector<Uint16> decodedCells(DcmDataset &ds, Uint16 bitsAllocated, size_t count)
{
  // Choosing native explicit little endian makes the toolkit decode encapsulated pixel data
  // through the registered decoder.
  EXPECT_TRUE(ds.chooseRepresentation(EXS_LittleEndianExplicit, NULL).good());
  std::vector<Uint16> cells;
  if (bitsAllocated == 8)
  {
    const Uint8 *bytes = NULL;
    unsigned long length = 0;
    EXPECT_TRUE(ds.findAndGetUint8Array(DCM_PixelData, bytes, &length).good());
    // At most count cells are returned, so a shorter decoding yields fewer cells and fails the
    // comparison.
    if (bytes != NULL) cells.assign(bytes, bytes + std::min<size_t>(length, count));
  }
  else
  {
    const Uint16 *words = NULL;
    unsigned long length = 0;
    EXPECT_TRUE(ds.findAndGetUint16Array(DCM_PixelData, words, &length).good());
    if (words != NULL) cells.assign(words, words + std::min<size_t>(length, count));
  }
  return cells;
}

// Colour samples stored plane by plane, laid out pixel by pixel.
std::vector<Uint16> byPixel(const Image &image, const std::vector<Uint16> &cells)
{
  // Monochrome images and images already stored by pixel come back unchanged.
  if (image.samples == 1 || image.planar == 0) return cells;
  std::vector<Uint16> out(cells.size());
  const size_t pixels = size_t(image.rows) * image.columns;
  for (Uint32 f = 0; f < image.frames; ++f)
    for (size_t p = 0; p < pixels; ++p)
      for (Uint16 c = 0; c < image.samples; ++c)
        out[(f * pixels + p) * image.samples + c] = cells[(f * image.samples + c) * pixels + p];
  return out;
}

std::string textOf(DcmItem &ds, const DcmTagKey &tag)
{
  OFString value;
  if (ds.findAndGetOFStringArray(tag, value).bad()) return "(none)";
  return value.c_str();
}

// This returns the fragments of the encapsulated pixel data, or none when the data set is not
// encapsulated.
std::vector<std::vector<Uint8>> fragmentsOf(DcmDataset &ds)
{
  DcmElement *element = NULL;
  EXPECT_TRUE(ds.findAndGetElement(DCM_PixelData, element).good());
  DcmPixelData *pixels = static_cast<DcmPixelData *>(element);
  E_TransferSyntax xfer = EXS_Unknown;
  const DcmRepresentationParameter *parameter = NULL;
  pixels->getCurrentRepresentationKey(xfer, parameter);
  DcmPixelSequence *sequence = NULL;
  std::vector<std::vector<Uint8>> fragments;
  if (pixels->getEncapsulatedRepresentation(xfer, parameter, sequence).bad() || sequence == NULL) return fragments;
  // Item 0 is the offset table, so the fragments start at item 1.
  for (unsigned long i = 1; i < sequence->card(); ++i)
  {
    DcmPixelItem *item = NULL;
    Uint8 *data = NULL;
    sequence->getItem(item, i);
    item->getUint8Array(data);
    fragments.emplace_back(data, data + item->getLength());
  }
  return fragments;
}

// The shell runs the command, and the return value is the status from std::system.
int run(const std::string &command) { return std::system(command.c_str()); }

// The JPEG-LS decoder and the CharLS encoders are registered once for all tests and cleaned up
// after them.
class Codecs : public ::testing::Environment
{
public:
  void SetUp() override
  {
    DJLSDecoderRegistration::registerCodecs();
    DJCharLSEncoderRegistration::registerCodecs();
  }
  void TearDown() override
  {
    DJCharLSEncoderRegistration::cleanup();
    DJLSDecoderRegistration::cleanup();
  }
};
// Adding the environment at static initialisation makes GoogleTest run its SetUp before any test;
// GoogleTest owns the object.
const ::testing::Environment *const codecs = ::testing::AddGlobalTestEnvironment(new Codecs);

class Lossless : public ::testing::TestWithParam<Image>
{
};

// Every kind codes losslessly to both syntaxes: the toolkit's decoder and GDCM give
// back every cell, and every frame is one fragment of even length ending FF D9.
TEST_P(Lossless, DecodesToTheStoredCells)
{
  const Image image = GetParam();
  const std::vector<Uint16> cells = cellsOf(image);
  // Each image is coded to both syntaxes without a representation parameter, and no coding may
  // record a lossy compression.
  for (E_TransferSyntax xfer : {EXS_JPEGLSLossless, EXS_JPEGLSLossy})
  {
    std::unique_ptr<DcmFileFormat> file = fileOf(image, cells);
    DcmDataset &ds = *file->getDataset();
    ASSERT_TRUE(ds.chooseRepresentation(xfer, NULL).good()) << DcmXfer(xfer).getXferName();
    const std::vector<std::vector<Uint8>> fragments = fragmentsOf(ds);
    // Each frame must be exactly one fragment.
    ASSERT_EQ(fragments.size(), image.frames);
    for (const std::vector<Uint8> &f : fragments)
    {
      // Each fragment must have even length and end with the FF D9 end-of-image marker.
      ASSERT_EQ(f.size() % 2, 0u);
      EXPECT_EQ(f[f.size() - 2], 0xFF);
      EXPECT_EQ(f[f.size() - 1], 0xD9);
    }
    EXPECT_EQ(textOf(ds, DCM_SOPInstanceUID), "1.2.3.4.5");
    EXPECT_EQ(textOf(ds, DCM_LossyImageCompression), "(none)");

    // mkdtemp replaces the XXXXXX and creates the folder.
    char folder[] = "/tmp/dcmjls-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string coded = std::string(folder) + "/coded.dcm";
    const std::string gdcm = std::string(folder) + "/gdcm.dcm";
    ASSERT_TRUE(file->saveFile(coded.c_str(), xfer).good());
    // This needs gdcmconv on the path; --raw writes the decompressed image.
    ASSERT_EQ(run("gdcmconv --raw '" + coded + "' '" + gdcm + "'"), 0);
    DcmFileFormat byGdcm;
    ASSERT_TRUE(byGdcm.loadFile(gdcm.c_str()).good());
    // The folder is removed once GDCM's output has been loaded.
    run("rm -rf '" + std::string(folder) + "'");

    // Both decoders give colour samples by pixel, so the stored cells are rearranged the same way
    // before comparison.
    const std::vector<Uint16> expected = byPixel(image, cells);
    EXPECT_EQ(decodedCells(ds, image.bitsAllocated, cells.size()), expected) << "toolkit, " << DcmXfer(xfer).getXferName();
    std::vector<Uint16> gdcmCells = decodedCells(*byGdcm.getDataset(), image.bitsAllocated, cells.size());
    if (image.samples > 1)
    {
      Uint16 planar = 0;
      byGdcm.getDataset()->findAndGetUint16(DCM_PlanarConfiguration, planar);
      // GDCM's output must also be by pixel.
      EXPECT_EQ(planar, 0);
    }
    EXPECT_EQ(gdcmCells, expected) << "GDCM, " << DcmXfer(xfer).getXferName();
  }
}

// Each Image gives name, rows, columns, samples, Bits Allocated, Bits Stored, High Bit, Pixel
// Representation, Planar Configuration, frames, photometric interpretation and content.
INSTANTIATE_TEST_SUITE_P(Kinds, Lossless, ::testing::Values(
  Image{"one_pixel_8bit", 1, 1, 1, 8, 8, 7, 0, 0, 1, "MONOCHROME2", 0},
  // One frame where the precision is not Bits Stored: GDCM decodes no more.
  Image{"one_bit_in_8bit_cells", 5, 7, 1, 8, 1, 0, 0, 0, 1, "MONOCHROME2", 1},
  Image{"noise_8bit_odd", 3, 3, 1, 8, 8, 7, 0, 0, 3, "MONOCHROME2", 1},
  // One frame: GDCM decodes no more of MONOCHROME1.
  Image{"monochrome1", 4, 5, 1, 8, 8, 7, 0, 0, 1, "MONOCHROME1", 0},
  Image{"four_bits", 6, 6, 1, 8, 4, 3, 0, 0, 1, "MONOCHROME2", 1},
  Image{"ct_12_in_16", 33, 17, 1, 16, 12, 11, 0, 0, 1, "MONOCHROME2", 0},
  Image{"signed_sign_extended", 7, 9, 1, 16, 12, 11, 1, 0, 1, "MONOCHROME2", 2},
  Image{"signed_16", 5, 5, 1, 16, 16, 15, 1, 0, 1, "MONOCHROME2", 1},
  Image{"high_bit_not_at_top_of_stored", 4, 6, 1, 16, 12, 15, 0, 0, 1, "MONOCHROME2", 0},
  Image{"overlay_above_stored_bits", 8, 8, 1, 16, 12, 11, 0, 0, 1, "MONOCHROME2", 3},
  Image{"eight_bits_in_16bit_cells", 6, 5, 1, 16, 8, 7, 0, 0, 1, "MONOCHROME2", 1},
  Image{"rgb_by_pixel", 3, 5, 3, 8, 8, 7, 0, 0, 3, "RGB", 0},
  Image{"rgb_by_plane", 7, 3, 3, 8, 8, 7, 0, 1, 2, "RGB", 1},
  Image{"rgb_16bit", 5, 5, 3, 16, 16, 15, 0, 0, 1, "RGB", 1},
  Image{"ybr_full", 9, 7, 3, 8, 8, 7, 0, 0, 1, "YBR_FULL", 0}),
  [](const ::testing::TestParamInfo<Image> &info) { return std::string(info.param.name); });

// Near-lossless coding: every value within NEAR, and the record of a lossy coding.
TEST(NearLossless, StaysWithinNearAndRecordsTheLossyCoding)
{
  // Each image is coded with NEAR 3, across 8- and 16-bit cells, colour by plane, two frames and 6
  // stored bits.
  const Image images[] = {
    {"mono8", 17, 13, 1, 8, 8, 7, 0, 0, 2, "MONOCHROME2", 1},
    {"mono12", 9, 11, 1, 16, 12, 11, 0, 0, 1, "MONOCHROME2", 1},
    {"rgb8_by_plane", 5, 9, 3, 8, 8, 7, 0, 1, 1, "RGB", 1},
    {"mono6", 8, 8, 1, 8, 6, 5, 0, 0, 1, "MONOCHROME2", 1},
  };
  for (const Image &image : images)
  {
    SCOPED_TRACE(image.name);
    const std::vector<Uint16> cells = cellsOf(image);
    std::unique_ptr<DcmFileFormat> file = fileOf(image, cells);
    DcmDataset &ds = *file->getDataset();
    // The earlier ratio and description show that the coding appends to them rather than replacing
    // them.
    ds.putAndInsertString(DCM_LossyImageCompressionRatio, "4");
    ds.putAndInsertString(DCM_DerivationDescription, "earlier");
    const DJLSRepresentationParameter near3(3, OFFalse);
    ASSERT_TRUE(ds.chooseRepresentation(EXS_JPEGLSLossy, &near3).good());

    EXPECT_EQ(textOf(ds, DCM_LossyImageCompression), "01");
    const std::string ratios = textOf(ds, DCM_LossyImageCompressionRatio);
    // The earlier ratio stays first, and the new ratio after the backslash must be positive.
    EXPECT_EQ(ratios.substr(0, 2), "4\\");
    EXPECT_GT(atof(ratios.substr(2).c_str()), 0.0);
    // The method list is padded with an empty first value for the earlier ratio, which had no
    // method.
    EXPECT_EQ(textOf(ds, DCM_LossyImageCompressionMethod), "\\ISO_14495_1");
    EXPECT_EQ(textOf(ds, DCM_DerivationDescription),
              "near lossless JPEG-LS compression, factor " + ratios.substr(2) + " (NEAR=3) [earlier]");
    // A lossy result must get a new instance UID and a DERIVED image type.
    EXPECT_NE(textOf(ds, DCM_SOPInstanceUID), "1.2.3.4.5");
    EXPECT_EQ(textOf(ds, DCM_ImageType), "DERIVED\\PRIMARY");
    DcmItem *code = NULL;
    ASSERT_TRUE(ds.findAndGetSequenceItem(DCM_DerivationCodeSequence, code, 0).good());
    EXPECT_EQ(textOf(*code, DCM_CodeValue), "113040");

    const std::vector<Uint16> expected = byPixel(image, cells);
    const std::vector<Uint16> decoded = decodedCells(ds, image.bitsAllocated, cells.size());
    ASSERT_EQ(decoded.size(), expected.size());
    for (size_t i = 0; i < decoded.size(); ++i)
    {
      // Each decoded value must lie within NEAR of its stored value and stay below 2^Bits Stored.
      ASSERT_LE(std::abs(int(decoded[i]) - int(expected[i])), 3) << i;
      ASSERT_LT(decoded[i], 1u << image.bitsStored) << i;
    }
  }
}

// Images the encoders cannot take fail with a reason; the data set keeps its pixels.
TEST(Refused, ImagesOutsideTheCodingFailAndKeepTheirPixels)
{
  struct Case
  {
    Image image;
    E_TransferSyntax xfer;
    const char *reason;
  };
  // NEAR 2 is passed only with the lossy syntax; the lossless case passes no parameter.
  const DJLSRepresentationParameter near2(2, OFFalse);
  const Case cases[] = {
    {{"two_samples", 4, 4, 2, 8, 8, 7, 0, 0, 1, "MONOCHROME2", 0}, EXS_JPEGLSLossless, "Unsupported type of image"},
    {{"signed_near", 4, 4, 1, 16, 12, 11, 1, 0, 1, "MONOCHROME2", 2}, EXS_JPEGLSLossy,
     "Unsupported pixel representation"},
    {{"palette_near", 4, 4, 1, 8, 8, 7, 0, 0, 1, "PALETTE COLOR", 0}, EXS_JPEGLSLossy,
     "Unsupported photometric interpretation"},
    {{"one_bit_near", 4, 4, 1, 8, 1, 0, 0, 0, 1, "MONOCHROME2", 0}, EXS_JPEGLSLossy, "Unsupported bit depth"},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.image.name);
    const std::vector<Uint16> cells = cellsOf(c.image);
    std::unique_ptr<DcmFileFormat> file = fileOf(c.image, cells);
    DcmDataset &ds = *file->getDataset();
    const OFCondition cond = ds.chooseRepresentation(c.xfer, c.xfer == EXS_JPEGLSLossy ? &near2 : NULL);
    EXPECT_TRUE(cond.bad());
    EXPECT_NE(std::string(cond.text()).find(c.reason), std::string::npos) << cond.text();
    // A refused data set must still decode to its cells unchanged; every case here is monochrome,
    // so no reordering is needed.
    EXPECT_EQ(decodedCells(ds, c.image.bitsAllocated, cells.size()), cells);
    EXPECT_EQ(textOf(ds, DCM_SOPInstanceUID), "1.2.3.4.5");
  }
}

// Pixel data shorter than the cells coded is refused, not read past its end: shorter
// than the attributes say (by the pixel data check), or native YBR_FULL_422 of two
// samples a pixel, which the check lets through for the image layer.
TEST(Refused, ShortPixelData)
{
  struct Case
  {
    Image image;
    size_t cells;
    const char *reason;
  };
  // "short" gives 150 cells where 10 by 10 pixels over 2 frames need 200. "ybr_full_422" gives 8 *
  // 10 * 2 * 2 = 320 cells where three samples a pixel need 480.
  const Case cases[] = {
    {{"short", 10, 10, 1, 16, 12, 11, 0, 0, 2, "MONOCHROME2", 0}, 150, "too short"},
    {{"ybr_full_422", 8, 10, 3, 8, 8, 7, 0, 0, 2, "YBR_FULL_422", 0}, 8 * 10 * 2 * 2,
     "Uncompressed pixel data too short"},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.image.name);
    std::vector<Uint16> cells = cellsOf(c.image);
    // Truncating the cells makes the pixel data shorter than the attributes describe.
    cells.resize(c.cells);
    std::unique_ptr<DcmFileFormat> file = fileOf(c.image, cells);
    const OFCondition cond = file->getDataset()->chooseRepresentation(EXS_JPEGLSLossless, NULL);
    EXPECT_TRUE(cond.bad());
    EXPECT_NE(std::string(cond.text()).find(c.reason), std::string::npos) << cond.text();
  }
}

} // namespace
