// A back-end's checks of its own state. Each back-end has
// `const char* CheckInvariants() const`, answering the first rule its state
// breaks (nullptr when all hold); a CheckedOnReturn at the top of a public
// operation asserts it when the operation returns. Development and
// sanitizer builds check (TALLIMO_CHECK_INVARIANTS, set by CMake unless the
// build is Release); a Release build compiles the checks away. A broken
// rule is a fault of this code, never of the files: it ends the program
// with a run-time error naming the rule.
#pragma once

#include <cstdint>
#include <exception>

namespace msgbase {

#ifdef TALLIMO_CHECK_INVARIANTS
inline constexpr bool kCheckInvariants = true;
#else
inline constexpr bool kCheckInvariants = false;
#endif

// The run-time error of a broken invariant.
inline constexpr std::uint16_t kInvariantBroken = 204;

[[noreturn]] void InvariantBroken(const char* rule);

// The depth of public operations running on one base: only the outermost
// checks, so that one operation calling another is not checked half-way.
struct OperationDepth {
  std::int32_t depth = 0;
};

template <typename Base>
class CheckedOnReturn {
 public:
  explicit CheckedOnReturn(const Base& base) : base_(base) {
    if constexpr (kCheckInvariants) ++base_.operations_.depth;
  }
  // Not while an exception unwinds: the program is ending already.
  ~CheckedOnReturn() noexcept(false) {
    if constexpr (kCheckInvariants) {
      if (--base_.operations_.depth > 0 || std::uncaught_exceptions() > 0) return;
      if (const char* rule = base_.CheckInvariants(); rule != nullptr) InvariantBroken(rule);
    }
  }
  CheckedOnReturn(const CheckedOnReturn&) = delete;
  CheckedOnReturn& operator=(const CheckedOnReturn&) = delete;

 private:
  const Base& base_;
};

}  // namespace msgbase
