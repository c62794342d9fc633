#include "CodecRegistration.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcrleccd.h>
#include <dcmtk/dcmdata/dcrlecce.h>
#include <dcmtk/dcmdata/dcrlecp.h>
// Registers colour support with the image layer, whose rendered pixels the JPEG
// encoder codes when it prefers cooked encoding (RGB would fail otherwise).
#include <dcmtk/dcmimage/diregist.h>
#include <dcmtk/dcmjpeg/djcparam.h>
#include <dcmtk/dcmjpeg/djdecbas.h>
#include <dcmtk/dcmjpeg/djdecext.h>
#include <dcmtk/dcmjpeg/djdeclol.h>
#include <dcmtk/dcmjpeg/djdecpro.h>
#include <dcmtk/dcmjpeg/djdecsps.h>
#include <dcmtk/dcmjpeg/djdecsv1.h>
#include <dcmtk/dcmjpeg/djencbas.h>
#include <dcmtk/dcmjpeg/djencext.h>
#include <dcmtk/dcmjpeg/djenclol.h>
#include <dcmtk/dcmjpeg/djencpro.h>
#include <dcmtk/dcmjpeg/djencsps.h>
#include <dcmtk/dcmjpeg/djencsv1.h>
#include <dcmtk/dcmjpls/djcodecd.h>
#include <dcmtk/dcmjpls/djcparam.h>

#include <memory>
#include <mutex>

#include "ColourByPixelEncoder.h"
#include "dcmj2k/djcodecd.h"
#include "dcmj2k/djcodece.h"
#include "dcmj2k/djcparam.h"
#include "dcmjls/djcodece.h"
#include "pixelcheck/CheckedCodec.h"

namespace ns {

namespace {

// The codec list keeps pointers to the codecs and their parameters until the process
// ends, and pool threads may convert until then: both are never freed.
void add(DcmCodec* codec, const DcmCodecParameter* parameter)
{
    (void)DcmCodecList::registerCodec(
        new pixelcheck::CheckedCodec(std::unique_ptr<DcmCodec>(codec)), nullptr, parameter);
}

// The toolkit's JPEG encoders take colour-by-plane frames colour-by-pixel: its lossless
// encoder scrambles multi-frame ones otherwise (3.6.7).
DcmCodec* colourByPixel(DcmCodec* codec)
{
    return new ColourByPixelEncoder(std::unique_ptr<DcmCodec>(codec));
}

void registerCheckedCodecs()
{
    // One parameter per codec family serves its decoders and encoders alike; each
    // reads only its own settings.
    const auto* rle = new DcmRLECodecParameter(/* new SOP Instance UID */ OFFalse,
                                               /* fragment size */ 0, /* offset table */ OFTrue,
                                               /* convert to SC */ OFFalse,
                                               /* reverse byte order */ OFFalse);
    const auto* jpeg = new DJCodecParameter(
        ECC_lossyYCbCr, EDC_photometricInterpretation, EUC_default, EPC_default, OFFalse, OFFalse,
        OFFalse, /* optimise Huffman */ OFFalse, 0, 0, /* fragment size */ 0,
        /* offset table */ OFTrue, ESS_422, /* write YBR_FULL_422 */ OFTrue,
        /* convert to SC */ OFFalse, 0, 0, 0.0, 0.0, 0, 0, 0, 0, OFTrue, OFFalse, OFFalse, OFFalse,
        OFTrue);
    const auto* jpegLs = new DJLSCodecParameter(
        OFFalse /* cooked coding is not chosen by this flag in our encoder */, 0, 0, 0, 0,
        /* fragment size */ 0, /* offset table */ OFTrue, EJLSUC_default, OFFalse, EJLSPC_restore,
        OFFalse, DJLSCodecParameter::interleaveDefault, /* FF padding */ OFTrue);
    const auto* jpeg2000 = new DJPEG2KCodecParameter(
        OFFalse, 64, 64, OFTrue, /* fragment size */ 0, /* offset table */ OFTrue, J2KUC_Default,
        OFFalse, J2KPC_Restore, OFFalse);

    add(new DcmRLECodecDecoder(), rle);
    add(new DJDecoderBaseline(), jpeg);
    add(new DJDecoderExtended(), jpeg);
    add(new DJDecoderSpectralSelection(), jpeg);
    add(new DJDecoderProgressive(), jpeg);
    add(new DJDecoderP14SV1(), jpeg);
    add(new DJDecoderLossless(), jpeg);
    add(new DJLSLosslessDecoder(), jpegLs);
    add(new DJLSNearLosslessDecoder(), jpegLs);
    add(new DJPEG2KDecoder(), jpeg2000);
    add(colourByPixel(new DJEncoderBaseline()), jpeg);
    add(colourByPixel(new DJEncoderExtended()), jpeg);
    add(colourByPixel(new DJEncoderSpectralSelection()), jpeg);
    add(colourByPixel(new DJEncoderProgressive()), jpeg);
    add(colourByPixel(new DJEncoderP14SV1()), jpeg);
    add(colourByPixel(new DJEncoderLossless()), jpeg);
    // Our own JPEG-LS encoder: the toolkit's writes past its frame buffer (3.6.7).
    add(new DJCharLSLosslessEncoder(), jpegLs);
    add(new DJCharLSNearLosslessEncoder(), jpegLs);
    add(new DcmRLECodecEncoder(), rle);
    add(new DJPEG2KLosslessEncoder(), jpeg2000);
    add(new DJPEG2KNearLosslessEncoder(), jpeg2000);
}

}  // namespace

void registerCodecs()
{
    // Jobs are created on the JavaScript threads of the main thread and of Workers.
    static std::once_flag registered;
    std::call_once(registered, registerCheckedCodecs);
}

}  // namespace ns
