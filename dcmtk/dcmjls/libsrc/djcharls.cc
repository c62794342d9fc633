/*
 *  JPEG-LS encoder over CharLS: CharLS's encoder functions, from a privately
 *  loaded library.
 */
#include "djcharls.h"

#include <dlfcn.h>

#include <string>

namespace {

// The library's SONAME, as Debian's libcharls2 installs it.
const char *const libraryName = "libcharls.so.2";

// Opens the library and looks up each function once; complete is true only when the library opened
// and every name resolved, and otherwise error holds the reason while the unresolved pointers stay
// null from the value-initialised api.
struct Loaded
{
  DJCharLSApi api;
  bool complete;
  std::string error;

  Loaded()
  : api()
  , complete(false)
  , error()
  {
    // RTLD_NOW resolves the library's own references at open, so a library that cannot link fails
    // here rather than in the middle of a coding.
    void *library = dlopen(libraryName, RTLD_NOW | RTLD_LOCAL);
    if (library == NULL)
    {
      // Copied at once, since the text dlerror returns can be overwritten by the next dl call.
      error = dlerror();
      return;
    }
    // The library stays loaded for the life of the process.
    complete = find(library, "charls_jpegls_encoder_create", api.encoderCreate) &&
               find(library, "charls_jpegls_encoder_destroy", api.encoderDestroy) &&
               find(library, "charls_jpegls_encoder_set_frame_info", api.setFrameInfo) &&
               find(library, "charls_jpegls_encoder_set_near_lossless", api.setNearLossless) &&
               find(library, "charls_jpegls_encoder_set_interleave_mode", api.setInterleaveMode) &&
               find(library, "charls_jpegls_encoder_set_encoding_options", api.setEncodingOptions) &&
               find(library, "charls_jpegls_encoder_set_preset_coding_parameters", api.setPresetCodingParameters) &&
               find(library, "charls_jpegls_encoder_get_estimated_destination_size", api.getEstimatedDestinationSize) &&
               find(library, "charls_jpegls_encoder_set_destination_buffer", api.setDestinationBuffer) &&
               find(library, "charls_jpegls_encoder_encode_from_buffer", api.encodeFromBuffer) &&
               find(library, "charls_jpegls_encoder_get_bytes_written", api.getBytesWritten) &&
               find(library, "charls_get_error_message", api.errorMessage) &&
               find(library, "charls_get_version_string", api.versionString);
  }

  // The && chain in the constructor stops at the first missing name, so error names only that one
  // and the later pointers are never looked up.
  template <typename Function>
  bool find(void *library, const char *name, Function &function)
  {
    function = reinterpret_cast<Function>(dlsym(library, name));
    if (function == NULL) error = std::string(libraryName) + " lacks " + name;
    return function != NULL;
  }
};

// The function-local static is built on the first call, with thread-safe initialisation since
// C++11; a failed load is kept and never retried for the life of the process.
const Loaded &loaded()
{
  static const Loaded instance;
  return instance;
}

} // namespace

// A non-null result means every member resolved, so the caller may call any of them.
const DJCharLSApi *DJCharLSLoad()
{
  return loaded().complete ? &loaded().api : NULL;
}

// Empty after a complete load, because find writes error only on a missing name.
const char *DJCharLSLoadError()
{
  return loaded().error.c_str();
}
