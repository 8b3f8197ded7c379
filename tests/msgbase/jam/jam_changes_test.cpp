// Changes beside other processes: what a removal or a header update finds
// under the lock decides, not what was read before it. And a base that is
// only read keeps every byte.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "helpers/child_process.h"
#include "helpers/peers.h"
#include "jam_test_base.h"
#include "support/base_file.h"

namespace {

using namespace jamtest;
using msgbase::JamBase;
using test_helpers::ExitCodeOf;
using test_helpers::GetU32;
using test_helpers::ReadBytes;
using test_helpers::Spawn;
using test_helpers::TempDir;

// A base of five messages by our own writer.
std::string FiveMessages(const TempDir& dir) {
  const std::string stem = dir / "area";
  auto base = CreateJam(stem);
  for (int i = 1; i <= 5; ++i) EXPECT_EQ(SaveSimple(*base, "From", "To", "s" + std::to_string(i), "text\r"), 0);
  return stem;
}

// The ".JHR" offset of message `number`'s header, from its index record.
std::uint32_t HeaderOffsetOf(const std::string& stem, std::int32_t number) {
  // Index records are 8 bytes with the offset in the second half, so message 3 is read at byte 20.
  // A removal overwrites that field with 0xFFFFFFFF, so callers that need the header of a removed
  // message must ask before it goes.
  return GetU32(ReadBytes(stem + ".jdx"), static_cast<std::size_t>(number - 1) * 8 + 4);
}

// Two children that both load message 3 before either changes it: each
// does `first` once both have read, and answers LastStatus as its exit code.
template <typename Change>
std::pair<int, int> RaceOnMessageThree(const std::string& stem, Change change) {
  // The children report over the first pipe and wait on the second. Both must exist before the
  // children are spawned, since that is how the ends are shared.
  int ready[2], go[2];
  EXPECT_EQ(pipe(ready), 0);
  EXPECT_EQ(pipe(go), 0);
  auto child = [&](int who) {
    return [&, who] {
      support::SetRetryPolicy(150, 2);  // the lock is busy for a moment only
      JamBase base;
      base.SetBasePath(stem);
      // The codes 90 to 92 mark a child that never got as far as its change; they differ from the
      // 0 and 100 the tests look for, so a broken setup cannot pass as a race result.
      if (base.OpenBase() != 0) return 90;
      base.GoToNumber(3);
      base.ReadHeader();
      if (base.LastStatus() != 0 || base.GetNumber() != 3) return 91;
      char byte = 'r';
      if (write(ready[1], &byte, 1) != 1 || read(go[0], &byte, 1) != 1) return 92;
      change(base, who);
      return static_cast<int>(base.LastStatus());
    };
  };
  pid_t a = Spawn(child(0));
  pid_t b = Spawn(child(1));
  char byte = 0;
  // One byte per child, whichever comes first. Only after both reads is it certain that each child
  // holds its own copy of message 3.
  EXPECT_EQ(read(ready[0], &byte, 1), 1);
  EXPECT_EQ(read(ready[0], &byte, 1), 1);
  // Both bytes go out in one write, and each child takes just one, so the two are let go together.
  EXPECT_EQ(write(go[1], "gg", 2), 2);
  // The pair is in the order of `who`, not of finishing, so a caller can tell which child did
  // what.
  const std::pair<int, int> codes{ExitCodeOf(a), ExitCodeOf(b)};
  for (int fd : {ready[0], ready[1], go[0], go[1]}) close(fd);
  return codes;
}

std::size_t LiveRecords(const std::string& stem) {
  const Bytes jdx = ReadBytes(stem + ".jdx");
  std::size_t live = 0;
  // The offset 0xFFFFFFFF of a removed message is -1 as a signed number, so the comparison adds 0
  // for it and 1 for a live record. A partial record at the end is not counted.
  for (std::size_t at = 0; at + 8 <= jdx.size(); at += 8) live += static_cast<std::int32_t>(GetU32(jdx, at + 4)) >= 0;
  return live;
}

TEST(JamChanges, OfTwoProcessesRemovingTheSameMessageOneSucceedsAndTheCountStaysTrue) {
  for (int round = 0; round < 5; ++round) {
    TempDir dir;
    const std::string stem = FiveMessages(dir);
    const auto [a, b] = RaceOnMessageThree(stem, [](JamBase& base, int) { base.RemoveMessage(); });
    // Either child may win the lock, so the codes are compared as smaller and larger, not by
    // child.
    EXPECT_EQ(std::min(a, b), 0) << round;
    EXPECT_EQ(std::max(a, b), 100) << round << ": the second finds the message gone";
    const Bytes jhr = ReadBytes(stem + ".jhr");
    EXPECT_EQ(GetU32(jhr, 12), 4u) << "the active count";
    EXPECT_EQ(LiveRecords(stem), 4u);
    // The counter at byte 8 grows with each change that is carried out; a refused removal that
    // still counted would make it 7.
    EXPECT_EQ(GetU32(jhr, 8), 6u) << "five saves and one removal";
    EXPECT_EQ(OpenJam(stem)->CountActive(), 4);
  }
}

// One removes while the other marks the message sent: whichever comes
// second, the message ends removed, and a mark that came second is refused.
TEST(JamChanges, AMarkRacingARemovalNeverBringsTheMessageBack) {
  for (int round = 0; round < 5; ++round) {
    TempDir dir;
    const std::string stem = FiveMessages(dir);
    // Fetched before the race, because afterwards the index no longer tells where the header lies.
    const std::uint32_t header = HeaderOffsetOf(stem, 3);
    const auto [remover, marker] = RaceOnMessageThree(stem, [](JamBase& base, int who) {
      if (who == 0) {
        base.RemoveMessage();
      } else {
        base.MarkSent(true);
        base.UpdateHeader();
      }
    });
    // The removal succeeds in either order: a mark made before it does not stand in its way.
    EXPECT_EQ(remover, 0) << round;
    const Bytes jhr = ReadBytes(stem + ".jhr");
    const std::uint32_t attributes = GetU32(jhr, header + 52);
    EXPECT_EQ(attributes & 0x80000000u, 0x80000000u) << round;
    // Status 100 means that the mark came second and found the message gone, so the sent bit 0x10
    // must still be clear. When the mark came first it answers 0, and whether its bit outlives the
    // removal is left open.
    if (marker == 100) {
      EXPECT_EQ(attributes & 0x10u, 0u) << round << ": the refused mark wrote nothing";
    } else {
      EXPECT_EQ(marker, 0) << round;
    }
    EXPECT_EQ(GetU32(ReadBytes(stem + ".jdx"), 2 * 8 + 4), 0xFFFFFFFFu);
    EXPECT_EQ(GetU32(jhr, 12), 4u);
    EXPECT_EQ(LiveNumbers(*OpenJam(stem)), (std::vector<std::int32_t>{1, 2, 4, 5}));
  }
}

// The peer removes message 2 between our ReadHeader and our changes.
TEST(JamChanges, APeersRemovalBetweenOurReadAndOurChangeStands) {
  TALLIMO_REQUIRE_PEER(mbpeer, "mbpeer");
  TempDir dir;
  const std::string stem = FiveMessages(dir);
  const std::uint32_t header = HeaderOffsetOf(stem, 2);
  auto marker = OpenJam(stem);
  auto remover = OpenJam(stem);
  // Both objects load the header while the message is still live, so each later acts on knowledge
  // that the peer has made stale.
  for (JamBase* base : {marker.get(), remover.get()}) {
    base->GoToNumber(2);
    base->ReadHeader();
    ASSERT_EQ(base->GetNumber(), 2);
  }
  const auto peer = test_helpers::RunPeer(mbpeer, {"remove", "jam", stem, "2"}, dir.path());
  ASSERT_EQ(peer.exitCode, 0) << peer.err;
  // Taken after the peer's removal, so that comparing the whole file later shows any byte our two
  // refused changes might have written, counters included.
  const Bytes removed = ReadBytes(stem + ".jhr");
  ASSERT_EQ(GetU32(removed, header + 52) & 0x80000000u, 0x80000000u) << "the peer marked the header";

  marker->MarkSent(true);
  marker->UpdateHeader();
  EXPECT_EQ(marker->LastStatus(), 100);
  remover->RemoveMessage();
  EXPECT_EQ(remover->LastStatus(), 100);
  EXPECT_EQ(ReadBytes(stem + ".jhr"), removed) << "neither wrote a byte";
  EXPECT_EQ(GetU32(ReadBytes(stem + ".jdx"), 8 + 4), 0xFFFFFFFFu);
  // The rest still takes changes.
  marker->GoNext();
  // The object still stands on the removed message 2; going on from there must reach 3, and the
  // earlier refusal must not stick to it.
  marker->ReadHeader();
  ASSERT_EQ(marker->GetNumber(), 3);
  marker->MarkSent(true);
  marker->UpdateHeader();
  EXPECT_EQ(marker->LastStatus(), 0);
  EXPECT_EQ(GetU32(ReadBytes(stem + ".jhr"), HeaderOffsetOf(stem, 3) + 52) & 0x10u, 0x10u);
  EXPECT_EQ(LiveNumbers(*OpenJam(stem)), (std::vector<std::int32_t>{1, 3, 4, 5}));
}

// The message just saved is the current one, with its header loaded.
TEST(JamChanges, UpdateHeaderAndRemoveMessageRightAfterSaveMessageActOnTheSavedMessage) {
  TempDir dir;
  const std::string stem = FiveMessages(dir);
  auto base = OpenJam(stem);
  // Standing on message 2 first gives the save an older current message to replace. If the update
  // went to that one, the sent bit checked in its header at the end would be set.
  base->GoToNumber(2);
  base->ReadHeader();
  ASSERT_EQ(SaveSimple(*base, "A", "B", "sixth", "t\r"), 0);
  base->MarkSent(true);
  base->UpdateHeader();
  EXPECT_EQ(base->LastStatus(), 0);
  const std::uint32_t sixth = HeaderOffsetOf(stem, 6);
  // The number stored in the header itself, at byte 48, confirms that the index led to the sixth
  // message before its attributes are judged.
  EXPECT_EQ(GetU32(ReadBytes(stem + ".jhr"), sixth + 48), 6u);
  EXPECT_EQ(GetU32(ReadBytes(stem + ".jhr"), sixth + 52) & 0x10u, 0x10u);
  EXPECT_EQ(GetU32(ReadBytes(stem + ".jhr"), HeaderOffsetOf(stem, 2) + 52) & 0x10u, 0u);

  ASSERT_EQ(SaveSimple(*base, "A", "B", "seventh", "t\r"), 0);
  base->RemoveMessage();
  EXPECT_EQ(base->LastStatus(), 0);
  EXPECT_EQ(GetU32(ReadBytes(stem + ".jdx"), 6 * 8 + 4), 0xFFFFFFFFu);
  // Five messages and two saves make seven, less the one removed.
  EXPECT_EQ(base->CountActive(), 6);
  EXPECT_EQ(LiveNumbers(*base), (std::vector<std::int32_t>{1, 2, 3, 4, 5, 6}));
}

// Opening, walking both ways, reading every header and text, searching and
// counting write nothing, on our own base and on those of other writers.
TEST(JamChanges, OpeningAndReadingChangeNoByteOfTheBase) {
  TempDir dir;
  std::vector<std::string> stems = {FiveMessages(dir)};
  {
    // Message 4 is removed beforehand, so that the walks over our own base also have to cross a
    // gap.
    auto base = OpenJam(stems[0]);
    base->GoToNumber(4);
    base->ReadHeader();
    base->RemoveMessage();
  }
  for (const auto& [folder, stem] : {std::pair{"crashmail", "testjam"}, std::pair{"smapi", "jam"}}) {
    for (const char* ext : {".jhr", ".jdt", ".jdx", ".jlr"}) {
      const std::string from = test_helpers::FixturesDir() + "/" + folder + "/" + stem + ext;
      if (test_helpers::Exists(from)) test_helpers::WriteBytes(dir / (std::string(stem) + ext), ReadBytes(from));
    }
    stems.push_back(dir / stem);
  }
  for (const std::string& stem : stems) {
    // The listing is compared too, so a file that reading creates or removes is noticed as well as
    // a changed byte.
    const auto before = test_helpers::ListDir(dir.path());
    std::vector<Bytes> bytes;
    for (const char* ext : {".jhr", ".jdt", ".jdx"}) bytes.push_back(ReadBytes(stem + ext));
    {
      auto base = OpenJam(stem);
      EXPECT_GT(base->CountActive(), 0);
      base->GoToNumber(1);
      while (base->OnMessage()) {
        base->ReadHeader();
        ReadLines(*base, 30);
        base->GoNext();
      }
      // One past the highest number no message is found, so the first step back lands on the last
      // live one.
      base->GoToNumber(base->GetHighestNumber() + 1);
      for (base->GoPrevious(); base->OnMessage(); base->GoPrevious()) base->ReadHeader();
      for (base->FirstAddressedTo("All", "To"); base->AddressedToFound(); base->NextAddressedTo()) base->ReadHeader();
      base->GetHighestLiveNumber();
      base->LoadLastRead(7);
      // Closed before the files are compared, so that anything written only on closing would show
      // as well.
      EXPECT_EQ(base->CloseBase(), 0);
    }
    int i = 0;
    // The extensions must come in the same order as when the bytes were collected, since `i` pairs
    // them by position.
    for (const char* ext : {".jhr", ".jdt", ".jdx"}) EXPECT_EQ(ReadBytes(stem + ext), bytes[i++]) << stem << ext;
    EXPECT_EQ(test_helpers::ListDir(dir.path()), before) << stem;
  }
}

// Eight msgtool processes posting into one base at once: every post
// succeeds, with a number of its own.
TEST(JamChanges, EightMsgtoolPostsAtOnceAllSucceed) {
  const std::string msgtool = test_helpers::BinaryDir() + "/tools/msgtool";
  if (access(msgtool.c_str(), X_OK) != 0) GTEST_SKIP() << "msgtool not built at " << msgtool;
  TempDir dir;
  const std::string stem = dir / "posts";
  // The base has to exist before the posters start; they open it by its path, and the object
  // returned here is not kept.
  CreateJam(stem);
  constexpr int kPosters = 8;
  std::vector<pid_t> children;
  for (int i = 0; i < kPosters; ++i) {
    children.push_back(Spawn([&, i] {
      const auto r = test_helpers::RunProcessWithInput(
          msgtool, {"post", "jam:" + stem, "--from", "Poster " + std::to_string(i), "--to", "All", "--subject", "p"},
          "/", "posted by " + std::to_string(i) + "\n", {{"LC_ALL", "C"}}, 60);
      return r.exitCode;
    }));
  }
  int failed = 0;
  // Waiting starts only once all children are running, so that their posts can overlap.
  for (pid_t child : children) failed += ExitCodeOf(child) != 0;
  EXPECT_EQ(failed, 0);
  auto base = OpenJam(stem);
  // A highest number equal to the active count leaves no room for gaps: the eight posts hold the
  // numbers 1 to 8.
  EXPECT_EQ(base->GetHighestNumber(), kPosters);
  EXPECT_EQ(base->CountActive(), kPosters);
  std::set<std::string> senders;
  for (std::int32_t number : LiveNumbers(*base)) {
    base->GoToNumber(number);
    base->ReadHeader();
    senders.insert(base->GetFromName());
    base->BeginText();
    // "Poster " is seven characters, so the rest of the name is the digit that the same process
    // put in its text; a header joined to another post's text would differ.
    EXPECT_EQ(base->NextLine(79), "posted by " + base->GetFromName().substr(7));
  }
  // Eight different senders show that no post was stored twice in place of another.
  EXPECT_EQ(senders.size(), static_cast<std::size_t>(kPosters));
}

}  // namespace
