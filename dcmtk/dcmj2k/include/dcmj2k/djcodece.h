/*
 *  JPEG 2000 codec: the encoders of "1.2.840.10008.1.2.4.90" and
 *  "1.2.840.10008.1.2.4.91". Both code losslessly with reversible coding.
 */
#ifndef DCMJ2K_DJCODECE_H
#define DCMJ2K_DJCODECE_H

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dccodec.h"
#include "dcmtk/dcmdata/dcofsetl.h"
#include "dcmtk/ofstd/ofstring.h"

class DJPEG2KCodecParameter;
class DJPEG2KRepresentationParameter;
class DicomImage;

/** encodes native pixel data into one raw JPEG 2000 codestream per frame. Keeps
 *  no state: one object serves concurrent calls.
 */
class DJPEG2KEncoderBase : public DcmCodec
{
public:
  DJPEG2KEncoderBase();
  virtual ~DJPEG2KEncoderBase();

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

  // The forms without the remove-old-representation flag; this toolkit's
  // DcmCodec does not declare them, so they are the codec's own.

  virtual OFCondition decode(const DcmRepresentationParameter *fromRepParam,
                             DcmPixelSequence *pixSeq,
                             DcmPolymorphOBOW &uncompressedPixelData,
                             const DcmCodecParameter *cp,
                             const DcmStack &objStack) const;

  /** encodes every frame into a new pixel sequence (pixSeq, owned by the caller).
   *  On failure pixSeq is null and the data set is left as it was.
   */
  virtual OFCondition encode(const Uint16 *pixelData,
                             const Uint32 length,
                             const DcmRepresentationParameter *toRepParam,
                             DcmPixelSequence *&pixSeq,
                             const DcmCodecParameter *cp,
                             DcmStack &objStack) const;

  virtual OFCondition encode(const E_TransferSyntax fromRepType,
                             const DcmRepresentationParameter *fromRepParam,
                             DcmPixelSequence *fromPixSeq,
                             const DcmRepresentationParameter *toRepParam,
                             DcmPixelSequence *&toPixSeq,
                             const DcmCodecParameter *cp,
                             DcmStack &objStack) const;

  /// the transfer syntax this encoder writes
  virtual E_TransferSyntax supportedTransferSyntax() const = 0;

  /// codes the stored values through the toolkit's rendered image
  OFCondition RenderedEncode(const Uint16 *pixelData,
                             const Uint32 length,
                             DcmItem *dataset,
                             const DJPEG2KRepresentationParameter *djrp,
                             DcmPixelSequence *&pixSeq,
                             const DJPEG2KCodecParameter *djcp,
                             double &compressionRatio) const;

  /// codes the stored pixel data as they are
  OFCondition losslessRawEncode(const Uint16 *pixelData,
                                const Uint32 length,
                                DcmItem *dataset,
                                const DJPEG2KRepresentationParameter *djrp,
                                DcmPixelSequence *&pixSeq,
                                const DJPEG2KCodecParameter *djcp,
                                double &compressionRatio) const;

  /// moves overlays kept in unused high bits of the pixel data into their own elements
  OFCondition adjustOverlays(DcmItem *dataset, DicomImage &image) const;

  /// codes frame frameNo of the rendered image and appends it to pixelSequence
  OFCondition compressRenderedFrame(DcmPixelSequence *pixelSequence,
                                    DicomImage *dimage,
                                    const OFString &photometricInterpretation,
                                    DcmOffsetList &offsetList,
                                    unsigned long &compressedSize,
                                    const DJPEG2KCodecParameter *djcp,
                                    Uint32 frameNo,
                                    const DJPEG2KRepresentationParameter *djrp) const;

  /// codes one stored frame and appends it to pixelSequence
  OFCondition compressRawFrame(const Uint8 *framePointer,
                               Uint16 bitsAllocated,
                               Uint16 columns,
                               Uint16 rows,
                               Uint16 samplesPerPixel,
                               Uint16 planarConfiguration,
                               OFBool pixelSigned,
                               const OFString &photometricInterpretation,
                               DcmPixelSequence *pixelSequence,
                               DcmOffsetList &offsetList,
                               unsigned long &compressedSize,
                               const DJPEG2KCodecParameter *djcp) const;

  /// copies an interleaved frame into target as one plane per sample
  OFCondition convertToUninterleaved(Uint8 *target,
                                     const Uint8 *source,
                                     Uint16 components,
                                     Uint32 width,
                                     Uint32 height,
                                     Uint16 bitsAllocated) const;
};

/// encoder of "1.2.840.10008.1.2.4.90"
class DJPEG2KLosslessEncoder : public DJPEG2KEncoderBase
{
public:
  virtual E_TransferSyntax supportedTransferSyntax() const;
};

/// encoder of "1.2.840.10008.1.2.4.91"; codes losslessly too
class DJPEG2KNearLosslessEncoder : public DJPEG2KEncoderBase
{
public:
  virtual E_TransferSyntax supportedTransferSyntax() const;
};

#endif
