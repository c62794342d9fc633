/*
 * Tests the platform::files helpers. Each returns an empty value on success and an error with a
 * description on failure, so EXPECT_FALSE means the operation worked. Removing a missing path
 * succeeds, and removing a real folder fails. createDirectories may be repeated, moveItem reports
 * a missing source, and newUUIDString returns upper-case version-4 UUIDs.
 */
#include <fstream>

#include <gtest/gtest.h>

#include "files.h"
#include "temp_folder.h"

namespace platform::files {
namespace {

namespace fs = std::filesystem;
using pagegrab::test::TempFolder;

TEST(RemoveFileOrLink, RemovesFilesAndLinksButNeverFolders) {
  TempFolder folder;
  std::ofstream(folder / "file") << "x";
  fs::create_directory(folder / "dir");
  std::ofstream(folder / "dir/kept") << "x";
  fs::create_directory_symlink(folder / "dir", folder / "link");

  EXPECT_FALSE(removeFileOrLink(folder / "file"));
  EXPECT_FALSE(fs::exists(folder / "file"));
  // A path that does not exist is not an error.
  EXPECT_FALSE(removeFileOrLink(folder / "missing"));
  // A link to a folder goes; the folder behind it stays.
  EXPECT_FALSE(removeFileOrLink(folder / "link"));
  // symlink_status checks the link itself; exists on the link alone would follow it to the folder.
  EXPECT_FALSE(fs::exists(fs::symlink_status(folder / "link")));
  EXPECT_TRUE(fs::exists(folder / "dir/kept"));

  const auto error = removeFileOrLink(folder / "dir");
  ASSERT_TRUE(error);
  // The error names the path it refused.
  EXPECT_NE(error->description.find("dir"), std::string::npos);
  EXPECT_TRUE(fs::exists(folder / "dir/kept"));
}

TEST(CreateDirectories, MakesIntermediatesAndFailsOnAFileInTheWay) {
  TempFolder folder;
  EXPECT_FALSE(createDirectories(folder / "a/b/c"));
  // Creating a path that already exists still succeeds.
  EXPECT_FALSE(createDirectories(folder / "a/b/c"));
  std::ofstream(folder / "file") << "x";
  EXPECT_TRUE(createDirectories(folder / "file/sub"));
}

TEST(MoveItem, MovesAndReportsAMissingSource) {
  TempFolder folder;
  std::ofstream(folder / "from") << "page";
  EXPECT_FALSE(moveItem(folder / "from", folder / "to"));
  EXPECT_FALSE(fs::exists(folder / "from"));
  std::ifstream moved(folder / "to");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(moved), {}), "page");
  EXPECT_TRUE(moveItem(folder / "gone", folder / "to2"));
}

TEST(NewUUIDString, IsAnUpperCaseVersion4Uuid) {
  const std::string uuid = newUUIDString();
  ASSERT_EQ(uuid.size(), 36u);
  for (std::size_t i : {8, 13, 18, 23}) EXPECT_EQ(uuid[i], '-');
  // Index 14 holds the version digit and index 19 the variant digit, which must be one of 8, 9, A
  // or B.
  EXPECT_EQ(uuid[14], '4');
  EXPECT_NE(std::string("89AB").find(uuid[19]), std::string::npos);
  EXPECT_EQ(uuid.find_first_not_of("0123456789ABCDEF-"), std::string::npos);
  EXPECT_NE(uuid, newUUIDString());
}

}  // namespace
}  // namespace platform::files
