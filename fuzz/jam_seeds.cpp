// Seeds of the JAM targets: bases written by our own back-end (empty, plain
// messages, control lines, a long body, a removed message, last-read
// records) and the bases of other software among the fixtures, packed as
// the target reads them.
#include "fuzz/jam_seeds.h"

#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "msgbase/new_message_base.h"

namespace {

struct Message {
  std::string to, from, subject, body;
  bool remove = false;
};

// `name` in lower case, so that the files' extensions are too.
fuzzing::Bytes PackedBase(const std::string& name, const std::vector<Message>& messages) {
  const std::string base = fuzzing::ScratchPath(name);
  auto jam = msgbase::NewMessageBase('J');
  jam->SetBasePath(base);
  jam->CreateBase(0, 0);
  jam->OpenBase();
  for (const Message& m : messages) {
    jam->NewMessage();
    jam->SetToName(m.to);
    jam->SetFromName(m.from);
    jam->SetSubject(m.subject);
    jam->SetFromAddress({2, 250, 1, 0});
    jam->SetToAddress({2, 250, 2, 3});
    jam->PutKludge("\x01MSGID: 2:250/1 " + std::to_string(m.body.size()));
    jam->PutKludge("\x01PID: seed");
    jam->PutKludge("\001CHRS: CP437 2");
    jam->PutString(m.body);
    jam->SaveMessage();
    if (m.remove) {
      jam->GoToNumber(jam->GetHighestNumber());
      jam->ReadHeader();
      jam->RemoveMessage();
    }
  }
  jam->StoreLastRead(1, 2);
  jam->StoreLastRead(7, 1);
  jam->CloseBase();
  std::vector<fuzzing::Bytes> files;
  for (const char* extension : {".jhr", ".jdx", ".jlr", ".jdt"})
    files.push_back(fuzzing::ReadWholeFile(base + extension));
  return fuzzing::Pack(files);
}

}  // namespace

namespace fuzzing {

void MakeJamSeeds(const std::string& folder) {
  fuzzing::WriteSeed(folder, "empty", PackedBase("empty", {}));
  fuzzing::WriteSeed(
      folder, "plain",
      PackedBase("plain",
                 {{"Sysop", "Someone", "Hello",
                   "First line\rSecond line that is rather longer than the width of a screen line, so it wraps\r"},
                  {"All", "Other", "Re: Hello", "\x01PATH: 250/1\rSEEN-BY: 250/1 2\r--- tear\r"},
                  {"sysop", "Third", "Removed", "gone\r", true},
                  {"Sysop", "Fourth", "Last", "no line end"}}));
  const std::string fixtures = TALLIMO_FIXTURES_DIR;
  for (const std::string stem : {"/crashmail/testjam", "/smapi/jam"}) {
    std::vector<fuzzing::Bytes> files;
    for (const char* extension : {".jhr", ".jdx", ".jlr", ".jdt"}) {
      files.push_back(fuzzing::ReadWholeFile(fixtures + stem + extension));
    }
    fuzzing::WriteSeed(folder, stem.substr(stem.rfind('/') + 1), fuzzing::Pack(files));
  }
  fuzzing::WriteSeed(folder, "long",
                     PackedBase("long", {{"Sysop", "Long", "Long body", std::string(9000, 'x') + "\r"}}));
}

}  // namespace fuzzing
