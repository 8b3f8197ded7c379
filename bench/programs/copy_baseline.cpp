// What a copy of N messages must do at the least, as a process of plain
// system calls: copy_baseline SOURCE TARGET SCRATCH N [shared]. It reads
// every file of the folder SOURCE in N pread calls each (one open, pread
// and close per file where the folder holds a file per message), and
// writes, into SCRATCH, the bytes of the files of the folder TARGET (as a
// copy left them) in N appending pwrite calls each (one open, pwrite and
// close per file for a folder of message files; with "shared", each under a
// temporary name renamed onto its own, as other readers of such a folder
// need). scripts/bench-processes times it whole beside `msgtool copy`.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/common/raw_files.h"

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: copy_baseline SOURCE TARGET SCRATCH N [shared]\n");
    return 2;
  }
  const std::uint64_t messages = std::strtoull(argv[4], nullptr, 10);
  const bool shared = argc > 5 && std::string(argv[5]) == "shared";
  bench::ReadBaseline(bench::FilesOf(argv[1]), messages);
  const std::vector<bench::FileSize> written = bench::FilesOf(argv[2]);
  if (shared) {
    bench::WriteSharedBaseline(argv[3], written, messages);
  } else {
    bench::WriteBaseline(argv[3], written, messages);
  }
  return 0;
}
