#pragma once

// What the find job makes of C-FIND responses: the requested attributes of each
// response identifier with their texts in UTF-8, and the result array in DICOM JSON
// form ({"00100010": {"vr": "PN", "Value": [...]}, ...} per response).

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdatset.h>

#include <list>
#include <string>

#include "QueryKeys.h"

namespace ns {

// The requested attributes present at the top level of identifier, in request order.
// Texts are converted to UTF-8 from the identifier's Specific Character Set, or from
// requestCharset when it declares none; with neither, bytes from 0x80 up are read as
// ISO 8859-1. A value that cannot be converted is kept as received.
std::list<DicomElement> collectResponseElements(DcmDataset& identifier,
                                                const std::string& requestCharset,
                                                const std::list<DicomElement>& requested);

// The serialised result array, one object per response in order; bytes that are not
// UTF-8 become U+FFFD.
std::string findResultText(const std::list<std::list<DicomElement>>& responses);

}  // namespace ns
