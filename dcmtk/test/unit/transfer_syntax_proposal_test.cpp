/*
 * Checks which transfer syntaxes prepareTS proposes for a preferred syntax given by UID or by
 * name, and that it appends to the list it is handed. An unknown name or explicit little endian
 * gives the three defaults, and implicit little endian stands alone. Explicit big endian or a
 * compressed syntax goes first, ahead of the remaining defaults.
 */
#include <gtest/gtest.h>

#include <vector>

#include "TransferSyntaxProposal.h"

namespace {

std::vector<std::string> proposal(const std::string& preferred)
{
    OFList<OFString> list;
    ns::prepareTS(ns::transferSyntaxOf(preferred), list);
    std::vector<std::string> out;
    for (const OFString& uid : list) out.push_back(uid.substr(std::string("1.2.840.10008.").size()));
    return out;
}

using Uids = std::vector<std::string>;
// Explicit little endian, explicit big endian, then implicit little endian: the list proposed when
// there is no usable preference.
const Uids defaults = {"1.2.1", "1.2.2", "1.2"};

}  // namespace

TEST(TransferSyntaxProposal, FollowsThePreferredSyntax)
{
    struct Case {
        std::string preferred;
        Uids expected;
    };
    const Case cases[] = {
        {"", defaults},
        {"not a syntax", defaults},
        {"LittleEndianExplicit", defaults},  // not the toolkit's name: no preference
        {"1.2.840.10008.1.2", {"1.2"}},
        {"Little Endian Implicit", {"1.2"}},
        {"1.2.840.10008.1.2.1", defaults},
        {"1.2.840.10008.1.2.2", {"1.2.2", "1.2.1", "1.2"}},
        {"1.2.840.10008.1.2.4.50", {"1.2.4.50", "1.2.1", "1.2.2", "1.2"}},
        {"1.2.840.10008.1.2.4.57", {"1.2.4.57", "1.2.1", "1.2.2", "1.2"}},
        {"1.2.840.10008.1.2.4.70", {"1.2.4.70", "1.2.1", "1.2.2", "1.2"}},
        {"1.2.840.10008.1.2.4.80", {"1.2.4.80", "1.2.1", "1.2.2", "1.2"}},
        {"1.2.840.10008.1.2.4.90", {"1.2.4.90", "1.2.1", "1.2.2", "1.2"}},
        {"JPEG 2000 (Lossless only)", {"1.2.4.90", "1.2.1", "1.2.2", "1.2"}},
        {"1.2.840.10008.1.2.4.91", {"1.2.4.91", "1.2.1", "1.2.2", "1.2"}},
        {"1.2.840.10008.1.2.4.100", {"1.2.4.100", "1.2.1", "1.2.2", "1.2"}},
        {"1.2.840.10008.1.2.4.108", {"1.2.4.108", "1.2.1", "1.2.2", "1.2"}},
        {"1.2.840.10008.1.2.5", {"1.2.5", "1.2.1", "1.2.2", "1.2"}},
        {"1.2.840.10008.1.2.1.99", {"1.2.1.99", "1.2.1", "1.2.2", "1.2"}},
    };
    for (const Case& c : cases) EXPECT_EQ(proposal(c.preferred), c.expected) << c.preferred;
}

TEST(TransferSyntaxProposal, AppendsWithoutClearing)
{
    OFList<OFString> list;
    ns::prepareTS(EXS_LittleEndianImplicit, list);
    ns::prepareTS(EXS_Unknown, list);
    // The first call adds one entry and the second adds three defaults, so there are 4; the front
    // comes from the first call and the back is the last default.
    EXPECT_EQ(list.size(), 4u);
    EXPECT_EQ(list.front(), "1.2.840.10008.1.2");
    EXPECT_EQ(list.back(), "1.2.840.10008.1.2");
}
