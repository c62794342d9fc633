#pragma once

namespace ns {

// Registers the toolkit's RLE and JPEG codecs and JPEG-LS decoder, our JPEG-LS
// encoder and the JPEG 2000 codec with fixed settings, once for the job kind that
// owns the flag. JavaScript thread only (job constructors).
void registerCodecs(bool& codecsRegistered);

}  // namespace ns
