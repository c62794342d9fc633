/*
 *  JPEG-LS encoder over CharLS: image attributes and the coded frames.
 */
#include "djimage.h"

#include "dcmjls/djframe.h"

#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcitem.h"
#include "dcmtk/dcmdata/dcpixseq.h"
#include "dcmtk/dcmdata/dcpxitem.h"
#include "dcmtk/dcmjpls/djcparam.h"

// Bits Allocated through Photometric Interpretation are required; the first one missing returns
// its condition with image only partly filled. Pixel Representation and Planar Configuration
// default to 0 when absent.
OFCondition DJCharLSReadImage(DcmItem &dataset, DJCharLSImage &image)
{
  OFCondition cond = dataset.findAndGetUint16(DCM_BitsAllocated, image.bitsAllocated);
  if (cond.good()) cond = dataset.findAndGetUint16(DCM_BitsStored, image.bitsStored);
  if (cond.good()) cond = dataset.findAndGetUint16(DCM_HighBit, image.highBit);
  if (cond.good()) cond = dataset.findAndGetUint16(DCM_SamplesPerPixel, image.samplesPerPixel);
  if (cond.good()) cond = dataset.findAndGetUint16(DCM_Columns, image.columns);
  if (cond.good()) cond = dataset.findAndGetUint16(DCM_Rows, image.rows);
  if (cond.good()) cond = dataset.findAndGetOFString(DCM_PhotometricInterpretation, image.photometric);
  if (cond.bad()) return cond;
  if (dataset.findAndGetUint16(DCM_PixelRepresentation, image.pixelRepresentation).bad())
    image.pixelRepresentation = 0;
  Sint32 frames = 1;
  // An absent, zero or negative Number of Frames, such as -3, counts as one frame.
  if (dataset.findAndGetSint32(DCM_NumberOfFrames, frames).bad() || frames < 1) frames = 1;
  image.frames = OFstatic_cast(Uint32, frames);
  if (dataset.findAndGetUint16(DCM_PlanarConfiguration, image.planarConfiguration).bad())
    image.planarConfiguration = 0;
  return EC_Normal;
}

// Exact string matches only; every other model, YBR_FULL_422 among them, is not renderable here.
bool DJCharLSRenderable(const OFString &photometric)
{
  return photometric == "MONOCHROME1" || photometric == "MONOCHROME2" || photometric == "RGB" ||
         photometric == "YBR_FULL";
}

// Example: 12 bits in 16-bit cells gives 12, 8 bits in 16-bit cells gives 9, and any value in
// 8-bit cells gives 8.
Uint16 DJCharLSPrecisionFor(Uint16 bits, size_t bytesPerCell)
{
  // It reads precisions up to 8 into 8-bit cells and above 8 into 16-bit cells;
  // its CharLS build refuses precisions below 6 and misreads some streams of 6 and 7.
  if (bytesPerCell == 1) return 8;
  return bits < 9 ? 9 : bits;
}

// An explicit interleave in cp overrides byDefault; any other mode takes the caller's choice.
// Sizes, samples, nearLossless and maximumValue are left for the caller to set.
void DJCharLSTakeCodingParameters(const DJLSCodecParameter &cp, DJCharLSInterleave byDefault,
                                  DJCharLSFrame &frame)
{
  switch (cp.getJplsInterleaveMode())
  {
    case DJLSCodecParameter::interleaveSample: frame.interleave = DJCLS_InterleaveSample; break;
    case DJLSCodecParameter::interleaveLine: frame.interleave = DJCLS_InterleaveLine; break;
    default: frame.interleave = byDefault; break;
  }
  frame.t1 = cp.getT1();
  frame.t2 = cp.getT2();
  frame.t3 = cp.getT3();
  frame.reset = cp.getReset();
  frame.ffPadding = cp.getUseFFbitstreamPadding() != OFFalse;
}

// The sequence belongs to this object until release; the destructor deletes it when it was not
// released.
DJCharLSCodedFrames::DJCharLSCodedFrames(const DJLSCodecParameter &cp)
: cp_(cp)
, sequence_(new DcmPixelSequence(DCM_PixelSequenceTag))
, offsets_()
, compressedBytes_(0)
{
  // The empty first item stays in place for the offset table, which release fills when cp asks for
  // one.
  sequence_->insert(new DcmPixelItem(DCM_PixelItemTag)); // the Basic Offset Table
}

DJCharLSCodedFrames::~DJCharLSCodedFrames()
{
  delete sequence_;
}

// compressedBytes_ sums the padded stream sizes, which the compression ratio divides by; offsets_
// gathers the per-frame offsets that release writes into the table.
OFCondition DJCharLSCodedFrames::add(const std::vector<Uint8> &bitstream)
{
  compressedBytes_ += OFstatic_cast(double, bitstream.size());
  return sequence_->storeCompressedFrame(offsets_, OFconst_cast(Uint8 *, bitstream.data()),
                                         OFstatic_cast(Uint32, bitstream.size()), cp_.getFragmentSize());
}

// On success ownership passes to pixSeq; when the table cannot be built, the sequence stays here
// and is deleted with this object.
OFCondition DJCharLSCodedFrames::release(DcmPixelSequence *&pixSeq)
{
  if (cp_.getCreateOffsetTable())
  {
    DcmPixelItem *table = NULL;
    OFCondition cond = sequence_->getItem(table, 0);
    if (cond.good()) cond = table->createOffsetTable(offsets_);
    if (cond.bad()) return cond;
  }
  pixSeq = sequence_;
  // Nulled so the destructor leaves the released sequence alone.
  sequence_ = NULL;
  return EC_Normal;
}
