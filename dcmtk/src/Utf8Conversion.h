#pragma once

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcitem.h>

namespace ns {

// Converts every string value of item, its sequences included, to UTF-8 from the
// character set that applies to it: the Specific Character Set of its own item or of
// the nearest item holding it (none: ASCII). Characters are read one by one, so only
// those that cannot be read become U+FFFD (see TextDecoder). Every Specific Character
// Set then says ISO_IR 192.
void convertToUtf8(DcmItem& item);

}  // namespace ns
