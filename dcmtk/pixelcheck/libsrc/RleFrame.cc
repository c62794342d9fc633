/*
 *  RLE frames read as the toolkit's RLE decoder reads them.
 */
#include "RleFrame.h"

#include <sstream>

#include "Fragments.h"

namespace pixelcheck {

namespace {

// The bytes a PackBits segment decodes to, fed in pieces as DcmRLEDecoder::decompress
// is: a control byte n below 128 copies the n + 1 bytes after it, from 128 on repeats
// the next byte 257 - n times (so 128 too), and a run cut by the end of a piece goes on
// in the next one, but for a cut 128, which it forgets (its mark for "no run cut").
class PackBitsCount
{
public:
  void feed(const Uint8 *data, Uint32 length)
  {
    Uint32 at = 0;
    if (repeats_ > 0 && at < length)
    {
      decoded_ += repeats_;
      repeats_ = 0;
      ++at;
    }
    while (at < length)
    {
      if (literal_ > 0)
      {
        const Uint32 taken = literal_ < length - at ? literal_ : length - at;
        decoded_ += taken;
        literal_ -= taken;
        at += taken;
        continue;
      }
      const Uint8 control = data[at++];
      if (control < 128)
        literal_ = control + 1U;
      else if (at < length)
      {
        decoded_ += 257U - control;
        ++at;
      }
      else if (control != 128)
        repeats_ = 257U - control;
    }
  }

  Uint64 decoded() const { return decoded_; }

private:
  Uint64 decoded_ = 0;
  Uint32 literal_ = 0;  // bytes of a literal run still to come
  Uint32 repeats_ = 0;  // a repeat run waiting for its byte
};

Uint32 littleEndian32(const Uint8 *p)
{
  return OFstatic_cast(Uint32, p[0]) | (OFstatic_cast(Uint32, p[1]) << 8) | (OFstatic_cast(Uint32, p[2]) << 16) |
         (OFstatic_cast(Uint32, p[3]) << 24);
}

// The 64-byte header, which the decoder copies from the frame's first fragment.
bool readHeader(Fragments &fragments, const RleFrameShape &shape, unsigned long item, Uint32 (&header)[16],
                std::string &reason)
{
  if (item >= fragments.items())
  {
    reason = "no fragment holds the RLE frame";
    return false;
  }
  const Uint8 *bytes = fragments.bytes(item);
  if (bytes == NULL || fragments.length(item) < 64)
  {
    reason = "its first fragment cannot hold the 64-byte RLE header";
    return false;
  }
  for (unsigned i = 0; i < 16; ++i) header[i] = littleEndian32(bytes + 4 * i);
  if (header[0] == shape.segments) return true;
  std::ostringstream text;
  text << "the RLE header's segment count (" << header[0] << ") does not agree with the image attributes' ("
       << shape.segments << ")";
  reason = text.str();
  return false;
}

bool decodedLengthAgrees(const PackBitsCount &count, const RleFrameShape &shape, Uint32 segment, std::string &reason)
{
  if (count.decoded() == shape.segmentBytes) return true;
  std::ostringstream text;
  text << "RLE segment " << segment + 1 << " decodes to " << count.decoded() << " bytes, not the "
       << shape.segmentBytes << " of Rows x Columns";
  reason = text.str();
  return false;
}

// A frame's bytes as the whole-image decode walks them: the current fragment, the
// bytes of the frame before it, and the position in it.
class FrameBytes
{
public:
  FrameBytes(Fragments &fragments, unsigned long first)
    : fragments_(fragments), item_(first), bytes_(fragments.bytes(first)), length_(fragments.length(first))
  {
  }

  // The decoder's step to the next fragment; false when there is none.
  bool nextFragment()
  {
    if (item_ + 1 >= fragments_.items()) return false;
    before_ += length_;
    bytes_ = fragments_.bytes(++item_);
    length_ = fragments_.length(item_);
    at_ = 0;
    return true;
  }

  Fragments &fragments_;
  unsigned long item_;
  const Uint8 *bytes_;
  Uint32 length_;
  Uint64 before_ = 0;
  Uint32 at_ = 0;
};

} // namespace

bool rleFrameInFragments(Fragments &fragments, const RleFrameShape &shape, unsigned long first,
                         unsigned long &next, std::string &reason)
{
  Uint32 header[16];
  if (!readHeader(fragments, shape, first, header, reason)) return false;
  FrameBytes bytes(fragments, first);
  const auto refuse = [&reason](const char *why) {
    reason = why;
    return false;
  };
  const char *const missing = "its RLE segments run past the last fragment";
  for (Uint32 segment = 0; segment < shape.segments; ++segment)
  {
    // The segment's start, which may lie in a later fragment.
    if (header[segment + 1] < bytes.before_) return refuse("an RLE segment offset points into an earlier fragment");
    Uint64 start = header[segment + 1] - bytes.before_;
    while (start > bytes.length_)
    {
      start -= bytes.length_;
      if (!bytes.nextFragment()) return refuse(missing);
    }
    bytes.at_ = OFstatic_cast(Uint32, start);

    PackBitsCount count;
    if (segment + 1 == shape.segments)
    {
      // The last segment has no end in the header: whole fragments are fed until it
      // has given Rows x Columns bytes.
      for (;;)
      {
        count.feed(bytes.bytes_ + bytes.at_, bytes.length_ - bytes.at_);
        if (count.decoded() >= shape.segmentBytes) break;
        if (!bytes.nextFragment()) return refuse(missing);
      }
    }
    else
    {
      if (header[segment + 2] < header[segment + 1]) return refuse("the RLE header's segment offsets are not in order");
      Uint64 left = header[segment + 2] - header[segment + 1];
      while (left > bytes.length_ - bytes.at_)
      {
        count.feed(bytes.bytes_ + bytes.at_, bytes.length_ - bytes.at_);
        left -= bytes.length_ - bytes.at_;
        if (!bytes.nextFragment()) return refuse(missing);
      }
      count.feed(bytes.bytes_ + bytes.at_, OFstatic_cast(Uint32, left));
      bytes.at_ += OFstatic_cast(Uint32, left);
    }
    if (!decodedLengthAgrees(count, shape, segment, reason)) return false;
  }
  next = bytes.item_ + 1;
  return true;
}

bool rleFrameInFragment(Fragments &fragments, const RleFrameShape &shape, unsigned long item,
                        std::string &reason)
{
  Uint32 header[16];
  if (!readHeader(fragments, shape, item, header, reason)) return false;
  const Uint8 *bytes = fragments.bytes(item);
  const Uint32 length = fragments.length(item);
  for (Uint32 segment = 0; segment < shape.segments; ++segment)
  {
    const Uint32 start = header[segment + 1];
    const Uint32 end = segment + 1 == shape.segments ? length : header[segment + 2];
    // This decode reads each segment within the one fragment, wherever its header says.
    if (start > end || end > length)
    {
      reason = "an RLE segment lies outside the frame's fragment";
      return false;
    }
    PackBitsCount count;
    count.feed(bytes + start, end - start);
    if (!decodedLengthAgrees(count, shape, segment, reason)) return false;
  }
  return true;
}

} // namespace pixelcheck
