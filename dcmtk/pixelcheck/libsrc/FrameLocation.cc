/*
 *  Where the decoders find a frame's fragments.
 */
#include "FrameLocation.h"

#include <cstring>

#include "Fragments.h"

namespace pixelcheck {

namespace {

// A JPEG-LS stream as the toolkit's decoder recognises one: SOI, then SOF55, COM or APPn.
bool beginsJpegLs(const Uint8 *bytes, Uint32 length)
{
  return length >= 4 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF &&
         (bytes[3] == 0xF7 || bytes[3] == 0xFE || (bytes[3] & 0xF0) == 0xE0);
}

// A JPEG 2000 code stream (SOC, SIZ) or JP2 file (its signature box), as ours recognises one.
bool beginsJpeg2000(const Uint8 *bytes, Uint32 length)
{
  static const Uint8 codeStream[4] = {0xFF, 0x4F, 0xFF, 0x51};
  static const Uint8 jp2Signature[12] = {0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50, 0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A};
  // Each signature is compared only when the fragment holds at least its length.
  return (length >= sizeof(codeStream) && std::memcmp(bytes, codeStream, sizeof(codeStream)) == 0) ||
         (length >= sizeof(jp2Signature) && std::memcmp(bytes, jp2Signature, sizeof(jp2Signature)) == 0);
}

} // namespace

unsigned long startFragmentOf(Fragments &fragments, Sint64 frames, Uint32 frame)
{
  const unsigned long items = fragments.items();
  // No answer without a frame, without more items than frames (item 0 plus a fragment each), or
  // for a frame past the last: 3 frames in 3 items give 0.
  if (frames < 1 || OFstatic_cast(Sint64, items) <= frames || frame >= frames) return 0;
  if (frame == 0) return 1;
  // With one fragment a frame, frame 2 of 3 in 4 items is item 3.
  if (OFstatic_cast(Sint64, items) == frames + 1) return frame + 1;
  Uint32 offset = 0;
  if (!fragments.tableEntry(OFstatic_cast(Uint64, frames), frame, offset)) return 0;
  const unsigned long item = fragments.itemAt(offset);
  // itemAt gives items() for the end of the last fragment, which starts no frame, so that offset
  // also becomes 0.
  return item < items ? item : 0;
}

unsigned long fragmentCountOf(Fragments &fragments, CodeStream kind, Sint64 frames, Uint32 frame,
                              unsigned long start)
{
  const unsigned long items = fragments.items();
  if (start >= items) return 0;
  // The last or only frame takes every item left: start 4 of 6 items gives 2.
  if (frames <= 1 || frame + 1 == frames) return items - start;
  if (OFstatic_cast(Sint64, items) == frames + 1) return 1;
  Uint32 offset = 0;
  if (fragments.tableEntry(OFstatic_cast(Uint64, frames), frame + 1, offset))
  {
    const unsigned long next = fragments.itemAt(offset);
    // A table entry that names no fragment, or one not after start, falls back to the search
    // below.
    if (next > start) return next - start;
  }
  for (unsigned long item = start + 1; item < items; ++item)
  {
    const Uint8 *bytes = fragments.bytes(item);
    const Uint32 length = fragments.length(item);
    // An empty fragment, or one shorter than 4 bytes, met before any stream start ends the search
    // with 0.
    if (bytes == NULL || length < 4) return 0;
    if (kind == CodeStream::JpegLs ? beginsJpegLs(bytes, length) : beginsJpeg2000(bytes, length)) return item - start;
  }
  return 0;
}

} // namespace pixelcheck
