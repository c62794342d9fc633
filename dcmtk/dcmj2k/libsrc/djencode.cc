/*
 *  JPEG 2000 codec: registration of the two encoders.
 */
#include "dcmj2k/djencode.h"

#include "dcmj2k/djcodece.h"
#include "dcmj2k/djcparam.h"

// One parameter object is shared by both encoders.
OFBool DJPEG2KEncoderRegistration::registered_ = OFFalse;
DJPEG2KCodecParameter *DJPEG2KEncoderRegistration::cp_ = NULL;
DJPEG2KLosslessEncoder *DJPEG2KEncoderRegistration::losslessencoder_ = NULL;
DJPEG2KNearLosslessEncoder *DJPEG2KEncoderRegistration::nearlosslessencoder_ = NULL;

void DJPEG2KEncoderRegistration::registerCodecs(OFBool optionsEnabled,
                                                Uint16 codeBlockWidth,
                                                Uint16 codeBlockHeight,
                                                OFBool preferCookedEncoding,
                                                Uint32 fragmentSize,
                                                OFBool createOffsetTable,
                                                J2K_UIDCreation uidCreation,
                                                OFBool convertToSecondaryCapture)
{
  // Later calls with other settings are ignored until cleanup has run.
  if (registered_) return;
  // Planar configuration and ignoring of the offset table are fixed here rather than taken from
  // the caller.
  cp_ = new DJPEG2KCodecParameter(optionsEnabled, codeBlockWidth, codeBlockHeight,
                                  preferCookedEncoding, fragmentSize, createOffsetTable,
                                  uidCreation, convertToSecondaryCapture,
                                  J2KPC_Restore, OFFalse);
  // Refusals by the codec list are not retried: the registration counts as done.
  losslessencoder_ = new DJPEG2KLosslessEncoder();
  (void) DcmCodecList::registerCodec(losslessencoder_, NULL, cp_);
  nearlosslessencoder_ = new DJPEG2KNearLosslessEncoder();
  (void) DcmCodecList::registerCodec(nearlosslessencoder_, NULL, cp_);
  registered_ = OFTrue;
}

void DJPEG2KEncoderRegistration::cleanup()
{
  if (!registered_) return;
  (void) DcmCodecList::deregisterCodec(losslessencoder_);
  (void) DcmCodecList::deregisterCodec(nearlosslessencoder_);
  // Both encoders are deregistered before any object is deleted, and the shared parameter object
  // is deleted last.
  delete losslessencoder_;
  delete nearlosslessencoder_;
  delete cp_;
  losslessencoder_ = NULL;
  nearlosslessencoder_ = NULL;
  cp_ = NULL;
  registered_ = OFFalse;
}

// Reports the same library version string as the decoder registration.
OFString DJPEG2KEncoderRegistration::getLibraryVersionString()
{
  return DJPEG2KLibraryVersionString();
}
