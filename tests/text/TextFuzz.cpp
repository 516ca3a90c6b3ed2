// Fuzz entry: every scanning and converting text operation on arbitrary bytes. The first
// byte chooses the sought text's length and the options; the sanitizers catch any read
// outside the input, the checks below any wrong match.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "text/Encoding.h"
#include "text/Text.h"
#include "text/WideText.h"

using namespace quelvo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const unsigned flags = data[0];
  // One byte drives several choices at once. With flags 0x1B (27), k is 27 % 5 = 2, bit 3 turns
  // folding on and start is 1 - 1 = 0.
  const size_t k = flags % 5;
  // Without this check, size - 1 - k below would wrap around and give the text a huge length.
  if (size < 1 + k) return 0;
  const Text sought(reinterpret_cast<const char*>(data + 1), k);
  const Text text(reinterpret_cast<const char*>(data + 1 + k), size - 1 - k);
  const bool fold = flags & 0x08;
  // The range is -1 to 6, so starts before the text and past the end of a short one both occur.
  const int start = static_cast<int>((flags >> 4) % 8) - 1;

  int at = TextFind(text, sought, start, fold);
  if (at != -1) {
    // A found position counts bytes from 1, hence the at - 1 in these checks.
    if (at < 1 || static_cast<size_t>(at - 1) + sought.size() > text.size()) std::abort();
    if (!fold && text.compare(static_cast<size_t>(at - 1), sought.size(), sought) != 0) std::abort();
    if (TextCompare(TextView(text).substr(static_cast<size_t>(at - 1), sought.size()), sought, false) != 0) {
      std::abort();
    }
  }
  // TextReplace takes a case-sensitive flag where TextFind takes an ignore-case one, so fold is
  // inverted here to make both look for the same matches.
  Text removed = TextReplace(text, sought, std::nullopt, start, std::nullopt, !fold);
  if (removed.size() > text.size()) std::abort();
  // Deleting a match of at least one byte has to shorten the text, so an equal size means that the
  // find and the replace disagree.
  if (!sought.empty() && at != -1 && !fold && removed.size() == text.size()) std::abort();
  TextReplace(text, sought, TextView("xyz"), start, static_cast<int>(flags % 3), fold);
  std::vector<Text> parts = TextSplit(text, TextView(sought), flags % 2 ? std::optional<int>(3) : std::nullopt);
  size_t total = 0;
  for (const Text& p : parts) total += p.size();
  // Pieces are cut out of the text without their separators, so together they cannot be longer
  // than it.
  if (total > text.size()) std::abort();
  int length = 0, after = 0;
  BetweenOptions options;
  options.start = start;
  options.outLength = &length;
  options.outPosAfterLeft = &after;
  Text between = TextBetween(text, sought, TextView(sought).substr(0, 1), options);
  if (between.size() > text.size()) std::abort();
  if (TextTrim(text).size() > text.size() || TextStripSpaces(text).size() > text.size()) std::abort();
  TextToInt(text);
  TextToInt64(text);
  TextToDouble(text);

  static const unsigned pages[] = {936, 65001, 1200, 1252, 950, 932};
  std::u16string wide = AnsiToWide(text, pages[flags % 6]);
  WideToAnsi(wide, pages[(flags >> 3) % 6]);
  Utf8ToAnsi(text);

  WideText w = WideText::FromWide(wide);
  std::u16string ws = AnsiToWide(sought);
  w.IndexOf(std::u16string_view(ws), start, fold);
  w.LastIndexOf(std::u16string_view(ws), std::nullopt, fold);
  std::vector<std::u16string> pieces;
  w.SplitToWide(ws, pieces, fold);
  WideText c = w.Clone();
  c.ReplaceAll(std::u16string_view(ws), std::u16string_view(u"ab"), 0, static_cast<int>(flags % 3), fold);
  c.ReplaceRange(start, static_cast<int>(k) - 1, std::u16string_view(ws));
  c.TrimChars(std::u16string_view(ws));
  c.Insert(std::u16string_view(ws), start * 3);
  c.Mid(start, static_cast<int>(k));
  c.ToUpper();
  c.ToHalfWidth();
  c.GetText();
  c.ToInt(fold);
  // The pointer is null for an object without a holder. Otherwise the unit after the text must
  // still be zero after the edits above.
  if (c.GetPointer() && c.GetPointer()[c.GetLength()] != 0) std::abort();
  return 0;
}
