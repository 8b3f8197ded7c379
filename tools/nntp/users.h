// The users who may post: a text file of "name:hash" lines ('#' starts a
// comment), each password stored only as a salted yescrypt hash (libcrypt;
// SHA-512 crypt where yescrypt is not built in). Nothing is kept in clear.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace nntp {

struct User {
  std::string name;
  std::string hash;
};

// Letters, digits, '.', '_' and '-', 1 to 64 of them.
bool IsUserName(std::string_view name);

// The hash to store for `password` under a new random salt; empty when
// the library could make none.
std::string HashPassword(std::string_view password);
// Whether `password` is the one `hash` was made of (the comparison takes
// the same time wherever the two differ).
bool PasswordMatches(std::string_view password, const std::string& hash);

class Users {
 public:
  // Reads the file; false with the reason when it cannot be read or a line
  // is no user. A missing file is no user at all when `mayBeMissing`.
  bool Load(const std::string& path, bool mayBeMissing, std::string& problem);
  // Whether `name` with `password` is a user of the file. A name that is
  // none costs a hash too, so the time tells nothing.
  bool Check(std::string_view name, std::string_view password) const;
  // Adds the user, or gives one already there the new password.
  void Set(const std::string& name, const std::string& hash);
  // The file's text again, comments and order kept.
  std::string Text() const;
  bool Empty() const { return users_.empty(); }

 private:
  std::vector<User> users_;
  std::vector<std::string> lines_;  // as read; users by index below
  std::vector<std::size_t> userLine_;
};

}  // namespace nntp
