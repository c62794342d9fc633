/*
 * Checks the storage layer's file handling: atomic saves, placed files that are kept or taken
 * back, names of temporary files, and per-path locks that a StopSignal can end. makeFolder gives
 * each case its own temporary folder, makeInstance builds the datasets to save, and contents reads
 * a file back byte for byte. FullFileSystem makes writes fail after an earlier file was saved, so
 * a failed save can be checked to leave the old file and no stray temporary. Saves are also
 * compared byte for byte with the toolkit's own saveFile for several transfer syntaxes and write
 * modes.
 */
#include <gtest/gtest.h>

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcrledrg.h>
#include <dcmtk/dcmdata/dcrleerg.h>
#include <dcmtk/dcmdata/dcuid.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "StopSignal.h"
#include "StorageFiles.h"

namespace {

namespace fs = std::filesystem;

// mkdtemp replaces the trailing XXXXXX in place, so the string must be writable, and it creates
// the folder. Failure throws rather than returning an unusable path.
std::string makeFolder()
{
    std::string pattern = (fs::temp_directory_path() / "storage_files_XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

// A folder on a small file system that fill() makes full: a tmpfs mounted for the
// test, or, where mounting is refused, any folder once this process may no longer
// make files grow (a file-size limit of 0, SIGXFSZ ignored): writes then fall short
// the same way.
class FullFileSystem {
public:
    // Mounting needs privileges. mounted_ records whether it worked, and fill() picks its method
    // from that.
    FullFileSystem() : path_(makeFolder())
    {
        mounted_ = ::mount("tmpfs", path_.c_str(), "tmpfs", 0, "size=512k") == 0;
    }
    // The file-size limit is restored first so later cases in this process can write again.
    // MNT_DETACH detaches the mount even if it is still busy, and only then is the folder removed.
    ~FullFileSystem()
    {
        if (limited_) ::setrlimit(RLIMIT_FSIZE, &saved_);
        if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    FullFileSystem(const FullFileSystem&) = delete;
    FullFileSystem& operator=(const FullFileSystem&) = delete;

    const std::string& path() const { return path_; }

    void fill()
    {
        if (mounted_) {
            // Writes 4096-byte blocks until write returns 0 or -1, meaning the 512k tmpfs is full.
            const int fd = ::open((path_ + "/filler").c_str(), O_CREAT | O_WRONLY, 0644);
            const std::vector<char> block(4096, 'x');
            while (::write(fd, block.data(), block.size()) > 0) {
            }
            ::close(fd);
        } else {
            // With SIGXFSZ ignored, growing a file past the limit makes the write fail instead of
            // killing the process. A limit of 0 makes any growth fail. The old limit is saved for
            // the destructor, and limited_ is true only if setting the new one worked.
            std::signal(SIGXFSZ, SIG_IGN);
            ::getrlimit(RLIMIT_FSIZE, &saved_);
            rlimit none = saved_;
            none.rlim_cur = 0;
            limited_ = ::setrlimit(RLIMIT_FSIZE, &none) == 0;
        }
    }

    // Every name in the folder but the filler.
    std::set<std::string> names() const
    {
        std::set<std::string> result;
        // The filler is left out so the tmpfs case and the limit case report the same names.
        for (const auto& entry : fs::directory_iterator(path_))
            if (entry.path().filename() != "filler") result.insert(entry.path().filename());
        return result;
    }

private:
    std::string path_;
    bool mounted_ = false;
    bool limited_ = false;
    rlimit saved_{};
};

std::string contents(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // Reads every byte unchanged. A missing file gives an empty string.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// An 8-bit monochrome CT image of the given size, with fixed UIDs.
void makeInstance(DcmFileFormat& file, Uint16 rows, Uint16 columns, Uint8 seed)
{
    DcmDataset* dataset = file.getDataset();
    dataset->putAndInsertString(DCM_SOPClassUID, UID_CTImageStorage);
    dataset->putAndInsertString(DCM_SOPInstanceUID, "1.2.3.4.5");
    dataset->putAndInsertString(DCM_StudyInstanceUID, "1.2.3.4");
    dataset->putAndInsertString(DCM_PatientName, "Doe^John");
    dataset->putAndInsertUint16(DCM_SamplesPerPixel, 1);
    dataset->putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
    dataset->putAndInsertUint16(DCM_Rows, rows);
    dataset->putAndInsertUint16(DCM_Columns, columns);
    dataset->putAndInsertUint16(DCM_BitsAllocated, 8);
    dataset->putAndInsertUint16(DCM_BitsStored, 8);
    dataset->putAndInsertUint16(DCM_HighBit, 7);
    dataset->putAndInsertUint16(DCM_PixelRepresentation, 0);
    // The size is computed as size_t. Each value is seed + i/7, wrapping at 256: with seed 2,
    // pixels 0..6 are 2 and pixels 7..13 are 3.
    std::vector<Uint8> pixels(static_cast<size_t>(rows) * columns);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<Uint8>(seed + i / 7);
    dataset->putAndInsertUint8Array(DCM_PixelData, pixels.data(), pixels.size());
}

TEST(SaveFileAtomically, OnAFullFileSystemFailsAndLeavesWhatWasThere)
{
    struct Case {
        const char* name;
        bool existing;
        Uint16 size;  // rows and columns
    };
    // A small instance stays in the stdio buffer until the file is closed; a large
    // one fails while it is written.
    const Case cases[] = {
        {"new small", false, 16},
        {"new large", false, 256},
        {"existing small", true, 16},
        {"existing large", true, 256},
    };
    // Small means 16×16, or 256 pixel bytes. Large means 256×256, or 65536 bytes. The save must
    // report failure in both cases, so a failure at close has to be caught too.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FullFileSystem folder;
        const std::string path = folder.path() + "/instance";
        std::string before;
        // The earlier file is saved before fill(), while there is still room.
        if (c.existing) {
            DcmFileFormat earlier;
            makeInstance(earlier, c.size, c.size, 1);
            ASSERT_TRUE(ns::saveFileAtomically(earlier, path.c_str(), EXS_LittleEndianExplicit).good());
            before = contents(path);
        }
        folder.fill();

        DcmFileFormat file;
        makeInstance(file, c.size, c.size, 2);
        EXPECT_TRUE(ns::saveFileAtomically(file, path.c_str(), EXS_LittleEndianExplicit).bad());
        if (c.existing) {
            // Only the old file remains, byte for byte the same, and no temporary file is left
            // next to it.
            EXPECT_EQ(folder.names(), std::set<std::string>{"instance"});
            EXPECT_TRUE(contents(path) == before);
        } else {
            EXPECT_EQ(folder.names(), std::set<std::string>{});
        }
    }
}

TEST(SaveFileAtomically, WritesWhatTheToolkitWrites)
{
    // Without the RLE codecs, chooseRepresentation to RLE Lossless at 567 fails.
    DcmRLEDecoderRegistration::registerCodecs();
    DcmRLEEncoderRegistration::registerCodecs();
    // The syntax of the data set in memory, and the one asked for (unknown: as read).
    const std::pair<E_TransferSyntax, E_TransferSyntax> syntaxes[] = {
        {EXS_LittleEndianImplicit, EXS_LittleEndianImplicit},
        {EXS_LittleEndianExplicit, EXS_LittleEndianExplicit},
        {EXS_LittleEndianExplicit, EXS_Unknown},
        {EXS_BigEndianExplicit, EXS_BigEndianExplicit},
        {EXS_DeflatedLittleEndianExplicit, EXS_DeflatedLittleEndianExplicit},
        {EXS_RLELossless, EXS_RLELossless},
    };
    const std::string folder = makeFolder();
    // Six syntax pairs by two write modes give twelve comparisons. updateOriginalXfer records the
    // held syntax, which EXS_Unknown then writes in.
    for (const auto& [held, xfer] : syntaxes) {
        for (const E_FileWriteMode mode : {EWM_fileformat, EWM_createNewMeta}) {
            SCOPED_TRACE(std::string(DcmXfer(xfer).getXferName()) + " mode " + std::to_string(mode));
            DcmFileFormat file;
            makeInstance(file, 64, 64, 3);
            ASSERT_TRUE(file.getDataset()->chooseRepresentation(held, nullptr).good());
            file.getDataset()->updateOriginalXfer();
            const std::string ours = folder + "/ours", toolkit = folder + "/toolkit";
            ASSERT_TRUE(ns::saveFileAtomically(file, ours.c_str(), xfer, mode).good());
            ASSERT_TRUE(file.saveFile(toolkit.c_str(), xfer, EET_ExplicitLength, EGL_recalcGL,
                                      EPD_withoutPadding, 0, 0, mode)
                            .good());
            // More than 132 bytes means more than the 128-byte preamble and the DICM prefix. Both
            // outputs must then match exactly.
            EXPECT_GT(contents(ours).size(), 132u);
            EXPECT_EQ(contents(ours), contents(toolkit));
        }
    }
    fs::remove_all(folder);
}

TEST(SaveFileAtomically, APlacedFileIsKeptOrTakenBack)
{
    // forget means the PlacedFile is destroyed without a call to keep or takeBack.
    enum class Then { keep, takeBack, forget };
    struct Case {
        const char* name;
        bool existing;
        Then then;
    };
    const Case cases[] = {
        {"new, kept", false, Then::keep},
        {"new, taken back", false, Then::takeBack},
        {"new, forgotten", false, Then::forget},
        {"existing, kept", true, Then::keep},
        {"existing, taken back", true, Then::takeBack},
        {"existing, forgotten", true, Then::forget},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = makeFolder();
        const std::string path = folder + "/instance";
        std::string before;
        if (c.existing) {
            DcmFileFormat earlier;
            makeInstance(earlier, 16, 16, 1);
            ASSERT_TRUE(ns::saveFileAtomically(earlier, path.c_str(), EXS_LittleEndianExplicit).good());
            before = contents(path);
        }
        std::string written;
        {
            DcmFileFormat file;
            makeInstance(file, 16, 16, 2);
            // Passing placed leaves the new file already at path, which 616 reads, until keep,
            // takeBack or destruction decides whether it stays.
            ns::PlacedFile placed;
            ASSERT_TRUE(ns::saveFileAtomically(file, path.c_str(), EXS_LittleEndianExplicit,
                                               EWM_fileformat, &placed)
                            .good());
            written = contents(path);
            // Seeds 2 and 1 give different pixels. For a new file, before is empty.
            EXPECT_NE(written, before);
            if (c.then == Then::keep) placed.keep();
            if (c.then == Then::takeBack) EXPECT_TRUE(placed.takeBack().good());
        }
        const bool kept = c.then == Then::keep;
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename());
        // Only keep leaves the new content. Taking back and forgetting both restore the earlier
        // file, or remove the file if there was none. No temporary or backup name is ever left in
        // the folder.
        EXPECT_EQ(names, (kept || c.existing ? std::set<std::string>{"instance"} : std::set<std::string>{}));
        if (kept || c.existing) EXPECT_TRUE(contents(path) == (kept ? written : before));
        fs::remove_all(folder);
    }
}

}  // namespace

TEST(StorageFiles, KnowsTheNamesOfItsTemporaryFiles)
{
    // Names that count have a leading dot, a non-empty final name, a dot, 16 lower-case hex digits
    // and ".tmp" at the very end, for example ".1.2.3.dcm.fedcba9876543210.tmp".
    const std::pair<const char*, bool> cases[] = {
        {".1.2.3.0123456789abcdef.tmp", true},
        {".1.2.3.dcm.fedcba9876543210.tmp", true},
        {"1.2.3.0123456789abcdef.tmp", false},    // no leading dot
        {"..0123456789abcdef.tmp", false},         // no final name
        {".1.2.3.0123456789ABCDEF.tmp", false},   // upper-case digits are never made
        {".1.2.3.0123456789abcde.tmp", false},    // 15 digits
        {".1.2.3.0123456789abcdefg.tmp", false},
        {".1.2.3.0123456789abcdef.tmp.dcm", false},
        {"1.2.3", false},
        {"", false},
    };
    for (const auto& [name, expected] : cases) EXPECT_EQ(ns::isTemporaryFileName(name), expected) << name;
}

// A second writer of the same path waits while the first holds it. A lock on a different path is
// taken and dropped at once without waiting.
TEST(PathLock, WritersOfOnePathTakeTurnsAndOthersGoOn)
{
    StopSignal stop;
    std::promise<void> secondHolds;
    std::thread second;
    {
        const ns::PathLock first("/storage/1.2/1.2.3", stop);
        EXPECT_TRUE(first.held());
        second = std::thread([&secondHolds, &stop] {
            const ns::PathLock turn("/storage/1.2/1.2.3", stop);
            EXPECT_TRUE(turn.held());
            secondHolds.set_value();
        });
        { const ns::PathLock other("/storage/1.2/1.2.4", stop); }
        // Still waiting after 200 ms shows the second thread does not hold the path while first is
        // in scope. Leaving the scope releases first, and the thread then finishes.
        EXPECT_EQ(secondHolds.get_future().wait_for(std::chrono::milliseconds(200)),
                  std::future_status::timeout);
    }
    second.join();
    // Once both let go, the path is free again.
    const ns::PathLock again("/storage/1.2/1.2.3", stop);
    EXPECT_TRUE(again.held());
}

TEST(PathLock, AStopEndsEveryWaitAndLeavesTheTurnToItsHolder)
{
    const char* const path = "/storage/1.2/1.2.5";
    StopSignal stop;
    const ns::PathLock holder(path, stop);
    std::vector<std::future<bool>> waiters;
    for (int i = 0; i < 8; ++i)
        waiters.push_back(std::async(std::launch::async, [&] { return ns::PathLock(path, stop).held(); }));
    for (auto& waiter : waiters)
        EXPECT_EQ(waiter.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
    // The raise wakes all eight waiters, each of which ends without holding the path, while holder
    // keeps its turn.
    stop.raise();
    for (auto& waiter : waiters) {
        ASSERT_EQ(waiter.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        EXPECT_FALSE(waiter.get());
    }
    EXPECT_TRUE(holder.held());
    // Once stopped, a taken turn is not waited for, and a free one is still taken.
    EXPECT_FALSE(ns::PathLock(path, stop).held());
    EXPECT_TRUE(ns::PathLock("/storage/1.2/1.2.6", stop).held());
}

// Waiters that begin just before, during or after the raise all end: none misses it.
TEST(PathLock, WaitsBegunAroundAStopAllEnd)
{
    for (int round = 0; round < 200; ++round) {
        // Each round uses its own path so no lock carries over. The waiters start while raise()
        // runs, so they may begin before, during or after it.
        const std::string path = "/storage/1.2/race." + std::to_string(round);
        StopSignal stop;
        const ns::PathLock holder(path.c_str(), stop);
        std::vector<std::thread> waiters;
        std::atomic<int> ended{0};
        for (int i = 0; i < 4; ++i)
            waiters.emplace_back([&] {
                const ns::PathLock turn(path.c_str(), stop);
                // holder keeps the path for the whole round, so every waiter can end only through
                // the stop, never by getting the turn.
                EXPECT_FALSE(turn.held());
                ++ended;
            });
        stop.raise();
        for (std::thread& waiter : waiters) waiter.join();
        EXPECT_EQ(ended, 4);
    }
}
