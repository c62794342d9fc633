/*
 *  JPEG-LS encoder over CharLS: the encoders at the level of the data set.
 */
#include "dcmjls/djcodece.h"

#include "djimage.h"
#include "djlossy.h"

#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcpixseq.h"
#include "dcmtk/dcmjpls/djcparam.h"
#include "dcmtk/dcmjpls/djrparam.h"
#include "pixelcheck/PixelDataCheck.h"

DJCharLSEncoderBase::DJCharLSEncoderBase()
: DcmCodec()
{
}

DJCharLSEncoderBase::~DJCharLSEncoderBase()
{
}

OFBool DJCharLSEncoderBase::canChangeCoding(const E_TransferSyntax oldRepType,
                                            const E_TransferSyntax newRepType) const
{
  return !DcmXfer(oldRepType).isEncapsulated() && newRepType == supportedTransferSyntax();
}

OFCondition DJCharLSEncoderBase::encode(const Uint16 *pixelData,
                                        const Uint32 length,
                                        const DcmRepresentationParameter *toRepParam,
                                        DcmPixelSequence *&pixSeq,
                                        const DcmCodecParameter *cp,
                                        DcmStack &objStack,
                                        OFBool &removeOldRep) const
{
  pixSeq = NULL;
  if (pixelData == NULL || cp == NULL) return EC_IllegalCall;
  DcmStack localStack(objStack);
  (void) localStack.pop(); // the pixel data element
  DcmObject *dobject = localStack.pop();
  if (dobject == NULL || (dobject->ident() != EVR_dataset && dobject->ident() != EVR_item)) return EC_InvalidTag;
  DcmItem &dataset = *OFstatic_cast(DcmItem *, dobject);
  const DJLSCodecParameter &djcp = *OFstatic_cast(const DJLSCodecParameter *, cp);

  // Without a parameter the toolkit's default: NEAR 2, but the lossless process.
  const DJLSRepresentationParameter defaultParameter;
  const DJLSRepresentationParameter *djrp = dynamic_cast<const DJLSRepresentationParameter *>(toRepParam);
  if (djrp == NULL) djrp = &defaultParameter;
  const bool lossless = supportedTransferSyntax() == EXS_JPEGLSLossless || djrp->useLosslessProcess();

  // Both paths read as many cells as the attributes say: the image layer would fill
  // what is missing with zeros, at the size the attributes declare.
  OFCondition cond = pixelcheck::checkNativePixelData(dataset, length);
  if (cond.bad()) return cond;
  DJCharLSImage image;
  cond = DJCharLSReadImage(dataset, image);
  if (cond.bad()) return cond;

  // Lossless coding takes the cells as they are; other cell sizes and near-lossless
  // coding go through the image layer, which yields values without overlay bits.
  DJCharLSCodedFrames coded(djcp);
  double uncompressedBytes = 0;
  const bool cells = lossless && (image.bitsAllocated == 8 || image.bitsAllocated == 16);
  if (cells)
  {
    cond = DJCharLSEncodeCells(pixelData, length, image, djcp, coded, uncompressedBytes);
    if (cond.good() && image.samplesPerPixel == 1) delete dataset.remove(DCM_PlanarConfiguration);
    else if (cond.good() && DJCharLSRenderable(image.photometric))
      cond = dataset.putAndInsertUint16(DCM_PlanarConfiguration, 0);
  }
  else
  {
    const Uint16 nearLossless = lossless ? 0 : djrp->getnearlosslessDeviation();
    cond = DJCharLSEncodeRendered(dataset, image, nearLossless, djcp, coded, uncompressedBytes);
  }
  if (cond.good()) cond = coded.release(pixSeq);
  if (cond.bad()) return cond;
  // The header may no longer describe the native pixel data.
  removeOldRep = OFTrue;

  const double ratio = coded.compressedBytes() > 0 ? uncompressedBytes / coded.compressedBytes() : 0.0;
  // Only the main data set is a new instance; the attributes below are the SOP
  // Common and General Image ones.
  if (dataset.ident() == EVR_dataset)
  {
    if (lossless)
    {
      if (djcp.getConvertToSC() || djcp.getUIDCreation() == EJLSUC_always)
        cond = DcmCodec::newInstance(&dataset, "DCM", "121320", "Uncompressed predecessor");
    }
    else
    {
      if (djcp.getConvertToSC() || djcp.getUIDCreation() != EJLSUC_never)
        cond = DcmCodec::newInstance(&dataset, "DCM", "121320", "Uncompressed predecessor");
      if (cond.good()) cond = DcmCodec::updateImageType(&dataset);
      if (cond.good()) cond = DJCharLSRecordLossyCoding(dataset, djrp->getnearlosslessDeviation(), ratio);
    }
    // After the new instance, whose Source Image Sequence names the old SOP class.
    if (cond.good() && djcp.getConvertToSC()) cond = DcmCodec::convertToSecondaryCapture(&dataset);
  }
  if (cond.bad())
  {
    delete pixSeq;
    pixSeq = NULL;
  }
  return cond;
}

OFCondition DJCharLSEncoderBase::decode(const DcmRepresentationParameter *, DcmPixelSequence *,
                                        DcmPolymorphOBOW &, const DcmCodecParameter *, const DcmStack &,
                                        OFBool &) const
{
  return EC_IllegalCall;
}

OFCondition DJCharLSEncoderBase::decodeFrame(const DcmRepresentationParameter *, DcmPixelSequence *,
                                             const DcmCodecParameter *, DcmItem *, Uint32, Uint32 &, void *,
                                             Uint32, OFString &) const
{
  return EC_IllegalCall;
}

OFCondition DJCharLSEncoderBase::encode(const E_TransferSyntax, const DcmRepresentationParameter *,
                                        DcmPixelSequence *, const DcmRepresentationParameter *,
                                        DcmPixelSequence *&, const DcmCodecParameter *, DcmStack &,
                                        OFBool &) const
{
  return EC_IllegalCall;
}

OFCondition DJCharLSEncoderBase::determineDecompressedColorModel(const DcmRepresentationParameter *,
                                                                 DcmPixelSequence *, const DcmCodecParameter *,
                                                                 DcmItem *, OFString &) const
{
  return EC_IllegalCall;
}

E_TransferSyntax DJCharLSLosslessEncoder::supportedTransferSyntax() const
{
  return EXS_JPEGLSLossless;
}

E_TransferSyntax DJCharLSNearLosslessEncoder::supportedTransferSyntax() const
{
  return EXS_JPEGLSLossy;
}
