#pragma once

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmnet/scu.h>

#include "InputJson.h"

namespace ns {

// Calling AE title from source; peer host, port and called AE title from target
// (whose port queryRetrieveRequestFailure has checked to fit 16 bits).
void addressScu(DcmSCU& scu, const sIdent& source, const sIdent& target);

}  // namespace ns
