#include "cli/Arguments.h"

#include "cli/Console.h"

namespace quelvo::cli {

ArgumentReader::ArgumentReader(int argc, wchar_t** argv, int first) : argc_(argc), argv_(argv), next_(first) {}

bool ArgumentReader::Next() {
  for (;;) {
    if (next_ >= argc_) return false;
    whole_ = Argument(argv_[next_++]);
    inline_.reset();
    option_ = !optionsEnded_ && whole_.size() > 1 && whole_[0] == u'-';
    if (option_ && whole_ == u"--") {
      optionsEnded_ = true;
      continue;
    }
    name_ = whole_;
    if (option_ && whole_.rfind(u"--", 0) == 0) {
      if (size_t eq = whole_.find(u'='); eq != std::u16string::npos) {
        name_ = whole_.substr(0, eq);
        inline_ = whole_.substr(eq + 1);
      }
    }
    return true;
  }
}

std::optional<std::u16string> ArgumentReader::Value() {
  if (inline_) return inline_;
  if (next_ >= argc_) return std::nullopt;
  return Argument(argv_[next_++]);
}

std::optional<long> WholeNumber(std::u16string_view text, long min, long max) {
  if (text.empty() || text.size() > 9) return std::nullopt;
  long v = 0;
  for (char16_t c : text) {
    if (c < u'0' || c > u'9') return std::nullopt;
    v = v * 10 + (c - u'0');
  }
  if (v < min || v > max) return std::nullopt;
  return v;
}

std::optional<std::string> AsciiArgument(std::u16string_view text) {
  std::string out;
  for (char16_t c : text) {
    if (c < 0x20 || c > 0x7E) return std::nullopt;
    out += static_cast<char>(c);
  }
  return out;
}

}  // namespace quelvo::cli
