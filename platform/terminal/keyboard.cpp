#include "platform/terminal/keyboard.h"

#include <optional>

#include "platform/terminal/screen.h"

namespace platform {
namespace {

constexpr std::uint8_t kEscape = 27;

std::optional<std::uint8_t>& PendingScanCode() {
  static std::optional<std::uint8_t> pending;
  return pending;
}

}  // namespace

bool KeyPressed() {
  if (PendingScanCode()) return true;
  ScreenPresenter* presenter = Presenter();
  return presenter != nullptr && presenter->KeyWaiting();
}

std::uint8_t ReadKey() {
  std::optional<std::uint8_t>& pending = PendingScanCode();
  if (pending) {
    std::uint8_t code = *pending;
    pending.reset();
    return code;
  }
  ScreenPresenter* presenter = Presenter();
  // Without anything to read from, the only sound answer is to give up.
  if (presenter == nullptr) return kEscape;
  PresentScreen();
  KeyStroke key = presenter->NextKey();
  if (!key.extended) return key.code;
  pending = key.code;
  return 0;
}

void ResetKeyboard() { PendingScanCode().reset(); }

}  // namespace platform
