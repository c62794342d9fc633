/*
 *  JPEG 2000 codec: the encoders at the level of the data set.
 */
#include "dcmj2k/djcodece.h"

#include "dcmj2k/djcparam.h"
#include "dcmj2k/djrparam.h"
#include "dcmj2k/djutils.h"
#include "djbackup.h"

#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcovlay.h"
#include "dcmtk/dcmdata/dcpixseq.h"
#include "dcmtk/dcmdata/dcpxitem.h"
#include "dcmtk/dcmdata/dcswap.h"
#include "dcmtk/dcmimage/diregist.h" /* colour images for the rendered path */
#include "dcmtk/dcmimgle/dcmimage.h"

#include <memory>

namespace {

// Stored values, untouched by rescaling or colour conversion.
const unsigned long renderedImageFlags =
  CIF_UseAbsolutePixelRange | CIF_IgnoreModalityTransformation | CIF_KeepYCbCrColorModel;

// Selects the photometric interpretations that the rendered path accepts; any other value, such as
// "YBR_FULL_422" or "PALETTE COLOR", is not renderable here.
bool renderable(const OFString &photometric)
{
  return photometric == "MONOCHROME1" || photometric == "MONOCHROME2" || photometric == "RGB" ||
         photometric == "YBR_FULL";
}

// Builds an encapsulated Pixel Data sequence whose first item is left empty to hold the basic
// offset table; frame fragments are appended after it, and fillOffsetTable later writes into item
// 0.
DcmPixelSequence *newPixelSequence()
{
  DcmPixelSequence *pixSeq = new DcmPixelSequence(DcmTag(DCM_PixelData, EVR_OB));
  (void) pixSeq->insert(new DcmPixelItem(DcmTag(DCM_Item, EVR_OB)));
  return pixSeq;
}

// Writes the collected frame offsets into the first item made by newPixelSequence; if item 0
// cannot be fetched, the error from getItem is returned and nothing is written.
OFCondition fillOffsetTable(DcmPixelSequence *pixSeq, const DcmOffsetList &offsets)
{
  DcmPixelItem *table = NULL;
  OFCondition cond = pixSeq->getItem(table, 0);
  if (cond.good()) cond = table->createOffsetTable(offsets);
  return cond;
}

// Returns the compression ratio, or 0.0 when no compressed bytes were counted, which keeps a zero
// size from dividing. Example: 1,048,576 bytes in and 262,144 bytes out gives 4.0.
double ratio(Uint64 uncompressed, Uint64 compressed)
{
  return compressed > 0 ? OFstatic_cast(double, uncompressed) / OFstatic_cast(double, compressed) : 0.0;
}

// Everything the encoders may replace: the bit attributes and, per overlay
// group, the attributes that moving an overlay out of the pixel data writes.
void saveReplacedAttributes(DcmItem *dataset, DJPEG2KAttributeBackup &backup)
{
  // Bits Allocated, Bits Stored and High Bit are rewritten by RenderedEncode, so they are saved
  // before any encoder runs.
  backup.save(DCM_BitsAllocated);
  backup.save(DCM_BitsStored);
  backup.save(DCM_HighBit);
  // Walks the 16 repeating overlay groups 6000 to 601E, the groups in which adjustOverlays writes
  // Overlay Bits Allocated and Overlay Bit Position.
  for (Uint16 group = 0x6000; group <= 0x601E; group += 2)
  {
    backup.save(DcmTagKey(group, 0x0100));
    backup.save(DcmTagKey(group, 0x0102));
    // Existing overlay data are never replaced, so only a missing one is noted.
    if (!dataset->tagExists(DcmTagKey(group, 0x3000))) backup.save(DcmTagKey(group, 0x3000));
  }
}

} // namespace

DJPEG2KEncoderBase::DJPEG2KEncoderBase()
: DcmCodec()
{
}

DJPEG2KEncoderBase::~DJPEG2KEncoderBase()
{
}

// A codec change is allowed only from a native, unencapsulated transfer syntax and only into the
// one transfer syntax the concrete encoder reports.
OFBool DJPEG2KEncoderBase::canChangeCoding(const E_TransferSyntax oldRepType,
                                           const E_TransferSyntax newRepType) const
{
  return !DcmXfer(oldRepType).isEncapsulated() && newRepType == supportedTransferSyntax();
}

// Forwards to the six-argument encode and leaves removeOldRep as the caller set it.
OFCondition DJPEG2KEncoderBase::encode(const Uint16 *pixelData,
                                       const Uint32 length,
                                       const DcmRepresentationParameter *toRepParam,
                                       DcmPixelSequence *&pixSeq,
                                       const DcmCodecParameter *cp,
                                       DcmStack &objStack,
                                       OFBool & /* removeOldRep */) const
{
  return encode(pixelData, length, toRepParam, pixSeq, cp, objStack);
}

OFCondition DJPEG2KEncoderBase::encode(const Uint16 *pixelData,
                                       const Uint32 length,
                                       const DcmRepresentationParameter *toRepParam,
                                       DcmPixelSequence *&pixSeq,
                                       const DcmCodecParameter *cp,
                                       DcmStack &objStack) const
{
  // Clearing the output first means every early return leaves the caller with no sequence.
  pixSeq = NULL;
  if (pixelData == NULL || cp == NULL) return EC_IllegalCall;
  // Works on a copy so the caller's stack is not changed; the top entry is dropped and the one
  // below it must be the data set or item that holds the pixel data.
  DcmStack localStack(objStack);
  (void) localStack.pop();
  DcmObject *dobject = localStack.pop();
  if (dobject == NULL || (dobject->ident() != EVR_dataset && dobject->ident() != EVR_item)) return EC_InvalidTag;
  DcmItem *dataset = OFstatic_cast(DcmItem *, dobject);
  // The codec parameter is cast without a type check, so the caller must pass a
  // DJPEG2KCodecParameter.
  const DJPEG2KCodecParameter *djcp = OFstatic_cast(const DJPEG2KCodecParameter *, cp);

  // Used when the requested representation parameter is missing or is not a JPEG 2000 one.
  const DJPEG2KRepresentationParameter defaultParameter(0, OFTrue);
  const DJPEG2KRepresentationParameter *djrp = dynamic_cast<const DJPEG2KRepresentationParameter *>(toRepParam);
  if (djrp == NULL) djrp = &defaultParameter;

  // The attributes are saved before either encoder touches the data set, so that the failure
  // branch below can put them back.
  DJPEG2KAttributeBackup backup(dataset);
  saveReplacedAttributes(dataset, backup);

  // Both encoders code losslessly, also when a lossy process is asked for.
  double compressionRatio = 0.0;
  // The cooked setting only picks the entry point: RenderedEncode hands non-renderable photometric
  // values to the raw path, and losslessRawEncode hands unusual Bits Allocated values to the
  // rendered path.
  OFCondition cond = djcp->getPreferCookedEncoding()
    ? RenderedEncode(pixelData, length, dataset, djrp, pixSeq, djcp, compressionRatio)
    : losslessRawEncode(pixelData, length, dataset, djrp, pixSeq, djcp, compressionRatio);

  // A new instance and Secondary Capture conversion apply only to a top-level data set, not to a
  // nested item.
  if (cond.good() && dataset->ident() == EVR_dataset)
  {
    // Secondary Capture conversion always implies a new instance, and the instance is created
    // before the conversion runs.
    if (djcp->getConvertToSecondaryCapture() || djcp->getUIDCreation() == J2KUC_Always)
      cond = DcmCodec::newInstance(dataset, "DCM", "121320", "Uncompressed predecessor");
    if (cond.good() && djcp->getConvertToSecondaryCapture())
      cond = DcmCodec::convertToSecondaryCapture(dataset);
  }

  // The toolkit keeps the old representation after a failure: the data set
  // must then look as if nothing had been tried.
  if (cond.bad())
  {
    // Deleting a null pointer does nothing, so this covers failures both before and after a
    // sequence was built.
    delete pixSeq;
    pixSeq = NULL;
    // Undoes the saved bit attributes and the overlay attributes noted in saveReplacedAttributes.
    backup.restore();
  }
  return cond;
}

// Codes the frames as rendered by DicomImage from the data set; the raw buffer is used only for
// its length in the ratio, or passed on to the raw path.
OFCondition DJPEG2KEncoderBase::RenderedEncode(const Uint16 *pixelData,
                                               const Uint32 length,
                                               DcmItem *dataset,
                                               const DJPEG2KRepresentationParameter *djrp,
                                               DcmPixelSequence *&pixSeq,
                                               const DJPEG2KCodecParameter *djcp,
                                               double &compressionRatio) const
{
  // Photometric Interpretation and Bits Allocated must both be present; a missing one fails the
  // call before any work.
  OFString photometric;
  OFCondition cond = dataset->findAndGetOFString(DCM_PhotometricInterpretation, photometric);
  if (cond.bad()) return cond;
  Uint16 bitsAllocated = 0;
  cond = dataset->findAndGetUint16(DCM_BitsAllocated, bitsAllocated);
  if (cond.bad()) return cond;
  // This cannot bounce back, since losslessRawEncode only calls here for renderable photometric
  // values.
  if (!renderable(photometric))
    return losslessRawEncode(pixelData, length, dataset, djrp, pixSeq, djcp, compressionRatio);
  // Pixel Representation must be present on this path, unlike the raw path, where a missing value
  // counts as unsigned.
  Uint16 pixelRepresentation = 0;
  cond = dataset->findAndGetUint16(DCM_PixelRepresentation, pixelRepresentation);
  if (cond.bad()) return cond;

  // The unique_ptr frees the rendered image on every return below.
  std::unique_ptr<DicomImage> dimage(new DicomImage(dataset, EXS_LittleEndianImplicit, renderedImageFlags, 0, 0));
  // Any image status other than normal is reported as EC_IllegalCall.
  if (dimage->getStatus() != EIS_Normal) return EC_IllegalCall;
  // Overlay planes without their own Overlay Data element get one before any frame is coded; a
  // failure here stops the encode.
  cond = adjustOverlays(dataset, *dimage);
  if (cond.bad()) return cond;
  const int bitsPerSample = dimage->getDepth();
  // Depths above 16 bits are refused; 16 itself is allowed.
  if (bitsPerSample > 16) return EC_J2KUnsupportedBitDepth;

  // The sequence stays local until every frame is coded; on failure it is deleted and pixSeq keeps
  // the NULL set by encode.
  DcmPixelSequence *sequence = newPixelSequence();
  DcmOffsetList offsets;
  Uint64 compressedTotal = 0;
  const unsigned long frameCount = dimage->getFrameCount();
  // The loop stops at the first frame that fails; frames are numbered from 0 for the compressor
  // and from 1 in the log.
  for (unsigned long frame = 0; frame < frameCount && cond.good(); ++frame)
  {
    DCMJ2K_DEBUG("JPEG-2000 encoder processes frame " << (frame + 1) << " of " << frameCount);
    unsigned long compressedSize = 0;
    cond = compressRenderedFrame(sequence, dimage.get(), photometric, offsets, compressedSize, djcp,
                                 OFstatic_cast(Uint32, frame), djrp);
    compressedTotal += compressedSize;
  }
  if (cond.bad())
  {
    delete sequence;
    return cond;
  }
  pixSeq = sequence;
  // The caller's buffer length is the uncompressed size here. Example: 524,288 bytes coded into
  // 131,072 bytes gives 4.0.
  compressionRatio = ratio(length, compressedTotal);
  if (djcp->getCreateOffsetTable()) cond = fillOffsetTable(pixSeq, offsets);

  const Uint16 bits = OFstatic_cast(Uint16, bitsPerSample);
  // Bit attributes follow the rendered depth. Example: a depth of 12 gives Bits Allocated 16, Bits
  // Stored 12 and High Bit 11; a depth of 8 gives 8, 8 and 7. A failure here returns with pixSeq
  // set, which encode then deletes.
  if (cond.good()) cond = dataset->putAndInsertUint16(DCM_BitsAllocated, bits > 8 ? 16 : 8);
  if (cond.good()) cond = dataset->putAndInsertUint16(DCM_BitsStored, bits);
  if (cond.good()) cond = dataset->putAndInsertUint16(DCM_HighBit, OFstatic_cast(Uint16, bits - 1));
  return cond;
}

// Codes each frame straight from the caller's buffer, taking one slice of frameSize bytes after
// another.
OFCondition DJPEG2KEncoderBase::losslessRawEncode(const Uint16 *pixelData,
                                                  const Uint32 length,
                                                  DcmItem *dataset,
                                                  const DJPEG2KRepresentationParameter *djrp,
                                                  DcmPixelSequence *&pixSeq,
                                                  const DJPEG2KCodecParameter *djcp,
                                                  double &compressionRatio) const
{
  // Bits Allocated, Bits Stored, Samples per Pixel, Columns, Rows and Photometric Interpretation
  // are required; the first missing one is returned as the error.
  Uint16 bitsAllocated = 0, bitsStored = 0, samplesPerPixel = 0, columns = 0, rows = 0;
  OFString photometric;
  OFCondition cond = dataset->findAndGetUint16(DCM_BitsAllocated, bitsAllocated);
  if (cond.good()) cond = dataset->findAndGetUint16(DCM_BitsStored, bitsStored);
  if (cond.good()) cond = dataset->findAndGetUint16(DCM_SamplesPerPixel, samplesPerPixel);
  if (cond.good()) cond = dataset->findAndGetUint16(DCM_Columns, columns);
  if (cond.good()) cond = dataset->findAndGetUint16(DCM_Rows, rows);
  if (cond.good()) cond = dataset->findAndGetOFString(DCM_PhotometricInterpretation, photometric);
  if (cond.bad()) return cond;
  Uint16 pixelRepresentation = 0;
  // A missing Pixel Representation counts as unsigned.
  if (dataset->findAndGetUint16(DCM_PixelRepresentation, pixelRepresentation).bad()) pixelRepresentation = 0;
  Sint32 frameCount = 1;
  // A missing, zero or negative Number of Frames counts as one frame.
  if (dataset->findAndGetSint32(DCM_NumberOfFrames, frameCount).bad() || frameCount < 1) frameCount = 1;
  Uint16 planarConfiguration = 0;
  // Planar Configuration is required only for multi-sample pixels; single-sample images keep 0.
  if (samplesPerPixel > 1)
  {
    cond = dataset->findAndGetUint16(DCM_PlanarConfiguration, planarConfiguration);
    if (cond.bad()) return cond;
  }

  // Only 8, 16 and 32 bits allocated map to a sample width; any other value, such as 12, goes to
  // the rendered path when the photometric value allows it and is refused otherwise.
  Uint16 bytesPerSample = 0;
  if (bitsAllocated == 8) bytesPerSample = 1;
  else if (bitsAllocated == 16) bytesPerSample = 2;
  else if (bitsAllocated == 32) bytesPerSample = 4;
  else if (renderable(photometric))
    return RenderedEncode(pixelData, length, dataset, djrp, pixSeq, djcp, compressionRatio);
  else return EC_J2KUnsupportedImageType;
  // Empty images are refused before the size check, so frameSize is never zero below.
  if (columns == 0 || rows == 0 || samplesPerPixel == 0) return EC_J2KUnsupportedImageType;

  // In 64 bits, so that a huge Number of Frames cannot wrap past the check.
  const Uint64 frameSize = OFstatic_cast(Uint64, samplesPerPixel) * bytesPerSample * columns * rows;
  // Example: 3 samples of 1 byte at 512 by 512 make 786,432 bytes a frame, so 10 frames need a
  // buffer of at least 7,864,320 bytes.
  if (OFstatic_cast(Uint64, length) < frameSize * OFstatic_cast(Uint64, frameCount))
    return EC_J2KUncompressedBufferTooSmall;

  DcmPixelSequence *sequence = newPixelSequence();
  DcmOffsetList offsets;
  Uint64 compressedTotal = 0;

  // 8-bit samples lie two to a little-endian word.
  Uint16 *words = OFconst_cast(Uint16 *, pixelData);
  // Only big-endian hosts with 8-bit samples swap: the words are turned in place so the bytes lie
  // in stored order when read one by one.
  const bool swapBytes = gLocalByteOrder == EBO_BigEndian && bitsAllocated == 8;
  if (swapBytes) (void) swapIfNecessary(EBO_LittleEndian, gLocalByteOrder, words, length, sizeof(Uint16));

  // Each pass advances the frame pointer by frameSize bytes into the same buffer.
  const Uint8 *frame = OFreinterpret_cast(const Uint8 *, pixelData);
  for (Sint32 n = 0; n < frameCount && cond.good(); ++n, frame += frameSize)
  {
    DCMJ2K_DEBUG("JPEG-2000 encoder processes frame " << (n + 1) << " of " << frameCount);
    unsigned long compressedSize = 0;
    cond = compressRawFrame(frame, bitsAllocated, columns, rows, samplesPerPixel, planarConfiguration,
                            pixelRepresentation != 0, photometric, sequence, offsets, compressedSize, djcp);
    compressedTotal += compressedSize;
  }

  // The swap back runs before the failure check, so the caller's buffer returns to its former byte
  // order whether or not coding succeeded.
  if (swapBytes) (void) swapIfNecessary(gLocalByteOrder, EBO_LittleEndian, words, length, sizeof(Uint16));

  if (cond.bad())
  {
    delete sequence;
    return cond;
  }
  pixSeq = sequence;
  // Only the frame data count as uncompressed, so trailing bytes beyond the last frame do not
  // raise the ratio.
  compressionRatio = ratio(frameSize * OFstatic_cast(Uint64, frameCount), compressedTotal);
  if (djcp->getCreateOffsetTable()) cond = fillOffsetTable(pixSeq, offsets);
  return cond;
}

// For each overlay plane found by DicomImage without its own Overlay Data element, builds one from
// the overlay bits and marks it as one bit allocated at bit position 0.
OFCondition DJPEG2KEncoderBase::adjustOverlays(DcmItem *dataset, DicomImage &image) const
{
  if (dataset == NULL) return EC_IllegalCall;
  const unsigned int planes = image.getOverlayCount();
  if (planes == 0) return EC_Normal;

  for (unsigned int plane = 0; plane < planes; ++plane)
  {
    const Uint16 group = OFstatic_cast(Uint16, image.getOverlayGroupNumber(plane));
    // Groups that already hold Overlay Data keep it untouched.
    if (dataset->tagExists(DcmTagKey(group, 0x3000))) continue;

    Uint8 *bits = NULL;
    unsigned int width = 0, height = 0;
    unsigned long frames = 0;
    const unsigned long size = image.create6xxx3000OverlayData(bits, plane, width, height, frames);
    // The unique_ptr owns the overlay buffer from here on, so it is freed on every return,
    // including the failure just below.
    std::unique_ptr<Uint8[]> owner(bits);
    // A zero size or a null buffer means the overlay could not be extracted, and the whole encode
    // fails.
    if (size == 0 || bits == NULL) return EC_IllegalCall;

    std::unique_ptr<DcmOverlayData> element(new DcmOverlayData(DcmTag(DcmTagKey(group, 0x3000), EVR_OW)));
    OFCondition cond = element->putUint8Array(bits, OFstatic_cast(Uint32, size));
    if (cond.bad()) return cond;
    // The element and the two attributes are best effort: the coding goes on without them.
    if (dataset->insert(element.get(), OFTrue /* replaceOld */).good()) element.release();
    // Bit Position is written only when Bits Allocated was written.
    if (dataset->putAndInsertUint16(DcmTagKey(group, 0x0100), 1).good())
      (void) dataset->putAndInsertUint16(DcmTagKey(group, 0x0102), 0);
  }
  return EC_Normal;
}

// An encoder offers no decoding; every decode entry returns EC_IllegalCall.
OFCondition DJPEG2KEncoderBase::decode(const DcmRepresentationParameter *, DcmPixelSequence *,
                                       DcmPolymorphOBOW &, const DcmCodecParameter *, const DcmStack &,
                                       OFBool &) const
{
  return EC_IllegalCall;
}

OFCondition DJPEG2KEncoderBase::decode(const DcmRepresentationParameter *, DcmPixelSequence *,
                                       DcmPolymorphOBOW &, const DcmCodecParameter *, const DcmStack &) const
{
  return EC_IllegalCall;
}

OFCondition DJPEG2KEncoderBase::decodeFrame(const DcmRepresentationParameter *, DcmPixelSequence *,
                                            const DcmCodecParameter *, DcmItem *, Uint32, Uint32 &, void *,
                                            Uint32, OFString &) const
{
  return EC_IllegalCall;
}

// Transcoding from another encapsulated syntax is refused; canChangeCoding already limits callers
// to unencapsulated input.
OFCondition DJPEG2KEncoderBase::encode(const E_TransferSyntax, const DcmRepresentationParameter *,
                                       DcmPixelSequence *, const DcmRepresentationParameter *,
                                       DcmPixelSequence *&, const DcmCodecParameter *, DcmStack &,
                                       OFBool &) const
{
  return EC_IllegalCall;
}

OFCondition DJPEG2KEncoderBase::encode(const E_TransferSyntax, const DcmRepresentationParameter *,
                                       DcmPixelSequence *, const DcmRepresentationParameter *,
                                       DcmPixelSequence *&, const DcmCodecParameter *, DcmStack &) const
{
  return EC_IllegalCall;
}

OFCondition DJPEG2KEncoderBase::determineDecompressedColorModel(const DcmRepresentationParameter *,
                                                                DcmPixelSequence *, const DcmCodecParameter *,
                                                                DcmItem *, OFString &) const
{
  return EC_IllegalCall;
}

// canChangeCoding compares the requested syntax against this value.
E_TransferSyntax DJPEG2KLosslessEncoder::supportedTransferSyntax() const
{
  return EXS_JPEG2000LosslessOnly;
}

E_TransferSyntax DJPEG2KNearLosslessEncoder::supportedTransferSyntax() const
{
  return EXS_JPEG2000;
}
