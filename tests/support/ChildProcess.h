#pragma once
// Starting the built programs from a test: quelvo-cli with pipes on its standard handles,
// and helpers for their paths and command lines.
#include <windows.h>

#include <string>
#include <vector>

namespace quelvo::testing {

// Z:\...\bin\<name>: a program of this build.
std::wstring BuiltProgram(const std::wstring& name);
// A helper program beside the running test program (its own build folder).
std::wstring TestProgram(const std::wstring& name);

// A helper program of tests/support (its build folder), such as qv_args_probe.exe.
std::wstring SupportProgram(const std::wstring& name);

// One command line from arguments, quoted so that the C runtime splits it back into them.
std::wstring CommandLine(const std::vector<std::wstring>& args);

struct ChildResult {
  std::string out;    // standard output, bytes as written
  std::string err;    // standard error
  DWORD exitCode = 0xFFFFFFFF;
  bool started = false;
};

// Starts program with args on the given inheritable standard handles, without a window;
// false when it could not be started. The caller owns the handles in pi.
bool StartChild(const std::wstring& program, const std::vector<std::wstring>& args, HANDLE in, HANDLE out,
                HANDLE err, PROCESS_INFORMATION& pi);

// Runs program with args, standard input empty (or the given bytes), standard output and
// error read to the end.
ChildResult RunChild(const std::wstring& program, const std::vector<std::wstring>& args);
ChildResult RunChild(const std::wstring& program, const std::vector<std::wstring>& args, const std::string& input);

// The whole content of a file, read while others may still write it; empty when it
// cannot be opened.
std::string ReadWholeFile(const std::wstring& path);

// The widened text of a GBK or UTF-8 narrow string, through the platform.
std::wstring Widen(const std::string& text, unsigned codePage);

}  // namespace quelvo::testing
