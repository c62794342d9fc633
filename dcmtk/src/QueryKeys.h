#pragma once

// Query and retrieval keys: the request's tags as elements, the elements as override
// keys in the toolkit's path syntax (gggg,eeee=value), and the keys applied to the
// identifier of a C-FIND, C-GET or C-MOVE request.

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dctagkey.h>
#include <dcmtk/ofstd/oflist.h>
#include <dcmtk/ofstd/ofstring.h>

#include <list>
#include <string>
#include <vector>

#include "InputJson.h"

namespace ns {

// One attribute of a query or of a result; several values are separated by backslashes.
struct DicomElement {
    DcmTagKey tag;
    std::string value;
};

// The key must be eight hexadecimal digits, group then element; anything else throws
// std::invalid_argument with a message that names the key.
DicomElement toElement(const std::string& key, const std::string& value);

// gggg,eeee=value with lower-case hexadecimal digits.
OFString convertElement(const DicomElement& element);

// Elements and override keys of the request's tags, in their order. Returns the
// failure text naming the first malformed key, or empty.
std::string buildQueryKeys(const std::vector<sTag>& tags, std::list<DicomElement>& elements,
                           OFList<OFString>& overrideKeys);

// Inserts each key's attribute with its value into dataset. Returns the failure text
// naming the first key the toolkit cannot apply, or empty: a dropped key would
// widen the query or retrieval.
std::string applyOverrideKeys(DcmDataset* dataset, const OFList<OFString>& overrideKeys);

// The identifier of a C-FIND, C-GET or C-MOVE request built from the request's tags,
// with their elements in order. Returns the failure text of either step, or of a value
// longer than its VR's length field can carry; empty when all is well.
std::string buildIdentifier(const std::vector<sTag>& tags, std::list<DicomElement>& elements,
                            DcmDataset& identifier);

}  // namespace ns
