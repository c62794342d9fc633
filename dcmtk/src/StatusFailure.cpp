/*
 * Formats a failure status through the operation's describer into a 160-byte buffer, so longer
 * text is cut short.
 */
#include "StatusFailure.h"

#include <cstdio>

namespace ns {

std::string statusFailure(const char* operation, Uint16 status,
                          const char* (*statusText)(Uint16))
{
    char text[160];
    std::snprintf(text, sizeof text, "%s failed with status 0x%04x (%s)", operation,
                  static_cast<unsigned>(status), statusText(status));
    return text;
}

}  // namespace ns
