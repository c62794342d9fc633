#pragma once

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcitem.h>

namespace ns {

// Converts every text value of item, its sequences included, to UTF-8 from the
// character set that applies to it: the Specific Character Set of its own item or of
// the nearest item holding it. Each value is converted on its own; one that cannot be
// (a character set the toolkit cannot convert, or bytes not valid in it) keeps its
// readable ASCII characters and gets U+FFFD for every other byte. Every Specific
// Character Set then says ISO_IR 192.
void convertToUtf8(DcmItem& item);

}  // namespace ns
