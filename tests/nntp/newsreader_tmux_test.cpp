// A newsreader in a real terminal: slrn lists the groups, reads a thread
// and posts a follow-up, which the peer then reads in the base.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "helpers/peers.h"
#include "helpers/tmux_session.h"
#include "news_server.h"

namespace {

using nntp_test::Msgtool;
using nntp_test::NewsBoard;
using nntp_test::NewsServer;

// Each step waits for the screen text that the key before it brings up, since a key sent too early
// would land in the wrong view.
TEST(NntpNewsreader, SlrnListsGroupsReadsAThreadAndPostsAFollowUpThePeerReads) {
  if (!test_helpers::TmuxInstalled()) GTEST_SKIP() << "tmux not installed";
  if (std::system("command -v slrn >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "slrn not installed (scripts/ensure-packages installs it)";
  }
  TALLIMO_REQUIRE_PEER(mbpeer, "mbpeer");
  // The dump at the end looks for "replyto":1, so the first message has to be number 1 in a fresh
  // base.
  NewsBoard board;
  ASSERT_EQ(board.Post("JAMAREA", "Thread start", "Start of thread\n"), 1);
  ASSERT_EQ(board.Post("JAMAREA", "Re: Thread start", "An answer\n", {"--reply-to", "1"}), 2);
  // The same name and password go into the nnrpaccess line of .slrnrc below; if they differ, slrn
  // can't log in to post.
  board.AddUser("ann", "pw");
  NewsServer server(board);
  ASSERT_NE(server.port(), 0) << server.Log();

  const std::string home = board.dir / "home";
  test_helpers::MakeDirs(home);
  // slrn puts the article's file name where %s stands in editor_command. The script appends a
  // blank line and one line of text to that file, so the reply is written with nobody typing.
  test_helpers::WriteText(home + "/edit.sh", "#!/bin/sh\nprintf '\\nA reply from slrn.\\n' >> \"$1\"\n");
  // editor_command runs the script by its own path, not through sh, so it needs the execute bit.
  ASSERT_EQ(std::system(("chmod +x " + test_helpers::Quoted(home + "/edit.sh")).c_str()), 0);
  test_helpers::WriteText(home + "/.slrnrc", "nnrpaccess \"127.0.0.1\" \"ann\" \"pw\"\nset hostname \"example.org\"\n"
                                             "set realname \"Ann Reader\"\nset username \"ann\"\nset use_color 0\n"
                                             "set editor_command \"" +
                                                 home + "/edit.sh '%s'\"\n");
  // No read ranges stand after the colons, so both messages count as unread and the group line
  // shows a 2.
  test_helpers::WriteText(home + "/newsrc", "JAMAREA:\nFIDOAREA:\n");
  test_helpers::TempDir tmux;
  // HOME points slrn at the .slrnrc written above. Its stderr goes to a file so that it can't mix
  // with the screen being captured.
  test_helpers::TmuxSession slrn(tmux, 100, 30,
                                 "HOME=" + home +
                                     " TERM=xterm slrn --nntp -h 127.0.0.1:" + std::to_string(server.port()) + " -f " +
                                     home + "/newsrc -n -C- 2>" + home + "/slrn.err");
  ASSERT_TRUE(slrn.Started());
  ASSERT_TRUE(slrn.WaitFor("JAMAREA")) << slrn.Capture();
  EXPECT_NE(slrn.Capture().find("2  JAMAREA"), std::string::npos) << "two unread in the group: " << slrn.Capture();
  slrn.SendKeys("Space");
  ASSERT_TRUE(slrn.WaitFor("Thread start")) << slrn.Capture();
  slrn.SendKeys("Space");
  ASSERT_TRUE(slrn.WaitFor("Start of thread")) << slrn.Capture();
  // The answer hangs under the first message in the thread view.
  EXPECT_NE(slrn.Capture().find("Joe Sysop"), std::string::npos) << slrn.Capture();
  slrn.SendKeys("f");
  ASSERT_TRUE(slrn.WaitFor("followup?")) << slrn.Capture();
  slrn.SendKeys("y");
  ASSERT_TRUE(slrn.WaitFor("Post the message?")) << slrn.Capture();
  slrn.SendKeys("y");
  // Quitting before this text appears could cut the posting short.
  ASSERT_TRUE(slrn.WaitFor("Posting...done.")) << slrn.Capture() << server.Log();
  slrn.SendKeys("q");
  server.Stop();

  const test_helpers::ProcessResult dump =
      test_helpers::RunPeer(mbpeer, {"--echo", "dump", "jam", board.dir / "jam/area"}, "/");
  ASSERT_EQ(dump.exitCode, 0) << dump.err;
  const std::size_t reply = dump.out.find("A reply from slrn.");
  ASSERT_NE(reply, std::string::npos) << dump.out;
  // Cuts out the whole dump line around the reply. With no newline before it, rfind gives npos and
  // npos + 1 wraps to 0, the start of the dump; with none after it, the length is larger than what
  // is left and substr stops at the end.
  const std::size_t start = dump.out.rfind('\n', reply) + 1;
  const std::string line = dump.out.substr(start, dump.out.find('\n', reply) - start);
  EXPECT_NE(line.find("\"subj\":\"Re: Thread start\",\"orig\":\"2:5020/1.5\""), std::string::npos) << line;
  EXPECT_NE(line.find("\"replyto\":1,"), std::string::npos) << "linked to the message it answers: " << line;
}

}  // namespace
