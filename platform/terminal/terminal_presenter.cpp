// Draws an 80-column buffer of character and attribute bytes through curses and turns terminal
// input into key strokes. Start checks the terminal, opens curses and picks colour or mono; Show
// maps each cell to a glyph and look and keeps a copy, which Redraw repaints and Restore prints
// after curses has closed. Input climbs from ReadInput through TakeEscape and TakeKey, and
// KeyWaiting may park one key for NextKey. Ending signals only put a byte in a pipe, and NextKey
// acts on it, so nothing ends until NextKey runs. The pipe and saved signal actions are shared by
// the whole process. The macro must precede curses.h to get the wide-character calls.
#define NCURSES_WIDECHAR 1
#include "platform/terminal/terminal_presenter.h"

#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <vector>

#include "platform/terminal/keyboard.h"
#include "platform/terminal/terminal_caps.h"
#include "platform/terminal/terminal_cp437.h"
#include "platform/terminal/terminal_keys.h"

namespace platform {
namespace {

// Shares its index with previousActions, so a signal added here needs a larger array there too.
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};
// How long the rest of a key's sequence may take behind its Esc.
constexpr int kEscapeDelayMs = 50;
// NextKey gives up when its count passes this, so on the 101st empty read with no input in
// between.
constexpr int kEmptyReadsAtEnd = 100;
// The highest pair ColourLook uses here is 1 + 7 * 16 + 15 = 128, which with pair 0 makes 129.
constexpr short kPairsNeededDirect = 129;  // pair 0 stays the terminal's own
// The highest pair is 7 * 8 + 7 = 63; pair 0 is used as black on black, so 64 are enough.
constexpr short kPairsNeededBold = 64;

// The self-pipe that turns an ending signal into something poll sees.
int signalPipe[2] = {-1, -1};
struct sigaction previousActions[3];

// Runs as a signal handler, so it keeps to write, which is allowed there. The pipe does not block:
// if it is full the byte is dropped and the program does not hang.
void NoteSignal(int signal) {
  // The interrupted code may be about to test errno, as NextKey does after poll, so the write must
  // not change it.
  int saved = errno;
  unsigned char number = static_cast<unsigned char>(signal);
  if (signalPipe[1] >= 0) {
    [[maybe_unused]] ssize_t ignored = ::write(signalPipe[1], &number, 1);
  }
  errno = saved;
}

// Once open, the pipe stays open and a later Start uses it again. O_NONBLOCK serves both ends: the
// handler cannot hang on a full pipe, and NextKey can look for a signal without waiting.
bool OpenSignalPipe() {
  if (signalPipe[0] >= 0) return true;
  if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  return true;
}

// A signal ignored when the program started (nohup, a background job) stays ignored.
void CatchEndingSignals() {
  for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
    ::sigaction(kEndingSignals[i], nullptr, &previousActions[i]);
    // The action is saved even when the signal is skipped, so ReleaseEndingSignals can put back
    // every entry without knowing which were changed.
    if (previousActions[i].sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = NoteSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(kEndingSignals[i], &action, nullptr);
  }
}

void ReleaseEndingSignals() {
  for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
    ::sigaction(kEndingSignals[i], &previousActions[i], nullptr);
  }
}

// DOS colour numbers against the terminal's: blue and red, cyan and brown
// swap places.
constexpr short kCursesColour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                    COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};
// Offsets that SgrFor adds to 30, 40 or 90: DOS blue, 1, gives 4 and so 34 as a foreground.
constexpr int kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// `invisible` has no curses attribute behind it: the drawing code puts a space in the cell, while
// SgrFor writes the conceal code 8.
struct CellLook {
  short pair = 0;
  attr_t attributes = A_NORMAL;
  bool invisible = false;
};

// Bits 0-3 are the foreground, 4-6 the background, 7 blink. 0x1E is foreground 14 on background 1:
// pair 1 + 16 + 14 = 31 with direct bright colours, else pair 8 + 6 = 14 with bold. The numbering
// must match SetupColourPairs.
CellLook ColourLook(std::uint8_t attribute, bool directBright) {
  int foreground = attribute & 0x0F;
  int background = (attribute >> 4) & 0x07;
  CellLook look;
  if (directBright) {
    look.pair = static_cast<short>(1 + background * 16 + foreground);
  } else {
    look.pair = static_cast<short>(background * 8 + (foreground & 0x07));
    if (foreground & 0x08) look.attributes |= A_BOLD;
  }
  if (attribute & 0x80) look.attributes |= A_BLINK;
  return look;
}

// The monochrome adapter's reading of an attribute.
CellLook MonoLook(std::uint8_t attribute) {
  int foreground = attribute & 0x07;
  int background = (attribute >> 4) & 0x07;
  CellLook look;
  // 0x70 is reverse, 0x00 invisible and 0x01 underlined; 0x07 matches no branch and stays normal.
  // Bit 3 is left out of the test, so 0x09 is underlined and bold, and 0x08 is still invisible.
  if (background == 7 && foreground == 0) {
    look.attributes |= A_REVERSE;
  } else if (foreground == 0 && background == 0) {
    look.invisible = true;
  } else if (foreground == 1 && background == 0) {
    look.attributes |= A_UNDERLINE;
  }
  if (attribute & 0x08) look.attributes |= A_BOLD;
  if (attribute & 0x80) look.attributes |= A_BLINK;
  return look;
}

void SetupColourPairs(bool directBright) {
  if (directBright) {
    for (int background = 0; background < 8; ++background) {
      for (int foreground = 0; foreground < 16; ++foreground) {
        // Bright colours lie 8 above their plain ones, in the terminal's order: DOS 9 becomes
        // COLOR_BLUE + 8 = 12.
        short colour = static_cast<short>(kCursesColour[foreground & 7] + (foreground & 8));
        init_pair(static_cast<short>(1 + background * 16 + foreground), colour, kCursesColour[background]);
      }
    }
    return;
  }
  // Pair 0 cannot be redefined; it is told to mean black on black instead.
  assume_default_colors(COLOR_BLACK, COLOR_BLACK);
  for (int background = 0; background < 8; ++background) {
    for (int foreground = 0; foreground < 8; ++foreground) {
      if (background == 0 && foreground == 0) continue;
      init_pair(static_cast<short>(background * 8 + foreground), kCursesColour[foreground], kCursesColour[background]);
    }
  }
}

// Returns the levels curs_set takes: 0 hidden, 1 normal, 2 very visible.
int CursorVisibility(const CursorShape& shape) {
  if (shape.Hidden()) return 0;
  return shape.start <= 6 ? 2 : 1;  // a tall block in overwrite mode, a line otherwise
}

// Whether the locale's characters are UTF-8, after setlocale.
bool LocaleIsUtf8() {
  const char* codeset = nl_langinfo(CODESET);
  return codeset != nullptr && (strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "UTF8") == 0);
}

// A cell in a locale other than UTF-8, as curses draws it.
chtype NarrowCell(std::uint8_t ch, const CellLook& look) {
  NarrowGlyph glyph = Cp437NarrowGlyph(look.invisible ? ' ' : ch);
  // NCURSES_ACS reads a table that curses fills when it opens, so this works only after newterm.
  // The cast through unsigned char keeps a negative char from spilling into the attribute bits.
  chtype shown = glyph.acs != 0 ? NCURSES_ACS(glyph.acs) : static_cast<chtype>(static_cast<unsigned char>(glyph.ascii));
  return shown | look.attributes | static_cast<chtype>(COLOR_PAIR(look.pair));
}

// Appends a cell in a locale other than UTF-8: a symbol of the alternate
// character set where the terminal has it, else the ASCII stand-in.
void AppendNarrow(std::string& out, std::uint8_t ch, const AltCharsetSequences& alt, bool& inAlt) {
  NarrowGlyph glyph = Cp437NarrowGlyph(ch);
  chtype symbol = glyph.acs != 0 && !alt.enter.empty() ? NCURSES_ACS(glyph.acs) : 0;
  // Without the symbol in the terminal's set, curses gives a plain character lacking this bit; the
  // glyph's own ASCII form is then used.
  bool useAlt = (symbol & A_ALTCHARSET) != 0;
  // Switches sets only where neighbouring cells differ. The caller carries `inAlt` from cell to
  // cell and must leave the set after the last one.
  if (useAlt != inAlt) {
    out += useAlt ? alt.enter : alt.exit;
    inAlt = useAlt;
  }
  out += useAlt ? static_cast<char>(symbol & A_CHARTEXT) : glyph.ascii;
}

std::string SgrFor(std::uint8_t attribute, std::uint8_t mode) {
  // Starting with 0 resets everything, so no look carries over from the cell before. Colour
  // attribute 0x1E gives 0;93;44.
  std::string sgr = "\x1b[0";
  if (mode == kColourTextMode) {
    int foreground = attribute & 0x0F;
    int background = (attribute >> 4) & 0x07;
    sgr += ";" + std::to_string((foreground & 8 ? 90 : 30) + kAnsiColour[foreground & 7]);
    sgr += ";" + std::to_string(40 + kAnsiColour[background]);
  } else {
    CellLook look = MonoLook(attribute);
    if (look.attributes & A_REVERSE) sgr += ";7";
    if (look.attributes & A_UNDERLINE) sgr += ";4";
    if (look.attributes & A_BOLD) sgr += ";1";
    if (look.invisible) sgr += ";8";
  }
  if (attribute & 0x80) sgr += ";5";
  return sgr + "m";
}

// Steps over the characters only: spaces on a coloured background still count as blank.
bool BlankScreen(const ScreenCells& cells) {
  for (std::size_t i = 0; i < cells.size(); i += 2) {
    if (cells[i] != ' ' && cells[i] != 0) return false;
  }
  return true;
}

// The last screen as plain terminal output, for after curses has let go.
// `alt` is used outside UTF-8 only.
std::string ScreenAsOutput(const ScreenCells& cells, const CursorView& cursor, const ScreenPlacement& placement,
                           std::uint8_t mode, bool utf8, const AltCharsetSequences& alt) {
  if (BlankScreen(cells)) return "\x1b[0m\x1b[H\x1b[2J";
  std::string out = "\x1b[0m\x1b[H\x1b[2J";
  if (!utf8) out += alt.enable;
  bool inAlt = false;
  for (int row = 1; row <= placement.rows; ++row) {
    out += "\x1b[" + std::to_string(placement.top + row) + ";" + std::to_string(placement.left + 1) + "H";
    // No attribute byte equals -1, so each row's first cell writes its colours.
    int current = -1;
    for (int column = 1; column <= kScreenColumns; ++column) {
      // Two bytes a cell, the character first: row 2, column 3 starts at (80 + 2) * 2 = 164.
      std::size_t index =
          (static_cast<std::size_t>(row - 1) * kScreenColumns + static_cast<std::size_t>(column - 1)) * 2;
      std::uint8_t attribute = cells[index + 1];
      if (attribute != current) {
        out += SgrFor(attribute, mode);
        current = attribute;
      }
      if (utf8) {
        AppendUtf8(out, kCp437ToUnicode[cells[index]]);
      } else {
        AppendNarrow(out, cells[index], alt, inAlt);
      }
    }
  }
  if (inAlt) out += alt.exit;
  // The cursor counts from 1. With 24 rows showing, a cursor on row 25 is put on row 24.
  out += "\x1b[0m\x1b[" + std::to_string(placement.top + std::min(cursor.row, placement.rows)) + ";" +
         std::to_string(placement.left + cursor.column) + "H";
  return out;
}

// Carries on after short writes and interruptions; any other failure drops the rest of the text
// without a report.
void WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t put = ::write(fd, text.data() + done, text.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return;
    done += static_cast<std::size_t>(put);
  }
}

// False means the size is unknown, not too small: Start then goes on and relies on the size curses
// finds.
bool TerminalSize(int& columns, int& rows) {
  winsize size{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) return false;
  columns = size.ws_col;
  rows = size.ws_row;
  return true;
}

constexpr const char* kNoTerminalText = "cfgedit needs a terminal, and it is not running in one.";
// The terminal is there; its description says it can only print lines.
std::string NoCursorText() {
  std::string name;
  // Only what prints, and not much of it: the line goes to the terminal.
  for (const char* c = std::getenv("TERM"); c != nullptr && *c != '\0' && name.size() < 32; ++c) {
    if (*c >= 32 && *c <= 126) name += *c;
  }
  return "cfgedit needs a terminal that can place the cursor, and TERM=" + name + " cannot.";
}
constexpr const char* kUnknownTerminalText = "cfgedit cannot drive this kind of terminal (check TERM).";

// Short enough to stay one line on the narrow terminals it is meant for.
std::string TooSmallText(int columns, int rows) {
  return "cfgedit needs an 80 x 24 terminal; this one is " + std::to_string(columns) + " x " + std::to_string(rows) +
         ".";
}

bool TooSmall(int columns, int rows) { return columns < kScreenColumns || rows < kLeastTerminalRows; }

}  // namespace

ScreenPlacement PlaceScreen(int columns, int rows) {
  ScreenPlacement placement;
  // A 120 x 40 terminal gives top 7, left 20 and 25 rows. With 24 rows the top is 0 and `rows` is
  // 24, so the bottom row is cut.
  placement.top = std::max(0, (rows - kScreenRows) / 2);
  placement.left = std::max(0, (columns - kScreenColumns) / 2);
  placement.rows = std::clamp(rows, 0, kScreenRows);
  return placement;
}

TerminalPresenter::~TerminalPresenter() { Restore(); }

bool TerminalPresenter::Start(std::string& problem) {
  if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO)) {
    problem = kNoTerminalText;
    return false;
  }
  // One that cannot place the cursor (TERM=dumb) would show nothing and
  // still take keys blind.
  switch (DescribeTerminal()) {
    case TerminalKind::kUnknown:
      problem = kUnknownTerminalText;
      return false;
    case TerminalKind::kNoCursorAddressing:
      problem = NoCursorText();
      return false;
    case TerminalKind::kAddressable:
      break;
  }
  int columns = 0, rows = 0;
  if (TerminalSize(columns, rows) && TooSmall(columns, rows)) {
    problem = TooSmallText(columns, rows);
    return false;
  }
  if (!OpenSignalPipe()) {
    problem = "cfgedit cannot watch for signals on this system.";
    return false;
  }
  // Must come before newterm, since curses takes its character handling from the locale. Only
  // LC_CTYPE is set, which leaves number formats alone.
  std::setlocale(LC_CTYPE, "");
  utf8_ = LocaleIsUtf8();
  // Unlike initscr, which ends the program on failure, newterm returns null and lets the problem
  // be reported.
  if (newterm(nullptr, stdout, stdin) == nullptr) {
    problem = kUnknownTerminalText;
    return false;
  }
  // Curses may settle on another size than the ioctl gave, for example from LINES and COLUMNS, so
  // the check is repeated on the numbers Show will use.
  if (TooSmall(COLS, LINES)) {
    endwin();
    problem = TooSmallText(COLS, LINES);
    return false;
  }
  // From here Restore has something to undo; after an earlier failure it returns at once.
  started_ = true;
  altCharset_ = CurrentAltCharset();
  CatchEndingSignals();
  cbreak();
  noecho();
  // Keeps Enter arriving as a carriage return instead of a newline.
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, TRUE);
  // get_wch then returns ERR at once when nothing is there, leaving the waiting to poll, which can
  // watch the signal pipe as well.
  nodelay(stdscr, TRUE);
  set_escdelay(kEscapeDelayMs);
  // Stays in force when there is no colour, start_color fails or there are fewer than 64 pairs.
  mode_ = kMonoTextMode;
  if (has_colors() && start_color() == OK) {
    // COLORS and COLOR_PAIRS are set by start_color, so they cannot be tested earlier.
    directBright_ = COLORS >= 16 && COLOR_PAIRS >= kPairsNeededDirect;
    if (directBright_ || COLOR_PAIRS >= kPairsNeededBold) {
      SetupColourPairs(directBright_);
      mode_ = kColourTextMode;
    }
  }
  return true;
}

void TerminalPresenter::Restore() {
  if (!started_) return;
  // Cleared first, so the destructor does nothing after an explicit Restore.
  started_ = false;
  curs_set(1);
  endwin();
  // Comes after endwin: a signal arriving during it goes to the pipe and cannot kill the program
  // with the terminal half restored.
  ReleaseEndingSignals();
  if (shown_) WriteAll(STDOUT_FILENO, ScreenAsOutput(last_, lastCursor_, placement_, mode_, utf8_, altCharset_));
}

void TerminalPresenter::Show(const ScreenCells& cells, const CursorView& cursor) {
  // Kept even when curses is not running. Redraw passes these very members in, so the assignments
  // must stand being given themselves.
  last_ = cells;
  lastCursor_ = cursor;
  shown_ = true;
  if (!started_) return;
  // Worked out at every call, because COLS and LINES change when the terminal is resized.
  ScreenPlacement placement = PlaceScreen(COLS, LINES);
  if (placement.top != placement_.top || placement.left != placement_.left) erase();  // moved: nothing left behind
  placement_ = placement;
  for (int row = 0; row < placement.rows; ++row) {
    // The terminal may have become narrower than 80 columns since Start; cells beyond its edge are
    // skipped.
    for (int column = 0; column < kScreenColumns && placement.left + column < COLS; ++column) {
      std::size_t index = (static_cast<std::size_t>(row) * kScreenColumns + static_cast<std::size_t>(column)) * 2;
      std::uint8_t attribute = cells[index + 1];
      CellLook look = mode_ == kColourTextMode ? ColourLook(attribute, directBright_) : MonoLook(attribute);
      int y = placement.top + row, x = placement.left + column;
      if (!utf8_) {
        mvaddch(y, x, NarrowCell(cells[index], look));
        continue;
      }
      wchar_t text[2] = {static_cast<wchar_t>(look.invisible ? U' ' : kCp437ToUnicode[cells[index]]), L'\0'};
      cchar_t cell;
      setcchar(&cell, text, look.attributes, look.pair, nullptr);
      mvadd_wch(y, x, &cell);
    }
  }
  // The cursor counts from 1 and curses from 0; a row that is cut off becomes the last one
  // showing.
  move(placement.top + std::min(cursor.row, placement.rows) - 1, placement.left + cursor.column - 1);
  curs_set(CursorVisibility(cursor.shape));
  refresh();
}

void TerminalPresenter::Redraw() {
  // Makes the next refresh repaint the whole terminal instead of only the differences; Show does
  // that refresh.
  clearok(curscr, TRUE);
  if (shown_) Show(last_, lastCursor_);
}

bool TerminalPresenter::ReadInput(TerminalInput& unit, int waitMs) {
  for (;;) {
    if (!putBack_.empty()) {
      unit = putBack_.front();
      putBack_.pop_front();
      return true;
    }
    wint_t ch = 0;
    // Asked before poll, because curses may already hold characters in its own buffer that poll
    // cannot see.
    int kind = get_wch(&ch);
    if (kind != ERR) {
      unit = TerminalInput{kind == KEY_CODE_YES, static_cast<char32_t>(ch)};
      // A resize is dealt with here and never returned, so callers see only keys and characters.
      if (!unit.keyCode || unit.value != KEY_RESIZE) return true;
      Redraw();
      continue;
    }
    pollfd watched{STDIN_FILENO, POLLIN, 0};
    if (waitMs <= 0 || ::poll(&watched, 1, waitMs) <= 0) return false;
    // The wait is spent once: after poll reports input, one more look at curses decides.
    waitMs = 0;
  }
}

bool TerminalPresenter::TakeEscape(KeyStroke& key) {
  // Curses hands over an Esc whose sequence it did not know, the rest of the
  // sequence behind it; an Esc pressed alone has nothing behind it for a while.
  std::vector<TerminalInput> after;
  bool whole = false;
  for (;;) {
    // The sequence is read from its start again with each unit added. When 50 ms bring nothing
    // more, `whole` says that what is there is all there will be.
    EscapeReading reading = ReadEscape(after, whole);
    if (reading.meaning == EscapeMeaning::kNeedMore) {
      TerminalInput next;
      if (ReadInput(next, kEscapeDelayMs)) {
        after.push_back(next);
      } else {
        whole = true;
      }
      continue;
    }
    std::size_t used = std::min(reading.used, after.size());
    // Units the key did not use go to the front in their order: with three read and one used, the
    // last two are the next ReadInput returns.
    putBack_.insert(putBack_.begin(), after.begin() + static_cast<std::ptrdiff_t>(used), after.end());
    if (reading.meaning == EscapeMeaning::kNothing) return false;
    key = reading.key;
    return true;
  }
}

bool TerminalPresenter::TakeKey(KeyStroke& key, bool& readSomething) {
  readSomething = false;
  TerminalInput unit;
  // Input that makes no key is dropped and the loop goes on, so false means the input has run dry.
  while (ReadInput(unit)) {
    readSomething = true;
    if (unit.keyCode) {
      if (KeyCodeAsKey(static_cast<int>(unit.value), key)) return true;
    } else if (unit.value == 0x1B) {
      if (TakeEscape(key)) return true;
    } else if (CharacterAsKey(unit.value, key)) {
      return true;
    }
  }
  return false;
}

bool TerminalPresenter::KeyWaiting() {
  // -1 marks an empty slot, because 0 could be a key code. A key already held is not overwritten.
  if (pendingKey_ >= 0) return true;
  KeyStroke key;
  bool readSomething = false;
  if (!started_ || !TakeKey(key, readSomething)) return false;
  pendingKey_ = key.code;
  pendingIsKeyCode_ = key.extended;
  return true;
}

void TerminalPresenter::EndOnSignal(int signal) {
  // Comes first because the signal ends the process without running destructors. Raising it again
  // with its default action lets the parent see which signal ended the program.
  Restore();
  ::signal(signal, SIG_DFL);
  ::raise(signal);
  // Reached only if the raised signal did not end the process, for example because it is blocked;
  // SIGINT, 2, then gives exit status 130.
  _exit(128 + signal);
}

KeyStroke TerminalPresenter::NextKey() {
  // A key read ahead is handed out before the signal pipe is looked at.
  if (pendingKey_ >= 0) {
    KeyStroke key{pendingIsKeyCode_, static_cast<std::uint8_t>(pendingKey_)};
    pendingKey_ = -1;
    return key;
  }
  for (;;) {
    unsigned char signal = 0;
    // Looked at on every turn, so a signal that came while the program was busy elsewhere is acted
    // on before any wait.
    if (::read(signalPipe[0], &signal, 1) == 1) EndOnSignal(signal);
    KeyStroke key;
    bool readSomething = false;
    // Keys that curses or putBack_ already hold would not wake poll, so they are taken first.
    if (started_ && TakeKey(key, readSomething)) return key;
    if (readSomething) emptyReads_ = 0;
    pollfd watched[2] = {{STDIN_FILENO, POLLIN, 0}, {signalPipe[0], POLLIN, 0}};
    int ready = ::poll(watched, 2, -1);
    if (ready < 0) {
      if (errno == EINTR) {
        // A resize interrupts the wait; curses reports it as a key code.
        continue;
      }
      EndOnSignal(SIGHUP);
    }
    // Tested before POLLIN: once the terminal has hung up, input still unread is given up.
    if (watched[0].revents & (POLLHUP | POLLERR | POLLNVAL)) EndOnSignal(SIGHUP);
    if (watched[0].revents & POLLIN) {
      bool gotKey = started_ && TakeKey(key, readSomething);
      // Keys that mean nothing here (F12, a held one too) are input all the same.
      if (readSomething) emptyReads_ = 0;
      if (gotKey) return key;
      // Readable again and again with nothing to read: the terminal is gone.
      int waiting = 0;
      // FIONREAD confirms that no bytes are waiting, so part of a sequence still arriving is not
      // counted. Any input sets the count back to 0.
      if (!readSomething && ::ioctl(STDIN_FILENO, FIONREAD, &waiting) == 0 && waiting == 0 &&
          ++emptyReads_ > kEmptyReadsAtEnd) {
        EndOnSignal(SIGHUP);
      }
    }
  }
}

}  // namespace platform
