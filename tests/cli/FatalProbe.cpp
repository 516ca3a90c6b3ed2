// Runs out of memory in the console mode quelvo-cli selects: the test expects the text on
// standard error and exit code 3, with no box to wait on.
#include <cstddef>
#include <cstdio>

#include "runtime/Fatal.h"

int main() {
  quelvo::runtime::SetFatalMode(quelvo::runtime::FatalMode::kConsole);
  quelvo::runtime::InstallOutOfMemoryHandler();
  // More than a 32-bit process can ever hold: the allocation fails at once.
  volatile std::size_t bytes = static_cast<std::size_t>(-1) / 2;
  char* p = new char[bytes];
  std::printf("allocated %p\n", static_cast<void*>(p));  // not reached
  return 0;
}
