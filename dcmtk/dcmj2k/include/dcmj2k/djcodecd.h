/*
 *  JPEG 2000 codec: the decoder of the four JPEG 2000 transfer syntaxes.
 */
#ifndef DCMJ2K_DJCODECD_H
#define DCMJ2K_DJCODECD_H

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dccodec.h"
#include "dcmtk/ofstd/ofstring.h"

class DJPEG2KCodecParameter;

/** decodes raw codestreams and JP2 files into 8- or 16-bit samples. Keeps no
 *  state: one object serves concurrent calls.
 */
class DJPEG2KDecoderBase : public DcmCodec
{
public:
  DJPEG2KDecoderBase();
  virtual ~DJPEG2KDecoderBase();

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

  /// decodes every frame into uncompressedPixelData
  virtual OFCondition decode(const DcmRepresentationParameter *fromRepParam,
                             DcmPixelSequence *pixSeq,
                             DcmPolymorphOBOW &uncompressedPixelData,
                             const DcmCodecParameter *cp,
                             const DcmStack &objStack) const;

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

  /** decodes one frame into buffer (bufSize bytes); startFragment is the item
   *  index of the frame's first fragment and is advanced past its fragments
   */
  static OFCondition decodeFrame(DcmPixelSequence *fromPixSeq,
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
                                 Uint16 bytesPerSample);

  /// the number of items of the frame, 0 when they cannot be found
  static Uint32 computeNumberOfFragments(Sint32 numberOfFrames,
                                         Uint32 currentFrame,
                                         Uint32 startItem,
                                         OFBool ignoreOffsetTable,
                                         DcmPixelSequence *pixSeq);

  /// 1 (planar) or 0 (interleaved) for a colour frame of the given kind
  static Uint16 determinePlanarConfiguration(const OFString &sopClassUID,
                                             const OFString &photometricInterpretation);

  // Rearrange one three-sample frame in place.
  static OFCondition createPlanarConfiguration1Byte(Uint8 *imageFrame, Uint16 columns, Uint16 rows);
  static OFCondition createPlanarConfiguration1Word(Uint16 *imageFrame, Uint16 columns, Uint16 rows);
  static OFCondition createPlanarConfiguration0Byte(Uint8 *imageFrame, Uint16 columns, Uint16 rows);
  static OFCondition createPlanarConfiguration0Word(Uint16 *imageFrame, Uint16 columns, Uint16 rows);
};

/// the decoder registered with the toolkit
class DJPEG2KDecoder : public DJPEG2KDecoderBase
{
};

#endif
