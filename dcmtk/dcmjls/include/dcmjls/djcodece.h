/*
 *  JPEG-LS encoder over CharLS: the encoders of "1.2.840.10008.1.2.4.80" and
 *  "1.2.840.10008.1.2.4.81", with the toolkit's JPEG-LS codec and representation
 *  parameters (DJLSCodecParameter, DJLSRepresentationParameter).
 */
#ifndef DCMJLS_DJCODECE_H
#define DCMJLS_DJCODECE_H

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dccodec.h"

class DJLSCodecParameter;
class DJLSRepresentationParameter;

/** encodes native pixel data into one JPEG-LS bitstream per frame. Lossless coding
 *  codes the stored cells as they are; near-lossless coding codes the stored values
 *  as the toolkit's image layer reads them. Keeps no state: one object serves
 *  concurrent calls.
 */
class DJCharLSEncoderBase : public DcmCodec
{
public:
  DJCharLSEncoderBase();
  virtual ~DJCharLSEncoderBase();

  virtual OFCondition decode(const DcmRepresentationParameter *fromRepParam,
                             DcmPixelSequence *pixSeq,
                             DcmPolymorphOBOW &uncompressedPixelData,
                             const DcmCodecParameter *cp,
                             const DcmStack &objStack,
                             OFBool &removeOldRep) const;

  virtual OFCondition decodeFrame(const DcmRepresentationParameter *fromParam,
                                  DcmPixelSequence *fromPixSeq,
                                  const DcmCodecParameter *cp,
                                  DcmItem *dataset,
                                  Uint32 frameNo,
                                  Uint32 &startFragment,
                                  void *buffer,
                                  Uint32 bufSize,
                                  OFString &decompressedColorModel) const;

  /** encodes every frame into a new pixel sequence (pixSeq, owned by the caller).
   *  On failure pixSeq is null.
   */
  virtual OFCondition encode(const Uint16 *pixelData,
                             const Uint32 length,
                             const DcmRepresentationParameter *toRepParam,
                             DcmPixelSequence *&pixSeq,
                             const DcmCodecParameter *cp,
                             DcmStack &objStack,
                             OFBool &removeOldRep) const;

  virtual OFCondition encode(const E_TransferSyntax fromRepType,
                             const DcmRepresentationParameter *fromRepParam,
                             DcmPixelSequence *fromPixSeq,
                             const DcmRepresentationParameter *toRepParam,
                             DcmPixelSequence *&toPixSeq,
                             const DcmCodecParameter *cp,
                             DcmStack &objStack,
                             OFBool &removeOldRep) const;

  virtual OFBool canChangeCoding(const E_TransferSyntax oldRepType,
                                 const E_TransferSyntax newRepType) const;

  virtual OFCondition determineDecompressedColorModel(const DcmRepresentationParameter *fromParam,
                                                      DcmPixelSequence *fromPixSeq,
                                                      const DcmCodecParameter *cp,
                                                      DcmItem *dataset,
                                                      OFString &decompressedColorModel) const;

  /// the transfer syntax this encoder writes
  virtual E_TransferSyntax supportedTransferSyntax() const = 0;
};

/// encoder of "1.2.840.10008.1.2.4.80"
class DJCharLSLosslessEncoder : public DJCharLSEncoderBase
{
public:
  virtual E_TransferSyntax supportedTransferSyntax() const;
};

/// encoder of "1.2.840.10008.1.2.4.81"; lossless when the representation parameter asks so
class DJCharLSNearLosslessEncoder : public DJCharLSEncoderBase
{
public:
  virtual E_TransferSyntax supportedTransferSyntax() const;
};

#endif
