/*
 *  The image a frame's code stream declares, read from its header: the JPEG and JPEG-LS
 *  frame header, the JPEG 2000 SIZ marker (bare or in a JP2 file); and the extent of a
 *  JPEG frame, from its start to its end of image marker.
 */
#pragma once

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcxfer.h"
#include "dcmtk/ofstd/oftypes.h"

namespace pixelcheck {

class Fragments;

// What reads a syntax's frames: the toolkit's JPEG decoders (libjpeg), its JPEG-LS
// decoder, our JPEG 2000 decoder, the toolkit's RLE decoder; none for the rest.
enum class CodeStream { Jpeg, JpegLs, Jpeg2000, Rle, Unchecked };

CodeStream codeStreamOf(E_TransferSyntax xfer);

// The bytes of consecutive items as one stream, read without copying them.
class FragmentReader
{
public:
  // Empty items are passed over, as by a decoder that joins a frame's fragments, or
  // end the stream, as for libjpeg, which the toolkit feeds one fragment at a time and
  // which fails on an empty one.
  enum class EmptyItem { Skipped, Ends };

  // Items [first, end); item 0 is the offset table.
  FragmentReader(Fragments &fragments, unsigned long first, unsigned long end,
                 EmptyItem empty = EmptyItem::Skipped);

  bool readByte(Uint8 &value);
  bool readBigEndian(unsigned bytes, Uint32 &value);
  bool skip(Uint64 bytes);
  // Moves past the next byte of this value.
  bool skipPast(Uint8 value);
  // The item of the last byte read.
  unsigned long item() const { return item_ - 1; }

private:
  bool nextFragment();

  Fragments &fragments_;
  unsigned long item_;
  unsigned long end_;
  EmptyItem empty_;
  const Uint8 *data_ = nullptr;
  Uint32 length_ = 0;
  Uint32 at_ = 0;
};

struct DeclaredImage
{
  Uint32 rows = 0;
  Uint32 columns = 0;
  Uint32 components = 0;
  Uint32 precision = 0;  // the largest of its components'
};

// False when no header of its kind starts the stream.
bool readJpegFrameHeader(FragmentReader &reader, DeclaredImage &image);
bool readJpeg2000Size(FragmentReader &reader, DeclaredImage &image);

// Reads a JPEG frame as libjpeg does, from its start of image marker to its end of image
// marker, the scans' entropy-coded data included: false when the stream ends, or fails
// libjpeg, before the end of image. `headerFound` tells whether a frame header (the
// first) came before it.
bool readJpegToEndOfImage(FragmentReader &reader, DeclaredImage &image, bool &headerFound);

} // namespace pixelcheck
