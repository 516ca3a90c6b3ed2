// quelvo-cli: the resolvers on the command line, for scripts and for handing a stream
// address to a player. The entry only picks the command.
#include <windows.h>

#include "cli/Commands.h"
#include "runtime/Fatal.h"

int wmain(int argc, wchar_t** argv) {
  // A console program: a fatal failure goes to standard error, never to a box nobody sees.
  quelvo::runtime::SetFatalMode(quelvo::runtime::FatalMode::kConsole);
  quelvo::runtime::InstallOutOfMemoryHandler();
  if (argc >= 2) {
    for (const quelvo::cli::Command& c : quelvo::cli::kCommands) {
      if (c.name == argv[1]) return c.run(argc, argv, 2);
    }
  }
  return quelvo::cli::RunResolveCommand(argc, argv, 1);
}
