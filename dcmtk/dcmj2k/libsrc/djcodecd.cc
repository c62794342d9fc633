/*
 *  JPEG 2000 codec: the decoder.
 */
#include "dcmj2k/djcodecd.h"

#include "dcmj2k/djcopy.h"
#include "dcmj2k/djcparam.h"
#include "dcmj2k/djmemstr.h"
#include "dcmj2k/djutils.h"
#include "djopjptr.h"

#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcpixseq.h"
#include "dcmtk/dcmdata/dcpxitem.h"
#include "dcmtk/dcmdata/dcswap.h"
#include "dcmtk/dcmdata/dcvrpobw.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Chunk size passed to opj_stream_create_memory_stream when reading a gathered codestream: 1 MiB.
const Uint32 decodeChunkSize = 1048576;
// Largest even 32-bit element length. 0xFFFFFFFF is the undefined length, so a decoded buffer must
// stay at or below this value.
const Uint64 maxElementLength = 0xFFFFFFFEUL;
// Prefixes compared with beginsWith. The first two mark a JP2 file rather than a raw codestream.
// The third, or the first, marks an item that starts a new frame's data.
const Uint8 jp2SignatureBox[12] = {0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50, 0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A};
const Uint8 jp2Magic[4] = {0x0D, 0x0A, 0x87, 0x0A};
const Uint8 codestreamStart[4] = {0xFF, 0x4F, 0xFF, 0x51};

// Returns false whenever the buffer is shorter than the prefix, so memcmp never reads past the
// data.
bool beginsWith(const Uint8 *data, Uint64 length, const Uint8 *prefix, Uint64 prefixLength)
{
  return length >= prefixLength && std::memcmp(data, prefix, OFstatic_cast(size_t, prefixLength)) == 0;
}

// The image attributes that describe one frame of the uncompressed buffer.
struct FrameGeometry
{
  Uint16 samplesPerPixel;
  Uint16 rows;
  Uint16 columns;
  // The number of frames to decode: at least 1, and at most the item count minus the offset table
  // item.
  Sint32 frameCount;
  // Whether Number of Frames was present. If it was, decode writes the count back even for a
  // single frame.
  OFBool numberOfFramesFound;
  Uint16 bytesPerSample;
  // Bytes in one decoded frame, kept in 64 bits so the product cannot wrap.
  Uint64 frameSize;
};

// Reads and checks the attributes that decode and decodeFrame need, and returns a missing
// attribute's condition unchanged. Example: 512 rows, 512 columns, 3 samples, and 8 bits stored
// and allocated give 1 byte per sample and a frameSize of 786432.
OFCondition readGeometry(DcmItem *dataset, DcmPixelSequence *pixSeq, OFBool needHighBit, FrameGeometry &g)
{
  OFCondition cond = dataset->findAndGetUint16(DCM_SamplesPerPixel, g.samplesPerPixel);
  if (cond.bad()) return cond;
  if (g.samplesPerPixel != 1 && g.samplesPerPixel != 3) return EC_InvalidTag;
  cond = dataset->findAndGetUint16(DCM_Rows, g.rows);
  if (cond.bad()) return cond;
  if (g.rows == 0) return EC_InvalidTag;
  cond = dataset->findAndGetUint16(DCM_Columns, g.columns);
  if (cond.bad()) return cond;
  if (g.columns == 0) return EC_InvalidTag;

  Sint32 frames = 0;
  // A missing Number of Frames leaves frames at 0, which becomes 1 below.
  g.numberOfFramesFound = dataset->findAndGetSint32(DCM_NumberOfFrames, frames).good();
  // More frames than fragment items cannot be decoded: keep what the items can hold.
  Sint64 frameCount = frames;
  const Sint64 items = OFstatic_cast(Sint64, pixSeq->card());
  // Item 0 is the Basic Offset Table, so at most items - 1 frames fit. For example, Number of
  // Frames 10 with 6 items gives 5 frames. An empty sequence gives -1 here, which is then raised
  // to 1.
  if (frameCount >= items) frameCount = items - 1;
  if (frameCount < 1) frameCount = 1;
  g.frameCount = OFstatic_cast(Sint32, frameCount);

  Uint16 bitsStored = 0, bitsAllocated = 0, highBit = 0;
  cond = dataset->findAndGetUint16(DCM_BitsStored, bitsStored);
  if (cond.bad()) return cond;
  cond = dataset->findAndGetUint16(DCM_BitsAllocated, bitsAllocated);
  if (cond.bad()) return cond;
  // High Bit only has to be present; its value is not used.
  if (needHighBit)
  {
    cond = dataset->findAndGetUint16(DCM_HighBit, highBit);
    if (cond.bad()) return cond;
  }
  // Only Bits Stored is range-checked, to 1..16. Bits Allocated is read but not checked.
  if (bitsStored < 1 || bitsStored > 16) return EC_J2KUnsupportedBitDepth;

  // Uses two bytes whenever either width exceeds 8. For example, 8 bits stored in 16 allocated
  // gives 2.
  g.bytesPerSample = (bitsStored <= 8 && bitsAllocated <= 8) ? 1 : 2;
  g.frameSize = OFstatic_cast(Uint64, g.bytesPerSample) * g.rows * g.columns * g.samplesPerPixel;
  return EC_Normal;
}

// Refuses a codestream whose geometry would not fill exactly one frame of the
// data set: offsets, subsampling or a precision wider than the samples would
// otherwise misplace samples or write past the frame.
OFCondition checkImageMatchesFrame(const opj_image_t *image, Uint16 columns, Uint16 rows,
                                   Uint16 samplesPerPixel, Uint16 bytesPerSample)
{
  // The image must start at the origin, span exactly columns x rows, and have one component per
  // sample.
  if (image->x0 != 0 || image->y0 != 0 || image->x1 != columns || image->y1 != rows ||
      image->numcomps != samplesPerPixel || image->comps == NULL)
    return EC_J2KImageDataMismatch;
  for (OPJ_UINT32 c = 0; c < image->numcomps; ++c)
  {
    const opj_image_comp_t &comp = image->comps[c];
    // Every component must be unsubsampled and unreduced, and no wider than a frame sample. For
    // example, 12-bit precision fails with 1 byte per sample but passes with 2.
    if (comp.dx != 1 || comp.dy != 1 || comp.x0 != 0 || comp.y0 != 0 ||
        comp.w != columns || comp.h != rows || comp.factor != 0 ||
        comp.prec < 1 || comp.prec > 8U * bytesPerSample)
      return EC_J2KImageDataMismatch;
  }
  return EC_Normal;
}

OFCondition copyImageToFrame(const opj_image_t *image, void *buffer, Uint16 columns, Uint16 rows,
                             Uint16 samplesPerPixel, Uint16 bytesPerSample, Uint16 planarConfiguration)
{
  // A component without decoded data would make the copy read through a null pointer, so it is
  // refused as corrupted.
  for (OPJ_UINT32 c = 0; c < image->numcomps; ++c)
    if (image->comps[c].data == NULL) return EC_CorruptedData;
  // Planar configuration 1 selects the plane-by-plane copies; any other value interleaves the
  // samples.
  if (samplesPerPixel == 3)
  {
    if (bytesPerSample == 2)
      return planarConfiguration == 1
        ? copyRGBUint16ToRGBUint16Planar(image, OFstatic_cast(Uint16 *, buffer), columns, rows)
        : copyRGBUint16ToRGBUint16(image, OFstatic_cast(Uint16 *, buffer), columns, rows);
    return planarConfiguration == 1
      ? copyRGBUint8ToRGBUint8Planar(image, OFstatic_cast(Uint8 *, buffer), columns, rows)
      : copyRGBUint8ToRGBUint8(image, OFstatic_cast(Uint8 *, buffer), columns, rows);
  }
  // The width of the frame's samples decides the copy, so that a narrow
  // codestream in 16-bit samples fills every word of the frame.
  if (bytesPerSample == 2) return copyUint32ToUint16(image, OFstatic_cast(Uint16 *, buffer), columns, rows);
  return copyUint32ToUint8(image, OFstatic_cast(Uint8 *, buffer), columns, rows);
}

// Picks the layout of a decoded colour frame from the codec parameter. A single-sample frame has
// no layout to pick.
Uint16 outputPlanarConfiguration(DcmItem *dataset, const DJPEG2KCodecParameter *cp, Uint16 samplesPerPixel,
                                 const OFString &sopClass, const OFString &photometric)
{
  if (samplesPerPixel == 1) return 0;
  switch (cp->getPlanarConfiguration())
  {
    case J2KPC_Restore:
    {
      // 2 stands for "neither 0 nor 1", so a missing attribute and an out-of-range value both fall
      // back to the SOP class rule.
      Uint16 planar = 2;
      if (dataset->findAndGetUint16(DCM_PlanarConfiguration, planar).bad()) planar = 2;
      if (planar > 1) planar = DJPEG2KDecoderBase::determinePlanarConfiguration(sopClass, photometric);
      return planar;
    }
    case J2KPC_Auto:
      return DJPEG2KDecoderBase::determinePlanarConfiguration(sopClass, photometric);
    case J2KPC_ColorByPixel:
      return 0;
    case J2KPC_ColorByPlane:
      return 1;
  }
  // Reached only for a value outside the enumeration, which then interleaves.
  return 0;
}

// Copies the frame's fragments into one buffer, advancing startFragment past them.
OFCondition gatherFragments(DcmPixelSequence *pixSeq, Uint32 &startFragment, Uint32 fragments,
                            std::vector<Uint8> &gathered)
{
  // The first pass collects the items and sums their lengths so the buffer is sized once. A null
  // item is skipped but still counted. If getItem fails, startFragment stays past the items
  // already visited.
  std::vector<DcmPixelItem *> items;
  Uint64 total = 0;
  for (Uint32 i = 0; i < fragments; ++i, ++startFragment)
  {
    DcmPixelItem *item = NULL;
    OFCondition cond = pixSeq->getItem(item, startFragment);
    if (cond.bad()) return cond;
    if (item == NULL) continue;
    items.push_back(item);
    total += item->getLength();
  }
  gathered.resize(OFstatic_cast(size_t, total));
  size_t offset = 0;
  for (DcmPixelItem *item : items)
  {
    const Uint32 length = item->getLength();
    // An empty item adds no bytes and needs no array.
    if (length == 0) continue;
    Uint8 *bytes = NULL;
    OFCondition cond = item->getUint8Array(bytes);
    if (cond.bad()) return cond;
    if (bytes == NULL) return EC_CorruptedData;
    // offset never passes the buffer's size, because each length copied here was already summed in
    // the first pass.
    std::memcpy(gathered.data() + offset, bytes, length);
    offset += length;
  }
  return EC_Normal;
}

OFCondition decodeCodestream(std::vector<Uint8> &codestream, void *buffer, Uint16 columns, Uint16 rows,
                             Uint16 samplesPerPixel, Uint16 bytesPerSample, Uint16 planarConfiguration)
{
  // Reads the gathered buffer in place. A null growable keeps the capacity fixed, as reading
  // requires.
  DecodeData record = {codestream.data(), codestream.size(), 0, NULL};
  // Either the whole signature box or its last four bytes alone selects the JP2 reader. Anything
  // else is read as a raw codestream.
  const bool jp2 = beginsWith(record.data, record.size, jp2SignatureBox, sizeof(jp2SignatureBox)) ||
                   beginsWith(record.data, record.size, jp2Magic, sizeof(jp2Magic));

  DJPEG2KCodecPtr codec(opj_create_decompress(jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K));
  if (!codec) return EC_CorruptedData;
  opj_set_info_handler(codec.get(), msg_callback, NULL);
  opj_set_warning_handler(codec.get(), msg_callback, NULL);
  opj_set_error_handler(codec.get(), msg_callback, NULL);
  opj_dparameters_t parameters;
  opj_set_default_decoder_parameters(&parameters);
  if (!opj_setup_decoder(codec.get(), &parameters)) return EC_CorruptedData;

  DJPEG2KStreamPtr stream(opj_stream_create_memory_stream(&record, decodeChunkSize, true));
  if (!stream) return EC_CorruptedData;

  opj_image_t *header = NULL;
  // On failure, header is not yet held by image, so it is destroyed here.
  if (!opj_read_header(stream.get(), codec.get(), &header))
  {
    opj_image_destroy(header);
    return EC_CorruptedData;
  }
  DJPEG2KImagePtr image(header);
  // Checking the header first refuses a mismatched codestream before any samples are decoded.
  OFCondition cond = checkImageMatchesFrame(image.get(), columns, rows, samplesPerPixel, bytesPerSample);
  if (cond.bad()) return cond;
  if (!opj_decode(codec.get(), stream.get(), image.get()) || !opj_end_decompress(codec.get(), stream.get()))
    return EC_CorruptedData;
  // A JP2 palette or channel definition can change the components while decoding.
  cond = checkImageMatchesFrame(image.get(), columns, rows, samplesPerPixel, bytesPerSample);
  if (cond.bad()) return cond;
  return copyImageToFrame(image.get(), buffer, columns, rows, samplesPerPixel, bytesPerSample, planarConfiguration);
}

Uint32 readLittleEndian32(const Uint8 *p)
{
  // Offset table entries are little-endian whatever the machine order. For example, bytes 10 00 00
  // 00 give 16.
  return OFstatic_cast(Uint32, p[0]) | (OFstatic_cast(Uint32, p[1]) << 8) |
         (OFstatic_cast(Uint32, p[2]) << 16) | (OFstatic_cast(Uint32, p[3]) << 24);
}

// Finds the frame's items through the Basic Offset Table; 0 when the table does not tell.
Uint32 fragmentsFromOffsetTable(Sint32 numberOfFrames, Uint32 currentFrame, Uint32 startItem,
                                DcmPixelSequence *pixSeq)
{
  // The table must hold exactly one 4-byte entry per frame, or the result is 0. Entry currentFrame
  // + 1 is where the next frame starts, measured from the first item after the table. The caller
  // asks only for frames before the last, so that entry exists.
  const unsigned long items = pixSeq->card();
  DcmPixelItem *table = NULL;
  if (pixSeq->getItem(table, 0).bad() || table == NULL) return 0;
  if (OFstatic_cast(Uint64, table->getLength()) != 4ULL * OFstatic_cast(Uint64, numberOfFrames)) return 0;
  Uint8 *entries = NULL;
  if (table->getUint8Array(entries).bad() || entries == NULL) return 0;
  const Uint64 nextFrameOffset = readLittleEndian32(entries + 4 * (currentFrame + 1));

  Uint64 offset = 0;
  for (unsigned long i = 1; i < items; ++i)
  {
    DcmPixelItem *item = NULL;
    if (pixSeq->getItem(item, i).bad() || item == NULL) return 0;
    // Each item adds its length plus its 8-byte item header. Example: items 1 and 2 of lengths 100
    // and 200 end at 108 and 316, so an entry of 316 with startItem 1 gives 2 fragments.
    offset += OFstatic_cast(Uint64, item->getLength()) + 8;
    if (offset == nextFrameOffset)
      return i >= startItem ? OFstatic_cast(Uint32, i - startItem + 1) : 0;
    // Passing the offset without meeting it means the table does not fall on an item boundary.
    if (offset > nextFrameOffset) return 0;
  }
  return 0;
}

// Finds the frame's items by the start of the next frame's codestream.
Uint32 fragmentsUntilNextCodestream(Uint32 startItem, DcmPixelSequence *pixSeq)
{
  // Counts items from startItem up to the first later item that begins a codestream or JP2
  // signature box. For example, startItem 3 with the next start in item 5 gives 2. An unreadable
  // item, an item shorter than 4 bytes, or no later start gives 0.
  const unsigned long items = pixSeq->card();
  for (unsigned long i = OFstatic_cast(unsigned long, startItem) + 1; i < items; ++i)
  {
    DcmPixelItem *item = NULL;
    if (pixSeq->getItem(item, i).bad() || item == NULL) return 0;
    const Uint32 length = item->getLength();
    Uint8 *bytes = NULL;
    if (length < 4 || item->getUint8Array(bytes).bad() || bytes == NULL) return 0;
    if (beginsWith(bytes, length, codestreamStart, sizeof(codestreamStart)) ||
        beginsWith(bytes, length, jp2SignatureBox, sizeof(jp2SignatureBox)))
      return OFstatic_cast(Uint32, i - startItem);
  }
  return 0;
}

} // namespace

DJPEG2KDecoderBase::DJPEG2KDecoderBase()
: DcmCodec()
{
}

DJPEG2KDecoderBase::~DJPEG2KDecoderBase()
{
}

// Allows decoding only: from one of the four JPEG 2000 syntaxes to any syntax that is not
// encapsulated.
OFBool DJPEG2KDecoderBase::canChangeCoding(const E_TransferSyntax oldRepType,
                                           const E_TransferSyntax newRepType) const
{
  const bool fromJPEG2000 = oldRepType == EXS_JPEG2000LosslessOnly || oldRepType == EXS_JPEG2000 ||
                            oldRepType == EXS_JPEG2000MulticomponentLosslessOnly ||
                            oldRepType == EXS_JPEG2000Multicomponent;
  return fromJPEG2000 && !DcmXfer(newRepType).isEncapsulated();
}

OFCondition DJPEG2KDecoderBase::decode(const DcmRepresentationParameter *fromRepParam,
                                       DcmPixelSequence *pixSeq,
                                       DcmPolymorphOBOW &uncompressedPixelData,
                                       const DcmCodecParameter *cp,
                                       const DcmStack &objStack,
                                       OFBool & /* removeOldRep */) const
{
  // Leaves removeOldRep unchanged.
  return decode(fromRepParam, pixSeq, uncompressedPixelData, cp, objStack);
}

OFCondition DJPEG2KDecoderBase::decode(const DcmRepresentationParameter * /* fromRepParam */,
                                       DcmPixelSequence *pixSeq,
                                       DcmPolymorphOBOW &uncompressedPixelData,
                                       const DcmCodecParameter *cp,
                                       const DcmStack &objStack) const
{
  if (pixSeq == NULL || cp == NULL) return EC_IllegalCall;
  // Discards the top of the stack. The object below it must be the data set or item that holds the
  // image attributes.
  DcmStack localStack(objStack);
  (void) localStack.pop();
  DcmObject *dobject = localStack.pop();
  if (dobject == NULL || (dobject->ident() != EVR_dataset && dobject->ident() != EVR_item)) return EC_InvalidTag;
  DcmItem *dataset = OFstatic_cast(DcmItem *, dobject);
  const DJPEG2KCodecParameter *djcp = OFstatic_cast(const DJPEG2KCodecParameter *, cp);

  FrameGeometry g;
  OFCondition cond = readGeometry(dataset, pixSeq, OFTrue, g);
  if (cond.bad()) return cond;

  // In 64 bits: a large frame times a large frame count must not wrap into a small buffer.
  Uint64 bufferSize = g.frameSize * OFstatic_cast(Uint64, g.frameCount);
  // For example, 786432 bytes per frame times 6000 frames exceeds the limit and is refused before
  // any allocation.
  if (g.frameSize > maxElementLength || bufferSize > maxElementLength) return EC_ElemLengthExceeds32BitField;
  // The array is made of 16-bit words, so an odd size is rounded up. For example, 3 x 3 one-byte
  // samples need 9 bytes, padded to 10 bytes, which is 5 words.
  bufferSize += bufferSize & 1;
  Uint16 *words = NULL;
  cond = uncompressedPixelData.createUint16Array(OFstatic_cast(Uint32, bufferSize / 2), words);
  if (cond.bad()) return cond;
  if (words == NULL) return EC_MemoryExhausted;

  Uint8 *frames = OFreinterpret_cast(Uint8 *, words);
  // Item 0 is the offset table. Each decodeFrame call moves startFragment past its frame's items,
  // so frames must be decoded in order.
  Uint32 startFragment = 1;
  for (Sint32 n = 0; n < g.frameCount; ++n)
  {
    DCMJ2K_DEBUG("JPEG-2000 decoder processes frame " << (n + 1));
    cond = decodeFrame(pixSeq, djcp, dataset, OFstatic_cast(Uint32, n), startFragment,
                       frames + OFstatic_cast(size_t, n) * OFstatic_cast(size_t, g.frameSize),
                       OFstatic_cast(Uint32, g.frameSize), g.frameCount, g.columns, g.rows,
                       g.samplesPerPixel, g.bytesPerSample);
    if (cond.bad()) return cond;
  }

  // Writes back the count actually decoded, which readGeometry may have lowered. A single frame
  // without a Number of Frames attribute stays without one.
  if (g.numberOfFramesFound || g.frameCount > 1)
  {
    char text[16];
    std::snprintf(text, sizeof(text), "%ld", OFstatic_cast(long, g.frameCount));
    cond = dataset->putAndInsertString(DCM_NumberOfFrames, text);
    if (cond.bad()) return cond;
  }
  // Only a top-level data set gets a new instance; a nested item keeps its UID.
  if (dataset->ident() == EVR_dataset && djcp->getUIDCreation() == J2KUC_Always)
    cond = DcmCodec::newInstance(dataset);
  return cond;
}

OFCondition DJPEG2KDecoderBase::decodeFrame(const DcmRepresentationParameter * /* fromParam */,
                                            DcmPixelSequence *fromPixSeq,
                                            const DcmCodecParameter *cp,
                                            DcmItem *dataset,
                                            Uint32 frameNo,
                                            Uint32 &startFragment,
                                            void *buffer,
                                            Uint32 bufSize,
                                            OFString &decompressedColorModel) const
{
  // Decodes a single frame on its own. startFragment 0 means the caller does not know where the
  // frame begins.
  if (dataset == NULL || fromPixSeq == NULL || cp == NULL) return EC_IllegalCall;
  FrameGeometry g;
  OFCondition cond = readGeometry(dataset, fromPixSeq, OFFalse, g);
  if (cond.bad()) return cond;
  if (startFragment == 0)
  {
    // The toolkit's determineStartFragment locates the frame's first item from the frame number.
    cond = DcmCodec::determineStartFragment(frameNo, g.frameCount, fromPixSeq, startFragment);
    if (cond.bad()) return cond;
  }
  DCMJ2K_DEBUG("Starting to decode frame " << frameNo << " with fragment " << startFragment);
  cond = decodeFrame(fromPixSeq, OFstatic_cast(const DJPEG2KCodecParameter *, cp), dataset, frameNo,
                     startFragment, buffer, bufSize, g.frameCount, g.columns, g.rows,
                     g.samplesPerPixel, g.bytesPerSample);
  // The colour model reported is the data set's Photometric Interpretation as stored; decoding
  // converts no colours.
  if (cond.good()) cond = dataset->findAndGetOFString(DCM_PhotometricInterpretation, decompressedColorModel);
  return cond;
}

OFCondition DJPEG2KDecoderBase::decodeFrame(DcmPixelSequence *fromPixSeq,
                                            const DJPEG2KCodecParameter *cp,
                                            DcmItem *dataset,
                                            Uint32 frameNo,
                                            Uint32 &startFragment,
                                            void *buffer,
                                            Uint32 bufSize,
                                            Sint32 frameCount,
                                            Uint16 columns,
                                            Uint16 rows,
                                            Uint16 samplesPerPixel,
                                            Uint16 bytesPerSample)
{
  if (fromPixSeq == NULL || cp == NULL || dataset == NULL || buffer == NULL) return EC_IllegalCall;
  // Compared in 64 bits against bufSize. A buffer larger than one frame is accepted, and only its
  // start is filled.
  const Uint64 frameSize = OFstatic_cast(Uint64, bytesPerSample) * rows * columns * samplesPerPixel;
  if (frameSize > bufSize) return EC_J2KUncompressedBufferTooSmall;

  const Uint32 fragments = computeNumberOfFragments(frameCount, frameNo, startFragment,
                                                    cp->ignoreOffsetTable(), fromPixSeq);
  // 0 means the frame's items could not be told apart from its neighbours'.
  if (fragments == 0) return EC_J2KCannotComputeNumberOfFragments;

  OFString sopClass, photometric;
  (void) dataset->findAndGetOFString(DCM_SOPClassUID, sopClass);
  (void) dataset->findAndGetOFString(DCM_PhotometricInterpretation, photometric);
  const Uint16 planar = outputPlanarConfiguration(dataset, cp, samplesPerPixel, sopClass, photometric);

  std::vector<Uint8> codestream;
  OFCondition cond = gatherFragments(fromPixSeq, startFragment, fragments, codestream);
  if (cond.bad()) return cond;
  // The pad byte that evens a fragment's length is not part of the codestream.
  if (!codestream.empty() && codestream.back() == 0) codestream.pop_back();

  cond = decodeCodestream(codestream, buffer, columns, rows, samplesPerPixel, bytesPerSample, planar);
  // 8-bit samples were written byte by byte into a buffer the toolkit holds as 16-bit words.
  // swapIfNecessary swaps each word's bytes only when the local byte order is not little-endian.
  if (cond.good() && bytesPerSample == 1)
    cond = swapIfNecessary(gLocalByteOrder, EBO_LittleEndian, buffer, bufSize, sizeof(Uint16));
  return cond;
}

// Works out how many items belong to the frame that begins at startItem, trying the cheapest rule
// first.
Uint32 DJPEG2KDecoderBase::computeNumberOfFragments(Sint32 numberOfFrames,
                                                    Uint32 currentFrame,
                                                    Uint32 startItem,
                                                    OFBool ignoreOffsetTable,
                                                    DcmPixelSequence *pixSeq)
{
  if (pixSeq == NULL) return 0;
  const unsigned long items = pixSeq->card();
  if (startItem > items) return 0;
  // A single frame or the last frame takes every remaining item. For example, 5 items with
  // startItem 3 give 2, and startItem equal to the item count gives 0.
  if (numberOfFrames < 2 || OFstatic_cast(Sint64, currentFrame) + 1 == numberOfFrames)
    return OFstatic_cast(Uint32, items - startItem);
  // With one item per frame plus the offset table, each frame is a single item, for example 4
  // frames in 5 items.
  if (OFstatic_cast(Sint64, items) == OFstatic_cast(Sint64, numberOfFrames) + 1) return 1;
  // Otherwise the offset table is tried, unless the codec parameter says to ignore it. If the
  // table gives no answer, the code scans for the next codestream.
  if (!ignoreOffsetTable && OFstatic_cast(Sint64, currentFrame) + 1 < numberOfFrames)
  {
    const Uint32 fromTable = fragmentsFromOffsetTable(numberOfFrames, currentFrame, startItem, pixSeq);
    if (fromTable > 0) return fromTable;
  }
  return fragmentsUntilNextCodestream(startItem, pixSeq);
}

// Gives the planar configuration for J2KPC_Auto, and for J2KPC_Restore when the data set has no
// usable value. Any other SOP class or colour model, including an empty one, gives 0
// (interleaved).
Uint16 DJPEG2KDecoderBase::determinePlanarConfiguration(const OFString &sopClassUID,
                                                        const OFString &photometricInterpretation)
{
  // Hardcopy colour images are stored by plane, and so are YBR_FULL ultrasound images.
  if (sopClassUID == "1.2.840.10008.5.1.1.30") return 1;
  if (photometricInterpretation == "YBR_FULL" &&
      (sopClassUID == "1.2.840.10008.5.1.4.1.1.3.1" || sopClassUID == "1.2.840.10008.5.1.4.1.1.6.1"))
    return 1;
  return 0;
}

OFCondition DJPEG2KDecoderBase::determineDecompressedColorModel(const DcmRepresentationParameter * /* fromParam */,
                                                                DcmPixelSequence * /* fromPixSeq */,
                                                                const DcmCodecParameter * /* cp */,
                                                                DcmItem *dataset,
                                                                OFString &decompressedColorModel) const
{
  // A null data set is refused with EC_IllegalParameter; the colour model is the Photometric
  // Interpretation unchanged.
  if (dataset == NULL) return EC_IllegalParameter;
  return dataset->findAndGetOFString(DCM_PhotometricInterpretation, decompressedColorModel);
}

// This codec only decodes: every encode form returns EC_IllegalCall without touching its
// arguments.
OFCondition DJPEG2KDecoderBase::encode(const Uint16 *, const Uint32, const DcmRepresentationParameter *,
                                       DcmPixelSequence *&, const DcmCodecParameter *, DcmStack &,
                                       OFBool &) const
{
  return EC_IllegalCall;
}

OFCondition DJPEG2KDecoderBase::encode(const E_TransferSyntax, const DcmRepresentationParameter *,
                                       DcmPixelSequence *, const DcmRepresentationParameter *,
                                       DcmPixelSequence *&, const DcmCodecParameter *, DcmStack &,
                                       OFBool &) const
{
  return EC_IllegalCall;
}

OFCondition DJPEG2KDecoderBase::encode(const Uint16 *, const Uint32, const DcmRepresentationParameter *,
                                       DcmPixelSequence *&, const DcmCodecParameter *, DcmStack &) const
{
  return EC_IllegalCall;
}

OFCondition DJPEG2KDecoderBase::encode(const E_TransferSyntax, const DcmRepresentationParameter *,
                                       DcmPixelSequence *, const DcmRepresentationParameter *,
                                       DcmPixelSequence *&, const DcmCodecParameter *, DcmStack &) const
{
  return EC_IllegalCall;
}
