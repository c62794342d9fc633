/*
 *  JPEG-LS encoder over CharLS: registration of the two encoders with the
 *  toolkit's codec list, in place of the toolkit's own JPEG-LS encoders.
 */
#ifndef DCMJLS_DJENCODE_H
#define DCMJLS_DJENCODE_H

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmjpls/djcparam.h"
#include "dcmtk/ofstd/ofstring.h"

class DJCharLSLosslessEncoder;
class DJCharLSNearLosslessEncoder;

/** registers the encoders of "1.2.840.10008.1.2.4.80" and "1.2.840.10008.1.2.4.81",
 *  which share one DJLSCodecParameter; static members only. The codec list takes
 *  the first codec registered for a transfer syntax, so the toolkit's JPEG-LS
 *  encoders must not be registered as well.
 */
class DJCharLSEncoderRegistration
{
public:
  /** registers both encoders once; later calls do nothing, whatever their arguments.
   *  The arguments mean what they mean to the toolkit's JPEG-LS encoder registration,
   *  but for the choice between cooked and raw coding, which is not there: lossless
   *  coding codes the stored cells, near-lossless coding the values the image layer
   *  reads. Not thread-safe.
   */
  static void registerCodecs(Uint16 jpls_t1 = 0,
                             Uint16 jpls_t2 = 0,
                             Uint16 jpls_t3 = 0,
                             Uint16 jpls_reset = 0,
                             Uint32 fragmentSize = 0,
                             OFBool createOffsetTable = OFTrue,
                             JLS_UIDCreation uidCreation = EJLSUC_default,
                             OFBool convertToSC = OFFalse,
                             DJLSCodecParameter::interleaveMode jplsInterleaveMode = DJLSCodecParameter::interleaveDefault,
                             OFBool useFFbitstreamPadding = OFTrue);

  /// deregisters and deletes both encoders when they are registered
  static void cleanup();

  static OFString getLibraryVersionString();

private:
  static OFBool registered_;
  static DJLSCodecParameter *cp_;
  static DJCharLSLosslessEncoder *losslessencoder_;
  static DJCharLSNearLosslessEncoder *nearlosslessencoder_;
};

#endif
