/*
 *  JPEG 2000 codec: the representation parameter of the encoded pixel data.
 */
#ifndef DCMJ2K_DJRPARAM_H
#define DCMJ2K_DJRPARAM_H

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcpixel.h"

// Describes the pixel data an encoding should produce: a quality value and whether the lossless
// process is wanted. The encoders receive it as their representation parameter.
class DJPEG2KRepresentationParameter : public DcmRepresentationParameter
{
public:
  /// quality 0 means the encoder's default
  DJPEG2KRepresentationParameter(Uint16 quality, OFBool losslessProcess);
  DJPEG2KRepresentationParameter(const DJPEG2KRepresentationParameter &arg);
  virtual ~DJPEG2KRepresentationParameter();

  virtual DcmRepresentationParameter *clone() const;
  virtual const char *className() const;
  virtual OFBool operator==(const DcmRepresentationParameter &arg) const;

  Uint16 getQuality() const { return quality_; }
  // True requests the lossless process. This codec's encoders code losslessly either way.
  OFBool useLosslessProcess() const { return losslessProcess_; }

private:
  Uint16 quality_;
  OFBool losslessProcess_;
};

#endif
