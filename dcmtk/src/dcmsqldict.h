#pragma once

// Lookups in the archive index's own instance of the toolkit's data dictionary,
// from which every column name of the index is taken.

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dctagkey.h"

#include <string>

namespace archive_index {

// The dictionary's name of the tag; empty when the dictionary does not know it.
std::string columnName(const DcmTagKey& tag);

// Whether the dictionary gives the tag the VR DA, DT or TM.
bool isDateOrTimeField(const DcmTagKey& tag);

}  // namespace archive_index
