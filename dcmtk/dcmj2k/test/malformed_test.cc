/*
 *  Malformed codestreams and image attributes: each must fail with a condition
 *  and without touching memory outside the decoder's buffers (the sanitized
 *  build of this file checks the latter).
 */
#include "fixtures.h"

#include "dcmj2k/djcodecd.h"
#include "dcmj2k/djcparam.h"

#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcpixel.h"

#include <gtest/gtest.h>

using namespace j2ktest;

namespace {

struct Malformed
{
  const char *name;
  const char *opjArguments;  // how OpenJPEG codes the 64 x 64 sample image
  Uint16 samplesCoded;       // components in the codestream
  Uint16 bitsCoded;          // precision in the codestream
  Uint16 rows, columns, samplesPerPixel, bitsAllocated, bitsStored; // what the data set claims
  Uint32 frames;
  size_t keepBytes;          // codestream cut to this many bytes, 0 keeps it whole
  bool garbage;              // codestream replaced by noise
  OFCondition expected;      // OFCondition() when any failure will do
};

const Malformed cases[] = {
  {"wider_than_columns", "", 1, 12, 64, 32, 1, 16, 12, 1, 0, false, EC_J2KImageDataMismatch},
  {"taller_than_rows", "", 1, 12, 65, 64, 1, 16, 12, 1, 0, false, EC_J2KImageDataMismatch},
  {"image_offset", "-d 5,5", 1, 12, 69, 69, 1, 16, 12, 1, 0, false, EC_J2KImageDataMismatch},
  {"subsampled", "-s 2,2", 1, 12, 64, 64, 1, 16, 12, 1, 0, false, EC_J2KImageDataMismatch},
  {"colour_in_monochrome", "-mct 0", 3, 8, 64, 64, 1, 8, 8, 1, 0, false, EC_J2KImageDataMismatch},
  {"monochrome_in_colour", "", 1, 8, 64, 64, 3, 8, 8, 1, 0, false, EC_J2KImageDataMismatch},
  {"precision_wider_than_bytes", "", 1, 16, 64, 64, 1, 8, 8, 1, 0, false, EC_J2KImageDataMismatch},
  {"colour_precision_wider_than_bytes", "-mct 0", 3, 12, 64, 64, 3, 8, 8, 1, 0, false, EC_J2KImageDataMismatch},
  {"truncated_body", "", 1, 12, 64, 64, 1, 16, 12, 1, 600, false, OFCondition()},
  {"truncated_header", "", 1, 12, 64, 64, 1, 16, 12, 1, 30, false, EC_CorruptedData},
  {"garbage", "", 1, 12, 64, 64, 1, 16, 12, 1, 0, true, EC_CorruptedData},
  // frame size times frame count beyond 32 bits, which used to wrap to a tiny buffer
  {"frames_wrap_32_bits", "", 1, 12, 32768, 32768, 1, 16, 12, 2, 0, false, EC_ElemLengthExceeds32BitField},
  {"frame_beyond_32_bits", "", 1, 12, 65535, 65535, 3, 16, 16, 1, 0, false, EC_ElemLengthExceeds32BitField},
};

void PrintTo(const Malformed &m, std::ostream *os)
{
  *os << m.name;
}

class MalformedCodestream : public ::testing::TestWithParam<Malformed>
{
protected:
  void SetUp() override
  {
    registerSystemCodecs();
    const Malformed &m = GetParam();
    ImageRecipe coded;
    coded.name = std::string(m.name) + "_coded";
    coded.samplesPerPixel = m.samplesCoded;
    coded.bitsAllocated = m.bitsCoded > 8 ? 16 : 8;
    coded.bitsStored = m.bitsCoded;
    coded.photometric = m.samplesCoded == 3 ? "RGB" : "MONOCHROME2";
    std::vector<Uint8> cs = opjCompress(dir, coded, makePixels(coded), 0, m.opjArguments);
    if (m.keepBytes) cs.resize(m.keepBytes);
    if (m.garbage)
      for (size_t i = 0; i < cs.size(); ++i) cs[i] = Uint8(i * 131 + 7);

    ImageRecipe claimed;
    claimed.name = m.name;
    claimed.rows = m.rows;
    claimed.columns = m.columns;
    claimed.samplesPerPixel = m.samplesPerPixel;
    claimed.bitsAllocated = m.bitsAllocated;
    claimed.bitsStored = m.bitsStored;
    claimed.frames = m.frames;
    claimed.photometric = m.samplesPerPixel == 3 ? "RGB" : "MONOCHROME2";
    std::vector<std::vector<Uint8>> items = {{}};
    for (Uint32 f = 0; f < m.frames; ++f) items.push_back(cs);
    path = writeEncapsulated(dir, m.name, claimed, items, "1.2.840.10008.1.2.4.90");
  }

  TempDir dir;
  std::string path;
};

} // namespace

TEST_P(MalformedCodestream, FailsWithACondition)
{
  const Malformed &m = GetParam();
  DcmFileFormat file;
  ASSERT_TRUE(file.loadFile(path.c_str()).good());
  const Decoded direct = decodeDirectly(file, DJPEG2KCodecParameter(J2KUC_Default, J2KPC_Restore, OFFalse));
  EXPECT_TRUE(direct.status.bad());
  if (m.expected.bad())
  {
    EXPECT_TRUE(direct.status == m.expected) << direct.status.text();
  }

  // the same through the toolkit, which keeps the compressed representation
  EXPECT_TRUE(decodeFile(path).status.bad());
}

TEST_P(MalformedCodestream, FailsFrameByFrameToo)
{
  const Malformed &m = GetParam();
  DcmFileFormat file;
  ASSERT_TRUE(file.loadFile(path.c_str()).good());
  DcmDataset *ds = file.getDataset();
  DcmElement *element = nullptr;
  ASSERT_TRUE(ds->findAndGetElement(DCM_PixelData, element).good());
  // a buffer for what a well-formed 64 x 64 frame of the claimed kind would need
  std::vector<Uint8> frame(size_t(64) * 64 * m.samplesPerPixel * 2 + 64, 0);
  Uint32 startFragment = 0;
  OFString colourModel;
  EXPECT_TRUE(OFstatic_cast(DcmPixelData *, element)
                ->getUncompressedFrame(ds, 0, startFragment, frame.data(), Uint32(frame.size()), colourModel)
                .bad());
}

INSTANTIATE_TEST_SUITE_P(Codestreams, MalformedCodestream, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<Malformed> &info) { return info.param.name; });
