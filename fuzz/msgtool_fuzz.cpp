// Feeds hostile text to msgtool: an area text to its parser, addresses and
// control lines to theirs, and a whole `post` (sender, receiver, subject,
// addresses, date, time, control lines, body) run as the program runs it,
// into an empty base of one of the four formats made by `create` in the
// scratch folder. The message posted is read back by `read --json` and
// `list --json`, and a view made of the same bytes goes through the JSON
// and text writers in every form: each JSON line parses again. Only area
// texts of the scratch folder reach the program: a hostile one is parsed,
// never opened.
//
// The input: fields separated by NUL bytes (area text, --orig, --dest,
// --date, --time, --from, --to, --subject, a control line per field up to
// an empty one), then the body; its first byte picks the format and
// whether --raw is given.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/runtime_exit.h"
#include "tools/msgtool/area_spec.h"
#include "tools/msgtool/base_copy.h"
#include "tools/msgtool/charset.h"
#include "tools/msgtool/message_view.h"
#include "tools/msgtool/msgtool.h"

namespace {

std::vector<std::string> Fields(const std::uint8_t* data, std::size_t size, std::string& rest) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] != 0) continue;
    fields.emplace_back(reinterpret_cast<const char*>(data) + start, i - start);
    start = i + 1;
    if (fields.size() >= 8 && fields.back().empty()) break;
  }
  rest.assign(reinterpret_cast<const char*>(data) + start, size - start);
  return fields;
}

struct Run {
  int code = 0;
  std::string out, err;
};

// msgtool as its main runs it, with `input` as standard input.
Run RunTool(std::vector<std::string> args, const std::string& input) {
  args.insert(args.begin(), "msgtool");
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::istringstream in(input);
  std::ostringstream out, err;
  std::streambuf* oldIn = std::cin.rdbuf(in.rdbuf());
  std::streambuf* oldOut = std::cout.rdbuf(out.rdbuf());
  std::streambuf* oldErr = std::cerr.rdbuf(err.rdbuf());
  const int argc = static_cast<int>(args.size());
  Run run;
  run.code = platform::RunProgram([argc, &argv] { return msgtool::RunMsgTool(argc, argv.data()); });
  std::cin.rdbuf(oldIn);
  std::cout.rdbuf(oldOut);
  std::cerr.rdbuf(oldErr);
  run.out = out.str();
  run.err = err.str();
  if (run.code < 0 || run.code > 2) fuzzing::Runaway("msgtool ended other than with 0, 1 or 2");
  return run;
}

void ExpectJsonLines(const std::string& text) {
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (nlohmann::json::parse(line, nullptr, false).is_discarded()) fuzzing::Runaway("a JSON line does not parse");
  }
}

// The writers over a view of hostile bytes.
void WriteView(const std::vector<std::string>& fields, const std::string& body) {
  msgtool::MessageView view;
  view.number = static_cast<std::int32_t>(body.size());
  view.date = fields[3];
  view.time = fields[4];
  view.from = fields[5];
  view.to = fields[6];
  view.subject = fields[7];
  std::vector<std::string> control;
  for (std::size_t i = 8; i < fields.size(); ++i) control.push_back(fields[i]);
  view.charset = msgtool::CharsetOfControlLines(control);
  msgtool::TakePointsFromControlLines(view, control);
  std::istringstream lines(body);
  for (std::string line; std::getline(lines, line, '\r');) view.lines.push_back(line);
  view.endsOpen = !body.empty() && body.back() != '\r';
  view.bodyRead = true;
  for (msgtool::TextForm form : {msgtool::TextForm::kRaw, msgtool::TextForm::kBytes, msgtool::TextForm::kUtf8}) {
    for (const auto& json : {msgtool::HeaderJson(view, form), msgtool::MessageJson(view, form, false),
                             msgtool::MessageJson(view, form, true)}) {
      ExpectJsonLines(json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
    }
    msgtool::ListLine(view, form);
    msgtool::ReadText(view, form, form == msgtool::TextForm::kBytes);
    msgtool::ShowText(body, view, form);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint8_t choice = data[0];
  std::string body;
  std::vector<std::string> fields = Fields(data + 1, size - 1, body);
  if (fields.size() < 8) return 0;

  msgtool::AreaSpec spec;
  std::string problem;
  if (msgtool::ParseAreaSpec(fields[0], spec, problem) && msgtool::KindName(spec.kind).empty()) {
    fuzzing::Runaway("an area text taken without its kind");
  }
  msgbase::NodeAddress address;
  msgtool::ParseNodeAddress(fields[1], address);
  msgtool::NewMessage message;
  for (std::size_t i = 8; i < fields.size(); ++i) message.kludges.push_back(fields[i]);
  msgtool::TakeAddressesFromControlLines(message, problem);
  WriteView(fields, body);

  static const std::string folder = fuzzing::ScratchPath("MSGTOOL");
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  std::filesystem::create_directories(folder);
  static const char* const kAreas[] = {"jam:", "squish:", "hudson:1:", "fido:"};
  static const char* const kPaths[] = {"/BASE", "/BASE", "/", "/fido/"};
  const std::string area = kAreas[choice % 4] + folder + kPaths[choice % 4];
  if (const Run create = RunTool({"create", area}, ""); create.code != 0) {
    std::fprintf(stderr, "%s", create.err.c_str());
    fuzzing::Runaway("create failed in an empty folder");
  }

  std::vector<std::string> args{"post", area, "--from", fields[5], "--to", fields[6], "--subject", fields[7]};
  const char* const options[] = {"--orig", "--dest", "--date", "--time"};
  for (int i = 0; i < 4; ++i) {
    if (!fields[i + 1].empty()) args.insert(args.end(), {options[i], fields[i + 1]});
  }
  for (const std::string& kludge : message.kludges) args.insert(args.end(), {"--kludge", kludge});
  if (choice & 4) args.push_back("--raw");
  if (choice & 8) args.insert(args.end(), {"--kind", (choice & 16) ? "net" : "echo"});
  const Run post = RunTool(args, body);
  if (post.code == msgtool::kExitBadUsage && !post.out.empty()) fuzzing::Runaway("a refused post printed a number");
  if (post.code != msgtool::kExitDone) return 0;
  const std::string number = post.out.substr(0, post.out.find('\n'));
  std::vector<std::string> read{"read", area, number, "--json"};
  if (choice & 32) read.push_back("--raw");
  const Run shown = RunTool(read, "");
  if (shown.code != 0) fuzzing::Runaway("a message posted does not read");
  ExpectJsonLines(shown.out);
  ExpectJsonLines(RunTool({"list", area, "--json"}, "").out);
  return 0;
}
