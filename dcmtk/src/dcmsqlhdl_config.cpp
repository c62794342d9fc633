/*
 * Holds the server's configuration in memory: addPeer collects peers in a list, and publishPeers
 * writes them as HostTable text to a temporary file that the base class loads with init, so the
 * toolkit's C-MOVE destination lookup sees them. peerForAETitle and peerInAETitle search the list
 * directly, and the storage and vendor checks give fixed answers. All addPeer calls must come
 * before publishPeers, which copies the list once.
 */
#include "dcmsqlhdl_config.h"

#include <dcmtk/oflog/oflog.h>
#include <dcmtk/ofstd/ofstd.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

OFLogger networkLogger() { return OFLog::getLogger("dcmtk.dcmnet"); }

// What the toolkit's configuration parser reads back unchanged as one value.
bool fitsToolkitTable(const std::string& value)
{
    // Empty text, blanks, control characters, bytes from 0x7f up and the listed punctuation are
    // refused: "STORE SCP" fails on its blank, "pacs.local" passes.
    if (value.empty()) return false;
    for (unsigned char c : value)
        if (c <= ' ' || c >= 0x7f || std::strchr("(),=\"'#\\", c) != nullptr) return false;
    return true;
}

}  // namespace

void DcmQueryRetriveConfigExt::addPeer(const char* aeTitle, const char* hostName, int port)
{
    _peers.push_back({aeTitle ? aeTitle : "", hostName ? hostName : "", port});
}

bool DcmQueryRetriveConfigExt::publishPeers()
{
    std::string table = "HostTable BEGIN\n";
    int entry = 0;
    for (const sPeer& peer : _peers) {
        // A port of zero or less also keeps a peer out of the table.
        if (!fitsToolkitTable(peer.aeTitle) || !fitsToolkitTable(peer.hostName) || peer.port <= 0) {
            OFLOG_WARN(networkLogger(), "Peer \"" << peer.aeTitle.c_str() << "\" at \""
                                                  << peer.hostName.c_str() << ":" << peer.port
                                                  << "\" cannot be a move destination");
            continue;
        }
        // Entries are numbered only for accepted peers: with A accepted, "B C" refused and D
        // accepted, the lines are peer1 and peer2.
        table += "peer" + std::to_string(++entry) + " = (" + peer.aeTitle + ", " +
                 peer.hostName + ", " + std::to_string(peer.port) + ")\n";
    }
    table += "HostTable END\n";

    // The base class reads its tables only from a file.
    const char* tmp = std::getenv("TMPDIR");
    // TMPDIR is used only when set and non-empty; mkstemp replaces the XXXXXX and creates the file
    // itself.
    std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/dcmtk-peers-XXXXXX";
    const int fd = mkstemp(&path[0]);
    if (fd < 0) return false;
    // A short write counts as failure and skips loading.
    const bool written = ::write(fd, table.data(), table.size()) == static_cast<ssize_t>(table.size());
    ::close(fd);
    // The base class's init is read as successful only when it returns 1; the file is removed
    // whether or not loading worked.
    const bool loaded = written && init(path.c_str()) == 1;
    std::remove(path.c_str());
    return loaded;
}

int DcmQueryRetriveConfigExt::peerForAETitle(const char* aeTitle, const char** hostName,
                                             int* portNumber) const
{
    const std::string wanted = aeTitle ? aeTitle : "";
    for (const sPeer& peer : _peers) {
        // The match is exact and case-sensitive; the returned host pointer points into the stored
        // peer's string.
        if (peer.aeTitle == wanted) {
            *hostName = peer.hostName.c_str();
            *portNumber = peer.port;
            return 1;
        }
    }
    OFLOG_WARN(networkLogger(), "No matching AET found for AET:" << wanted.c_str());
    return 0;
}

// Every pair of AE titles is reported as the same vendor.
int DcmQueryRetriveConfigExt::checkForSameVendor(const char*, const char*) const { return 1; }

const char* DcmQueryRetriveConfigExt::getStorageArea(const char*) const
{
    return storageArea.getCharPointer();
}

int DcmQueryRetriveConfigExt::peerInAETitle(const char*, const char* callingAETitle,
                                            const char*) const
{
    // Outside permissive mode the calling title is checked against every added peer, including
    // those publishPeers left out of the table.
    if (permissive) return 1;
    const std::string calling = callingAETitle ? callingAETitle : "";
    for (const sPeer& peer : _peers)
        if (peer.aeTitle == calling) return 1;
    OFLOG_WARN(networkLogger(), "No matching AET found for calling AET:" << calling.c_str());
    return 0;
}

// Every storage area is reported writable, whatever the AE title.
int DcmQueryRetriveConfigExt::writableStorageArea(const char*) const { return 1; }
