// Key scripts for the screen tests: plain characters as themselves, and
// extended keys in angle brackets: <Up> <Dn> <L> <R> <H> <E> <PU> <PD> <I>
// <D> <F1> <F10> <ST> (Shift+Tab) <A2> (Alt+2). "\r" is Enter, "\t" Tab, "\b" Backspace,
// "\x1b" Esc.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "platform/terminal/keyboard.h"
#include "platform/terminal/screen_script_presenter.h"

namespace test_helpers {

inline std::uint8_t ScanCodeOf(std::string_view name) {
  static const std::map<std::string_view, std::uint8_t> kNames = {
      {"Up", platform::scan::kUp},       {"Dn", platform::scan::kDown},
      {"L", platform::scan::kLeft},      {"R", platform::scan::kRight},
      {"H", platform::scan::kHome},      {"E", platform::scan::kEnd},
      {"PU", platform::scan::kPgUp},     {"PD", platform::scan::kPgDn},
      {"I", platform::scan::kIns},       {"D", platform::scan::kDel},
      {"F1", platform::scan::kF1},       {"F10", platform::scan::kF10},
      {"ST", platform::scan::kShiftTab}, {"A2", 121},  // Alt+2, whose scan code is the letter y
  };
  auto found = kNames.find(name);
  EXPECT_NE(found, kNames.end()) << "unknown key <" << name << ">";
  return found == kNames.end() ? 0 : found->second;
}

// Queues the script; returns the number of key strokes it holds.
inline std::size_t Queue(platform::ScriptPresenter& presenter, std::string_view script) {
  std::size_t strokes = 0;
  for (std::size_t i = 0; i < script.size(); ++i, ++strokes) {
    if (script[i] == '<' && script.find('>', i) != std::string_view::npos && script.find('>', i) > i + 1) {
      std::size_t close = script.find('>', i);
      presenter.Extended(ScanCodeOf(script.substr(i + 1, close - i - 1)));
      i = close;
    } else {
      presenter.Key(static_cast<std::uint8_t>(script[i]));
    }
  }
  return strokes;
}

}  // namespace test_helpers
