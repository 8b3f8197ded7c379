/*
 * Keeps a list of named users with their password hashes, and makes and checks those hashes
 * through libcrypt. Load fills three vectors side by side: the lines as text, the users parsed
 * from them, and for each user the index of its line. Set uses that index to replace one line, so
 * Text can give back the others in their order. Nothing here writes to disk; after Set the caller
 * has to store what Text returns.
 */
#include "tools/nntp/users.h"

#include <crypt.h>

#include <cstring>
#include <memory>

#include "platform/dos_file.h"

namespace nntp {

namespace {

constexpr std::size_t kMaxUsersFile = 1 << 20;

// What the hash of an unknown name is checked against.
constexpr const char* kStandInHash = "$6$rounds=5000$standinstandin$";

std::string CryptOf(std::string_view password, const char* setting) {
  auto data = std::make_unique<crypt_data>();
  std::memset(data.get(), 0, sizeof(crypt_data));
  const std::string text(password);
  const char* hashed = ::crypt_r(text.c_str(), setting, data.get());
  // libcrypt answers a text starting with '*' for a setting it refuses.
  if (hashed == nullptr || hashed[0] == '*') return {};
  // The result points into *data, so it is copied into the returned string before data is freed.
  return hashed;
}

}  // namespace

bool IsUserName(std::string_view name) {
  if (name.empty() || name.size() > 64) return false;
  for (char ch : name) {
    const bool plain = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '.' ||
                       ch == '_' || ch == '-';
    if (!plain) return false;
  }
  return true;
}

std::string HashPassword(std::string_view password) {
  // A method is passed over when no setting can be made for it and also when crypt_r refuses that
  // setting.
  for (const char* prefix : {"$y$", "$6$"}) {
    char setting[CRYPT_GENSALT_OUTPUT_SIZE] = {};
    // No random bytes given: libcrypt takes them from the system.
    if (::crypt_gensalt_rn(prefix, 0, nullptr, 0, setting, sizeof setting) == nullptr) continue;
    std::string hash = CryptOf(password, setting);
    if (!hash.empty()) return hash;
  }
  return {};
}

bool PasswordMatches(std::string_view password, const std::string& hash) {
  if (hash.empty() || hash[0] != '$') return false;
  // The stored hash serves as the setting: crypt_r takes method, cost and salt from its front, so
  // the same password gives the same string again.
  const std::string again = CryptOf(password, hash.c_str());
  // A refused setting comes back empty and fails here, since hash is known not to be empty.
  if (again.size() != hash.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < hash.size(); ++i) {
    difference |= static_cast<unsigned char>(again[i] ^ hash[i]);
  }
  return difference == 0;
}

bool Users::Load(const std::string& path, bool mayBeMissing, std::string& problem) {
  users_.clear();
  lines_.clear();
  userLine_.clear();
  platform::Handle handle = platform::kNoHandle;
  std::int64_t length = 0;
  const platform::DosError opened = platform::OpenFile(path, platform::kOpenReadDenyNone, handle, length);
  if (opened == platform::dos_error::kFileNotFound && mayBeMissing) return true;
  if (opened != platform::dos_error::kOk) {
    problem = "the users file " + path + " cannot be read (DOS error " + std::to_string(opened) + ")";
    return false;
  }
  if (length > static_cast<std::int64_t>(kMaxUsersFile)) {
    platform::CloseFile(handle);
    problem = "the users file " + path + " is larger than 1 MiB";
    return false;
  }
  std::string text(static_cast<std::size_t>(length), '\0');
  std::uint32_t done = 0;
  const platform::DosError read = platform::ReadFile(handle, text.data(), static_cast<std::uint32_t>(length), done);
  platform::CloseFile(handle);
  if (read != platform::dos_error::kOk) {
    problem = "the users file " + path + " cannot be read (DOS error " + std::to_string(read) + ")";
    return false;
  }
  // Only the bytes really read are parsed; a short read would otherwise leave zero bytes at the
  // end.
  text.resize(done);
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    at = end + 1;
    lines_.push_back(line);
    if (line.empty() || line[0] == '#') continue;
    const std::size_t colon = line.find(':');
    User user;
    if (colon != std::string::npos) user = User{line.substr(0, colon), line.substr(colon + 1)};
    if (colon == std::string::npos || !IsUserName(user.name) || user.hash.empty() || user.hash[0] != '$') {
      problem = path + " line " + std::to_string(lines_.size()) + " is no NAME:HASH line";
      return false;
    }
    userLine_.push_back(lines_.size() - 1);
    users_.push_back(std::move(user));
  }
  return true;
}

bool Users::Check(std::string_view name, std::string_view password) const {
  for (const User& user : users_) {
    // The first entry of a name decides; Set changes that same one.
    if (user.name == name) return PasswordMatches(password, user.hash);
  }
  PasswordMatches(password, kStandInHash);
  return false;
}

// Neither argument is checked here: a name IsUserName refuses, or a hash not starting with '$',
// gives a text that Load later rejects.
void Users::Set(const std::string& name, const std::string& hash) {
  for (std::size_t i = 0; i < users_.size(); ++i) {
    if (users_[i].name != name) continue;
    users_[i].hash = hash;
    lines_[userLine_[i]] = name + ":" + hash;
    return;
  }
  users_.push_back({name, hash});
  lines_.push_back(name + ":" + hash);
  userLine_.push_back(lines_.size() - 1);
}

std::string Users::Text() const {
  std::string text;
  for (const std::string& line : lines_) text += line + "\n";
  return text;
}

}  // namespace nntp
