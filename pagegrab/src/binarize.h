#pragma once

#include <string>

namespace pagegrab {

// Rewrites the JPEG page at `path` as black and white (gray at or above the
// threshold, clamped to 0..255, becomes white) at quality 0.9, or leaves it
// unchanged when that fails. Writes one "threshold: " line either way.
void binarizeTextScan(const std::string& path, long long threshold);

}  // namespace pagegrab
