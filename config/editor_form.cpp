/*
 * Runs the whole configuration program: RunEditor prepares the screen, makes sure a record can be
 * loaded, takes the user through the form and writes the result if the answer is yes. One
 * FormState travels through all of it: `record` holds the stored values, `work` the ones being
 * edited, and the two meet again only in SaveRecord. Each field handler leaves a navigation code,
 * which HandleEntry passes to Navigate to get the next entry, until the entry number goes past
 * kLastField. A handler that finds a path unusable sets a flag and the stay code, and the next
 * visit to the field shows the reason. StartScreen has to run first, because drawing depends on
 * the popup state and colour switch it sets.
 */
#include "config/editor_form.h"

#include <array>
#include <cstring>
#include <string>
#include <string_view>

#include "common/day_number.h"
#include "common/environment.h"
#include "common/field_editor.h"
#include "common/keyboard_wait.h"
#include "config/config_record.h"
#include "config/popup.h"
#include "platform/clock.h"
#include "platform/runtime_exit.h"
#include "platform/terminal/screen.h"

namespace config {
namespace {

constexpr std::string_view kOpenName = "TALLIMO.cfg";
constexpr std::string_view kBoxTitle = " Fernwick Tallimo Configuration ";
constexpr std::string_view kFarewellText = " Have a good 'un. ";
constexpr std::string_view kNoHudsonBase = "No Hudson messagebase.";
constexpr std::string_view kDirectoryMissing = "I can not find that directory.";
constexpr std::string_view kDirectoryMissingShort = "I can not find that directory";
constexpr std::string_view kNoHudsonFiles = "I can not find Messagebase files.";
constexpr std::string_view kNoAreasFile = "I can not find AREAS file.";
constexpr std::string_view kPathTooLong = "A path can have 78 characters before its closing separator.";

constexpr std::uint8_t kEscape = 27;
constexpr std::uint8_t kShade = 176;
constexpr std::uint8_t kHeaderAttribute = 0x2F;  // white on green
constexpr std::uint8_t kShadeAttribute = 0x20;   // black on green

// Colours of the form.
constexpr std::uint8_t kBlue = 1, kGreen = 2, kRed = 4;
constexpr std::uint8_t kLightCyan = 11, kLightRed = 12, kLightMagenta = 13, kYellow = 14, kWhite = 15;
// Yellow, 14, with the blink bit of a text attribute, 128, added.
constexpr std::uint8_t kBlinkingYellow = 142;

// Rows of the main box used for messages, and their first column.
constexpr int kMessageColumn = 10;
// The main box has its corners at 5,5 and 75,23, which leaves 69 columns by 17 rows inside, so
// these are the last two rows. Text starting in column 10 has 60 columns; the longest message,
// kPathTooLong, takes 59.
constexpr int kDirectoryRow = 16;
constexpr int kFileRow = 17;

constexpr int kIdentityColumn = 28;
constexpr int kPathColumn = 44;
constexpr std::uint8_t kIdentityLength = 25;
// Counts the closing separator: 78 characters of path and one separator.
constexpr std::uint8_t kPathLength = 79;
// Twenty-five columns from column 44 end in column 68, still inside the 69 columns of the main
// box.
constexpr std::uint8_t kPathWindow = 25;

// The emblem of the start screen: three lines of ten characters.
constexpr std::array<std::string_view, 3> kEmblem = {
    "\xC9\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBB",
    "\xBA FT \x04\x04\x04 \xBA",
    "\xC8\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBC",
};

// Kept apart from the record so that Esc, or a no to the save question, leaves the stored values
// as they were. The date has no field in the form: it is taken apart on loading and put together
// again on saving.
struct WorkingCopies {
  std::string sysopName, boardName, cityState, netAddress;
  std::uint16_t year = 0, month = 0, day = 0;
  std::string hudsonPath, dataPath, areasPath, areaReportDir, summaryDir;
  std::uint16_t identityCrc = 0;
};

struct FormState {
  bool colourOn = true;
  std::uint8_t savedAttr = 0x07;
  // From 1 to kLastField while the form runs; any higher value ends the loop in RunEditor.
  std::uint16_t fieldIndex = 1;
  std::uint8_t navCode = common::kNavNext;
  bool dataChanged = false;
  // Indexed directly by entry number, so element 0 stays unused. A flag is set when the field is
  // left and cleared when its message is shown on the next visit.
  std::array<bool, 21> directoryMissing{};  // by entry, from 1
  std::array<bool, 21> areasFileMissing{};
  std::array<bool, 21> pathTooLong{};  // by entry: held for a separator that did not fit
  char createAnswer = 'n';
  // Must start as a no: when nothing was changed the question is skipped, and RunEditor still
  // tests this answer before saving.
  char saveAnswer = 'n';
  ConfigRecord record;
  WorkingCopies work;
};

// With colours off this does nothing, and text keeps the colours set when the box was opened.
void Colour(const FormState& form, std::uint8_t colour) {
  if (form.colourOn) SetTextColour(colour);
}

void WriteAtXY(int column, int row, std::string_view text) {
  platform::GotoXY(column, row);
  platform::Write(text);
}

void ClearRowFrom(int column, int row) {
  platform::GotoXY(column, row);
  platform::ClrEol();
}

void ShowMessage(int row, std::string_view text) { WriteAtXY(kMessageColumn, row, text); }

bool IsAnswer(std::uint8_t key) { return key == kEscape || key == 'N' || key == 'Y' || key == 'n' || key == 'y'; }

// Esc passes IsAnswer but not this test, so at the save question it counts as no.
bool IsYes(char answer) { return answer == 'Y' || answer == 'y'; }

// The scan code that follows the 0 of an extended key is not a letter typed.
char WaitForAnswer() {
  for (;;) {
    std::uint8_t key = common::WaitKey();
    if (key == 0) {
      // Swallows the second byte of an extended key. Shift+F6, for instance, arrives as 0 and then
      // 89, and 89 is also the code of 'Y', so without this read it would be taken for a yes.
      common::WaitKey();
      continue;
    }
    if (IsAnswer(key)) return static_cast<char>(key);
  }
}

[[noreturn]] void ClearScreenAndEnd() {
  platform::ClrScr();
  platform::Halt(0);
}

// The directory itself, without its trailing separators. An emptied field
// ("\\") is left empty and so is not found, as on DOS; "C:\\" is tested as
// "C:", and "/" keeps its only separator.
std::string DirectoryTestName(std::string_view path) {
  std::string name = common::StripTrailing(path, '\\');
  std::string bare = common::StripTrailing(name, '/');
  return bare.empty() ? name : bare;
}

bool DirectoryFound(std::string_view path) { return FileExists(DirectoryTestName(path)); }

std::string MemoryLine() { return " Memory Available = " + std::to_string(platform::MemoryAvailable()) + " "; }

void DrawHeader() {
  for (std::size_t i = 0; i < kEmblem.size(); ++i) {
    int row = static_cast<int>(i) + 1;
    platform::WriteAt(1, row, kHeaderAttribute, kEmblem[i]);
    // Shaded cells in columns 11 and 12 of rows 2 and 3, with ten more from column 3 in row 4,
    // make a shadow set off from the emblem by two columns and one row.
    if (row >= 2) platform::WriteAt(11, row, kShadeAttribute, std::string(2, static_cast<char>(kShade)));
  }
  platform::WriteAt(3, 4, kShadeAttribute, std::string(10, static_cast<char>(kShade)));
  // The line starts in column 54; a number too long for the rest of the row
  // moves it left rather than losing digits.
  std::string memory = MemoryLine();
  // The fixed text takes 21 characters. On 80 columns a six-digit number makes 27 and ends exactly
  // in column 80; a seven-digit one makes 28, so the line starts in column 53 instead.
  int column = 54;
  if (column + static_cast<int>(memory.size()) - 1 > platform::kScreenColumns) {
    column = platform::kScreenColumns - static_cast<int>(memory.size()) + 1;
  }
  platform::WriteAt(column, 1, kHeaderAttribute, memory);
  platform::WriteAt(56, 2, kShadeAttribute, std::string(24, static_cast<char>(kShade)));
}

// Builds the full screen as pairs of character and attribute, then copies it to colour video
// memory in one go. StartScreen calls it only in the colour text mode, which is the one this
// segment belongs to. Without screen memory the screen simply stays cleared.
void FillShadeScreen() {
  platform::ScreenCells cells;
  for (std::size_t i = 0; i < cells.size(); i += 2) {
    cells[i] = kShade;
    cells[i + 1] = kHeaderAttribute;
  }
  if (std::uint8_t* memory = platform::ScreenMemory(platform::kColourSegment)) {
    std::memcpy(memory, cells.data(), cells.size());
  }
}

// Uses DrawBox, which works relative to the current window and saves nothing. Open popups
// therefore have to be closed first, or the box would land inside them.
[[noreturn]] void ClosingBox(const FormState& form) {
  DrawBox(10, 7, 65, 14, " Session Completed ", kRed, kYellow, kYellow);
  WriteAtXY(5, 2, "Thank you for using a ");
  Colour(form, kWhite);
  platform::Write(" Fernwick ");
  Colour(form, kYellow);
  platform::Write("product.");
  // Back to the full screen, so that the rows and columns below are screen positions and no longer
  // positions inside the box.
  platform::SetWindow(1, 1, platform::kScreenColumns, platform::kScreenRows);
  platform::GotoXY(30, 22);
  Colour(form, kBlinkingYellow);
  platform::Write(kFarewellText);
  ClearRowFrom(1, 24);
  if (form.colourOn) platform::SetTextAttr(form.savedAttr);
  platform::SetTextAttr(platform::NormalAttribute());
  // Cleared after the attribute is reset, so the row takes the normal colours, and the cursor is
  // left at its start for whatever runs next.
  ClearRowFrom(1, 25);
  platform::Halt(0);
}

// Both creation questions end the program unless the answer is yes.
void ActOnCreateAnswer(const FormState& form) {
  // Tested first because IsYes turns Esc down as well: Esc ends on an empty screen, any other
  // refusal with the closing box. Callers get control back only after a yes.
  if (form.createAnswer == kEscape) ClearScreenAndEnd();
  if (!IsYes(form.createAnswer)) ClosingBox(form);
}

void WriteNewRecord(FormState& form) {
  // A new file starts with an empty version block; the next save fills it.
  form.record = ConfigRecord{};
  // The blank record just assigned matters after a short read, since nothing that read left behind
  // can carry over. The file is written at once, so leaving the form later with Esc still leaves a
  // file of defaults on disk.
  LoadDefaults(form.record, common::TodayDayNumber());
  WriteConfigFile(kOpenName, form.record);
}

void AskToCreate(FormState& form) {
  OpenPopup(10, 9, 65, 15, kBoxTitle, kRed, kYellow, kLightMagenta);
  Colour(form, kYellow);
  WriteAtXY(15, 2, "TALLIMO.CFG file not found");
  WriteAtXY(16, 4, "Create New File? ");
  Colour(form, kWhite);
  platform::WriteLn("Y / N ");
  form.createAnswer = WaitForAnswer();
  // Closed before the answer is acted on, so that the closing box is placed on the full window and
  // not inside this one.
  ClosePopup();
  ActOnCreateAnswer(form);
  WriteNewRecord(form);
}

void AskToRecreate(FormState& form) {
  OpenPopup(10, 9, 65, 15, kBoxTitle, kRed, kYellow, kYellow);
  Colour(form, kWhite);
  WriteAtXY(5, 2, "There's a problem with the TALLIMO.CFG file");
  platform::GotoXY(16, 4);
  Colour(form, kYellow);
  platform::Write("Create New File? ");
  Colour(form, kWhite);
  platform::WriteLn("Y / N");
  form.createAnswer = WaitForAnswer();
  ClosePopup();
  ActOnCreateAnswer(form);
  WriteNewRecord(form);
}

// A file that can not be opened ends the program with the DOS error. A short one leads to the
// question about a new file, and a yes fills form.record directly, so no second read is needed. A
// file AskToCreate has just written is read back here like any other.
void LoadRecord(FormState& form) {
  platform::DosError error = 0;
  ConfigRead read = ReadConfigFile(kOpenName, form.record, error);
  if (read == ConfigRead::kOpenFailed) platform::RunError(error);
  if (read == ConfigRead::kShort) AskToRecreate(form);
}

void FillWorkingCopies(FormState& form) {
  const ConfigRecord& record = form.record;
  WorkingCopies& work = form.work;
  work.sysopName = record.SysopName();
  work.boardName = record.BoardName();
  work.cityState = record.CityState();
  work.netAddress = record.NetAddress();
  std::uint16_t dayOfWeek = 0;
  // The day number is split into year, month and day, which SaveRecord joins again. The day of the
  // week is filled in by the same call and not kept.
  common::DayNumberToDate(record.ReportStartDay(), work.year, work.month, work.day, dayOfWeek);
  work.hudsonPath = record.HudsonPath();
  work.dataPath = record.DataPath();
  work.areasPath = record.AreasPath();
  work.areaReportDir = record.AreaReportDir();
  work.summaryDir = record.SummaryDir();
  // Only the low half can be a checksum of ours.
  work.identityCrc = static_cast<std::uint16_t>(record.IdentityCrc() & 0xFFFF);
}

void DrawRow(const FormState& form, int row, std::string_view label, int valueColumn, std::string_view value) {
  Colour(form, kWhite);
  WriteAtXY(4, row, label);
  Colour(form, kYellow);
  WriteAtXY(valueColumn, row, value);
}

// A lone backslash is how the record says that there is no Hudson base. Only the display changes;
// the stored value stays a backslash.
std::string HudsonShown(std::string_view path) { return path == "\\" ? std::string(kNoHudsonBase) : std::string(path); }

void DrawForm(const FormState& form) {
  const ConfigRecord& record = form.record;
  Colour(form, kLightRed);
  platform::GotoXY(16, 9);
  bool lineEnd = false;
  std::string host = common::EnvironmentLine("Running under MS Windows", lineEnd);
  platform::Write(host);
  if (lineEnd) platform::WriteLn();
  platform::GotoXY(15, 2);
  platform::WriteLn(record.Text(cfg::kVersionLabel, cfg::kShortCapacity) + " " + std::string(kEditorVersionText) +
                    " - " + " October 14, 1995");
  Colour(form, kWhite);
  DrawRow(form, 4, "Enter Your Name: ", kIdentityColumn, record.SysopName());
  DrawRow(form, 5, "Enter Board Name: ", kIdentityColumn, record.BoardName());
  DrawRow(form, 6, "Enter City and State: ", kIdentityColumn, record.CityState());
  DrawRow(form, 7, "Enter Net Address: ", kIdentityColumn, record.NetAddress());
  Colour(form, kWhite);
  WriteAtXY(4, 8, "Current Report Starting Date:  " + common::FormatDayNumber(record.ReportStartDay()));
  DrawRow(form, 10, "Enter Hudson Messagebase Path (if any).", kPathColumn, HudsonShown(record.HudsonPath()));
  DrawRow(form, 11, "Enter Path to place data files.", kPathColumn, common::PathCase(record.DataPath()));
  DrawRow(form, 12, "Enter Path to AREAS.TLM", kPathColumn, common::PathCase(record.AreasPath()));
  DrawRow(form, 13, "Enter Directory for Area Reports: ", kPathColumn, common::PathCase(record.AreaReportDir()));
  DrawRow(form, 14, "Enter Directory for Report Summary: ", kPathColumn, common::PathCase(record.SummaryDir()));
  Colour(form, kLightCyan);
  // The five blanks after "Press" cover columns 45 to 49, and the key name is then written in its
  // own colour into columns 46 to 48.
  WriteAtXY(40, 15, "Press     to accept data.");
  Colour(form, kLightRed);
  WriteAtXY(46, 15, "F10");
}

// Esc in any field: nothing is written.
[[noreturn]] void Abandon() {
  // Closing the form first restores the window that was there before it. ClrScr clears only the
  // current window, so otherwise just the inside of the box would be wiped.
  ClosePopup();
  ClearScreenAndEnd();
}

void NoteChange(FormState& form, std::string_view edited, std::string_view stored) {
  // The flag is only ever raised, so changing a field and then typing the old value back still
  // brings up the save question. Paths arrive here after PathCase, so one which that call rewrites
  // counts as changed even if nobody typed in it.
  if (edited != stored) form.dataChanged = true;
}

// Returns a reference, so EditIdentity reads the start value and stores the result through the
// same call. Any entry other than 1 to 3 gives the net address; HandleEntry passes only 1 to 4.
std::string& IdentityCopy(FormState& form, std::uint16_t entry) {
  switch (entry) {
    case 1:
      return form.work.sysopName;
    case 2:
      return form.work.boardName;
    case 3:
      return form.work.cityState;
    default:
      return form.work.netAddress;
  }
}

// Has to keep the same order of entries as IdentityCopy, or a field would be compared with the
// stored text of another.
std::string StoredIdentity(const FormState& form, std::uint16_t entry) {
  switch (entry) {
    case 1:
      return form.record.SysopName();
    case 2:
      return form.record.BoardName();
    case 3:
      return form.record.CityState();
    default:
      return form.record.NetAddress();
  }
}

void EditIdentity(FormState& form, std::uint16_t entry) {
  // Entries 1 to 4 are on rows 4 to 7, where DrawForm writes them.
  int row = 3 + entry;
  if (entry == 1) ClearRowFrom(kMessageColumn, kDirectoryRow);
  platform::GotoXY(kIdentityColumn, row);
  std::string result;
  common::EditField(result, IdentityCopy(form, entry), kIdentityLength, form.navCode);
  // Messages of the path fields can outlast their field: a note about missing messagebase files
  // stays on its row while the user moves back up. Leaving the first entry wipes both message
  // rows.
  if (entry == 1) {
    ClearRowFrom(kMessageColumn, kDirectoryRow);
    ClearRowFrom(kMessageColumn, kFileRow);
  }
  if (result.size() > kIdentityLength) result.resize(kIdentityLength);
  NoteChange(form, result, StoredIdentity(form, entry));
  // Abandon does not return, so the working copy is replaced only when the user stays in the form
  // or accepts it.
  if (form.navCode == common::kNavAbandon) Abandon();
  IdentityCopy(form, entry) = result;
}

// Before a held path is edited again: why it was held.
void ShowWhyHeld(FormState& form, std::uint16_t entry) {
  // Each flag is cleared as its message appears, so the reason is shown once per hold. The two
  // messages share a row without clashing, because a path that is too long is never checked for
  // its directory.
  if (form.directoryMissing[entry]) {
    ShowMessage(kDirectoryRow, kDirectoryMissing);
    form.directoryMissing[entry] = false;
  }
  if (form.pathTooLong[entry]) {
    ShowMessage(kDirectoryRow, kPathTooLong);
    form.pathTooLong[entry] = false;
  }
}

// A path whose closing separator does not fit in the record would be stored
// cut, naming another folder: it holds the cursor, and is not checked.
bool HoldOnOverlongPath(FormState& form, std::uint16_t entry, std::string_view path) {
  // A path of 78 characters with its separator makes 79 and passes. One of 79 characters that ends
  // in anything else is held, and so is an empty one; the test for empty also has to come before
  // back().
  if (path.size() <= kPathLength && !path.empty() && common::IsPathSeparator(path.back())) return false;
  form.pathTooLong[entry] = true;
  // Replaces the code of the key just pressed, so Navigate returns the same entry and even F10 can
  // not leave this field with such a path.
  form.navCode = common::kNavStay;
  ClearRowFrom(kMessageColumn, kDirectoryRow);
  ShowMessage(kDirectoryRow, kPathTooLong);
  return true;
}

// A missing directory holds the cursor in its field.
void HoldOnMissingDirectory(FormState& form, std::uint16_t entry, std::string_view path) {
  if (DirectoryFound(path)) return;
  // The handler decides whether to show a message now; the flag makes ShowWhyHeld show it when the
  // field is edited again.
  form.directoryMissing[entry] = true;
  form.navCode = common::kNavStay;
}

void EditHudsonPath(FormState& form) {
  ClearRowFrom(kMessageColumn, kDirectoryRow);
  ShowWhyHeld(form, 8);
  platform::GotoXY(kPathColumn, 10);
  std::string result;
  common::EditPath(result, form.work.hudsonPath, kPathLength, kPathWindow, form.navCode);
  // A lone backslash means no Hudson base, so it is accepted without the checks on files and
  // directory, and the explaining text takes its place on the row.
  if (result == "\\") {
    WriteAtXY(kPathColumn, 10, kNoHudsonBase);
  } else {
    if (form.navCode == common::kNavAbandon) Abandon();
    result = common::PathCase(result);
    ClearRowFrom(kMessageColumn, kFileRow);
    if (!HoldOnOverlongPath(form, 8, result)) {
      // Only a warning: the cursor is held for a missing directory, not for missing files. Joining
      // the name directly is sound because HoldOnOverlongPath has just established that the path
      // ends in a separator.
      if (!FileExists(result + "MSGHDR.BBS")) ShowMessage(kFileRow, kNoHudsonFiles);
      HoldOnMissingDirectory(form, 8, result);
      if (form.directoryMissing[8]) ClearRowFrom(kMessageColumn, kDirectoryRow);
    }
  }
  // Stored even when the path is held, so the next round of editing starts from what was typed and
  // not from the older value.
  form.work.hudsonPath = result;
  NoteChange(form, result, form.record.HudsonPath());
}

void EditAreasPath(FormState& form) {
  ShowWhyHeld(form, 10);
  // The missing file has a flag of its own because it does not hold the cursor. The message stays
  // on its row when the user moves on and is written again when entry 10 is next edited.
  if (form.areasFileMissing[10]) {
    ShowMessage(kFileRow, kNoAreasFile);
    form.areasFileMissing[10] = false;
  }
  platform::GotoXY(kPathColumn, 12);
  std::string result;
  common::EditPath(result, form.work.areasPath, kPathLength, kPathWindow, form.navCode);
  if (form.navCode == common::kNavAbandon) Abandon();
  // Both rows are wiped before the new checks, so a message about the previous text can not remain
  // beside a corrected path.
  ClearRowFrom(kMessageColumn, kDirectoryRow);
  ClearRowFrom(kMessageColumn, kFileRow);
  result = common::PathCase(result);
  if (!HoldOnOverlongPath(form, 10, result)) {
    if (!FileExists(result + "AREAS.TLM")) {
      ShowMessage(kFileRow, kNoAreasFile);
      form.areasFileMissing[10] = true;
    }
    HoldOnMissingDirectory(form, 10, result);
    if (form.directoryMissing[10]) ClearRowFrom(kMessageColumn, kDirectoryRow);
  }
  form.work.areasPath = result;
  NoteChange(form, result, form.record.AreasPath());
}

// Entries 9, 11 and 12: a directory that must exist.
void EditDirectory(FormState& form, std::uint16_t entry, std::string& copy, std::string_view stored,
                   std::string_view missingText) {
  ShowWhyHeld(form, entry);
  // Entries 9, 11 and 12 come out on rows 11, 13 and 14, matching DrawForm.
  platform::GotoXY(kPathColumn, 2 + entry);
  std::string result;
  common::EditPath(result, copy, kPathLength, kPathWindow, form.navCode);
  if (form.navCode == common::kNavAbandon) Abandon();
  ClearRowFrom(kMessageColumn, kDirectoryRow);
  result = common::PathCase(result);
  if (!HoldOnOverlongPath(form, entry, result)) {
    HoldOnMissingDirectory(form, entry, result);
    if (form.directoryMissing[entry]) ShowMessage(kDirectoryRow, missingText);
  }
  // `copy` refers to a field of form.work, so this is where the typed path is kept, held or not.
  copy = result;
  NoteChange(form, result, stored);
}

void HandleEntry(FormState& form) {
  Colour(form, kYellow);
  std::uint16_t entry = form.fieldIndex;
  switch (entry) {
    case 1:
    case 2:
    case 3:
    case 4:
      EditIdentity(form, entry);
      break;
    case 8:
      EditHudsonPath(form);
      break;
    case 9:
      EditDirectory(form, 9, form.work.dataPath, form.record.DataPath(), kDirectoryMissingShort);
      break;
    case 10:
      EditAreasPath(form);
      break;
    case 11:
      EditDirectory(form, 11, form.work.areaReportDir, form.record.AreaReportDir(), kDirectoryMissing);
      break;
    case 12:
      EditDirectory(form, 12, form.work.summaryDir, form.record.SummaryDir(), kDirectoryMissing);
      break;
    default:
      break;  // 5 to 7 have no field: passed over in the same direction
  }
  // Entries 5 to 7 leave navCode untouched, so the last move repeats by itself: going on from 4
  // passes 5, 6 and 7 and stops at 8, and going back from 8 ends at 4.
  form.fieldIndex = Navigate(form.fieldIndex, form.navCode);
}

// Only records the answer. The write waits until RunEditor has closed the main box.
void AskToSave(FormState& form) {
  OpenPopup(10, 9, 65, 13, kBoxTitle, kGreen, kYellow, kLightMagenta);
  WriteAtXY(15, 2, "Save New Data? ");
  Colour(form, kWhite);
  platform::WriteLn("Y / N ");
  form.saveAnswer = WaitForAnswer();
  ClosePopup();
}

void SaveRecord(FormState& form) {
  ConfigRecord& record = form.record;
  const WorkingCopies& work = form.work;
  record.SetText(cfg::kSysopName, cfg::kShortCapacity, work.sysopName);
  record.SetText(cfg::kBoardName, cfg::kShortCapacity, work.boardName);
  record.SetText(cfg::kCityState, cfg::kShortCapacity, work.cityState);
  record.SetText(cfg::kNetAddress, cfg::kShortCapacity, work.netAddress);
  record.SetInt32(cfg::kReportStartDay, common::DateToDayNumber(work.year, work.month, work.day));
  record.SetText(cfg::kHudsonPath, cfg::kPathCapacity, work.hudsonPath);
  record.SetText(cfg::kDataPath, cfg::kPathCapacity, work.dataPath);
  record.SetText(cfg::kAreasPath, cfg::kPathCapacity, work.areasPath);
  record.SetText(cfg::kAreaReportDir, cfg::kPathCapacity, work.areaReportDir);
  record.SetText(cfg::kSummaryDir, cfg::kPathCapacity, work.summaryDir);
  // Has to come after the texts are set and before the write: earlier it would work on the old
  // names, later its result would not reach the file.
  UpdateIdentityCrc(record);
  WriteConfigFile(kConfigFileName, record);
}

void StartScreen(FormState& form) {
  common::InitEnvironment();
  // Before any colour is set, because SetTextColour and SetBackground consult the screen kind that
  // this call stores.
  InitPopups();
  form.colourOn = !common::Environment.desqViewPresent;
  // Read before the green background is set, or the attribute the program was started with would
  // be lost.
  form.savedAttr = platform::TextAttr();
  if (form.colourOn) {
    SetBackground(kGreen);
    SetTextColour(kWhite);
  }
  platform::ClrScr();
  if (platform::CurrentTextMode() == platform::kColourTextMode) {
    FillShadeScreen();
  } else {
    // Other text modes get no shaded background, and from here on Colour does nothing.
    form.colourOn = false;
  }
  DrawHeader();
  platform::GotoXY(1, 5);
}

}  // namespace

// Next and previous wrap around: 12 goes on to 1, and 1 goes back to 12. Accept and abandon give
// 17, which is above kLastField and so ends the form. The stay code, like any unknown one, keeps
// the entry.
std::uint16_t Navigate(std::uint16_t fieldIndex, std::uint8_t navCode) {
  switch (navCode) {
    case common::kNavNext:
      return fieldIndex == kLastField ? 1 : fieldIndex + 1;
    case common::kNavPrevious:
      return fieldIndex == 1 ? kLastField : fieldIndex - 1;
    case common::kNavFirst:
      return 1;
    case common::kNavLast:
      return kLastField;
    case common::kNavAccept:
    case common::kNavAbandon:
      return kLastField + 5;
    default:
      return fieldIndex;
  }
}

void RunEditor() {
  FormState form;
  StartScreen(form);
  if (!FileExists(kOpenName)) AskToCreate(form);
  LoadRecord(form);
  // Does not raise dataChanged, so the stamp alone never leads to the save question.
  StampVersion(form.record);
  FillWorkingCopies(form);
  OpenPopup(5, 5, 75, 23, kBoxTitle, kBlue, kYellow, kYellow);
  DrawForm(form);
  form.fieldIndex = 1;
  Colour(form, kYellow);
  while (form.fieldIndex <= kLastField) HandleEntry(form);
  if (form.dataChanged) AskToSave(form);
  // Puts the full window back before ClosingBox draws, since that box is placed relative to the
  // current window.
  ClosePopup();
  if (IsYes(form.saveAnswer)) SaveRecord(form);
  ClosingBox(form);
}

}  // namespace config
