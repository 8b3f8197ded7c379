// The back-end by kind letter, and a JAM base driven only through the
// interface, as the reset driver and the demo board use it.
#include <gtest/gtest.h>

#include "helpers/test_board.h"
#include "msgbase/fido/fido_base.h"
#include "msgbase/hudson/hudson_base.h"
#include "msgbase/jam/jam_base.h"
#include "msgbase/new_message_base.h"
#include "msgbase/squish/squish_base.h"

namespace {

using msgbase::MessageBase;
using msgbase::NewMessageBase;
using test_helpers::TempDir;

TEST(NewMessageBase, KindLetterChoosesTheBackEnd) {
  auto jam = NewMessageBase('J');
  ASSERT_NE(jam, nullptr);
  EXPECT_NE(dynamic_cast<msgbase::JamBase*>(jam.get()), nullptr);
  EXPECT_FALSE(jam->LineWasWrapped());
  auto fido = NewMessageBase('F');
  ASSERT_NE(fido, nullptr);
  EXPECT_NE(dynamic_cast<msgbase::FidoBase*>(fido.get()), nullptr);
  auto hudson = NewMessageBase('H');
  ASSERT_NE(hudson, nullptr);
  EXPECT_NE(dynamic_cast<msgbase::HudsonBase*>(hudson.get()), nullptr);
  auto squish = NewMessageBase('S');
  ASSERT_NE(squish, nullptr);
  EXPECT_NE(dynamic_cast<msgbase::SquishBase*>(squish.get()), nullptr);
  // Other letters never give one.
  for (char kind : {'s', 'f', 'j', 'h', 'X', '\0'}) EXPECT_EQ(NewMessageBase(kind), nullptr) << kind;
}

// How the demo board's JAM area is made: a new base, a few messages, each
// built with NewMessage, setters, control lines and text, then SaveMessage.
std::uint16_t MakeDemoJamArea(const std::string& basePath) {
  std::unique_ptr<MessageBase> base = NewMessageBase('J');
  if (!base) return 8;
  base->SetBasePath(basePath);
  std::uint16_t status = base->CreateBase(0, 0);
  if (status == 0) status = base->OpenBase();
  struct Demo {
    const char* from;
    const char* to;
    const char* subject;
    const char* text;
  };
  const Demo demos[] = {
      {"Sysop", "All", "Welcome", "Welcome to the board.\rEnjoy your stay."},
      {"Alice", "Sysop", "Question", "How do the reports count?"},
      {"Sysop", "Alice", "Re: Question", "From the remembered point on."},
  };
  for (const Demo& demo : demos) {
    if (status != 0) break;
    base->NewMessage();
    base->SetMailKind(1);  // an echo area
    base->SetFromName(demo.from);
    base->SetToName(demo.to);
    base->SetSubject(demo.subject);
    base->SetFromAddress({2, 5020, 100, 0});
    base->MarkLocal(true);
    base->PutKludge("\x01PID: demo");
    base->PutLine(demo.text);
    status = base->SaveMessage();
  }
  std::uint16_t closed = base->CloseBase();
  return status != 0 ? status : closed;
}

TEST(MessageBaseThroughTheInterface, DemoAreaIsMadeAndReadLikeTheResetToolReadsIt) {
  TempDir dir;
  const std::string basePath = dir / "jam/demo";  // a host path; the folder is made
  ASSERT_EQ(MakeDemoJamArea(basePath), 0);
  EXPECT_TRUE(test_helpers::Exists(basePath + ".jhr"));

  std::unique_ptr<MessageBase> base = NewMessageBase('J');
  base->SetBasePath(basePath);
  ASSERT_EQ(base->OpenBase(), 0);
  EXPECT_EQ(base->GetHighestNumber(), 3);
  EXPECT_EQ(base->CountActive(), 3);
  base->GoToNumber(3);
  base->ReadHeader();
  EXPECT_EQ(base->GetSubject(), "Re: Question");
  EXPECT_EQ(base->GetOrdinal(), 3);
  base->BeginText();
  EXPECT_EQ(base->NextPlainLine(79), "From the remembered point on.");
  EXPECT_EQ(base->CloseBase(), 0);
  base.reset();

  // Files written by others in lower case are found through the upper-case extensions.
  std::unique_ptr<MessageBase> missing = NewMessageBase('J');
  missing->SetBasePath(dir / "jam/none");
  EXPECT_EQ(missing->OpenBase(), 2);
}

}  // namespace
