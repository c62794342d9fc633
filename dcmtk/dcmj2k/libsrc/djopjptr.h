/*
 *  JPEG 2000 codec: owning pointers for OpenJPEG objects.
 */
#ifndef DCMJ2K_DJOPJPTR_H
#define DCMJ2K_DJOPJPTR_H

#include <memory>
#include <openjpeg.h>

/* Each deleter hands its object to the matching OpenJPEG destroy function, so the pointer types
   below free codecs, streams and images on every exit path. */
struct DJPEG2KCodecDeleter
{
  void operator()(opj_codec_t *codec) const { opj_destroy_codec(codec); }
};

struct DJPEG2KStreamDeleter
{
  void operator()(opj_stream_t *stream) const { opj_stream_destroy(stream); }
};

struct DJPEG2KImageDeleter
{
  void operator()(opj_image_t *image) const { opj_image_destroy(image); }
};

/* release() hands an object on without destroying it, as frametoimage does with its image. */
typedef std::unique_ptr<opj_codec_t, DJPEG2KCodecDeleter> DJPEG2KCodecPtr;
typedef std::unique_ptr<opj_stream_t, DJPEG2KStreamDeleter> DJPEG2KStreamPtr;
typedef std::unique_ptr<opj_image_t, DJPEG2KImageDeleter> DJPEG2KImagePtr;

#endif
