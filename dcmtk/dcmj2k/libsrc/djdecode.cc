/*
 *  JPEG 2000 codec: registration of the decoder.
 */
#include "dcmj2k/djdecode.h"

#include "dcmj2k/djcodecd.h"
#include "dcmj2k/djcparam.h"

// Registration state is static, so one decoder and one parameter object serve the whole process.
OFBool DJPEG2KDecoderRegistration::registered_ = OFFalse;
DJPEG2KCodecParameter *DJPEG2KDecoderRegistration::cp_ = NULL;
DJPEG2KDecoder *DJPEG2KDecoderRegistration::decoder_ = NULL;

void DJPEG2KDecoderRegistration::registerCodecs(J2K_UIDCreation uidCreation,
                                                J2K_PlanarConfiguration planarConfiguration,
                                                OFBool ignoreOffsetTable)
{
  // A second call does nothing, even with other settings, until cleanup has run.
  if (registered_) return;
  cp_ = new DJPEG2KCodecParameter(uidCreation, planarConfiguration, ignoreOffsetTable);
  decoder_ = new DJPEG2KDecoder();
  // A refusal by the codec list is not retried: the registration counts as done.
  (void) DcmCodecList::registerCodec(decoder_, NULL, cp_);
  registered_ = OFTrue;
}

void DJPEG2KDecoderRegistration::cleanup()
{
  if (!registered_) return;
  (void) DcmCodecList::deregisterCodec(decoder_);
  // The decoder is deregistered before it is deleted, so the codec list holds no deleted object;
  // resetting the flag allows a later registration.
  delete decoder_;
  delete cp_;
  decoder_ = NULL;
  cp_ = NULL;
  registered_ = OFFalse;
}

OFString DJPEG2KDecoderRegistration::getLibraryVersionString()
{
  return DJPEG2KLibraryVersionString();
}
