/*
 * Reads the command line of the news server and turns it into the ServerOptions and
 * SessionSettings that RunServer works from. With --add-user it stores one password hash in the
 * users file and ends without starting a server. Otherwise the area list is settled first, then
 * the Hudson folder, and then the groups and users are loaded. Going into the background comes
 * after these steps, so that a refusal still reaches the caller as a message and an exit code.
 */
#include "tools/nntp/serve_command.h"

#include <CLI/CLI.hpp>
#include <iostream>
#include <string>

#include "platform/network.h"
#include "platform/terminal/password_line.h"
#include "support/whole_file.h"
#include "tools/msgtool/area_resolution.h"
#include "tools/msgtool/base_copy.h"
#include "tools/msgtool/msgtool.h"
#include "tools/nntp/server.h"
#include "tools/rfc/article.h"

namespace nntp {

namespace {

// Clients are served by processes of their own that share standard error, so the process number
// tells whose line it is.
void LogLine(const std::string& text) {
  std::cerr << "msgtool serve[" << platform::ProcessId() << "]: " << text << '\n';
}

// Gives the code back, so that a caller can report and return in one statement.
int Fail(int code, const std::string& text) {
  std::cerr << "msgtool: serve: " << text << '\n';
  return code;
}

// Adds or replaces one entry: the file is loaded, changed in memory and written back whole, which
// is why a file that cannot be loaded ends the command before anything is written.
int AddUser(const std::string& usersPath, const std::string& name) {
  if (usersPath.empty()) return Fail(msgtool::kExitBadUsage, "--add-user needs --users FILE");
  if (!IsUserName(name)) {
    return Fail(msgtool::kExitBadUsage, "a user name is 1 to 64 letters, digits, '.', '_' or '-'");
  }
  Users users;
  std::string problem;
  if (!users.Load(usersPath, true, problem)) return Fail(msgtool::kExitRefused, problem);
  std::string password, again;
  // An empty password is treated like a failed read, so no user can be stored with one.
  if (!platform::ReadPasswordLine("password for " + name + ": ", password) || password.empty()) {
    return Fail(msgtool::kExitBadUsage, "no password given (one line on standard input)");
  }
  if (password.size() > 256) return Fail(msgtool::kExitBadUsage, "a password is at most 256 bytes");
  const std::string hash = HashPassword(password);
  // An empty hash is the sign of failure; it must not reach Set.
  if (hash.empty()) return Fail(msgtool::kExitRefused, "the password could not be hashed");
  users.Set(name, hash);
  const std::string text = users.Text();
  support::WriteWholeFile(usersPath, text.data(), static_cast<std::uint32_t>(text.size()));
  return msgtool::kExitDone;
}

}  // namespace

int RunServeCommand(int argc, char** argv) {
  CLI::App app{
      "An NNTP news server over the areas of an area list (AREAS.TLM, fidoconfig, crashmail prefs or AREAS.BBS), "
      "a group per area named by its tag.",
      "msgtool serve"};
  // An empty string means the option was not given, and the fallbacks below test for that. The
  // defaults are repeated in the help texts, so a change has to be made in both places.
  std::string areaList, areasOption, listen = "127.0.0.1:119", hudson, usersPath, addUser, address, domain, portFile;
  std::string origin = "msgtool news server";
  bool foreground = false;
  int maxClients = 32, idleSeconds = 600;
  std::size_t maxArticle = kDefaultMaxArticle;
  app.add_option("arealist", areaList, "the area list (as --areas)");
  app.add_option("--areas", areasOption,
                 "the area list: AREAS.TLM, fidoconfig, crashmail prefs or AREAS.BBS "
                 "(default: $TALLIMO_AREAS)");
  app.add_option("--listen", listen, "ADDR:PORT to listen on (default 127.0.0.1:119)");
  app.add_option("--hudson", hudson,
                 "the Hudson folder of the list's board numbers (default: the one TALLIMO.CFG names, else the list's "
                 "folder)");
  app.add_option("--users", usersPath, "the users file: who may post, passwords hashed");
  app.add_option("--add-user", addUser, "adds NAME to --users (or gives a new password), read from standard input");
  app.add_option("--address", address, "the origin address of posts, zone:net/node[.point]; without it no posting");
  app.add_option("--origin", origin, "the text of the posts' origin line");
  app.add_option("--domain", domain, "the domain of Message-IDs and addresses (default fidonet.org)");
  app.add_option("--max-clients", maxClients, "clients served at once (default 32)")->check(CLI::Range(1, 1000));
  // The upper bound is 64 * 1048576 = 67108864 bytes. The range is checked during the parse, so a
  // value outside it ends as bad usage.
  app.add_option("--max-article", maxArticle, "bytes of a posted article at most (default 1 MiB)")
      ->check(CLI::Range(std::size_t{1024}, std::size_t{64} << 20));
  // ServeClient multiplies this by 1000 in an int; the largest value gives 86400000, which fits.
  app.add_option("--idle-timeout", idleSeconds, "seconds a client may stay silent (default 600)")
      ->check(CLI::Range(1, 86400));
  app.add_option("--port-file", portFile, "write the port listened on into this file");
  app.add_flag("--foreground", foreground, "stay in the foreground (the log goes to standard error either way)");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // CLI11 reports --help by an exception too, with exit code 0; app.exit prints the help and
    // returns that code.
    if (e.get_exit_code() == 0) return app.exit(e);
    return Fail(msgtool::kExitBadUsage, std::string(e.what()) + " (see 'msgtool serve --help')");
  }
  // Handled before the area list is looked at, since adding a user needs none.
  if (!addUser.empty()) return AddUser(usersPath, addUser);
  // The same list given both ways is accepted; only two different ones conflict.
  if (!areaList.empty() && !areasOption.empty() && areaList != areasOption) {
    return Fail(msgtool::kExitBadUsage, "two area lists given: AREALIST or --areas, not both");
  }
  // The choice is handed over even when empty, and the file is then asked back, so that areaList
  // holds the list really in use, from the command line or the environment.
  msgtool::UseAreaList(!areaList.empty() ? areaList : areasOption);
  areaList = msgtool::AreaListFile();
  if (areaList.empty()) {
    return Fail(msgtool::kExitBadUsage, "the area list is required: AREALIST, --areas FILE or " +
                                            std::string(msgtool::kAreasVariable) + " (see 'msgtool serve --help')");
  }

  ServerOptions options;
  std::string problem;
  if (!ParseListenAddress(listen, options.host, options.port, problem)) return Fail(msgtool::kExitBadUsage, problem);
  options.maxClients = maxClients;
  options.idleSeconds = idleSeconds;
  options.portFile = portFile;

  SessionSettings settings;
  settings.log = LogLine;
  settings.maxArticle = maxArticle;
  settings.post.origin = origin;
  settings.post.domain = domain.empty() ? rfc::DomainSetting() : domain;
  // Without --address the field keeps its default and posting stays off below; a malformed one
  // stops the start instead of quietly turning posting off.
  if (!address.empty() && !msgtool::ParseNodeAddress(address, settings.post.address)) {
    return Fail(msgtool::kExitBadUsage, "malformed address '" + address + "' (zone:net/node[.point])");
  }
  // The option comes first, then the configured folder, then the folder of the area list. A list
  // named "areas.bbs" has no slash, so it gives "." and, with the slash added below, "./".
  if (hudson.empty()) hudson = msgtool::ConfiguredHudsonFolder(areaList);
  if (hudson.empty()) {
    const std::size_t slash = areaList.find_last_of('/');
    hudson = slash == std::string::npos ? "." : areaList.substr(0, slash);
  }
  if (hudson.back() != '/') hudson += '/';
  // Must come before ListedGroups, which goes through the list whose board numbers need this
  // folder.
  msgtool::UseHudsonFolder(hudson);
  std::vector<std::string> skipped;
  if (!ListedGroups(settings.groups, skipped, problem)) return Fail(msgtool::kExitRefused, problem);
  // Areas that cannot be served are logged and do not stop the others.
  for (const std::string& line : skipped) LogLine("not served: " + line);
  if (!usersPath.empty()) {
    if (!settings.users.Load(usersPath, false, problem)) return Fail(msgtool::kExitRefused, problem);
    if (address.empty()) LogLine("posting off: no --address for the posts' origin");
  }
  // Posting needs at least one user and an origin address. The greeting, the capabilities, the
  // login and POST all go by this one flag.
  settings.postingOn = !settings.users.Empty() && !address.empty();
  // The listening socket is opened only after this, in RunServer, so a failure to listen is told
  // through the log.
  if (!foreground && !platform::RunInBackground(problem)) return Fail(msgtool::kExitRefused, problem);
  return RunServer(options, settings) == 0 ? msgtool::kExitDone : msgtool::kExitRefused;
}

}  // namespace nntp
