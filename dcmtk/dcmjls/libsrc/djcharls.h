/*
 *  JPEG-LS encoder over CharLS: CharLS's encoder functions, from a privately
 *  loaded library.
 */
#ifndef DCMJLS_DJCHARLS_H
#define DCMJLS_DJCHARLS_H

#include "dcmtk/config/osconfig.h"

#include <charls/charls.h>

/** The toolkit's JPEG-LS codec calls the functions of its own CharLS build
 *  (libdcmtkcharls) by names that CharLS 2 exports as well, with other
 *  signatures: CharLS 2 linked into the same program would take those calls
 *  and crash the toolkit's decoder. So libcharls.so.2 is loaded with RTLD_LOCAL,
 *  where no other library looks up a name, and its functions are used through
 *  these pointers.
 */
struct DJCharLSApi
{
  decltype(&charls_jpegls_encoder_create) encoderCreate;
  decltype(&charls_jpegls_encoder_destroy) encoderDestroy;
  decltype(&charls_jpegls_encoder_set_frame_info) setFrameInfo;
  decltype(&charls_jpegls_encoder_set_near_lossless) setNearLossless;
  decltype(&charls_jpegls_encoder_set_interleave_mode) setInterleaveMode;
  decltype(&charls_jpegls_encoder_set_encoding_options) setEncodingOptions;
  decltype(&charls_jpegls_encoder_set_preset_coding_parameters) setPresetCodingParameters;
  decltype(&charls_jpegls_encoder_get_estimated_destination_size) getEstimatedDestinationSize;
  decltype(&charls_jpegls_encoder_set_destination_buffer) setDestinationBuffer;
  decltype(&charls_jpegls_encoder_encode_from_buffer) encodeFromBuffer;
  decltype(&charls_jpegls_encoder_get_bytes_written) getBytesWritten;
  decltype(&charls_get_error_message) errorMessage;
  decltype(&charls_get_version_string) versionString;
};

/// the functions, loaded on the first call; null when the library or a function is missing
const DJCharLSApi *DJCharLSLoad();

/// why DJCharLSLoad gave null
const char *DJCharLSLoadError();

#endif
