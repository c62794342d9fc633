/*
 *  JPEG 2000 codec: OpenJPEG streams over memory buffers.
 */
#include "dcmj2k/djmemstr.h"

#include <cstring>
#include <limits>
#include <new>

namespace {

// OpenJPEG takes (OPJ_SIZE_T)-1 from a read or write callback as end of data or failure.
const OPJ_SIZE_T streamFailure = OFstatic_cast(OPJ_SIZE_T, -1);

// Returns the record only when it has a buffer of non-zero size, so every callback below fails on
// an empty one.
DecodeData *usable(void *record)
{
  DecodeData *d = OFstatic_cast(DecodeData *, record);
  if (d == NULL || d->data == NULL || d->size == 0) return NULL;
  return d;
}

// Makes room for `count` more bytes in a growable record; fixed records keep their size.
void growFor(DecodeData &d, Uint64 count)
{
  // Example: size 1000, offset 900 and count 300 give wanted 1200 and doubled 2000, so the vector
  // grows to 2000. Fixed records and writes that fit leave everything as it is.
  if (d.growable == NULL || d.size - d.offset >= count) return;
  try
  {
    Uint64 wanted = d.offset + count;
    Uint64 doubled = d.size * 2;
    d.growable->resize(OFstatic_cast(size_t, wanted > doubled ? wanted : doubled));
    // Resizing may move the buffer, so data and size are read again from the vector.
    d.data = d.growable->data();
    d.size = d.growable->size();
  }
  catch (const std::bad_alloc &)
  {
    // the write is cut to the room left and the next one fails
  }
}

} // namespace

opj_stream_t *opj_stream_create_memory_stream(DecodeData *record, Uint32 chunkSize, bool isInput)
{
  if (record == NULL) return NULL;
  opj_stream_t *stream = opj_stream_create(chunkSize, isInput ? OPJ_TRUE : OPJ_FALSE);
  if (stream == NULL) return NULL;
  opj_stream_set_user_data(stream, record, NULL);
  // The whole buffer size is announced as the stream length, for output streams too.
  opj_stream_set_user_data_length(stream, record->size);
  opj_stream_set_read_function(stream, opj_read_from_memory);
  opj_stream_set_write_function(stream, opj_write_to_memory);
  opj_stream_set_skip_function(stream, opj_skip_from_memory);
  opj_stream_set_seek_function(stream, opj_seek_from_memory);
  return stream;
}

OPJ_SIZE_T opj_read_from_memory(void *destination, OPJ_SIZE_T count, void *record)
{
  DecodeData *d = usable(record);
  // Reading at or past the end returns failure rather than zero. Otherwise as many bytes as
  // remain, up to count, are copied.
  if (d == NULL || d->offset >= d->size) return streamFailure;
  Uint64 left = d->size - d->offset;
  Uint64 n = count < left ? count : left;
  std::memcpy(destination, d->data + d->offset, OFstatic_cast(size_t, n));
  d->offset += n;
  return OFstatic_cast(OPJ_SIZE_T, n);
}

OPJ_SIZE_T opj_write_to_memory(void *source, OPJ_SIZE_T count, void *record)
{
  DecodeData *d = usable(record);
  if (d == NULL) return streamFailure;
  growFor(*d, count);
  if (d->offset >= d->size) return streamFailure;
  Uint64 left = d->size - d->offset;
  Uint64 n = count < left ? count : left;
  std::memcpy(d->data + d->offset, source, OFstatic_cast(size_t, n));
  d->offset += n;
  return OFstatic_cast(OPJ_SIZE_T, n);
}

OPJ_OFF_T opj_skip_from_memory(OPJ_OFF_T count, void *record)
{
  DecodeData *d = usable(record);
  // Negative skips and skips that would overflow offset fail. Other skips stop at the end and
  // return the distance actually moved.
  if (d == NULL || count < 0) return -1;
  Uint64 step = OFstatic_cast(Uint64, count);
  if (step > std::numeric_limits<Uint64>::max() - d->offset) return -1;
  Uint64 left = d->size > d->offset ? d->size - d->offset : 0;
  if (step > left) step = left;
  d->offset += step;
  return OFstatic_cast(OPJ_OFF_T, step);
}

OPJ_BOOL opj_seek_from_memory(OPJ_OFF_T position, void *record)
{
  DecodeData *d = usable(record);
  if (d == NULL || position < 0) return OPJ_FALSE;
  Uint64 target = OFstatic_cast(Uint64, position);
  // A seek past the end leaves offset at size rather than failing.
  d->offset = target < d->size ? target : d->size;
  return OPJ_TRUE;
}

void msg_callback(const char * /* message */, void * /* clientData */)
{
}
