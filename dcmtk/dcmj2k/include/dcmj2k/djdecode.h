/*
 *  JPEG 2000 codec: registration of the decoder with the toolkit's codec list.
 */
#ifndef DCMJ2K_DJDECODE_H
#define DCMJ2K_DJDECODE_H

#include "dcmtk/config/osconfig.h"
#include "dcmtk/ofstd/ofstring.h"
#include "dcmj2k/djutils.h"

class DJPEG2KCodecParameter;
class DJPEG2KDecoder;

/// registers the decoder for the four JPEG 2000 transfer syntaxes; static members only
class DJPEG2KDecoderRegistration
{
public:
  /** registers the decoder once; later calls do nothing, whatever their arguments.
   *  Not thread-safe: call it from one thread.
   */
  static void registerCodecs(J2K_UIDCreation uidCreation = J2KUC_Default,
                             J2K_PlanarConfiguration planarConfiguration = J2KPC_Restore,
                             OFBool ignoreOffsetTable = OFFalse);

  /// deregisters and deletes the decoder when it is registered
  static void cleanup();

  static OFString getLibraryVersionString();

private:
  static OFBool registered_;
  static DJPEG2KCodecParameter *cp_;
  static DJPEG2KDecoder *decoder_;
};

#endif
