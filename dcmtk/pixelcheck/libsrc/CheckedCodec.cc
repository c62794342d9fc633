/*
 *  A codec that checks the pixel data before the codec it wraps works on them.
 */
#include "pixelcheck/CheckedCodec.h"

#include "dcmtk/dcmdata/dcitem.h"
#include "dcmtk/dcmdata/dcstack.h"
#include "dcmtk/oflog/oflog.h"

#include "pixelcheck/PixelDataCheck.h"

namespace pixelcheck {

namespace {

// The compressed syntaxes whose code stream headers the check reads.
E_TransferSyntax decodedSyntaxOf(const DcmCodec &codec)
{
  // decodedSyntaxOf asks the wrapped codec, in table order, whether it can turn each of these
  // syntaxes into explicit little endian, and returns the first it accepts. A codec that accepts
  // none of them gets EXS_Unknown.
  static const E_TransferSyntax checked[] = {
    EXS_JPEGProcess1, EXS_JPEGProcess2_4, EXS_JPEGProcess3_5, EXS_JPEGProcess6_8, EXS_JPEGProcess7_9,
    EXS_JPEGProcess10_12, EXS_JPEGProcess11_13, EXS_JPEGProcess14, EXS_JPEGProcess15, EXS_JPEGProcess16_18,
    EXS_JPEGProcess17_19, EXS_JPEGProcess20_22, EXS_JPEGProcess21_23, EXS_JPEGProcess24_26,
    EXS_JPEGProcess25_27, EXS_JPEGProcess28, EXS_JPEGProcess29, EXS_JPEGProcess14SV1, EXS_JPEGLSLossless,
    EXS_JPEGLSLossy, EXS_JPEG2000LosslessOnly, EXS_JPEG2000, EXS_JPEG2000MulticomponentLosslessOnly,
    EXS_JPEG2000Multicomponent, EXS_RLELossless};
  for (const E_TransferSyntax xfer : checked)
    if (codec.canChangeCoding(xfer, EXS_LittleEndianExplicit)) return xfer;
  return EXS_Unknown;
}

// Said here too, as some callers (the network layer converting for a peer) log
// only that the conversion failed.
OFCondition logged(const OFCondition &cond)
{
  // The logger is a function-local static, so it is looked up once, on the first call. Good
  // conditions pass through without logging, and the condition is returned unchanged so calls can
  // wrap it in place.
  static OFLogger logger = OFLog::getLogger("dcmtk.pixelcheck");
  if (cond.bad()) OFLOG_WARN(logger, "pixel data refused: " << cond.text());
  return cond;
}

} // namespace

DcmItem *pixelDataHolder(const DcmStack &stack)
{
  // Element 0 of the stack is the pixel data element and element 1 is whatever holds it. Only a
  // data set or an item is accepted, so the cast below applies only to DcmItem objects.
  DcmObject *holder = stack.elem(1);
  if (holder == NULL || (holder->ident() != EVR_dataset && holder->ident() != EVR_item)) return NULL;
  return OFstatic_cast(DcmItem *, holder);
}

// codec_ is declared before decodedSyntax_, so it is already filled when decodedSyntaxOf
// dereferences it. The codec passed in must not be null.
CheckedCodec::CheckedCodec(std::unique_ptr<DcmCodec> codec)
  : codec_(std::move(codec)), decodedSyntax_(decodedSyntaxOf(*codec_))
{
}

// decode is not told the source syntax, so the whole image is checked against the syntax found at
// construction. When the check refuses, the wrapped codec never sees the pixel sequence.
OFCondition CheckedCodec::decode(const DcmRepresentationParameter *fromRepParam, DcmPixelSequence *pixSeq,
                                 DcmPolymorphOBOW &uncompressedPixelData, const DcmCodecParameter *cp,
                                 const DcmStack &objStack, OFBool &removeOldRep) const
{
  DcmItem *dataset = pixelDataHolder(objStack);
  if (dataset == NULL || pixSeq == NULL) return EC_IllegalCall;
  const OFCondition cond = logged(checkEncapsulatedPixelData(*dataset, *pixSeq, decodedSyntax_));
  if (cond.bad()) return cond;
  return codec_->decode(fromRepParam, pixSeq, uncompressedPixelData, cp, objStack, removeOldRep);
}

OFCondition CheckedCodec::decodeFrame(const DcmRepresentationParameter *fromParam, DcmPixelSequence *fromPixSeq,
                                      const DcmCodecParameter *cp, DcmItem *dataset, Uint32 frameNo,
                                      Uint32 &startFragment, void *buffer, Uint32 bufSize,
                                      OFString &decompressedColorModel) const
{
  // startFragment is read by the check before the wrapped codec, which takes it by reference, can
  // move it.
  if (dataset == NULL || fromPixSeq == NULL) return EC_IllegalCall;
  const OFCondition cond =
    logged(checkEncapsulatedFrame(*dataset, *fromPixSeq, decodedSyntax_, frameNo, startFragment));
  if (cond.bad()) return cond;
  return codec_->decodeFrame(fromParam, fromPixSeq, cp, dataset, frameNo, startFragment, buffer, bufSize,
                             decompressedColorModel);
}

OFCondition CheckedCodec::encode(const Uint16 *pixelData, const Uint32 length,
                                 const DcmRepresentationParameter *toRepParam, DcmPixelSequence *&pixSeq,
                                 const DcmCodecParameter *cp, DcmStack &objStack, OFBool &removeOldRep) const
{
  DcmItem *dataset = pixelDataHolder(objStack);
  if (dataset == NULL) return EC_IllegalCall;
  // length is the byte length of the native pixel data, so the check compares it with what the
  // holder's image attributes need.
  const OFCondition cond = logged(checkNativePixelData(*dataset, length));
  if (cond.bad()) return cond;
  return codec_->encode(pixelData, length, toRepParam, pixSeq, cp, objStack, removeOldRep);
}

OFCondition CheckedCodec::encode(const E_TransferSyntax fromRepType, const DcmRepresentationParameter *fromRepParam,
                                 DcmPixelSequence *fromPixSeq, const DcmRepresentationParameter *toRepParam,
                                 DcmPixelSequence *&toPixSeq, const DcmCodecParameter *cp, DcmStack &objStack,
                                 OFBool &removeOldRep) const
{
  DcmItem *dataset = pixelDataHolder(objStack);
  if (dataset == NULL || fromPixSeq == NULL) return EC_IllegalCall;
  // A transcoding caller names the source syntax, so fromRepType is checked rather than the syntax
  // stored at construction.
  const OFCondition cond = logged(checkEncapsulatedPixelData(*dataset, *fromPixSeq, fromRepType));
  if (cond.bad()) return cond;
  return codec_->encode(fromRepType, fromRepParam, fromPixSeq, toRepParam, toPixSeq, cp, objStack, removeOldRep);
}

OFBool CheckedCodec::canChangeCoding(const E_TransferSyntax oldRepType, const E_TransferSyntax newRepType) const
{
  // Forwarding this unchanged makes the codec list pick the wrapper exactly where it would have
  // picked the wrapped codec.
  return codec_->canChangeCoding(oldRepType, newRepType);
}

OFCondition CheckedCodec::determineDecompressedColorModel(const DcmRepresentationParameter *fromParam,
                                                          DcmPixelSequence *fromPixSeq, const DcmCodecParameter *cp,
                                                          DcmItem *dataset, OFString &decompressedColorModel) const
{
  // Working out the colour model is forwarded without a check.
  return codec_->determineDecompressedColorModel(fromParam, fromPixSeq, cp, dataset, decompressedColorModel);
}

} // namespace pixelcheck
