#pragma once

#include <dcmtk/config/osconfig.h>
#include <dcmtk/ofstd/oftypes.h>

#include <string>

namespace ns {

// "<operation> failed with status 0x....(<text>)": how a DIMSE exchange that ended
// with a failure status is reported. statusText is the toolkit's describer for the
// operation's statuses (DU_cechoStatusString and its kin).
std::string statusFailure(const char* operation, Uint16 status,
                          const char* (*statusText)(Uint16));

}  // namespace ns
