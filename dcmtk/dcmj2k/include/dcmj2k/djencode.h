/*
 *  JPEG 2000 codec: registration of the two encoders with the toolkit's codec list.
 */
#ifndef DCMJ2K_DJENCODE_H
#define DCMJ2K_DJENCODE_H

#include "dcmtk/config/osconfig.h"
#include "dcmtk/ofstd/ofstring.h"
#include "dcmj2k/djutils.h"

class DJPEG2KCodecParameter;
class DJPEG2KLosslessEncoder;
class DJPEG2KNearLosslessEncoder;

/** registers the encoders of "1.2.840.10008.1.2.4.90" and "1.2.840.10008.1.2.4.91",
 *  which share one codec parameter; static members only
 */
class DJPEG2KEncoderRegistration
{
public:
  /** registers both encoders once; later calls do nothing, whatever their arguments.
   *  The code-block size applies only when optionsEnabled is true. Not thread-safe.
   */
  static void registerCodecs(OFBool optionsEnabled = OFFalse,
                             Uint16 codeBlockWidth = 64,
                             Uint16 codeBlockHeight = 64,
                             OFBool preferCookedEncoding = OFTrue,
                             Uint32 fragmentSize = 0,
                             OFBool createOffsetTable = OFTrue,
                             J2K_UIDCreation uidCreation = J2KUC_Default,
                             OFBool convertToSecondaryCapture = OFFalse);

  /// deregisters and deletes both encoders when they are registered
  static void cleanup();

  static OFString getLibraryVersionString();

private:
  static OFBool registered_;
  static DJPEG2KCodecParameter *cp_;
  static DJPEG2KLosslessEncoder *losslessencoder_;
  static DJPEG2KNearLosslessEncoder *nearlosslessencoder_;
};

#endif
