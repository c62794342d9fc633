/*
 *  JPEG-LS encoder over CharLS: lossless coding of the stored cells.
 */
#include "djimage.h"

#include "djlayout.h"
#include "dcmjls/djutils.h"

#include "dcmtk/dcmdata/dcswap.h"
#include "dcmtk/dcmjpls/djcparam.h"
#include "dcmtk/dcmjpls/djlsutil.h"

namespace {

// Bits Stored when every cell holds just a value of that many bits, else the cell.
Uint16 precisionOf(const DJCharLSImage &image, const Uint8 *cells, size_t count)
{
  const size_t bytesPerCell = image.bitsAllocated / 8;
  const bool valuesFit = image.highBit + 1 == image.bitsStored &&
                         DJCharLSCellsFit(cells, count, bytesPerCell, image.bitsStored);
  return DJCharLSPrecisionFor(valuesFit ? image.bitsStored : image.bitsAllocated, bytesPerCell);
}

// Colour models the image layer renders were coded line by line; others as their
// cells lie.
DJCharLSInterleave defaultInterleave(const DJCharLSImage &image)
{
  if (DJCharLSRenderable(image.photometric) || image.planarConfiguration == 1) return DJCLS_InterleaveLine;
  return DJCLS_InterleaveSample;
}

} // namespace

OFCondition DJCharLSEncodeCells(const Uint16 *pixelData, Uint32 length, const DJCharLSImage &image,
                                const DJLSCodecParameter &cp, DJCharLSCodedFrames &coded,
                                double &uncompressedBytes)
{
  if (image.bitsAllocated != 8 && image.bitsAllocated != 16) return EC_JLSUnsupportedImageType;
  if (image.samplesPerPixel != 1 && image.samplesPerPixel != 3) return EC_JLSUnsupportedImageType;
  if (image.columns == 0 || image.rows == 0) return EC_JLSUnsupportedImageType;
  if (image.bitsStored == 0 || image.bitsStored > image.bitsAllocated) return EC_JLSUnsupportedBitDepth;

  const size_t bytesPerCell = image.bitsAllocated / 8;
  const size_t pixels = OFstatic_cast(size_t, image.columns) * image.rows;
  const size_t frameSize = pixels * image.samplesPerPixel * bytesPerCell;
  // The pixel data check lets through what the image layer reads, which is less than
  // the cells here for YBR_FULL_422 (two samples a pixel).
  if (OFstatic_cast(Uint64, length) < OFstatic_cast(Uint64, frameSize) * image.frames)
    return EC_JLSUncompressedBufferTooSmall;

  // 8-bit cells lie two to a little-endian word.
  Uint16 *words = OFconst_cast(Uint16 *, pixelData);
  const bool swapBytes = gLocalByteOrder == EBO_BigEndian && bytesPerCell == 1;
  if (swapBytes) (void) swapIfNecessary(EBO_LittleEndian, gLocalByteOrder, words, length, sizeof(Uint16));

  const Uint8 *cells = OFreinterpret_cast(const Uint8 *, pixelData);
  DJCharLSFrame frame;
  frame.length = frameSize;
  frame.width = image.columns;
  frame.height = image.rows;
  frame.bitsPerSample = precisionOf(image, cells, pixels * image.samplesPerPixel * image.frames);
  frame.components = image.samplesPerPixel;
  DJCharLSTakeCodingParameters(cp, defaultInterleave(image), frame);
  frame.nearLossless = 0;
  frame.maximumValue = 0;

  OFCondition cond = EC_Normal;
  std::vector<Uint8> byPixel;
  std::vector<Uint8> bitstream;
  for (Uint32 n = 0; n < image.frames && cond.good(); ++n)
  {
    DCMJLS_DEBUG("JPEG-LS encoder codes frame " << (n + 1) << " of " << image.frames << ", "
                 << frame.bitsPerSample << " bits per sample");
    const Uint8 *stored = cells + n * frameSize;
    frame.samples = stored;
    if (image.samplesPerPixel > 1 && image.planarConfiguration == 1)
    {
      DJCharLSPlanesToPixels(stored, pixels, image.samplesPerPixel, bytesPerCell, byPixel);
      frame.samples = byPixel.data();
    }
    cond = DJCharLSEncodeFrame(frame, bitstream);
    if (cond.good()) cond = coded.add(bitstream);
  }

  if (swapBytes) (void) swapIfNecessary(gLocalByteOrder, EBO_LittleEndian, words, length, sizeof(Uint16));
  uncompressedBytes = OFstatic_cast(double, pixels) * image.samplesPerPixel * image.bitsStored * image.frames / 8.0;
  return cond;
}
