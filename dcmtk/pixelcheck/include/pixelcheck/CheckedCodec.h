/*
 *  A codec that checks the pixel data against the image attributes before the codec
 *  it wraps decodes or encodes them. Every conversion of pixel data, wherever it is
 *  asked for (chooseRepresentation, the image layer reading a compressed frame, the
 *  network layer converting for a peer), ends in the toolkit's codec list; registered
 *  there in place of the codecs it wraps, the check runs on every path.
 */
#pragma once

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dccodec.h"

#include <memory>

namespace pixelcheck {

// The data set or item holding the pixel data element on top of the stack that the
// codec list passes a codec; NULL when there is none.
DcmItem *pixelDataHolder(const DcmStack &stack);

class CheckedCodec : public DcmCodec
{
public:
  explicit CheckedCodec(std::unique_ptr<DcmCodec> codec);

  OFCondition decode(const DcmRepresentationParameter *fromRepParam, DcmPixelSequence *pixSeq,
                     DcmPolymorphOBOW &uncompressedPixelData, const DcmCodecParameter *cp,
                     const DcmStack &objStack, OFBool &removeOldRep) const override;

  OFCondition decodeFrame(const DcmRepresentationParameter *fromParam, DcmPixelSequence *fromPixSeq,
                          const DcmCodecParameter *cp, DcmItem *dataset, Uint32 frameNo, Uint32 &startFragment,
                          void *buffer, Uint32 bufSize, OFString &decompressedColorModel) const override;

  OFCondition encode(const Uint16 *pixelData, const Uint32 length, const DcmRepresentationParameter *toRepParam,
                     DcmPixelSequence *&pixSeq, const DcmCodecParameter *cp, DcmStack &objStack,
                     OFBool &removeOldRep) const override;

  OFCondition encode(const E_TransferSyntax fromRepType, const DcmRepresentationParameter *fromRepParam,
                     DcmPixelSequence *fromPixSeq, const DcmRepresentationParameter *toRepParam,
                     DcmPixelSequence *&toPixSeq, const DcmCodecParameter *cp, DcmStack &objStack,
                     OFBool &removeOldRep) const override;

  OFBool canChangeCoding(const E_TransferSyntax oldRepType, const E_TransferSyntax newRepType) const override;

  OFCondition determineDecompressedColorModel(const DcmRepresentationParameter *fromParam,
                                              DcmPixelSequence *fromPixSeq, const DcmCodecParameter *cp,
                                              DcmItem *dataset, OFString &decompressedColorModel) const override;

private:
  std::unique_ptr<DcmCodec> codec_;
  // The compressed syntax the wrapped codec decodes (decode is not told it), or
  // EXS_Unknown for an encoder.
  E_TransferSyntax decodedSyntax_;
};

} // namespace pixelcheck
