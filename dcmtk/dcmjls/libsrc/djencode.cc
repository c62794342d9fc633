/*
 *  JPEG-LS encoder over CharLS: registration of the two encoders.
 */
#include "dcmjls/djencode.h"

#include "dcmjls/djcodece.h"
#include "dcmjls/djutils.h"

// State shared by registerCodecs and cleanup; the pointers are null whenever registered_ is false.
OFBool DJCharLSEncoderRegistration::registered_ = OFFalse;
DJLSCodecParameter *DJCharLSEncoderRegistration::cp_ = NULL;
DJCharLSLosslessEncoder *DJCharLSEncoderRegistration::losslessencoder_ = NULL;
DJCharLSNearLosslessEncoder *DJCharLSEncoderRegistration::nearlosslessencoder_ = NULL;

void DJCharLSEncoderRegistration::registerCodecs(Uint16 jpls_t1,
                                                 Uint16 jpls_t2,
                                                 Uint16 jpls_t3,
                                                 Uint16 jpls_reset,
                                                 Uint32 fragmentSize,
                                                 OFBool createOffsetTable,
                                                 JLS_UIDCreation uidCreation,
                                                 OFBool convertToSC,
                                                 DJLSCodecParameter::interleaveMode jplsInterleaveMode,
                                                 OFBool useFFbitstreamPadding)
{
  if (registered_) return;
  // Both encoders get this one parameter object, so the settings fixed here hold for every coding
  // until cleanup, and a second registerCodecs cannot change them.
  cp_ = new DJLSCodecParameter(OFFalse /* cooked coding is not chosen by this flag */, jpls_t1, jpls_t2, jpls_t3,
                               jpls_reset, fragmentSize, createOffsetTable, uidCreation, convertToSC,
                               EJLSPC_restore, OFFalse, jplsInterleaveMode, useFFbitstreamPadding);
  // Refusals by the codec list are not retried: the registration counts as done.
  losslessencoder_ = new DJCharLSLosslessEncoder();
  (void) DcmCodecList::registerCodec(losslessencoder_, NULL, cp_);
  // Registered after the lossless encoder; the two cover different transfer syntaxes, so their
  // order does not matter.
  nearlosslessencoder_ = new DJCharLSNearLosslessEncoder();
  (void) DcmCodecList::registerCodec(nearlosslessencoder_, NULL, cp_);
  // Set even when the codec list refused an encoder, so cleanup still deregisters and deletes
  // both.
  registered_ = OFTrue;
}

// Leaves the static state as at start-up, so a later registerCodecs registers anew with its own
// arguments.
void DJCharLSEncoderRegistration::cleanup()
{
  if (!registered_) return;
  (void) DcmCodecList::deregisterCodec(losslessencoder_);
  (void) DcmCodecList::deregisterCodec(nearlosslessencoder_);
  // Deleted only after both deregistrations, so the codec list keeps no pointer to a freed
  // encoder; cp_ goes last because both registrations referred to it.
  delete losslessencoder_;
  delete nearlosslessencoder_;
  delete cp_;
  losslessencoder_ = NULL;
  nearlosslessencoder_ = NULL;
  cp_ = NULL;
  registered_ = OFFalse;
}

// Forwards to the shared helper, which names CharLS's version.
OFString DJCharLSEncoderRegistration::getLibraryVersionString()
{
  return DJCharLSLibraryVersionString();
}
