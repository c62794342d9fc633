/*
 * A blob file stream that refuses end seeks and zeroes nothing.
 */
#include "blob_stream.h"

namespace tabulon {

FilePtr openBlobStream(int fd) {
  return openReadStream(fd, ReadStreamOptions{/*seekToEnd=*/false, {}});
}

}  // namespace tabulon
