/*
 *  JPEG-LS encoder over CharLS: the two ways of coding an image's frames.
 */
#ifndef DCMJLS_DJIMAGE_H
#define DCMJLS_DJIMAGE_H

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcofsetl.h"
#include "dcmtk/ofstd/ofcond.h"
#include "dcmtk/ofstd/ofstring.h"
#include "dcmjls/djframe.h"

#include <vector>

class DcmItem;
class DcmPixelSequence;
class DJLSCodecParameter;

/// the Image Pixel attributes the coding reads
struct DJCharLSImage
{
  Uint16 bitsAllocated;
  Uint16 bitsStored;
  Uint16 highBit;
  Uint16 samplesPerPixel;
  Uint16 planarConfiguration;
  Uint16 columns;
  Uint16 rows;
  Uint16 pixelRepresentation;
  Uint32 frames;
  OFString photometric;
};

/// reads them; Number of Frames, Planar Configuration and Pixel Representation may be missing
OFCondition DJCharLSReadImage(DcmItem &dataset, DJCharLSImage &image);

/// whether the toolkit's image layer renders this photometric interpretation
bool DJCharLSRenderable(const OFString &photometric);

/** the precision to code values of bits bits in cells of bytesPerCell bytes that
 *  the toolkit's JPEG-LS decoder reads back: 8 in 8-bit cells, at least 9 in 16-bit
 *  cells
 */
Uint16 DJCharLSPrecisionFor(Uint16 bits, size_t bytesPerCell);

/** sets what the codec parameter decides of a frame's coding: the interleave of colour
 *  frames (the given one by default), the thresholds, the reset value and the padding
 */
void DJCharLSTakeCodingParameters(const DJLSCodecParameter &cp, DJCharLSInterleave byDefault,
                                  DJCharLSFrame &frame);

/// the coded frames, one fragment each (or more, by the fragment size), and their size
class DJCharLSCodedFrames
{
public:
  explicit DJCharLSCodedFrames(const DJLSCodecParameter &cp);
  ~DJCharLSCodedFrames();

  OFCondition add(const std::vector<Uint8> &bitstream);

  /// hands the pixel sequence over, with its offset table when the codec parameter asks
  OFCondition release(DcmPixelSequence *&pixSeq);

  double compressedBytes() const { return compressedBytes_; }

private:
  DJCharLSCodedFrames(const DJCharLSCodedFrames &);
  DJCharLSCodedFrames &operator=(const DJCharLSCodedFrames &);

  const DJLSCodecParameter &cp_;
  DcmPixelSequence *sequence_;
  DcmOffsetList offsets_;
  double compressedBytes_;
};

/** codes the stored cells (8 or 16 bits) losslessly: the precision is Bits Stored
 *  when every cell holds a value of Bits Stored bits, else the whole cell.
 *  @param uncompressedBytes the frames' size counted in Bits Stored
 */
OFCondition DJCharLSEncodeCells(const Uint16 *pixelData, Uint32 length, const DJCharLSImage &image,
                                const DJLSCodecParameter &cp, DJCharLSCodedFrames &coded,
                                double &uncompressedBytes);

/** codes the stored values as the toolkit's image layer reads them (unsigned
 *  monochrome, RGB or YBR_FULL), then writes the attributes that this changes:
 *  overlays embedded in the pixel data move to their own elements; Bits Allocated,
 *  Bits Stored, High Bit and Planar Configuration follow the coded values.
 *  @param uncompressedBytes the frames' size counted in the coded precision
 */
OFCondition DJCharLSEncodeRendered(DcmItem &dataset, const DJCharLSImage &image, Uint16 nearLossless,
                                   const DJLSCodecParameter &cp, DJCharLSCodedFrames &coded,
                                   double &uncompressedBytes);

#endif
