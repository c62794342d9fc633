/*
 *  JPEG 2000 codec: OpenJPEG streams over memory buffers.
 */
#ifndef DCMJ2K_DJMEMSTR_H
#define DCMJ2K_DJMEMSTR_H

#include "dcmtk/config/osconfig.h"
#include "dcmtk/ofstd/oftypes.h"
#include <openjpeg.h>
#include <vector>

/** cursor over a caller's buffer; offset never exceeds size. The record owns
 *  nothing: the buffer and the record outlive the stream made over them.
 */
struct DecodeData
{
  /// the buffer
  Uint8 *data;
  /// length for reading, capacity for writing
  Uint64 size;
  /// next read or write; after writing, the bytes written
  Uint64 offset;
  /** when set, writes past the capacity enlarge this vector, and data and size
   *  follow it; null keeps the capacity fixed
   */
  std::vector<Uint8> *growable;
};

/// an OpenJPEG stream over the record, or null; destroy it with opj_stream_destroy
opj_stream_t *opj_stream_create_memory_stream(DecodeData *record, Uint32 chunkSize, bool isInput);

/// OpenJPEG's callbacks over a DecodeData record (the user data)
OPJ_SIZE_T opj_read_from_memory(void *destination, OPJ_SIZE_T count, void *record);
OPJ_SIZE_T opj_write_to_memory(void *source, OPJ_SIZE_T count, void *record);
OPJ_OFF_T opj_skip_from_memory(OPJ_OFF_T count, void *record);
OPJ_BOOL opj_seek_from_memory(OPJ_OFF_T position, void *record);

/// OpenJPEG's message handler: the codec reports through its conditions only
void msg_callback(const char *message, void *clientData);

#endif
