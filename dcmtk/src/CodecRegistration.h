#pragma once

namespace ns {

// Registers the toolkit's RLE and JPEG codecs and JPEG-LS decoder, our JPEG-LS
// encoder and the JPEG 2000 codec with fixed settings, each behind the check of its
// pixel data against the image attributes; once per process, whoever calls first.
void registerCodecs();

}  // namespace ns
