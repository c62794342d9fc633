#include "blob_stream.h"

namespace tabulon {

FilePtr openBlobStream(const std::string& path) {
  return openReadStream(path, ReadStreamOptions{/*seekToEnd=*/false, {}});
}

}  // namespace tabulon
