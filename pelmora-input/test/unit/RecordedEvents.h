#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/record/RecordingEventSink.h"

namespace pelmora::test {

// A recording sink writing into an anonymous in-memory file, with a way to read
// back the lines written so far.
class RecordedEvents {
 public:
  RecordedEvents() : fd_(memfd_create("recorded-events", MFD_CLOEXEC)) {}

  std::unique_ptr<RecordingEventSink> sink() const {
    return std::make_unique<RecordingEventSink>(UniqueFd(dup(fd_.get())));
  }

  std::vector<std::string> lines() const {
    std::string content;
    char buffer[4096];
    off_t offset = 0;
    for (ssize_t n; (n = pread(fd_.get(), buffer, sizeof buffer, offset)) > 0; offset += n)
      content.append(buffer, static_cast<std::size_t>(n));
    std::vector<std::string> result;
    for (std::size_t start = 0, end; (end = content.find('\n', start)) != std::string::npos;
         start = end + 1)
      result.push_back(content.substr(start, end - start));
    return result;
  }

 private:
  UniqueFd fd_;
};

}  // namespace pelmora::test
