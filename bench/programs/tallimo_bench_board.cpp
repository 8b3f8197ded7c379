// Makes a board for the reset benchmarks: tallimo_bench_board ROOT AREAS
// exact|lower|tosser [KINDS]. Drive C: is ROOT/c; TALLIMO.CFG in ROOT;
// AREAS.TLM names every base in upper-case DOS form ("tosser": in lower
// case, as a Linux tosser's area list does). The areas take the built kinds
// (of the letters KINDS, when given) in turn
// (Hudson areas share one base); "lower" writes every base file and folder
// in lower case, as a tosser on Linux does. Each base holds a few messages
// saved through the library.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/common/bench_kinds.h"
#include "config/config_record.h"
#include "msgbase/new_message_base.h"

namespace {

namespace fs = std::filesystem;

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return text;
}

// The host folder of the DOS folder "C:\NAME\" under the board.
std::string HostFolder(const fs::path& root, const std::string& name, bool lower) {
  return (root / "c" / (lower ? Lower(name) : name)).string();
}

std::string AreaName(int n) {
  char name[16];
  std::snprintf(name, sizeof name, "A%05d", n);
  return name;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    std::fprintf(stderr, "usage: %s ROOT AREAS exact|lower|tosser [KINDS]\n", argv[0]);
    return 2;
  }
  const fs::path root = argv[1];
  const int areas = std::atoi(argv[2]);
  const bool lowerList = std::string(argv[3]) == "tosser";
  const bool lower = lowerList || std::string(argv[3]) == "lower";
  std::vector<bench::KindRow> kinds;
  for (const bench::KindRow& row : bench::BuiltKinds()) {
    if (argc == 4 || std::string(argv[4]).find(row.kind) != std::string::npos) kinds.push_back(row);
  }
  if (kinds.empty() || areas <= 0) return 2;
  fs::remove_all(root);
  fs::create_directories(root / "c" / "DATA");

  // One model base per kind, saved through the library, copied under every
  // area's name: making thousands of bases one by one would time the
  // library's creation, not the reset.
  const fs::path models = root / "models";
  for (const bench::KindRow& row : kinds) {
    const fs::path folder = models / std::string(1, row.kind);
    fs::create_directories(folder);
    std::unique_ptr<msgbase::MessageBase> base = msgbase::NewMessageBase(row.kind);
    base->SetBasePath(row.basePath(folder.string()));
    if (base->CreateBase(0, 0) != 0 || base->OpenBase() != 0) {
      std::fprintf(stderr, "could not make a model %s base\n", row.name);
      return 1;
    }
    for (std::uint64_t i = 0; i < 3; ++i) bench::SaveGenerated(*base, i);
    base->CloseBase();
  }

  std::string list = "Benchmark areas\r\n;\r\n";
  bool hudsonMade = false;
  for (int n = 1; n <= areas; ++n) {
    const bench::KindRow& row = kinds[static_cast<std::size_t>(n) % kinds.size()];
    const std::string folderName = row.kind == 'J'   ? "JAM"
                                   : row.kind == 'S' ? "SQUISH"
                                   : row.kind == 'H' ? "HUDSON"
                                                     : "FIDO";
    const fs::path model = models / std::string(1, row.kind);
    const std::string area = lower ? Lower(AreaName(n)) : AreaName(n);
    fs::path host = HostFolder(root, folderName, lower);
    // Fido bases are folders of their own, Hudson areas share one base; JAM
    // and Squish bases are files named after the area in one folder.
    if (row.kind == 'F') host /= area;
    fs::create_directories(host);
    if (row.kind != 'H' || !hudsonMade) {
      for (const fs::directory_entry& file : fs::directory_iterator(model)) {
        std::string name = file.path().filename().string();
        if (row.kind == 'J' || row.kind == 'S') name = area + name.substr(name.find('.'));
        fs::copy_file(file.path(), host / (lower ? Lower(name) : name), fs::copy_options::overwrite_existing);
      }
    }
    hudsonMade = hudsonMade || row.kind == 'H';
    const std::string word = row.areaWord("C:\\" + folderName + "\\", n);
    list += (lowerList ? Lower(word) : word) + " " + AreaName(n) + "\r\n";
  }
  fs::remove_all(models);
  std::ofstream(root / "c" / "AREAS.TLM", std::ios::binary) << list;

  config::ConfigRecord record;
  config::LoadDefaults(record, 730563);
  record.SetText(config::cfg::kDataPath, 79, "C:\\DATA\\");
  record.SetText(config::cfg::kAreasPath, 79, "C:\\");
  record.SetText(config::cfg::kHudsonPath, 79, "C:\\HUDSON\\");
  std::ofstream(root / "TALLIMO.CFG", std::ios::binary)
      .write(reinterpret_cast<const char*>(record.bytes.data()), static_cast<std::streamsize>(record.bytes.size()));
  return 0;
}
