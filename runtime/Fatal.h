#pragma once
// Process-ending failures: exhausted memory and internal errors. Both tell the user and
// end the process; nothing returns from them. In the box mode (the default, the GUI)
// they show a box; in the console mode (console programs, natively always) they write
// the same text to standard error, so no program without a visible window waits on a
// box. Exit codes: 3 out of memory, 4 internal error.
#include <string_view>

namespace quelvo::runtime {

// Installs the handler that turns a failed allocation anywhere (operator new included)
// into the out-of-memory box. Called once at process start; idempotent.
void InstallOutOfMemoryHandler();

enum class FatalMode { kBox, kConsole };
// Chosen once at process start, before anything can fail.
void SetFatalMode(FatalMode mode);

inline constexpr unsigned kExitOutOfMemory = 3;
inline constexpr unsigned kExitInternalError = 4;

[[noreturn]] void OutOfMemory();

// An internal error the program cannot go on from; what is a short ASCII description.
[[noreturn]] void FatalError(std::string_view what);

// Allocation from the process heap that never answers null: a failure is OutOfMemory().
void* HeapAllocOrDie(std::size_t bytes, bool zeroFill = true);
void* HeapReAllocOrDie(void* block, std::size_t bytes);  // new bytes are not cleared
void HeapFreeBlock(void* block) noexcept;

}  // namespace quelvo::runtime
