/*
 *  Code stream headers read from the fragments of encapsulated pixel data.
 */
#include "CodeStreamHeader.h"

#include <cstring>

#include "Fragments.h"

namespace pixelcheck {

CodeStream codeStreamOf(E_TransferSyntax xfer)
{
  // These are the same syntaxes that decodedSyntaxOf probes. Any other syntax maps to Unchecked.
  switch (xfer)
  {
    case EXS_JPEGProcess1:
    case EXS_JPEGProcess2_4:
    case EXS_JPEGProcess3_5:
    case EXS_JPEGProcess6_8:
    case EXS_JPEGProcess7_9:
    case EXS_JPEGProcess10_12:
    case EXS_JPEGProcess11_13:
    case EXS_JPEGProcess14:
    case EXS_JPEGProcess15:
    case EXS_JPEGProcess16_18:
    case EXS_JPEGProcess17_19:
    case EXS_JPEGProcess20_22:
    case EXS_JPEGProcess21_23:
    case EXS_JPEGProcess24_26:
    case EXS_JPEGProcess25_27:
    case EXS_JPEGProcess28:
    case EXS_JPEGProcess29:
    case EXS_JPEGProcess14SV1:
      return CodeStream::Jpeg;
    case EXS_JPEGLSLossless:
    case EXS_JPEGLSLossy:
      return CodeStream::JpegLs;
    case EXS_JPEG2000LosslessOnly:
    case EXS_JPEG2000:
    case EXS_JPEG2000MulticomponentLosslessOnly:
    case EXS_JPEG2000Multicomponent:
      return CodeStream::Jpeg2000;
    case EXS_RLELossless:
      return CodeStream::Rle;
    default:
      return CodeStream::Unchecked;
  }
}

FragmentReader::FragmentReader(Fragments &fragments, unsigned long first, unsigned long end, EmptyItem empty)
  : fragments_(fragments), item_(first), end_(end < fragments.items() ? end : fragments.items()), empty_(empty)
{
}

bool FragmentReader::nextFragment()
{
  // Items whose bytes are NULL are skipped. Under EmptyItem::Ends the first such item ends the
  // stream instead, and item_ has already moved past it. The method returns false once end_ is
  // reached.
  while (item_ < end_)
  {
    const unsigned long item = item_++;
    data_ = fragments_.bytes(item);
    if (data_ != NULL)
    {
      length_ = fragments_.length(item);
      at_ = 0;
      return true;
    }
    if (empty_ == EmptyItem::Ends) break;
  }
  return false;
}

bool FragmentReader::readByte(Uint8 &value)
{
  // A new fragment is fetched only when the current one is used up, so a value can straddle two
  // fragments.
  if (at_ == length_ && !nextFragment()) return false;
  value = data_[at_++];
  return true;
}

// Bytes are read most significant first; FF D8 gives 0xFFD8. At most 4 bytes fit in value, and on
// failure value holds only the bytes read so far.
bool FragmentReader::readBigEndian(unsigned bytes, Uint32 &value)
{
  value = 0;
  Uint8 byte = 0;
  for (unsigned i = 0; i < bytes; ++i)
  {
    if (!readByte(byte)) return false;
    value = (value << 8) | byte;
  }
  return true;
}

bool FragmentReader::skip(Uint64 bytes)
{
  while (bytes > 0)
  {
    if (at_ == length_ && !nextFragment()) return false;
    // Each step stays within the current fragment, so it fits in Uint32. With 10 bytes left in the
    // fragment and 25 to skip, the method steps 10 and then 15 in the next fragment.
    const Uint32 step = OFstatic_cast(Uint32, bytes < length_ - at_ ? bytes : length_ - at_);
    at_ += step;
    bytes -= step;
  }
  return true;
}

bool FragmentReader::skipPast(Uint8 value)
{
  for (;;)
  {
    if (at_ == length_ && !nextFragment()) return false;
    // Only the rest of the current fragment is searched. A hit leaves at_ one past the found byte;
    // a miss uses up the fragment and the search goes on in the next one.
    const void *found = std::memchr(data_ + at_, value, length_ - at_);
    if (found != NULL)
    {
      at_ = OFstatic_cast(Uint32, OFstatic_cast(const Uint8 *, found) - data_) + 1;
      return true;
    }
    at_ = length_;
  }
}

namespace {

// Start of frame markers: SOF0-3, 5-7, 9-11, 13-15 (JPEG) and SOF55 (JPEG-LS).
bool isFrameHeader(Uint8 marker)
{
  // C4 (DHT), C8 (JPG) and CC (DAC) lie within C0 to CF but are not frame headers.
  return (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) ||
         marker == 0xF7;
}

// Markers without a length: TEM, RST0-7, SOI.
bool standsAlone(Uint8 marker)
{
  return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8);
}

} // namespace

// The function requires SOI first, then walks the marker segments, skipping each one by its
// length, until the first frame header. From it the function takes precision, rows, columns and
// component count.
bool readJpegFrameHeader(FragmentReader &reader, DeclaredImage &image)
{
  Uint32 soi = 0;
  if (!reader.readBigEndian(2, soi) || soi != 0xFFD8) return false;
  for (;;)
  {
    Uint8 byte = 0, marker = 0;
    // Here a segment must be followed directly by FF. Unlike nextJpegMarker, nothing in between is
    // scanned past.
    if (!reader.readByte(byte) || byte != 0xFF) return false;
    do
    {
      if (!reader.readByte(marker)) return false;
    } while (marker == 0xFF);  // fill bytes
    if (standsAlone(marker)) continue;
    // Scan data or the end of the image before any frame header: no frame header.
    if (marker == 0xDA || marker == 0xD9) return false;
    Uint32 length = 0;
    // A segment length counts its own two bytes, so anything below 2 is malformed and skip takes
    // length - 2.
    if (!reader.readBigEndian(2, length) || length < 2) return false;
    if (!isFrameHeader(marker))
    {
      if (!reader.skip(length - 2)) return false;
      continue;
    }
    Uint32 precision = 0, rows = 0, columns = 0, components = 0;
    if (!reader.readBigEndian(1, precision) || !reader.readBigEndian(2, rows) ||
        !reader.readBigEndian(2, columns) || !reader.readBigEndian(1, components))
      return false;
    image = {rows, columns, components, precision};
    return true;
  }
}

namespace {

// Moves the reader to the contiguous code stream inside a JP2 file: its 'jp2c' box.
bool enterContiguousCodeStream(FragmentReader &reader)
{
  for (;;)
  {
    Uint32 boxLength = 0, boxType = 0;
    if (!reader.readBigEndian(4, boxLength) || !reader.readBigEndian(4, boxType)) return false;
    // A box length of 0 means the box runs to the end of the data. A length of 1 means an 8-byte
    // length follows, making a 16-byte box header. A box length of 20 gives 12 content bytes.
    Uint64 contentLength = boxLength == 0 ? 0 : OFstatic_cast(Uint64, boxLength) - 8;
    if (boxLength == 1)
    {
      Uint32 high = 0, low = 0;
      if (!reader.readBigEndian(4, high) || !reader.readBigEndian(4, low)) return false;
      const Uint64 extended = (OFstatic_cast(Uint64, high) << 32) | low;
      if (extended < 16) return false;
      contentLength = extended - 16;
    }
    else if (boxLength != 0 && boxLength < 8)
      return false;
    // The reader is left at the first byte of the code stream.
    if (boxType == 0x6A703263 /* jp2c */) return true;
    // A zero-length box runs to the end of the data, so nothing can follow it.
    if (boxLength == 0 || !reader.skip(contentLength)) return false;
  }
}

} // namespace

bool readJpeg2000Size(FragmentReader &reader, DeclaredImage &image)
{
  // The function accepts either a bare code stream or a JP2 file whose jp2c box holds one.
  Uint32 first = 0;
  if (!reader.readBigEndian(4, first)) return false;
  // A JP2 file begins with its 12-byte signature box.
  if (first == 0x0000000C)
  {
    Uint32 signatureType = 0, signature = 0;
    if (!reader.readBigEndian(4, signatureType) || signatureType != 0x6A502020 /* "jP  " */ ||
        !reader.readBigEndian(4, signature) || !enterContiguousCodeStream(reader) ||
        !reader.readBigEndian(4, first))
      return false;
  }
  if (first != 0xFF4FFF51) return false;  // SOC, then SIZ
  Uint32 length = 0, capabilities = 0, width = 0, height = 0, left = 0, top = 0, components = 0;
  // The 16 skipped bytes are the tile size and tile offset.
  if (!reader.readBigEndian(2, length) || !reader.readBigEndian(2, capabilities) ||
      !reader.readBigEndian(4, width) || !reader.readBigEndian(4, height) ||
      !reader.readBigEndian(4, left) || !reader.readBigEndian(4, top) || !reader.skip(16) ||
      !reader.readBigEndian(2, components) || left > width || top > height)
    return false;
  Uint32 precision = 0;
  // Each component's depth byte holds the precision minus 1 in its low 7 bits and the sign in its
  // top bit; 0x8B gives 12 bits. The largest precision wins, and no components leave it at 0.
  for (Uint32 c = 0; c < components; ++c)
  {
    Uint32 depth = 0;
    if (!reader.readBigEndian(1, depth) || !reader.skip(2)) return false;
    const Uint32 bits = (depth & 0x7F) + 1;
    if (bits > precision) precision = bits;
  }
  // The image extends from the offset to the full size: height 600 with a top offset of 88 gives
  // 512 rows.
  image = {height - top, width - left, components, precision};
  return true;
}

namespace {

// The next marker, found as libjpeg finds it between segments and in entropy-coded
// data: an FF byte, fill bytes FF, then a byte other than 0 (an FF 00 pair is data).
bool nextJpegMarker(FragmentReader &reader, Uint8 &marker)
{
  for (;;)
  {
    if (!reader.skipPast(0xFF)) return false;
    do
    {
      if (!reader.readByte(marker)) return false;
    } while (marker == 0xFF);
    if (marker != 0) return true;
  }
}

} // namespace

// The scan runs to EOI and returns true there even when no frame header was seen, so callers must
// test headerFound. Only the first frame header is taken, and the reader stops just past EOI.
bool readJpegToEndOfImage(FragmentReader &reader, DeclaredImage &image, bool &headerFound)
{
  headerFound = false;
  Uint32 soi = 0;
  // libjpeg takes nothing but SOI for the first two bytes.
  if (!reader.readBigEndian(2, soi) || soi != 0xFFD8) return false;
  for (;;)
  {
    Uint8 marker = 0;
    if (!nextJpegMarker(reader, marker)) return false;
    if (marker == 0xD9) return true;
    if (marker == 0xD8) return false;  // a second SOI fails libjpeg
    if (standsAlone(marker)) continue;
    Uint32 length = 0;
    // Scan data after an SOS segment are not skipped by length. nextJpegMarker passes over them
    // and their FF 00 pairs.
    if (!reader.readBigEndian(2, length) || length < 2) return false;
    if (isFrameHeader(marker) && !headerFound)
    {
      Uint32 precision = 0, rows = 0, columns = 0, components = 0;
      if (length < 8 || !reader.readBigEndian(1, precision) || !reader.readBigEndian(2, rows) ||
          !reader.readBigEndian(2, columns) || !reader.readBigEndian(1, components))
        return false;
      image = {rows, columns, components, precision};
      headerFound = true;
      // The six header bytes are already read, so a length of 8 leaves a skip of 0.
      length -= 6;
    }
    if (!reader.skip(length - 2)) return false;
  }
}

} // namespace pixelcheck
