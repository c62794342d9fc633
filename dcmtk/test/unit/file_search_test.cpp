/*
 * Tests ns::listFilesRecursively and ns::unreadableReason on trees built under a fresh temporary
 * folder for each test. SetUp makes the folder with mkdtemp, and file() creates a one-byte file
 * together with its parent folders. list() runs the listing and returns the files as paths
 * relative to the listed folder, along with the unreadable reports. The cases cover which entries
 * and link targets are listed and how often, and how a missing path or a regular file given as the
 * folder is reported.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "FileSearch.h"

namespace {

namespace fs = std::filesystem;

class FileSearch : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "file_search_XXXXXX").string();
        // mkdtemp fills in the XXXXXX in place, which is why the pattern is a writable
        // std::string. A failure throws, so no test runs without its own folder.
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        base_ = pattern;
    }
    // remove_all deletes symbolic links themselves without following them, so the loops and
    // dangling links do not stop the cleanup.
    void TearDown() override { fs::remove_all(base_); }

    fs::path file(const fs::path& relative)
    {
        const fs::path path = base_ / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path) << "x";
        return path;
    }

    // The listed files relative to folder, in listing order.
    std::vector<std::string> list(const fs::path& folder, std::vector<std::string>& unreadable)
    {
        const ns::FolderListing listing = ns::listFilesRecursively(folder.c_str());
        // unreadable is overwritten on each call, so it holds only the reports of the latest
        // listing.
        unreadable = listing.unreadable;
        std::vector<std::string> files;
        for (const OFString& f : listing.files)
            files.push_back(fs::path(f.c_str()).lexically_relative(folder).string());
        return files;
    }

    fs::path base_;
};

TEST_F(FileSearch, ListsEveryEntryOnceAndEachLinkTargetOnce)
{
    // Six files are expected. Four are real entries: the hard link counts as its own entry, and
    // .notes.tmp is kept because it lacks the servers' temporary form, which is skipped. The other
    // links add nothing new or lead nowhere, and the fifo is not listed. c.dcm counts once through
    // whichever of its two links the walk takes. d.dcm counts once through sub/another, even
    // though other/back leads on to outside.
    const fs::path root = base_ / "root";
    const fs::path a = file("root/a.dcm");
    file("root/sub/b.dcm");
    file("root/.notes.tmp");                      // not a name the servers give
    file("root/.a.dcm.0123456789abcdef.tmp");     // a server's temporary file
    file("outside/c.dcm");
    file("other/d.dcm");
    fs::create_hard_link(a, root / "sub" / "hard.dcm");  // one inode, two entries
    fs::create_symlink("a.dcm", root / "again.dcm");
    fs::create_symlink(".", root / "self");
    fs::create_symlink("..", root / "up");
    fs::create_symlink("..", root / "sub" / "up");
    fs::create_symlink("sub", root / "alias");
    fs::create_symlink("../outside", root / "elsewhere");
    fs::create_symlink("../../outside", root / "sub" / "elsewhere");
    fs::create_symlink("../../other", root / "sub" / "another");
    fs::create_symlink("../outside", base_ / "other" / "back");
    fs::create_symlink("missing", root / "dangling");
    fs::create_symlink("loop2", root / "loop1");
    fs::create_symlink("loop1", root / "loop2");
    ASSERT_EQ(::mkfifo((root / "fifo").c_str(), 0644), 0);

    std::vector<std::string> unreadable;
    std::vector<std::string> files = list(root, unreadable);
    EXPECT_TRUE(unreadable.empty());
    // Entries first; what links lead to after them, once.
    ASSERT_EQ(files.size(), 6u) << ::testing::PrintToString(files);
    // Only the split is fixed: the first four are entries and the last two are link targets, each
    // group in no set order. Both groups are therefore sorted before comparing.
    std::vector<std::string> entries(files.begin(), files.begin() + 4);
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{".notes.tmp", "a.dcm", "sub/b.dcm", "sub/hard.dcm"}));
    std::vector<std::string> linked(files.begin() + 4, files.end());
    std::sort(linked.begin(), linked.end());
    EXPECT_EQ(linked.back(), "sub/another/d.dcm");
    EXPECT_TRUE(linked.front() == "elsewhere/c.dcm" || linked.front() == "sub/elsewhere/c.dcm")
        << linked.front();
}

// A file reached through a link to it and through a link to its folder, in either
// order of the two links, is one target.
TEST_F(FileSearch, FileBehindTwoLinksIsListedOnce)
{
    const fs::path root = base_ / "root";
    fs::create_directories(root);
    // Four pairs, each a link to a file plus a link to that file's folder, give the listing
    // several chances to meet the two links in each order. The test does not control the order in
    // which root is read.
    for (const std::string n : {"1", "2", "3", "4"}) {
        file("outside" + n + "/x/f.dcm");
        fs::create_symlink("../outside" + n + "/x/f.dcm", root / ("file" + n));
        fs::create_symlink("../outside" + n + "/x", root / ("dir" + n));
    }
    std::vector<std::string> unreadable;
    std::vector<std::string> files = list(root, unreadable);
    EXPECT_TRUE(unreadable.empty());
    EXPECT_EQ(files.size(), 4u) << ::testing::PrintToString(files);
    // Each file must appear exactly once, under either of its two names.
    for (const std::string n : {"1", "2", "3", "4"})
        EXPECT_EQ(std::count(files.begin(), files.end(), "file" + n) +
                      std::count(files.begin(), files.end(), "dir" + n + "/f.dcm"),
                  1)
            << n;
}

TEST_F(FileSearch, ReportsWhatCannotBeRead)
{
    const fs::path gone = base_ / "gone.dcm";
    // An empty text means the file is readable; otherwise the reason is the system's error text.
    EXPECT_EQ(ns::unreadableReason(file("here.dcm").c_str()), "");
    EXPECT_EQ(ns::unreadableReason(gone.c_str()), "No such file or directory");

    std::vector<std::string> unreadable;
    // Listing a path that is missing, or that is a file, yields no files and one report: the path,
    // then ": ", then the reason.
    EXPECT_TRUE(list(gone, unreadable).empty());
    EXPECT_EQ(unreadable, std::vector<std::string>{gone.string() + ": No such file or directory"});
    EXPECT_TRUE(list(base_ / "here.dcm", unreadable).empty());
    EXPECT_EQ(unreadable, std::vector<std::string>{(base_ / "here.dcm").string() + ": Not a directory"});
}

}  // namespace
