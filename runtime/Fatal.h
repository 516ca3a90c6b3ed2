#pragma once
// Process-ending failures: exhausted memory and internal errors. Both show a box
// (standard error natively) and end the process; nothing returns from them.
#include <string_view>

namespace quelvo::runtime {

// Installs the handler that turns a failed allocation anywhere (operator new included)
// into the out-of-memory box. Called once at process start; idempotent.
void InstallOutOfMemoryHandler();

[[noreturn]] void OutOfMemory();

// An internal error the program cannot go on from; what is a short ASCII description.
[[noreturn]] void FatalError(std::string_view what);

// Allocation from the process heap that never answers null: a failure is OutOfMemory().
void* HeapAllocOrDie(std::size_t bytes, bool zeroFill = true);
void* HeapReAllocOrDie(void* block, std::size_t bytes);  // new bytes are not cleared
void HeapFreeBlock(void* block) noexcept;

}  // namespace quelvo::runtime
