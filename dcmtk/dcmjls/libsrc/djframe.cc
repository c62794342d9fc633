/*
 *  JPEG-LS encoder over CharLS: coding of one frame.
 */
#include "dcmjls/djframe.h"

#include "dcmjls/djutils.h"
#include "djcharls.h"

#include "dcmtk/dcmdata/dcerror.h"

#include <memory>

namespace {

// Each call below returns CharLS's code; success is 0.
inline int code(charls_jpegls_errc e) { return OFstatic_cast(int, e); }

// Owns one CharLS encoder handle and destroys it through the same loaded table when the scope
// ends; copying is declared private so a handle is never destroyed twice. encoderCreate may give
// null, which the caller checks through get.
class Encoder
{
public:
  explicit Encoder(const DJCharLSApi &api)
  : api_(api)
  , encoder_(api.encoderCreate())
  {
  }
  ~Encoder()
  {
    if (encoder_ != NULL) api_.encoderDestroy(encoder_);
  }
  charls_jpegls_encoder *get() const { return encoder_; }

private:
  Encoder(const Encoder &);
  Encoder &operator=(const Encoder &);

  const DJCharLSApi &api_;
  charls_jpegls_encoder *encoder_;
};

// Applies the frame's settings to a new encoder and returns the first nonzero CharLS code,
// skipping the steps after it.
int configure(const DJCharLSApi &api, charls_jpegls_encoder *encoder, const DJCharLSFrame &frame)
{
  charls_frame_info info;
  info.width = frame.width;
  info.height = frame.height;
  info.bits_per_sample = frame.bitsPerSample;
  info.component_count = frame.components;
  int e = code(api.setFrameInfo(encoder, &info));
  if (e == 0) e = code(api.setNearLossless(encoder, frame.nearLossless));
  // The DJCharLSInterleave values 1 and 2 are cast directly, so they must stay equal to CharLS's
  // line and sample interleave modes.
  if (e == 0 && frame.components > 1)
    e = code(api.setInterleaveMode(encoder, OFstatic_cast(charls_interleave_mode, frame.interleave)));
  // No preset parameter segment unless parameters of its own are asked for.
  if (e == 0)
    e = code(api.setEncodingOptions(
      encoder, frame.ffPadding ? charls_encoding_options::even_destination_size : charls_encoding_options::none));
  // When all five values are zero no preset call is made; when any is set, the zeros among them
  // still mean the default of each.
  if (e == 0 && (frame.maximumValue != 0 || frame.t1 != 0 || frame.t2 != 0 || frame.t3 != 0 || frame.reset != 0))
  {
    charls_jpegls_pc_parameters preset = {frame.maximumValue, frame.t1, frame.t2, frame.t3, frame.reset};
    e = code(api.setPresetCodingParameters(encoder, &preset));
  }
  return e;
}

} // namespace

// Each try builds and configures a new encoder; capacity is kept between tries so only the first
// asks CharLS for an estimate.
OFCondition DJCharLSEncodeFrame(const DJCharLSFrame &frame, std::vector<Uint8> &bitstream)
{
  bitstream.clear();
  // Example: 512 x 512, 3 components, 12 bits takes 2 bytes a sample, so length must be 512 * 512
  // * 3 * 2 = 1572864.
  const size_t bytesPerSample = frame.bitsPerSample > 8 ? 2 : 1;
  if (frame.samples == NULL ||
      frame.length != OFstatic_cast(size_t, frame.width) * frame.height * frame.components * bytesPerSample)
    return EC_IllegalCall;
  const DJCharLSApi *api = DJCharLSLoad();
  if (api == NULL) return DJCharLSUnavailable();

  size_t capacity = 0;
  // Noise can code longer than CharLS's estimate (a sample takes at most four times
  // its bits): a destination found too small is doubled, within that bound.
  const size_t largest = 4 * frame.length + 4096;
  // A destination found too small is doubled up to largest: for length 1000, largest is 8096, and
  // an estimate of 3000 grows to 6000, then 8096, after which a further failure is returned.
  for (;;)
  {
    Encoder encoder(*api);
    if (encoder.get() == NULL) return EC_MemoryExhausted;
    int e = configure(*api, encoder.get(), frame);
    if (e == 0 && capacity == 0) e = code(api->getEstimatedDestinationSize(encoder.get(), &capacity));
    if (e != 0) return DJCharLSCondition(e);

    bitstream.resize(capacity);
    e = code(api->setDestinationBuffer(encoder.get(), bitstream.data(), bitstream.size()));
    if (e == 0) e = code(api->encodeFromBuffer(encoder.get(), frame.samples, frame.length, 0));
    size_t written = 0;
    if (e == 0) e = code(api->getBytesWritten(encoder.get(), &written));
    if (e == 0)
    {
      bitstream.resize(written);
      // With ffPadding the even_destination_size option already makes written even, so this zero
      // byte is added only without it.
      if (written % 2 != 0) bitstream.push_back(0);
      return EC_Normal;
    }
    if (e != code(charls_jpegls_errc::destination_buffer_too_small) || capacity >= largest)
    {
      // No partial stream is left behind on failure.
      bitstream.clear();
      return DJCharLSCondition(e);
    }
    capacity = capacity * 2 < largest ? capacity * 2 : largest;
  }
}
