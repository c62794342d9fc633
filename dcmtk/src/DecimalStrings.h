#pragma once

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcitem.h>

namespace ns {

// Gives every decimal string (DS) value of item, its sequences included, that is a
// number with a decimal point but no digit after it ("1.", "2.E5") a zero there. The
// toolkit's JSON writer prints such numbers as they are, which JSON does not accept.
void completeDecimalPoints(DcmItem& item);

}  // namespace ns
