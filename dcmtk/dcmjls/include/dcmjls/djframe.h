/*
 *  JPEG-LS encoder over CharLS: coding of one frame.
 */
#ifndef DCMJLS_DJFRAME_H
#define DCMJLS_DJFRAME_H

#include "dcmtk/config/osconfig.h"
#include "dcmtk/ofstd/ofcond.h"

#include <vector>

/// how the samples of a colour frame lie in the bitstream; both take them pixel by pixel
enum DJCharLSInterleave
{
  /// component lines in turn
  DJCLS_InterleaveLine = 1,
  /// the samples of a pixel in turn
  DJCLS_InterleaveSample = 2
};

/// one frame's samples and how to code them
struct DJCharLSFrame
{
  /// the samples, one byte each when bitsPerSample is at most 8, else two in host order
  const void *samples;
  /// length of samples in bytes: width * height * components * bytes per sample
  size_t length;
  Uint32 width;
  Uint32 height;
  /// the precision written into the bitstream, 2 to 16; every sample must be below 2^bitsPerSample
  Uint16 bitsPerSample;
  /// 1 or 3
  Uint16 components;
  DJCharLSInterleave interleave;
  /// largest difference allowed between a sample and its decoded value; 0 is lossless
  Uint16 nearLossless;
  /// the largest sample value, below 2^bitsPerSample when the values have fewer
  /// bits, so that near-lossless coding decodes to no value above it; 0 is 2^bitsPerSample - 1
  Uint16 maximumValue;
  /// the thresholds and reset value; 0 takes the default of each
  Uint16 t1, t2, t3, reset;
  /// pads an odd bitstream with a second FF before its end-of-image marker (FF FF D9)
  /// rather than with a zero byte after it
  bool ffPadding;
};

/** codes one frame into bitstream (replacing its contents), padded to even length.
 */
OFCondition DJCharLSEncodeFrame(const DJCharLSFrame &frame, std::vector<Uint8> &bitstream);

#endif
