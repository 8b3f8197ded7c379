// Checks of msgtool's option values that the option parser leaves open:
// numbers in plain decimal, and dates and times that exist.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

namespace msgtool {

// A number option: decimal digits, a '-' allowed before them. Without it
// the parser would take "" as 0 and "0x10" as 16.
CLI::Validator DecimalNumber();

// "MM-DD-YY" of a day that exists and "HH:MM" of a time of day; otherwise
// false with what is wrong.
bool CheckDate(const std::string& text, std::string& problem);
bool CheckTime(const std::string& text, std::string& problem);

}  // namespace msgtool
