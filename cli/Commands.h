#pragma once
// The commands of quelvo-cli, one file each; the program's entry only picks one.
// Each takes the program's arguments from argv[first] on and answers the exit status.
#include <string_view>

namespace quelvo::cli {

int RunResolveCommand(int argc, wchar_t** argv, int first);
int RunServeCommand(int argc, wchar_t** argv, int first);
int RunWatchCommand(int argc, wchar_t** argv, int first);
int RunRecordCommand(int argc, wchar_t** argv, int first);

struct Command {
  std::wstring_view name;  // the first argument that picks it
  int (*run)(int argc, wchar_t** argv, int first);
};

// The named commands; anything else is a resolve too ("quelvo-cli douyu 288016").
inline constexpr Command kCommands[] = {
    {L"resolve", &RunResolveCommand},
    {L"serve", &RunServeCommand},
    {L"watch", &RunWatchCommand},
    {L"record", &RunRecordCommand},
};

}  // namespace quelvo::cli
