/*
 * Merges two cookie texts by parsing both into name and value pairs, overwriting or appending the
 * fresh ones, and writing the survivors back with a ';' after each. For example, "a=1;b=2" merged
 * with "b=deleted;c=3" gives "a=1;c=3;".
 */
#include "net/Cookies.h"

#include <vector>

namespace quelvo {

Text MergeCookies(Text& cookies, Text& newCookies) {
  cookies = TextStripSpaces(cookies);
  newCookies = TextStripSpaces(newCookies);
  if (newCookies.empty()) return cookies;

  struct Pair {
    Text name;
    Text value;
  };
  auto parse = [](const Text& text) {
    std::vector<Pair> pairs;
    for (const Text& part : TextSplit(text, TextView(";"))) {
      int eq = TextFind(part, "=");
      if (eq < 0) {
        pairs.push_back({TextTrim(part), Text()});
      } else {
        // TextFind counts from 1, so eq is also the 0-based index just past the '='. Only the
        // first '=' splits: "a=b=c" gives the value "b=c".
        pairs.push_back({TextTrim(TextLeft(part, eq - 1)), part.substr(static_cast<size_t>(eq))});
      }
    }
    return pairs;
  };
  std::vector<Pair> kept = parse(cookies);
  for (Pair& fresh : parse(newCookies)) {
    bool replaced = false;
    for (Pair& old : kept) {
      if (TextEquals(old.name, fresh.name)) {
        old.value = fresh.value;
        replaced = true;
        break;
      }
    }
    if (!replaced) kept.push_back(std::move(fresh));
  }
  Text merged;
  for (const Pair& p : kept) {
    if (p.name.empty() || p.value.empty() || TextEquals(p.value, "deleted")) continue;
    merged += p.name;
    merged += '=';
    merged += p.value;
    merged += ';';
  }
  cookies = TextReplace(merged, ";;", TextView(";"));
  return cookies;
}

}  // namespace quelvo
