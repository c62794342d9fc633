#pragma once

// Element types shared by the SQLite archive index and its database handle.

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dctagkey.h"
#include "dcmtk/dcmqrdb/dcmqridx.h"

#include <string>
#include <vector>

// One indexed attribute: its tag, the query level whose table holds it, and its key type.
struct DB_FindAttrExt {
    DcmTagKey tag;
    DB_LEVEL level;
    DB_KEY_TYPE keyAttr;
};

// Orders attributes by tag alone (group, then element), so one tag is one key.
struct DB_FindAttrExtCompare {
    bool operator()(const DB_FindAttrExt& a, const DB_FindAttrExt& b) const;
};

// One element passed between the index and the handle: a query key or a result value.
// Multiple values stay in one text, separated by backslashes.
struct DcmSmallDcmElm {
    DcmTagKey tag;
    std::string value;

    // The value as the toolkit reads it back for the tag's VR: string VRs unchanged,
    // numbers as the toolkit prints them, and anything the VR cannot hold unchanged.
    std::string valueField() const;
};

// The 63 indexed attributes, level by level; within a level, in the order of the table's columns.
std::vector<DB_FindAttrExt> definedAttribs();
