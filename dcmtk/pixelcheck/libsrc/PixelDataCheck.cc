/*
 *  Pixel data checked against the Image Pixel attributes before a codec works on them.
 */
#include "pixelcheck/PixelDataCheck.h"

#include "dcmtk/dcmdata/dccodec.h"
#include "dcmtk/dcmdata/dcpixseq.h"

#include <sstream>

#include "CodeStreamHeader.h"
#include "ImageGeometry.h"

namespace pixelcheck {

namespace {

// Module numbers above 1023 are the toolkit's users' own.
const unsigned short moduleNumber = 1024;
const unsigned short refusalCode = 1;

std::string attributesText(const ImageGeometry &g)
{
  std::ostringstream text;
  text << g.rows << " x " << g.columns << ", " << g.samplesPerPixel << " sample(s), " << g.bitsAllocated
       << " bits allocated, " << g.frames << " frame(s)";
  return text.str();
}

// The first fragment of a frame (from 1: item 0 is the offset table), or 0 when it
// cannot be told without decoding.
unsigned long startFragmentOf(DcmPixelSequence &pixels, const ImageGeometry &g, Uint32 frame)
{
  Uint32 item = 0;
  return DcmCodec::determineStartFragment(frame, OFstatic_cast(Sint32, g.frames), &pixels, item).good() ? item : 0;
}

OFCondition checkDeclaredImage(const ImageGeometry &g, const DeclaredImage &declared, bool found, Uint32 frame)
{
  if (found && declared.rows == g.rows && declared.columns == g.columns &&
      declared.components == g.samplesPerPixel && declared.precision >= 1 && declared.precision <= g.bitsAllocated)
    return EC_Normal;
  std::ostringstream text;
  text << "frame " << frame + 1 << ": the code stream's header ";
  if (found)
    text << "(" << declared.rows << " x " << declared.columns << ", " << declared.components << " component(s), "
         << declared.precision << " bits)";
  else
    text << "(none found)";
  text << " does not agree with the image attributes (" << attributesText(g) << ")";
  return pixelDataRefusal(text.str().c_str());
}

// An RLE frame holds one segment per byte of each sample, and a PackBits segment of
// n bytes decodes to at most 64 x (n + 1) bytes: the fragments must be able to hold
// Rows x Columns bytes per segment.
OFCondition checkRleFrame(const ImageGeometry &g, FragmentReader &reader, Uint32 frame)
{
  const Uint64 frameBytes = reader.totalLength();
  const Uint32 expectedSegments = g.samplesPerPixel * ((g.bitsAllocated + 7) / 8);
  Uint32 segments = 0;
  std::ostringstream text;
  text << "frame " << frame + 1 << ": ";
  if (!readRleHeader(reader, segments) || segments != expectedSegments)
  {
    text << "the RLE header's segment count (" << segments << ") does not agree with the image attributes ("
         << attributesText(g) << ", " << expectedSegments << " segments)";
    return pixelDataRefusal(text.str().c_str());
  }
  const Uint64 decoded = OFstatic_cast(Uint64, g.rows) * g.columns * segments;
  if (decoded > 64 * (frameBytes - 64 + segments))
  {
    text << "its RLE segments (" << frameBytes << " bytes) cannot hold the image attributes' " << decoded << " bytes ("
         << attributesText(g) << ")";
    return pixelDataRefusal(text.str().c_str());
  }
  return EC_Normal;
}

OFCondition checkFrames(DcmItem &dataset, DcmPixelSequence &pixels, E_TransferSyntax xfer, Uint32 first, Uint32 end)
{
  ImageGeometry g;
  OFCondition cond = readImageGeometry(dataset, g);
  if (cond.bad()) return cond;
  const unsigned long items = pixels.card();
  const Uint64 fragments = items > 0 ? items - 1 : 0;
  if (g.frames > fragments)
  {
    std::ostringstream text;
    text << "Number of Frames (" << g.frames << ") is more than the pixel data's " << fragments << " fragment(s) hold";
    return pixelDataRefusal(text.str().c_str());
  }
  const CodeStream kind = codeStreamOf(xfer);
  if (kind == CodeStream::Unchecked) return EC_Normal;

  for (Uint32 frame = first; frame < end && frame < g.frames; ++frame)
  {
    const unsigned long start = startFragmentOf(pixels, g, frame);
    if (start == 0) break;  // left to the decoder, which finds frames as it decodes them
    const unsigned long next = frame + 1 < g.frames ? startFragmentOf(pixels, g, frame + 1) : 0;
    FragmentReader reader(pixels, start, next > start ? next : items);
    DeclaredImage declared;
    if (kind == CodeStream::Rle)
      cond = checkRleFrame(g, reader, frame);
    else if (kind == CodeStream::Jpeg)
      cond = checkDeclaredImage(g, declared, readJpegFrameHeader(reader, declared), frame);
    else
      cond = checkDeclaredImage(g, declared, readJpeg2000Size(reader, declared), frame);
    if (cond.bad()) return cond;
  }
  return EC_Normal;
}

} // namespace

OFCondition checkNativePixelData(DcmItem &dataset, Uint64 length)
{
  ImageGeometry g;
  OFCondition cond = readImageGeometry(dataset, g);
  if (cond.bad()) return cond;
  Uint64 expected = 0;
  const bool countable = nativeByteCount(g, expected);
  if (countable && length >= expected) return EC_Normal;
  std::ostringstream text;
  text << "native pixel data too short for the image attributes (" << attributesText(g) << "): " << length
       << " bytes, ";
  if (countable)
    text << expected << " needed";
  else
    text << "more than 2^64 needed";
  return pixelDataRefusal(text.str().c_str());
}

OFCondition checkEncapsulatedPixelData(DcmItem &dataset, DcmPixelSequence &pixels, E_TransferSyntax xfer)
{
  return checkFrames(dataset, pixels, xfer, 0, OFstatic_cast(Uint32, -1));
}

OFCondition checkEncapsulatedFrame(DcmItem &dataset, DcmPixelSequence &pixels, E_TransferSyntax xfer, Uint32 frame)
{
  return checkFrames(dataset, pixels, xfer, frame, frame + 1);
}

OFCondition pixelDataRefusal(const OFString &reason)
{
  return makeOFCondition(moduleNumber, refusalCode, OF_error, reason.c_str());
}

bool isPixelDataRefusal(const OFCondition &cond)
{
  return cond.module() == moduleNumber && cond.code() == refusalCode;
}

} // namespace pixelcheck
