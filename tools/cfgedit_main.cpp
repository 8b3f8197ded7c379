// cfgedit: the full-screen editor of TALLIMO.CFG.
#include <cstdio>
#include <string>

#include "common/error_texts.h"
#include "common/program_info.h"
#include "config/editor_form.h"
#include "platform/runtime_exit.h"
#include "platform/terminal/screen.h"
#include "platform/terminal/terminal_presenter.h"

namespace {

constexpr const char* kHelp = "Usage: cfgedit\n"
                              "The full-screen form that creates and edits TALLIMO.CFG in the current folder.\n"
                              "Needs a terminal of at least 80 x 24 that can place the cursor. F10 accepts the\n"
                              "form, Esc leaves without writing. Exit code 0. See cfgedit(1).\n";

// Outlives the program body, so the exit handlers can still restore it.
platform::TerminalPresenter terminal;

int RunCfgEdit() {
  common::InstallErrorHandler();
  std::string problem;
  if (!terminal.Start(problem)) {
    std::fprintf(stderr, "%s\n", problem.c_str());
    return 1;
  }
  // Installed last, so it runs first: the terminal is back to normal, with
  // the last screen on it, before a run-time error line is written.
  platform::ExitHandler previous = platform::CurrentExitHandler();
  platform::SetExitHandler([previous](platform::ExitState& state) {
    platform::PresentScreen();
    terminal.Restore();
    previous(state);
  });
  platform::AttachPresenter(&terminal);
  config::RunEditor();
}

}  // namespace

int main(int argc, char** argv) {
  if (common::AnswerStandardOption(argc, argv, "cfgedit", kHelp)) return 0;
  return platform::RunProgram(RunCfgEdit);
}
