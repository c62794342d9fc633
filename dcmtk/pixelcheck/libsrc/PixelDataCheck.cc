/*
 *  Pixel data checked against the Image Pixel attributes before a codec works on them.
 */
#include "pixelcheck/PixelDataCheck.h"

#include <sstream>

#include "CodeStreamHeader.h"
#include "FrameLocation.h"
#include "Fragments.h"
#include "ImageGeometry.h"
#include "RleFrame.h"

namespace pixelcheck {

namespace {

// Module numbers above 1023 are the toolkit's users' own.
const unsigned short moduleNumber = 1024;
const unsigned short refusalCode = 1;
// The longest value of an element, native pixel data included.
const Uint64 maxNativeBytes = 0xFFFFFFFE;

std::string attributesText(const ImageGeometry &g)
{
  std::ostringstream text;
  text << g.rows << " x " << g.columns << ", " << g.samplesPerPixel << " sample(s), " << g.bitsAllocated
       << " bits allocated, " << g.frames << " frame(s)";
  return text.str();
}

OFCondition frameRefusal(Uint32 frame, const std::string &reason)
{
  std::ostringstream text;
  text << "frame " << frame + 1 << ": " << reason;
  return pixelDataRefusal(text.str().c_str());
}

OFCondition checkDeclaredImage(const ImageGeometry &g, const DeclaredImage &declared, bool found, Uint32 frame)
{
  if (found && declared.rows == g.rows && declared.columns == g.columns &&
      declared.components == g.samplesPerPixel && declared.precision >= 1 && declared.precision <= g.bitsAllocated)
    return EC_Normal;
  std::ostringstream text;
  text << "the code stream's header ";
  if (found)
    text << "(" << declared.rows << " x " << declared.columns << ", " << declared.components << " component(s), "
         << declared.precision << " bits)";
  else
    text << "(none found)";
  text << " does not agree with the image attributes (" << attributesText(g) << ")";
  return frameRefusal(frame, text.str());
}

// A JPEG frame from item `start`, as libjpeg is fed it: fragment after fragment up to
// its end of image; `next` becomes the item after that.
OFCondition checkJpegFrame(const ImageGeometry &g, Fragments &fragments, Uint32 frame, unsigned long start,
                           unsigned long &next)
{
  FragmentReader reader(fragments, start, fragments.items(), FragmentReader::EmptyItem::Ends);
  DeclaredImage declared;
  bool headerFound = false;
  if (!readJpegToEndOfImage(reader, declared, headerFound))
  {
    std::ostringstream text;
    text << "no JPEG stream from start to end of image in the fragments from item " << start
         << " on (the decoder stops at an empty fragment and at the last)";
    return frameRefusal(frame, text.str());
  }
  next = reader.item() + 1;
  return checkDeclaredImage(g, declared, headerFound, frame);
}

// A JPEG-LS or JPEG 2000 frame in `count` fragments from item `start`, which the
// decoder joins.
OFCondition checkJoinedFrame(const ImageGeometry &g, Fragments &fragments, CodeStream kind, Uint32 frame,
                             unsigned long start, unsigned long count)
{
  if (count == 0) return frameRefusal(frame, "the decoder cannot tell which fragments hold it");
  FragmentReader reader(fragments, start, start + count);
  DeclaredImage declared;
  const bool found = kind == CodeStream::JpegLs ? readJpegFrameHeader(reader, declared)
                                                : readJpeg2000Size(reader, declared);
  return checkDeclaredImage(g, declared, found, frame);
}

OFCondition rleShapeOf(const ImageGeometry &g, RleFrameShape &shape)
{
  shape.segments = g.samplesPerPixel * ((g.bitsAllocated + 7U) / 8U);
  shape.segmentBytes = OFstatic_cast(Uint64, g.rows) * g.columns;
  if (shape.segments <= 15) return EC_Normal;
  std::ostringstream text;
  text << "an RLE frame holds at most 15 segments, the image attributes (" << attributesText(g) << ") call for "
       << shape.segments;
  return pixelDataRefusal(text.str().c_str());
}

// The image attributes, and no more frames than fragments: every decoder takes at least
// one fragment a frame.
OFCondition readEncapsulatedGeometry(DcmItem &dataset, Fragments &fragments, ImageGeometry &g)
{
  OFCondition cond = readImageGeometry(dataset, g);
  if (cond.bad()) return cond;
  const Uint64 count = fragments.items() > 0 ? fragments.items() - 1 : 0;
  if (g.frames <= count) return EC_Normal;
  std::ostringstream text;
  text << "Number of Frames (" << g.frames << ") is more than the pixel data's " << count << " fragment(s) hold";
  return pixelDataRefusal(text.str().c_str());
}

// The frames one after the other, as each decoder's whole-image decode reads them: the
// toolkit's JPEG decoders (libjpeg fed fragment after fragment to each end of image), its
// JPEG-LS decoder and our JPEG 2000 decoder (so many fragments a frame as they tell),
// its RLE decoder (the fragments each segment runs into).
OFCondition checkFramesInTurn(const ImageGeometry &g, Fragments &fragments, CodeStream kind)
{
  RleFrameShape shape;
  if (kind == CodeStream::Rle)
  {
    const OFCondition cond = rleShapeOf(g, shape);
    if (cond.bad()) return cond;
  }
  unsigned long item = 1;
  for (Uint32 frame = 0; frame < g.frames; ++frame)
  {
    unsigned long next = item;
    OFCondition cond = EC_Normal;
    if (kind == CodeStream::Jpeg)
      cond = checkJpegFrame(g, fragments, frame, item, next);
    else if (kind == CodeStream::Rle)
    {
      std::string reason;
      if (!rleFrameInFragments(fragments, shape, item, next, reason)) cond = frameRefusal(frame, reason);
    }
    else
    {
      const unsigned long count = fragmentCountOf(fragments, kind, OFstatic_cast(Sint64, g.frames), frame, item);
      cond = checkJoinedFrame(g, fragments, kind, frame, item, count);
      next = item + count;
    }
    if (cond.bad()) return cond;
    item = next;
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
  Fragments fragments(pixels);
  ImageGeometry g;
  OFCondition cond = readEncapsulatedGeometry(dataset, fragments, g);
  if (cond.bad()) return cond;
  // Checked before the frames: the toolkit's JPEG-LS decoder counts the bytes in 32 bits.
  const Uint64 decoded = decodedByteCount(g);
  if (decoded > maxNativeBytes)
  {
    std::ostringstream text;
    text << "the image attributes (" << attributesText(g) << ") decode to " << decoded
         << " bytes, more than native pixel data can hold (" << maxNativeBytes << ")";
    return pixelDataRefusal(text.str().c_str());
  }
  const CodeStream kind = codeStreamOf(xfer);
  if (kind == CodeStream::Unchecked) return EC_Normal;
  return checkFramesInTurn(g, fragments, kind);
}

OFCondition checkEncapsulatedFrame(DcmItem &dataset, DcmPixelSequence &pixels, E_TransferSyntax xfer, Uint32 frame,
                                   Uint32 startFragment)
{
  Fragments fragments(pixels);
  ImageGeometry g;
  OFCondition cond = readEncapsulatedGeometry(dataset, fragments, g);
  if (cond.bad()) return cond;
  const CodeStream kind = codeStreamOf(xfer);
  if (kind == CodeStream::Unchecked) return EC_Normal;
  // A start given by the caller is taken as it is, as every decoder takes it.
  const unsigned long start =
    startFragment != 0 ? startFragment : startFragmentOf(fragments, OFstatic_cast(Sint64, g.frames), frame);
  if (start == 0 || start >= fragments.items()) return frameRefusal(frame, "the decoder finds no fragment for it");
  if (kind == CodeStream::Jpeg)
  {
    unsigned long next = 0;
    return checkJpegFrame(g, fragments, frame, start, next);
  }
  if (kind == CodeStream::Rle)
  {
    RleFrameShape shape;
    cond = rleShapeOf(g, shape);
    if (cond.bad()) return cond;
    std::string reason;
    return rleFrameInFragment(fragments, shape, start, reason) ? EC_Normal : frameRefusal(frame, reason);
  }
  const unsigned long count = fragmentCountOf(fragments, kind, OFstatic_cast(Sint64, g.frames), frame, start);
  return checkJoinedFrame(g, fragments, kind, frame, start, count);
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
