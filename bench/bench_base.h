// A new, opened base of a back-end in a folder of its own, removed with
// everything in it afterwards.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace bench {

template <typename Backend>
struct BenchBase {
  std::filesystem::path folder;
  Backend base;
  BenchBase() {
    folder = std::filesystem::temp_directory_path() /
             ("tallimo-bench-" + std::to_string(reinterpret_cast<std::uintptr_t>(this)));
    std::filesystem::create_directories(folder);
    base.SetBasePath((folder / "area").string());
    base.CreateBase(0, 0);
    base.OpenBase();
  }
  ~BenchBase() {
    base.CloseBase();
    std::filesystem::remove_all(folder);
  }
};

// One message of the body given, with a control line, as a board saves it.
template <typename Backend>
void SaveOne(Backend& base, const std::string& body) {
  base.NewMessage();
  base.SetFromName("Bench Sender");
  base.SetToName("All");
  base.SetSubject("benchmark");
  base.SetDateText("12-24-26");
  base.SetTimeText("12:00");
  base.PutKludge("\x01MSGID: 2:5020/1 12345678");
  base.PutString(body);
  base.SaveMessage();
}

}  // namespace bench
