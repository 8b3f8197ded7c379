// Small helpers of the host-layer tests: a drive table set for one test, and
// a board folder with drive C mapped onto it.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

#include "helpers/test_board.h"

namespace test_helpers {

// Sets an environment variable for the lifetime of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) previous_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (previous_) {
      ::setenv(name_, previous_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> previous_;
};

// A temporary folder whose subfolder "c" is drive C.
class DriveBoard {
 public:
  DriveBoard() : drives_("TALLIMO_DRIVES", "C=" + dir_ / "c") { test_helpers::MakeDirs(dir_ / "c"); }
  // Host path of a name below drive C's root ("jam/netmail.jhr").
  std::string OnC(const std::string& relative) const { return dir_ / ("c/" + relative); }
  const test_helpers::TempDir& dir() const { return dir_; }

 private:
  test_helpers::TempDir dir_;
  ScopedEnv drives_;
};

}  // namespace test_helpers
