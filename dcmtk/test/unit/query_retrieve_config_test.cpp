// The Query/Retrieve server's peer configuration: admission, move destinations
// (also as the toolkit's own lookup sees them) and the storage area.
#include <gtest/gtest.h>

#include "dcmsqlhdl_config.h"

namespace {

struct Lookup {
    int found;
    std::string host;
    int port;
};

// Calls the derived class's own peerForAETitle. The host stays null and the port stays -1 unless
// the lookup sets them, and a null host becomes an empty string so that Lookup fields can be
// compared.
Lookup derived(const DcmQueryRetriveConfigExt& config, const char* aet)
{
    const char* host = nullptr;
    int port = -1;
    const int found = config.peerForAETitle(aet, &host, &port);
    return {found, host ? host : "", port};
}

// What the toolkit's C-MOVE context sees: the base class's lookup.
Lookup toolkit(const DcmQueryRetriveConfigExt& config, const char* aet)
{
    // Binding through a base-class reference makes the call use DcmQueryRetrieveConfig's lookup,
    // not the derived class's.
    const DcmQueryRetrieveConfig& base = config;
    const char* host = nullptr;
    int port = -1;
    const int found = base.peerForAETitle(aet, &host, &port);
    // Any nonzero result becomes 1 so that both lookups can be checked against the same expected
    // values.
    return {found != 0 ? 1 : 0, host ? host : "", port};
}

TEST(QueryRetrieveConfig, MoveDestinationsFirstPeerWinsExactCase)
{
    DcmQueryRetriveConfigExt config;
    config.addPeer("DEST", "127.0.0.1", 104);
    config.addPeer("DEST", "10.9.9.9", 105);
    config.addPeer("dest", "localhost", 106);
    config.addPeer("MY AE", "localhost", 107);  // a blank: no entry of the toolkit's table
    config.addPeer("NOPORT", "localhost", -1);
    ASSERT_TRUE(config.publishPeers());

    // Each expectation in the loop must hold for both the derived lookup and the toolkit lookup.
    for (auto lookup : {derived, toolkit}) {
        Lookup l = lookup(config, "DEST");
        EXPECT_EQ(l.found, 1);
        EXPECT_EQ(l.host, "127.0.0.1");
        EXPECT_EQ(l.port, 104);
        l = lookup(config, "dest");
        EXPECT_EQ(l.found, 1);
        EXPECT_EQ(l.port, 106);
        // Titles match case-sensitively. "Dest" matches neither "DEST" nor "dest", so found is 0
        // and the port stays -1.
        l = lookup(config, "Dest");
        EXPECT_EQ(l.found, 0);
        EXPECT_EQ(l.port, -1);
    }
    EXPECT_EQ(derived(config, "MY AE").found, 1);
    EXPECT_EQ(toolkit(config, "MY AE").found, 0);
    // An entry with port -1 is kept out of the toolkit's table.
    EXPECT_EQ(toolkit(config, "NOPORT").found, 0);
}

TEST(QueryRetrieveConfig, AdmissionByCallingAETitle)
{
    DcmQueryRetriveConfigExt config;
    // With no peers and permissive off, every caller is refused.
    EXPECT_EQ(config.peerInAETitle("SCP", "ANY", "127.0.0.1"), 0);
    config.addPeer("CLIENT", "127.0.0.1", 104);
    config.addPeer("MY AE", "127.0.0.1", 104);
    EXPECT_EQ(config.peerInAETitle("SCP", "CLIENT", "10.1.1.1"), 1);
    EXPECT_EQ(config.peerInAETitle("OTHER", "MY AE", ""), 1);
    // A case mismatch and an empty title are both refused.
    EXPECT_EQ(config.peerInAETitle("SCP", "client", "127.0.0.1"), 0);
    EXPECT_EQ(config.peerInAETitle("SCP", "", "127.0.0.1"), 0);
    config.permissive = true;
    EXPECT_EQ(config.peerInAETitle("SCP", "ANY", "127.0.0.1"), 1);
    // Permissive admission does not make a caller a move destination.
    EXPECT_EQ(derived(config, "ANY").found, 0);
}

TEST(QueryRetrieveConfig, OneStorageAreaForEveryAETitle)
{
    DcmQueryRetriveConfigExt config;
    // One value serves every title: the same area, always writable, and the vendor check passes
    // for any pair.
    config.storageArea = "/data/archive/";
    EXPECT_STREQ(config.getStorageArea("SCP"), "/data/archive/");
    EXPECT_STREQ(config.getStorageArea("any"), "/data/archive/");
    EXPECT_EQ(config.writableStorageArea("SCP"), 1);
    EXPECT_EQ(config.checkForSameVendor("A", "B"), 1);
}

}  // namespace
