#pragma once
// Reading a command's arguments, one at a time, the same way for every command:
// options are "-x", "--name", "--name value" and "--name=value"; "--" ends the options;
// a lone "-" (standard input) and everything after "--" are positional.
#include <optional>
#include <string>
#include <string_view>

namespace quelvo::cli {

class ArgumentReader {
 public:
  // Reads argv[first] to argv[argc - 1].
  ArgumentReader(int argc, wchar_t** argv, int first);

  // Takes the next argument; false when none is left.
  bool Next();
  bool IsOption() const { return option_; }
  // The whole argument taken.
  const std::u16string& Whole() const { return whole_; }
  // An option's name without its inline value ("--port" of "--port=80"); a positional
  // argument's whole text.
  const std::u16string& Name() const { return name_; }
  bool HasInlineValue() const { return inline_.has_value(); }
  // The option's value: its inline "=value", else the argument after it (which is then
  // taken); nothing when there is none.
  std::optional<std::u16string> Value();

 private:
  int argc_;
  wchar_t** argv_;
  int next_;
  bool optionsEnded_ = false;
  bool option_ = false;
  std::u16string whole_, name_;
  std::optional<std::u16string> inline_;
};

// A whole decimal number from min to max, or nothing (signs, spaces and other
// characters are refused, so "08" is 8 and "+8" is nothing).
std::optional<long> WholeNumber(std::u16string_view text, long min, long max);

// An argument as ASCII, or nothing when it holds anything else (control characters too).
std::optional<std::string> AsciiArgument(std::u16string_view text);

}  // namespace quelvo::cli
