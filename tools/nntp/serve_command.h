// `msgtool serve`: its command line, the users file and the start of the
// server.
#pragma once

namespace nntp {

// argv[0] is "serve". The exit code: 0 done, 1 refused, 2 bad usage.
int RunServeCommand(int argc, char** argv);

}  // namespace nntp
