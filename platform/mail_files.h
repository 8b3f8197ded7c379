// Files of mail folders and mailbox files, as export writes and import
// reads them. Inside a folder nothing is reached through a symbolic link:
// a link planted where a file or subfolder is expected is refused, never
// followed, and a new file never replaces what is there. Failures are told
// as one line naming the call, the file and the reason.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class MailFolder {
 public:
  MailFolder() = default;
  ~MailFolder();
  MailFolder(const MailFolder&) = delete;
  MailFolder& operator=(const MailFolder&) = delete;
  MailFolder(MailFolder&& other) noexcept;
  MailFolder& operator=(MailFolder&& other) noexcept;

  // The folder at `path` (made when missing and `create`).
  bool Open(const std::string& path, bool create, std::string& problem);
  // Its subfolder `name`, made when missing and `create`; a link there is
  // refused.
  bool OpenSub(const std::string& name, bool create, MailFolder& sub, std::string& problem) const;
  bool HasSub(const std::string& name) const;

  // A new file `name` with `bytes`; refused when anything (a link too) is
  // there. `sync`: on the disk before this returns.
  bool WriteNew(const std::string& name, std::string_view bytes, bool sync, std::string& problem) const;
  // File `name` of this folder also named `newName` in `to`, then gone
  // from here; refused when `newName` is there.
  bool MoveNew(const std::string& name, const MailFolder& to, const std::string& newName, std::string& problem) const;
  // File `name` renamed to `newName` here, over what is there (a link at
  // `newName` is itself replaced, never followed).
  bool MoveOver(const std::string& name, const std::string& newName, std::string& problem) const;
  void Remove(const std::string& name) const;
  // The plain files (no links, no folders) in name order.
  bool ListFiles(std::vector<std::string>& names, std::string& problem) const;
  // A plain file of this folder whole; refused past `limit` bytes.
  bool ReadFile(const std::string& name, std::size_t limit, std::string& bytes, std::string& problem) const;
  // Folder and the files written in it on the disk.
  void Sync() const;

  const std::string& path() const { return path_; }

 private:
  int fd_ = -1;
  std::string path_;
};

// A mailbox file written at its end; a link at its name is refused.
class AppendFile {
 public:
  AppendFile() = default;
  ~AppendFile();
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;

  bool Open(const std::string& path, std::string& problem);
  // Buffered; written out when the buffer fills and at Close.
  bool Append(std::string_view bytes, std::string& problem);
  // Written out and synced.
  bool Close(std::string& problem);
  // The length the file had when opened.
  std::int64_t StartLength() const { return startLength_; }

 private:
  bool Flush(std::string& problem);
  int fd_ = -1;
  std::string path_, buffer_;
  std::int64_t startLength_ = 0;
};

// A whole file (a mailbox or one message) to import; refused past `limit`.
bool ReadMailFile(const std::string& path, std::size_t limit, std::string& bytes, std::string& problem);
// Whether `path` is a folder, or a plain file (through links: it is what
// the user named).
bool IsFolder(const std::string& path);
bool IsPlainFile(const std::string& path);

// Parts of a maildir file name that tell it from every other: seconds
// since 1970, microseconds, the process number and the host name (its
// '/' and ':' written as \057 and \072).
struct UniqueParts {
  std::int64_t seconds = 0;
  std::int64_t microseconds = 0;
  int processId = 0;
  std::string host;
};
UniqueParts UniqueNameParts();

}  // namespace platform
