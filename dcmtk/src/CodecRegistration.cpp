#include "CodecRegistration.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcrledrg.h>
#include <dcmtk/dcmdata/dcrleerg.h>
#include <dcmtk/dcmjpeg/djdecode.h>
#include <dcmtk/dcmjpeg/djencode.h>
#include <dcmtk/dcmjpls/djdecode.h>
#include <dcmtk/dcmjpls/djencode.h>

namespace ns {

void registerCodecs(bool& codecsRegistered)
{
    if (codecsRegistered) return;

    DcmRLEDecoderRegistration::registerCodecs(OFFalse, OFFalse);
    DJDecoderRegistration::registerCodecs(EDC_photometricInterpretation, EUC_default,
                                          EPC_default, OFFalse, OFFalse, OFFalse);
    DJLSDecoderRegistration::registerCodecs(EJLSUC_default, EJLSPC_restore, OFFalse, OFFalse);
    DJEncoderRegistration::registerCodecs(
        ECC_lossyYCbCr, EUC_default, OFFalse, 0, 0, /* fragment size */ 0,
        /* offset table */ OFTrue, ESS_422, /* write YBR_FULL_422 */ OFTrue,
        /* convert to SC */ OFFalse, 0, 0, 0.0, 0.0, 0, 0, 0, 0, OFTrue, OFFalse, OFFalse,
        OFFalse, OFTrue);
    DJLSEncoderRegistration::registerCodecs(0, 0, 0, 0, OFTrue, /* fragment size */ 0,
                                            /* offset table */ OFTrue, EJLSUC_default,
                                            OFFalse, DJLSCodecParameter::interleaveDefault,
                                            OFTrue);
    DcmRLEEncoderRegistration::registerCodecs(OFFalse, 0, OFTrue, OFFalse);

    codecsRegistered = true;
}

}  // namespace ns
