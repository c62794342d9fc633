/*
 *  The image a frame's code stream declares, read from its header alone: the JPEG
 *  and JPEG-LS frame header, the JPEG 2000 SIZ marker (bare or in a JP2 file), the
 *  RLE header.
 */
#pragma once

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcxfer.h"
#include "dcmtk/ofstd/oftypes.h"

class DcmPixelSequence;

namespace pixelcheck {

enum class CodeStream { Jpeg, Jpeg2000, Rle, Unchecked };

// JPEG-LS frame headers have the JPEG layout, so both are Jpeg.
CodeStream codeStreamOf(E_TransferSyntax xfer);

// The bytes of consecutive fragments as one stream, read without copying them.
class FragmentReader
{
public:
  // Items [first, end) of the pixel sequence; item 0 is the offset table.
  FragmentReader(DcmPixelSequence &pixels, unsigned long first, unsigned long end);

  bool readByte(Uint8 &value);
  bool readBigEndian(unsigned bytes, Uint32 &value);
  bool readLittleEndian32(Uint32 &value);
  bool skip(Uint64 bytes);
  // The bytes of the fragments altogether.
  Uint64 totalLength() const;

private:
  bool nextFragment();

  DcmPixelSequence &pixels_;
  unsigned long item_;
  unsigned long end_;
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

// The segment count of an RLE frame's 64-byte header.
bool readRleHeader(FragmentReader &reader, Uint32 &segments);

} // namespace pixelcheck
