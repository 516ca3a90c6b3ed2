#pragma once
// The cookie texts of the HTTP engine: 'name=value' parts separated by ';'.
#include "text/Text.h"

namespace quelvo {

// Merges newCookies into cookies (both are stripped of spaces in place): a fresh cookie
// replaces the first of the same name (names compare case-sensitively), others are
// appended; cookies without a name or value, or with the value "deleted", are dropped.
// Answers the merged text, which is also stored in cookies.
Text MergeCookies(Text& cookies, Text& newCookies);

}  // namespace quelvo
