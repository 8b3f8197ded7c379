// Names that are neither files nor folders (pipes, devices, sockets, links
// to devices) are not opened as files, never block, and searches show them
// as system entries; and the folder listings kept for lookups in other case
// follow changes made by others and by this process.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "helpers/platform_test_env.h"
#include "helpers/test_board.h"
#include "platform/dos_file.h"

namespace {

namespace de = platform::dos_error;
using test_helpers::DriveBoard;
using test_helpers::MakeDirs;
using test_helpers::WriteText;

// Makes the special entry at a host path; false when this machine refuses it.
using Maker = std::function<bool(const std::string&)>;

bool MakeSocket(const std::string& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (fd < 0 || path.size() >= sizeof address.sun_path) return false;
  path.copy(address.sun_path, path.size());
  bool made = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return made;
}

struct SpecialCase {
  const char* what;
  Maker make;
};

const SpecialCase kSpecials[] = {
    {"fifo", [](const std::string& p) { return ::mkfifo(p.c_str(), 0666) == 0; }},
    {"device", [](const std::string& p) { return ::mknod(p.c_str(), S_IFCHR | 0666, makedev(1, 5)) == 0; }},
    {"link to /dev/zero", [](const std::string& p) { return ::symlink("/dev/zero", p.c_str()) == 0; }},
    {"link to /dev/null", [](const std::string& p) { return ::symlink("/dev/null", p.c_str()) == 0; }},
    {"socket", MakeSocket},
};

TEST(DosSpecialFiles, AreNoFilesAndNeverBlock) {
  alarm(20);  // a blocking open ends the test program instead of hanging it
  for (const SpecialCase& special : kSpecials) {
    DriveBoard board;
    if (!special.make(board.OnC("areas.tlm"))) {
      std::printf("skipped: this machine makes no %s\n", special.what);
      continue;
    }
    platform::Handle handle = platform::kNoHandle;
    for (std::uint8_t mode : {std::uint8_t{0x00}, std::uint8_t{0x01}, platform::kOpenReadWriteCompat,
                              platform::kOpenReadDenyNone, platform::kOpenReadWriteDenyNone}) {
      EXPECT_EQ(platform::OpenFile("C:\\AREAS.TLM", mode, handle), de::kFileNotFound) << special.what;
      EXPECT_EQ(handle, platform::kNoHandle);
    }
    EXPECT_EQ(platform::CreateFile("C:\\AREAS.TLM", handle), de::kAccessDenied) << special.what;
    EXPECT_EQ(platform::CreateNewFile("C:\\AREAS.TLM", handle), de::kFileExists) << special.what;
    EXPECT_EQ(handle, platform::kNoHandle);

    std::vector<platform::DirEntry> found;
    EXPECT_EQ(platform::FindFiles("C:\\AREAS.TLM", 0x23, found), de::kNoMoreFiles) << special.what;
    ASSERT_EQ(platform::FindFiles("C:\\AREAS.TLM", 0x27, found), de::kOk) << special.what;
    ASSERT_EQ(found.size(), 1u);
    EXPECT_NE(found[0].attributes & platform::kAttrSystem, 0) << special.what;
  }
  alarm(0);
}

TEST(DosSpecialFiles, FolderIsAccessDeniedAndALinkToAFileIsAFile) {
  DriveBoard board;
  MakeDirs(board.OnC("folder"));
  WriteText(board.OnC("real.dat"), "data");
  ASSERT_EQ(::symlink(board.OnC("real.dat").c_str(), board.OnC("link.dat").c_str()), 0);
  platform::Handle handle = platform::kNoHandle;
  EXPECT_EQ(platform::OpenFile("C:\\FOLDER", platform::kOpenReadDenyNone, handle), de::kAccessDenied);
  ASSERT_EQ(platform::OpenFile("C:\\LINK.DAT", platform::kOpenReadWriteDenyNone, handle), de::kOk);
  // The handle blocks as a plain one does: reads and writes move all bytes.
  char buffer[8] = {};
  std::uint32_t done = 0;
  EXPECT_EQ(platform::ReadFile(handle, buffer, sizeof buffer, done), de::kOk);
  EXPECT_EQ(std::string(buffer, done), "data");
  EXPECT_EQ(platform::CloseFile(handle), de::kOk);
}

// Another program adds, removes and re-cases names while lookups in other
// case go on; each lookup answers what the folder holds at that moment.
TEST(DosFolderListings, FollowChangesMadeByOthers) {
  DriveBoard board;
  MakeDirs(board.OnC("jam"));
  for (int i = 0; i < 300; ++i) WriteText(board.OnC("jam/area" + std::to_string(i) + ".jhr"), "x");
  platform::Handle handle = platform::kNoHandle;
  ASSERT_EQ(platform::OpenFile("C:\\JAM\\AREA7.JHR", platform::kOpenReadDenyNone, handle), de::kOk);
  platform::CloseFile(handle);
  // Fast enough that many changes fall into one clock tick of the folder.
  for (int i = 0; i < 200; ++i) {
    std::string name = "late" + std::to_string(i) + ".jhr";
    std::string dos = "C:\\JAM\\LATE" + std::to_string(i) + ".JHR";
    WriteText(board.OnC("jam/" + name), "late");
    ASSERT_EQ(platform::OpenFile(dos, platform::kOpenReadDenyNone, handle), de::kOk) << dos;
    platform::CloseFile(handle);
    ASSERT_EQ(std::remove(board.OnC("jam/" + name).c_str()), 0);
    EXPECT_EQ(platform::OpenFile(dos, platform::kOpenReadDenyNone, handle), de::kFileNotFound) << dos;
    WriteText(board.OnC("jam/LATE" + std::to_string(i) + ".jhr"), "again");
    ASSERT_EQ(platform::OpenFile(dos, platform::kOpenReadDenyNone, handle), de::kOk) << dos;
    platform::CloseFile(handle);
  }
  // A folder put in place of the listed one is read afresh.
  ASSERT_EQ(::rename(board.OnC("jam").c_str(), board.OnC("old").c_str()), 0);
  MakeDirs(board.OnC("jam"));
  WriteText(board.OnC("jam/fresh.jhr"), "fresh");
  EXPECT_EQ(platform::OpenFile("C:\\JAM\\AREA7.JHR", platform::kOpenReadDenyNone, handle), de::kFileNotFound);
  ASSERT_EQ(platform::OpenFile("C:\\JAM\\FRESH.JHR", platform::kOpenReadDenyNone, handle), de::kOk);
  platform::CloseFile(handle);
}

bool Opens(std::string_view name) {
  platform::Handle handle = platform::kNoHandle;
  if (platform::OpenFile(name, platform::kOpenReadDenyNone, handle) != de::kOk) return false;
  platform::CloseFile(handle);
  return true;
}

TEST(DosFolderListings, FollowThisProcessesOwnChanges) {
  DriveBoard board;
  MakeDirs(board.OnC("data"));
  WriteText(board.OnC("data/old.num"), "x");
  ASSERT_TRUE(Opens("C:\\DATA\\OLD.NUM"));  // the folder is listed now
  platform::Handle handle = platform::kNoHandle;
  ASSERT_EQ(platform::CreateFile("C:\\DATA\\NEW.NUM", handle), de::kOk);
  platform::CloseFile(handle);
  EXPECT_TRUE(Opens("c:\\data\\new.num"));
  // Created again in another case: the same file, no twin.
  ASSERT_EQ(platform::CreateFile("C:\\DATA\\new.NUM", handle), de::kOk);
  platform::CloseFile(handle);
  EXPECT_EQ(test_helpers::ListDir(board.OnC("data")), (std::vector<std::string>{"NEW.NUM", "old.num"}));

  ASSERT_EQ(platform::RenameFile("C:\\DATA\\NEW.NUM", "C:\\DATA\\Moved.Num"), de::kOk);
  EXPECT_FALSE(Opens("C:\\DATA\\new.num"));
  EXPECT_TRUE(Opens("C:\\DATA\\MOVED.NUM"));
  ASSERT_EQ(platform::DeleteFile("C:\\DATA\\moved.num"), de::kOk);
  EXPECT_FALSE(Opens("C:\\DATA\\MOVED.NUM"));

  ASSERT_EQ(platform::MakeDirectory("C:\\DATA\\Sub"), de::kOk);
  EXPECT_TRUE(platform::DirectoryExists("C:\\DATA\\SUB\\"));
  ASSERT_EQ(platform::RenameFile("C:\\DATA\\SUB", "C:\\Elsewhere"), de::kOk);
  EXPECT_FALSE(platform::DirectoryExists("C:\\DATA\\SUB\\"));
  EXPECT_TRUE(platform::DirectoryExists("C:\\ELSEWHERE\\"));
  ASSERT_EQ(platform::RemoveDirectory("C:\\elsewhere"), de::kOk);
  EXPECT_FALSE(platform::DirectoryExists("C:\\ELSEWHERE\\"));

  std::string temp;
  ASSERT_EQ(platform::CreateTempFile("C:\\DATA", temp, handle), de::kOk);
  platform::CloseFile(handle);
  std::string lower = temp;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_TRUE(Opens(lower)) << lower;
  // Another program's file beside ours is still seen.
  WriteText(board.OnC("data/theirs.num"), "x");
  EXPECT_TRUE(Opens("C:\\DATA\\THEIRS.NUM"));
}

}  // namespace
