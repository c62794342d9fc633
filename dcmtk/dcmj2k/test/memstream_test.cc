/*
 *  OpenJPEG callbacks over memory buffers.
 */
#include "dcmj2k/djmemstr.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

// Failed reads and writes return this all-ones size instead of 0.
const OPJ_SIZE_T failed = static_cast<OPJ_SIZE_T>(-1);

// Wraps a vector in a record that starts at offset; the null last member marks the buffer as
// fixed, as the fixed-write test relies on.
DecodeData record(std::vector<Uint8> &buffer, Uint64 offset)
{
  return DecodeData{buffer.data(), buffer.size(), offset, nullptr};
}

} // namespace

TEST(MemoryStream, ReadCopiesWhatIsLeftThenFails)
{
  std::vector<Uint8> buffer = {0, 1, 2, 3, 4, 5, 6, 7};
  DecodeData d = record(buffer, 5);
  Uint8 out[10] = {};
  // Offset 5 of 8 bytes leaves 3, so only 3 of the 10 requested bytes are copied (5, 6, 7) and the
  // offset moves to the end.
  EXPECT_EQ(3u, opj_read_from_memory(out, 10, &d));
  EXPECT_EQ(8u, d.offset);
  EXPECT_EQ(5, out[0]);
  EXPECT_EQ(7, out[2]);
  // At the end nothing is left, so the call reports failure rather than 0 bytes.
  EXPECT_EQ(failed, opj_read_from_memory(out, 10, &d));
}

TEST(MemoryStream, FixedWriteIsCutToTheRoomLeftAndThenFails)
{
  std::vector<Uint8> buffer(4, 0);
  DecodeData d = record(buffer, 1);
  Uint8 in[] = {9, 8, 7, 6, 5};
  // From offset 1 in a 4-byte buffer there is room for 3 bytes, so 9, 8 and 7 are written and 6
  // and 5 are dropped.
  EXPECT_EQ(3u, opj_write_to_memory(in, 5, &d));
  EXPECT_EQ(4u, d.offset);
  EXPECT_EQ((std::vector<Uint8>{0, 9, 8, 7}), buffer);
  EXPECT_EQ(failed, opj_write_to_memory(in, 1, &d));
}

TEST(MemoryStream, GrowableWriteEnlargesTheBuffer)
{
  std::vector<Uint8> buffer(2, 0);
  // The last member points at the vector itself, which lets the write callback enlarge it; d.data
  // must then follow the vector's new storage.
  DecodeData d{buffer.data(), buffer.size(), 0, &buffer};
  std::vector<Uint8> in(100);
  for (size_t i = 0; i < in.size(); ++i) in[i] = Uint8(i);
  EXPECT_EQ(100u, opj_write_to_memory(in.data(), in.size(), &d));
  EXPECT_EQ(100u, d.offset);
  EXPECT_GE(d.size, 100u);
  EXPECT_EQ(buffer.data(), d.data);
  EXPECT_TRUE(std::equal(in.begin(), in.end(), buffer.begin()));
}

TEST(MemoryStream, SkipAndSeekStopAtTheEnd)
{
  std::vector<Uint8> buffer(40);
  DecodeData d = record(buffer, 0);
  // Skip moves by the request but stops at the end: 100 from offset 0 stops at 40 and returns 40.
  // A negative skip is refused with -1.
  EXPECT_EQ(10, opj_skip_from_memory(10, &d));
  EXPECT_EQ(10u, d.offset);
  d.offset = 0;
  EXPECT_EQ(40, opj_skip_from_memory(100, &d));
  EXPECT_EQ(40u, d.offset);
  EXPECT_EQ(-1, opj_skip_from_memory(-1, &d));

  // A seek past the end lands on the end (500 becomes 40) and still succeeds; a negative position
  // fails.
  EXPECT_TRUE(opj_seek_from_memory(500, &d));
  EXPECT_EQ(40u, d.offset);
  EXPECT_TRUE(opj_seek_from_memory(3, &d));
  EXPECT_EQ(3u, d.offset);
  EXPECT_FALSE(opj_seek_from_memory(-1, &d));
}

TEST(MemoryStream, EmptyOrMissingRecordsFailEverywhere)
{
  Uint8 byte = 0;
  DecodeData empty{&byte, 0, 0, nullptr};
  DecodeData noData{nullptr, 8, 0, nullptr};
  // A zero-size buffer, a null data pointer and a null record must each make all four callbacks
  // fail.
  for (DecodeData *d : {&empty, &noData, static_cast<DecodeData *>(nullptr)})
  {
    EXPECT_EQ(failed, opj_read_from_memory(&byte, 1, d));
    EXPECT_EQ(failed, opj_write_to_memory(&byte, 1, d));
    EXPECT_EQ(-1, opj_skip_from_memory(1, d));
    EXPECT_FALSE(opj_seek_from_memory(0, d));
  }
  // Creating a stream needs a record: none is made for null, one is made for a valid record.
  EXPECT_EQ(nullptr, opj_stream_create_memory_stream(nullptr, 1024, true));
  std::vector<Uint8> buffer(16);
  DecodeData d = record(buffer, 0);
  opj_stream_t *stream = opj_stream_create_memory_stream(&d, 1024, true);
  EXPECT_NE(nullptr, stream);
  opj_stream_destroy(stream);
}
