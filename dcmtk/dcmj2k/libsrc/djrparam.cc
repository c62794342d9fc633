/*
 *  JPEG 2000 codec: the representation parameter.
 */
#include "dcmj2k/djrparam.h"

#include <cstring>

DJPEG2KRepresentationParameter::DJPEG2KRepresentationParameter(Uint16 quality, OFBool losslessProcess)
: DcmRepresentationParameter()
, quality_(quality)
, losslessProcess_(losslessProcess)
{
}

DJPEG2KRepresentationParameter::DJPEG2KRepresentationParameter(const DJPEG2KRepresentationParameter &arg)
: DcmRepresentationParameter(arg)
, quality_(arg.quality_)
, losslessProcess_(arg.losslessProcess_)
{
}

DJPEG2KRepresentationParameter::~DJPEG2KRepresentationParameter()
{
}

DcmRepresentationParameter *DJPEG2KRepresentationParameter::clone() const
{
  return new DJPEG2KRepresentationParameter(*this);
}

const char *DJPEG2KRepresentationParameter::className() const
{
  // operator== compares this string to identify the type before casting, so no other class may
  // return it.
  return "DJP2KRepresentationParameter";
}

OFBool DJPEG2KRepresentationParameter::operator==(const DcmRepresentationParameter &arg) const
{
  const char *argname = arg.className();
  // A null or different class name gives false before the cast.
  if (argname == NULL || std::strcmp(argname, className()) != 0) return OFFalse;
  const DJPEG2KRepresentationParameter &other = OFstatic_cast(const DJPEG2KRepresentationParameter &, arg);
  // Two lossless parameters are equal whatever their quality, two lossy ones only when their
  // quality is equal, and a lossless one never equals a lossy one. Example: (50, lossless) equals
  // (90, lossless), but (50, lossy) does not equal (90, lossy).
  if (losslessProcess_ && other.losslessProcess_) return OFTrue;
  if (!losslessProcess_ && !other.losslessProcess_) return quality_ == other.quality_;
  return OFFalse;
}
