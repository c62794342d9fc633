#include "CodecRegistration.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcrledrg.h>
#include <dcmtk/dcmdata/dcrleerg.h>
// Registers colour support with the image layer, whose rendered pixels the JPEG
// encoder codes when it prefers cooked encoding (RGB would fail otherwise).
#include <dcmtk/dcmimage/diregist.h>
#include <dcmtk/dcmjpeg/djdecode.h>
#include <dcmtk/dcmjpeg/djencode.h>
#include <dcmtk/dcmjpls/djdecode.h>

#include "dcmj2k/djdecode.h"
#include "dcmj2k/djencode.h"
#include "dcmjls/djencode.h"

namespace ns {

void registerCodecs(bool& codecsRegistered)
{
    if (codecsRegistered) return;

    DcmRLEDecoderRegistration::registerCodecs(OFFalse, OFFalse);
    DJDecoderRegistration::registerCodecs(EDC_photometricInterpretation, EUC_default,
                                          EPC_default, OFFalse, OFFalse, OFFalse);
    DJLSDecoderRegistration::registerCodecs(EJLSUC_default, EJLSPC_restore, OFFalse, OFFalse);
    DJPEG2KDecoderRegistration::registerCodecs(J2KUC_Default, J2KPC_Restore, OFFalse);
    DJEncoderRegistration::registerCodecs(
        ECC_lossyYCbCr, EUC_default, OFFalse, 0, 0, /* fragment size */ 0,
        /* offset table */ OFTrue, ESS_422, /* write YBR_FULL_422 */ OFTrue,
        /* convert to SC */ OFFalse, 0, 0, 0.0, 0.0, 0, 0, 0, 0, OFTrue, OFFalse, OFFalse,
        OFFalse, OFTrue);
    // Our own JPEG-LS encoder: the toolkit's writes past its frame buffer (3.6.7). The
    // codec list takes the first codec of a syntax, so the toolkit's is never registered.
    DJCharLSEncoderRegistration::registerCodecs(0, 0, 0, 0, /* fragment size */ 0,
                                                /* offset table */ OFTrue, EJLSUC_default, OFFalse,
                                                DJLSCodecParameter::interleaveDefault,
                                                /* FF padding */ OFTrue);
    DcmRLEEncoderRegistration::registerCodecs(OFFalse, 0, OFTrue, OFFalse);
    DJPEG2KEncoderRegistration::registerCodecs(OFFalse, 64, 64, OFTrue, /* fragment size */ 0,
                                               /* offset table */ OFTrue, J2KUC_Default, OFFalse);

    codecsRegistered = true;
}

}  // namespace ns
