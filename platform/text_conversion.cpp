#include "platform/text_conversion.h"

#include <iconv.h>

#include <array>
#include <cerrno>

namespace platform {

namespace {

class Converter {
 public:
  Converter(std::string_view to, std::string_view from)
      : cd_(iconv_open(std::string(to).c_str(), std::string(from).c_str())) {}
  ~Converter() {
    if (Usable()) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  bool Usable() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // A byte that cannot be converted is replaced and skipped, or ends the
  // conversion; iconv's shift state is reset after it.
  bool Run(std::string_view text, std::string& out, Unconvertible onBad, std::string_view replacement) {
    out.clear();
    out.reserve(text.size());
    // iconv takes a non-const input pointer but never writes through it.
    char* in = const_cast<char*>(text.data());
    std::size_t inLeft = text.size();
    std::array<char, 4096> buffer{};
    while (inLeft > 0) {
      char* dest = buffer.data();
      std::size_t destLeft = buffer.size();
      const std::size_t done = iconv(cd_, &in, &inLeft, &dest, &destLeft);
      out.append(buffer.data(), buffer.size() - destLeft);
      if (done != static_cast<std::size_t>(-1) || errno == E2BIG) continue;
      if (onBad == Unconvertible::kFail) return false;
      out += replacement;
      ++in;
      --inLeft;
      iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    }
    // A stateful set ends in its initial shift state.
    char* dest = buffer.data();
    std::size_t destLeft = buffer.size();
    iconv(cd_, nullptr, nullptr, &dest, &destLeft);
    out.append(buffer.data(), buffer.size() - destLeft);
    return true;
  }

 private:
  iconv_t cd_;
};

// Names as sets are named (letters, digits, '-', '_', ':', '.'), nothing
// that iconv could take for a module path: the names come from mail.
bool PlainName(std::string_view name) {
  if (name.empty() || name.size() > 64) return false;
  for (char ch : name) {
    const bool letterOrDigit = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
    if (!letterOrDigit && ch != '-' && ch != '_' && ch != ':' && ch != '.') return false;
  }
  return name.find("..") == std::string_view::npos;
}

}  // namespace

bool KnowsCharset(std::string_view name) {
  return PlainName(name) && Converter("UTF-8", name).Usable() && Converter(name, "UTF-8").Usable();
}

bool ConvertText(std::string_view text, std::string_view from, std::string_view to, std::string& out,
                 Unconvertible onBad, std::string_view replacement) {
  if (!PlainName(from) || !PlainName(to)) return false;
  Converter converter(to, from);
  if (!converter.Usable()) return false;
  return converter.Run(text, out, onBad, replacement);
}

}  // namespace platform
