// A base of a back-end made through the library for tests that need one to
// run a program over: `count` messages, each saved as a board would.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "msgbase/new_message_base.h"

namespace test_helpers {

inline void MakeSavedBase(char kind, const std::string& path, int count) {
  auto base = msgbase::NewMessageBase(kind);
  ASSERT_TRUE(base);
  base->SetBasePath(path);
  ASSERT_EQ(base->CreateBase(0, 0), 0);
  ASSERT_EQ(base->OpenBase(), 0);
  for (int i = 1; i <= count; ++i) {
    base->NewMessage();
    base->SetFromName("Sysop");
    base->SetToName("All");
    base->SetSubject("Message " + std::to_string(i));
    base->SetDateText("12-22-26");
    base->SetTimeText("10:00");
    base->MarkLocal(true);
    base->PutLine("Hello number " + std::to_string(i));
    ASSERT_EQ(base->SaveMessage(), 0);
  }
  ASSERT_EQ(base->CloseBase(), 0);
}

}  // namespace test_helpers
