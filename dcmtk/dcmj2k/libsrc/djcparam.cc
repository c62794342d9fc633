/*
 *  JPEG 2000 codec: the codec parameter object.
 */
#include "dcmj2k/djcparam.h"

// Stores every setting as given; preferCookedEncoding is the fourth argument although it is
// initialised after fragmentSize_ and createOffsetTable_, so arguments must be passed in parameter
// order.
DJPEG2KCodecParameter::DJPEG2KCodecParameter(OFBool optionsEnabled,
                                             Uint16 codeBlockWidth,
                                             Uint16 codeBlockHeight,
                                             OFBool preferCookedEncoding,
                                             Uint32 fragmentSize,
                                             OFBool createOffsetTable,
                                             J2K_UIDCreation uidCreation,
                                             OFBool convertToSecondaryCapture,
                                             J2K_PlanarConfiguration planarConfiguration,
                                             OFBool ignoreOffsetTable)
: DcmCodecParameter()
, optionsEnabled_(optionsEnabled)
, codeBlockWidth_(codeBlockWidth)
, codeBlockHeight_(codeBlockHeight)
, fragmentSize_(fragmentSize)
, createOffsetTable_(createOffsetTable)
, preferCookedEncoding_(preferCookedEncoding)
, uidCreation_(uidCreation)
, convertToSecondaryCapture_(convertToSecondaryCapture)
, planarConfiguration_(planarConfiguration)
, ignoreOffsetTable_(ignoreOffsetTable)
{
}

// Fixes the encoding settings: options off, 64 by 64 code blocks, fragment size 0, an offset
// table, the rendered path preferred and no Secondary Capture conversion; only the last three
// values come from the caller.
DJPEG2KCodecParameter::DJPEG2KCodecParameter(J2K_UIDCreation uidCreation,
                                             J2K_PlanarConfiguration planarConfiguration,
                                             OFBool ignoreOffsetTable)
: DcmCodecParameter()
, optionsEnabled_(OFFalse)
, codeBlockWidth_(64)
, codeBlockHeight_(64)
, fragmentSize_(0)
, createOffsetTable_(OFTrue)
, preferCookedEncoding_(OFTrue)
, uidCreation_(uidCreation)
, convertToSecondaryCapture_(OFFalse)
, planarConfiguration_(planarConfiguration)
, ignoreOffsetTable_(ignoreOffsetTable)
{
}

// Copies each setting one by one; a new member must be added here too, or clone will drop it.
DJPEG2KCodecParameter::DJPEG2KCodecParameter(const DJPEG2KCodecParameter &arg)
: DcmCodecParameter(arg)
, optionsEnabled_(arg.optionsEnabled_)
, codeBlockWidth_(arg.codeBlockWidth_)
, codeBlockHeight_(arg.codeBlockHeight_)
, fragmentSize_(arg.fragmentSize_)
, createOffsetTable_(arg.createOffsetTable_)
, preferCookedEncoding_(arg.preferCookedEncoding_)
, uidCreation_(arg.uidCreation_)
, convertToSecondaryCapture_(arg.convertToSecondaryCapture_)
, planarConfiguration_(arg.planarConfiguration_)
, ignoreOffsetTable_(arg.ignoreOffsetTable_)
{
}

DJPEG2KCodecParameter::~DJPEG2KCodecParameter()
{
}

// Returns a new heap copy that the caller must delete.
DcmCodecParameter *DJPEG2KCodecParameter::clone() const
{
  return new DJPEG2KCodecParameter(*this);
}

const char *DJPEG2KCodecParameter::className() const
{
  return "DJPEG2KCodecParameter";
}
