// The packers against the bytes they leave, at literal offsets: JAM's
// headers and texts end to end behind a raised base number, Squish's frames
// end to end with no free chain, Hudson's records and export lists without
// the removed messages, a Fido echo area renumbered from 2; links and
// last-read numbers following a renumber; and the journal that an open
// carries out, or waits for while its pack is still building.
#include "msgbase/base_pack.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "helpers/test_board.h"
#include "msgbase/base_pack_files.h"
#include "msgbase/new_message_base.h"
#include "support/base_file.h"

namespace {

using msgbase::MessageBase;
using test_helpers::Bytes;
using test_helpers::GetU16;
using test_helpers::GetU32;
using test_helpers::ReadBytes;
using test_helpers::TempDir;

namespace fs = std::filesystem;

// The file of `folder` named `name` whatever its case.
std::string NamedLike(const std::string& folder, std::string name) {
  auto upper = [](std::string text) {
    // toupper is undefined for negative values, which a plain char above 127 may have, hence the
    // cast.
    for (char& ch : text) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return text;
  };
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (upper(entry.path().filename().string()) == upper(name)) return entry.path().string();
  }
  // With no match the name comes back as asked; ReadBytes then gives no bytes, and the caller's
  // size or content check fails. The folder must end in a slash.
  return folder + name;
}

// Creates the base and returns it open. The checks are EXPECT because ASSERT needs a function that
// returns void.
std::unique_ptr<MessageBase> Made(char kind, const std::string& path) {
  auto base = msgbase::NewMessageBase(kind);
  base->SetBasePath(path);
  EXPECT_EQ(base->CreateBase(0, 0), 0);
  EXPECT_EQ(base->OpenBase(), 0);
  return base;
}

void Save(MessageBase& base, int i, std::int32_t repliesTo = 0, std::uint8_t kind = 0) {
  base.NewMessage();
  base.SetMailKind(kind);
  base.SetFromName("From " + std::to_string(i));
  base.SetToName("All");
  base.SetSubject("Subject " + std::to_string(i));
  if (repliesTo != 0) base.SetRepliesTo(repliesTo);
  if (kind == 1) base.MarkEchoPending(true);
  // Each message gets a text of its own length, so a text offset or length taken from the wrong
  // message shows. Message 1 has 6 + 100 + 1 = 107 bytes, message 2 has 207.
  base.PutString("Text " + std::to_string(i) + std::string(static_cast<std::size_t>(i) * 100, 'a') + "\r");
  ASSERT_EQ(base.SaveMessage(), 0);
}

void Remove(MessageBase& base, std::int32_t number) {
  base.GoToNumber(number);
  base.ReadHeader();
  base.RemoveMessage();
  ASSERT_EQ(base.LastStatus(), 0);
}

// Packs under the lock, as msgtool does.
std::uint16_t Pack(MessageBase& base, char kind, const std::string& path, bool renumber, msgbase::PackResult& result) {
  // The lock is taken on the open base object while PackBase works by path. A Fido base is packed
  // without it.
  if (kind != 'F') {
    EXPECT_TRUE(base.LockBase());
  }
  msgbase::PackOptions options;
  options.renumber = renumber;
  const std::uint16_t status = msgbase::PackBase(kind, path, options, result);
  if (kind != 'F') base.UnlockBase();
  return status;
}

// The subjects of the live messages by number, as the library reads them.
std::map<std::int32_t, std::string> Subjects(char kind, const std::string& path) {
  // A fresh object opens the files as they now lie on disk, so nothing the packing object
  // remembers can hide a fault. That open is also what carries out a waiting journal in the
  // journal tests.
  auto base = msgbase::NewMessageBase(kind);
  base->SetBasePath(path);
  EXPECT_EQ(base->OpenBase(), 0);
  std::map<std::int32_t, std::string> subjects;
  for (base->GoToNumber(0); base->OnMessage(); base->GoNext()) {
    base->ReadHeader();
    if (!base->HasDeleted()) subjects[base->GetNumber()] = base->GetSubject();
  }
  return subjects;
}

// Without renumbering, survivors keep their numbers. Message 1 is at the front, so the base number
// rises to 2 and its slot goes; message 3 lies between survivors, so its slot stays, filled with
// 0xFF bytes.
TEST(JamPack, HeadersAndTextsLieEndToEndAndLeadingRemovedRecordsGoByAHigherBaseNumber) {
  TempDir dir;
  const std::string path = dir / "area";
  auto base = Made('J', path);
  for (int i = 1; i <= 5; ++i) Save(*base, i);
  base->StoreLastRead(0, 4);
  Remove(*base, 1);
  Remove(*base, 3);
  const Bytes lastRead = ReadBytes(dir / "area.jlr");
  msgbase::PackResult result;
  ASSERT_EQ(Pack(*base, 'J', path, false, result), 0) << result.problem;
  base->CloseBase();
  EXPECT_EQ(result.kept, 3);

  const Bytes headers = ReadBytes(dir / "area.jhr"), index = ReadBytes(dir / "area.jdx"),
              texts = ReadBytes(dir / "area.jdt");
  EXPECT_EQ(GetU32(headers, 12), 3u);            // ActiveCount
  EXPECT_EQ(GetU32(headers, 20), 2u);            // BaseNumber: message 1 went
  ASSERT_EQ(index.size(), 4u * 8);               // numbers 2 to 5
  EXPECT_EQ(GetU32(index, 8 + 0), 0xFFFFFFFFu);  // 3, removed
  EXPECT_EQ(GetU32(index, 8 + 4), 0xFFFFFFFFu);
  // The expected positions are added up from the lengths in the file itself: headers start behind
  // the 1024-byte file header, texts at 0. Any gap or overlap makes the next comparison fail.
  std::uint32_t at = 1024, text = 0;
  // Slots 0, 2 and 3 hold numbers 2, 4 and 5, which is the base number 2 plus the slot.
  for (std::size_t slot : {0u, 2u, 3u}) {
    ASSERT_EQ(GetU32(index, slot * 8 + 4), at) << "slot " << slot;
    EXPECT_EQ(GetU32(headers, at + 48), 2u + slot);  // MessageNumber
    EXPECT_EQ(GetU32(headers, at + 60), text);       // TextOffset
    text += GetU32(headers, at + 64);
    at += 76 + GetU32(headers, at + 8);  // and its subfields
  }
  // The sums must also meet the file sizes, which shows that nothing old is left behind the last
  // header or text.
  EXPECT_EQ(headers.size(), at);
  EXPECT_EQ(texts.size(), text);
  EXPECT_EQ(ReadBytes(dir / "area.jlr"), lastRead);
  EXPECT_EQ(Subjects('J', path),
            (std::map<std::int32_t, std::string>{{2, "Subject 2"}, {4, "Subject 4"}, {5, "Subject 5"}}));
}

TEST(JamPack, RenumberedTheMessagesTakeOneToNAndTheirLinksAndLastReadNumbersFollow) {
  TempDir dir;
  const std::string path = dir / "area";
  auto base = Made('J', path);
  Save(*base, 1);
  Save(*base, 2);
  Save(*base, 3);
  // Message 4 replies to 2, and both survive under new numbers, so the link has to be rewritten
  // and not just copied.
  Save(*base, 4, 2);
  base->StoreLastRead(0, 4);
  base->StoreLastRead(1, 3);
  Remove(*base, 1);
  Remove(*base, 3);
  msgbase::PackResult result;
  ASSERT_EQ(Pack(*base, 'J', path, true, result), 0) << result.problem;
  EXPECT_EQ(result.numbers, (std::map<std::int32_t, std::int32_t>{{2, 1}, {4, 2}}));
  base->CloseBase();
  const Bytes headers = ReadBytes(dir / "area.jhr"), index = ReadBytes(dir / "area.jdx"),
              lastRead = ReadBytes(dir / "area.jlr");
  EXPECT_EQ(GetU32(headers, 20), 1u);
  ASSERT_EQ(index.size(), 2u * 8);
  // An index entry is 8 bytes with the header's offset in its second half, so 8 + 4 finds the
  // header of new message 2.
  const std::uint32_t second = GetU32(index, 8 + 4);
  EXPECT_EQ(GetU32(headers, second + 48), 2u);
  EXPECT_EQ(GetU32(headers, second + 24), 1u);  // ReplyTo: 2 is now 1
  EXPECT_EQ(GetU32(lastRead, 8), 2u);           // user 0 had read 4
  // Last-read records are 16 bytes with the number at offset 8. User 1 stood at 3, the nearest
  // survivor below is 2, and 2 is now 1.
  EXPECT_EQ(GetU32(lastRead, 16 + 8), 1u);      // user 1 had read 3, which went: the one below it
}

TEST(SquishPack, FramesLieEndToEndWithoutAFreeChainAndTheFilesAreCut) {
  TempDir dir;
  const std::string path = dir / "area";
  auto base = Made('S', path);
  for (int i = 1; i <= 4; ++i) Save(*base, i, i == 4 ? 3 : 0);
  base->StoreLastRead(2, 4);
  Remove(*base, 2);
  msgbase::PackResult result;
  ASSERT_EQ(Pack(*base, 'S', path, false, result), 0) << result.problem;
  EXPECT_EQ(result.dropped, 1);
  const Bytes data = ReadBytes(dir / "area.sqd"), index = ReadBytes(dir / "area.sqi");
  EXPECT_EQ(GetU32(data, 4), 3u);    // MessageCount
  EXPECT_EQ(GetU32(data, 112), 0u);  // FirstFree
  EXPECT_EQ(GetU32(data, 116), 0u);  // LastFree
  EXPECT_EQ(GetU32(data, 120), data.size());
  EXPECT_EQ(GetU32(data, 104), 256u);
  ASSERT_EQ(index.size(), 3u * 12);
  // Walks the chain as the packer should have left it: 256 bytes of base header, then frames of 28
  // bytes plus their frame length. Each frame must point back to the one before and forward to
  // where the next begins, with 0 at both ends.
  std::uint32_t at = 256, previous = 0;
  for (std::uint32_t i = 0; i < 3; ++i) {
    ASSERT_EQ(GetU32(index, i * 12), at);
    EXPECT_EQ(GetU32(data, at), 0xAFAE4453u);
    EXPECT_EQ(GetU32(data, at + 8), previous);
    EXPECT_EQ(GetU32(data, at + 12), GetU32(data, at + 16));  // FrameLength = MessageLength
    previous = at;
    at += 28 + GetU32(data, at + 12);
    // Checked after at has moved on, so at is the next frame's start; the third frame has no
    // successor and must hold 0.
    EXPECT_EQ(GetU32(data, previous + 4), i < 2 ? at : 0u);
  }
  EXPECT_EQ(GetU32(data, 108), previous);
  EXPECT_EQ(at, data.size());

  // The first pack kept the numbers 1, 3 and 4. Packing the already packed base again with
  // renumbering turns them into 1, 2 and 3, so the next free number is 4.
  ASSERT_EQ(Pack(*base, 'S', path, true, result), 0) << result.problem;
  base->CloseBase();
  const Bytes renumbered = ReadBytes(dir / "area.sqd"), newIndex = ReadBytes(dir / "area.sqi");
  EXPECT_EQ(GetU32(renumbered, 20), 4u);  // NextId
  for (std::uint32_t i = 0; i < 3; ++i) EXPECT_EQ(GetU32(newIndex, i * 12 + 4), i + 1);
  // The third index entry gives the frame of old message 4; 28 skips the frame header, and 174 is
  // the place of the reply number within the message behind it.
  EXPECT_EQ(GetU32(renumbered, GetU32(newIndex, 2 * 12) + 28 + 174), 2u);  // replies to 3, now 2
  // The last-read file has 4 bytes a user, so user 2 is at offset 8; the stored 4 becomes 3.
  EXPECT_EQ(GetU32(ReadBytes(dir / "area.sql"), 8), 3u);
  EXPECT_EQ(Subjects('S', path),
            (std::map<std::int32_t, std::string>{{1, "Subject 1"}, {2, "Subject 3"}, {3, "Subject 4"}}));
}

// Two boards share one set of files, and their messages are saved in turn as 1 to 4. Packing
// through board 3 must therefore also drop board 5's removed message and renumber what is left of
// both: 3 becomes 1 and 4 becomes 2.
TEST(HudsonPack, TheRecordsOfRemovedMessagesGoAndTheCountsAndExportListFollow) {
  TempDir dir;
  const std::string folder = dir / "hudson/";
  fs::create_directories(folder);
  auto first = Made('H', "003" + folder);
  auto second = msgbase::NewMessageBase('H');
  second->SetBasePath("005" + folder);
  ASSERT_EQ(second->OpenBase(), 0);
  Save(*first, 1, 0, 1);
  Save(*second, 2, 0, 1);
  Save(*first, 3, 0, 1);
  // The only message not marked for export. The list thus starts with messages 1 to 3 and must end
  // with just the entry of message 3.
  Save(*second, 4);
  first->StoreLastRead(0, 3);
  Remove(*first, 1);
  Remove(*second, 2);
  second->CloseBase();
  msgbase::PackResult result;
  ASSERT_EQ(Pack(*first, 'H', "003" + folder, true, result), 0) << result.problem;
  first->CloseBase();
  EXPECT_EQ(result.kept, 2);
  const Bytes info = ReadBytes(NamedLike(folder, "MSGINFO.BBS"));
  EXPECT_EQ(GetU16(info, 2), 2);  // highest
  EXPECT_EQ(GetU16(info, 4), 2);  // messageCount
  // The counts by board are words that follow the total, board 1 first: board 3 is at offset 10
  // and board 5 at 14.
  EXPECT_EQ(GetU16(info, 4 + 2 * 3), 1);
  EXPECT_EQ(GetU16(info, 4 + 2 * 5), 1);
  const Bytes headers = ReadBytes(NamedLike(folder, "MSGHDR.BBS"));
  ASSERT_EQ(headers.size(), 2u * 187);
  EXPECT_EQ(GetU16(headers, 0), 1);  // message 3, now 1
  EXPECT_EQ(headers[26], 3);
  EXPECT_EQ(GetU16(headers, 8), 0);  // its text from block 0
  EXPECT_EQ(GetU16(headers, 187 + 0), 2);
  // The word at 8 is a text's first block and the word at 10 its number of blocks, so the second
  // text must start where the first one's count ends. The sum of both counts, at 256 bytes a
  // block, is the whole text file.
  EXPECT_EQ(GetU16(headers, 187 + 8), GetU16(headers, 10));  // right after
  EXPECT_EQ(ReadBytes(NamedLike(folder, "MSGTXT.BBS")).size(),
            (GetU16(headers, 10) + GetU16(headers, 187 + 10)) * 256u);
  EXPECT_EQ(ReadBytes(NamedLike(folder, "MSGIDX.BBS")).size(), 2u * 3);
  EXPECT_EQ(ReadBytes(NamedLike(folder, "MSGTOIDX.BBS")).size(), 2u * 36);
  EXPECT_EQ(ReadBytes(NamedLike(folder, "ECHOMAIL.BBS")), (Bytes{0, 0}));     // message 3 at place 0; 1 and 2 went
  EXPECT_EQ(GetU16(ReadBytes(NamedLike(folder, "LASTREAD.BBS")), 2 * 2), 1);  // board 3 of user 0: 3 is now 1
}

TEST(FidoPack, AnEchoAreaIsRenumberedFromTwoItsFirstFileStaysAndReplyAndLastReadWordsFollow) {
  TempDir dir;
  const std::string folder = dir / "echo/";
  fs::create_directories(folder);
  // Builds a complete message file: a 190-byte header with the reply number at 184, then the text
  // and a zero byte. Whole files can so be compared, which shows that packing changes the reply
  // number and nothing else.
  auto message = [](std::uint16_t repliesTo, const std::string& text) {
    Bytes bytes(190, 0);
    test_helpers::PutCString(bytes, 0, "Sender");
    test_helpers::PutCString(bytes, 36, "All");
    test_helpers::PutCString(bytes, 72, "Subject");
    test_helpers::PutU16(bytes, 184, repliesTo);
    bytes.insert(bytes.end(), text.begin(), text.end());
    bytes.push_back(0);
    return bytes;
  };
  // Its reply word is 9, a number no message here has. The file must come through byte for byte,
  // so that word must not be treated as a link to adjust.
  const Bytes highWater = message(9, "");
  test_helpers::WriteBytes(folder + "1.msg", highWater);
  test_helpers::WriteBytes(folder + "3.msg", message(0, "First\rSEEN-BY: 1/1\r"));
  test_helpers::WriteBytes(folder + "5.msg", message(3, "Second\rSEEN-BY: 1/1\r"));
  // Two last-read words, 5 and 4. Message 5 becomes 3; there is no message 4, so that word falls
  // back to message 3, which becomes 2.
  test_helpers::WriteBytes(folder + "LastRead", Bytes{5, 0, 4, 0});
  auto base = msgbase::NewMessageBase('F');
  base->SetBasePath(folder);
  ASSERT_EQ(base->OpenBase(), 0);
  msgbase::PackResult result;
  ASSERT_EQ(Pack(*base, 'F', folder, true, result), 0) << result.problem;
  EXPECT_EQ(ReadBytes(folder + "1.msg"), highWater);
  EXPECT_EQ(ReadBytes(folder + "2.msg"), message(0, "First\rSEEN-BY: 1/1\r"));
  EXPECT_EQ(ReadBytes(folder + "3.msg"), message(2, "Second\rSEEN-BY: 1/1\r"));
  EXPECT_FALSE(fs::exists(folder + "5.msg"));
  EXPECT_EQ(ReadBytes(folder + "LastRead"), (Bytes{3, 0, 2, 0}));
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  // The exact list of names also shows that no journal or temporary file stays behind.
  EXPECT_EQ(names, (std::vector<std::string>{"1.msg", "2.msg", "3.msg", "LastRead"}));
}

// The journal of a pack cut short after its commit: the next open puts the
// new files in place before it opens them, and removes the journal.
TEST(PackJournal, ACommittedJournalIsCarriedOutByTheNextOpen) {
  TempDir dir;
  const std::string path = dir / "area";
  auto base = Made('J', path);
  for (int i = 1; i <= 3; ++i) Save(*base, i);
  base->CloseBase();
  fs::copy(dir / "area.jhr", dir / "new.jhr");
  fs::copy(dir / "area.jdx", dir / "new.jdx");
  Bytes index = ReadBytes(dir / "new.jdx");
  // Index entry 1 belongs to message 2; setting both of its 4-byte halves to 0xFFFFFFFF marks it
  // as removed. That makes the new index differ from the old one, so the subjects tell which of
  // them was opened.
  test_helpers::PutU32(index, 8 + 4, 0xFFFFFFFF);  // the new base without message 2
  test_helpers::PutU32(index, 8, 0xFFFFFFFF);
  test_helpers::WriteBytes(dir / "new.jdx", index);
  // The second replacement names a source that does not exist, as when the pack was cut short
  // after moving that file. The open must then leave area.jhr as it is and still finish the
  // journal.
  test_helpers::WriteText(dir / "area.pkj", "commit\nreplace\t" + (dir / "new.jdx") + "\t" + (dir / "area.jdx") +
                                                "\nreplace\t" + (dir / "gone.jhr") + "\t" + (dir / "area.jhr") +
                                                "\nend\n");
  EXPECT_EQ(Subjects('J', path), (std::map<std::int32_t, std::string>{{1, "Subject 1"}, {3, "Subject 3"}}));
  EXPECT_FALSE(fs::exists(dir / "area.pkj"));
  EXPECT_FALSE(fs::exists(dir / "new.jdx"));
}

// An open meeting the journal of a pack still building waits until the
// pack is done, rather than open the files about to be replaced; the
// journal of a pack that is gone is passed by.
TEST(PackJournal, AnOpenWaitsForAPackStillBuildingAndPassesTheJournalOfOneThatIsGone) {
  TempDir dir;
  const std::string path = dir / "area";
  Made('J', path)->CloseBase();
  // The child does no packing; it only lends the journal the number of a process that is alive.
  const pid_t packer = fork();
  ASSERT_GE(packer, 0);
  if (packer == 0) {
    pause();
    _exit(0);
  }
  test_helpers::WriteText(dir / "area.pkj", "building\t" + std::to_string(packer) + "\n");
  // Stands in for the pack finishing: the journal disappears after 400 ms, while the child itself
  // goes on living. The open must therefore watch the journal and not just the process.
  std::thread done([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    fs::remove(dir / "area.pkj");
  });
  const auto start = std::chrono::steady_clock::now();
  auto base = msgbase::NewMessageBase('J');
  base->SetBasePath(path);
  // A second pack is refused while the first builds.
  msgbase::PackResult refused;
  // This has to return while the journal is still there, so a pack reports the base as in use at
  // once where an open waits.
  EXPECT_EQ(msgbase::PackBase('J', path, {}, refused), msgbase::kPackBaseInUse);
  EXPECT_EQ(refused.problem, "process " + std::to_string(packer) + " is packing the base already");
  EXPECT_EQ(base->OpenBase(), 0);
  // The clock was started after the thread, so part of its 400 ms may already have passed; the
  // limit of 350 ms allows for that.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(350));
  done.join();
  base->CloseBase();
  kill(packer, SIGKILL);
  // Reaping matters: until it is waited for, a killed child still holds its process number and
  // could pass for a living packer.
  waitpid(packer, nullptr, 0);

  // The same process number now belongs to nobody. The added line names a file the pack had begun
  // to build, which is how a later pack can find the leftover.
  test_helpers::WriteText(dir / "area.pkj",
                          "building\t" + std::to_string(packer) + "\nnew\t" + (dir / "area.pkj.1.0") + "\n");
  test_helpers::WriteText(dir / "area.pkj.1.0", "half");
  const auto again = std::chrono::steady_clock::now();
  EXPECT_EQ(base->OpenBase(), 0);
  // Well below the 400 ms of the first part, so a wait on the dead packer's journal would show.
  EXPECT_LT(std::chrono::steady_clock::now() - again, std::chrono::milliseconds(300));
  // The next pack removes what the gone one was building.
  msgbase::PackResult result;
  EXPECT_EQ(Pack(*base, 'J', path, true, result), 0) << result.problem;
  EXPECT_FALSE(fs::exists(dir / "area.pkj"));
  EXPECT_FALSE(fs::exists(dir / "area.pkj.1.0"));
}

}  // namespace
