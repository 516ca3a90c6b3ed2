/*
 * Runs MergeCookies over a table in which each row gives the stored cookies, the newly received
 * ones, and what both must become. One parameterised test serves all the rows, so a new case needs
 * only a new row.
 */
#include "net/Cookies.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace quelvo {
namespace {

struct CookieCase {
  const char* name;
  Text cookies;
  Text fresh;
  Text expected;
  Text expectedFresh;
};

class MergeCookiesTest : public ::testing::TestWithParam<CookieCase> {};

TEST_P(MergeCookiesTest, Merges) {
  const CookieCase& c = GetParam();
  // Working copies, because the call rewrites both arguments and the row is const. The merged list
  // must come back both as the result and in the first argument.
  Text cookies = c.cookies, fresh = c.fresh;
  EXPECT_EQ(MergeCookies(cookies, fresh), c.expected);
  EXPECT_EQ(cookies, c.expected);
  EXPECT_EQ(fresh, c.expectedFresh);
}

// In the first row a=2 replaces a=1 in place, b=x stays and c=3 is appended, giving
// "a=2;b=x;c=3;". The fresh list only loses its space and gains no closing semicolon. Row names
// become test names, so they must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Table, MergeCookiesTest,
    ::testing::Values(CookieCase{"replaceAndAppend", "a=1; b=x", "a=2; c=3", "a=2;b=x;c=3;", "a=2;c=3"},
                      CookieCase{"deleted", "a=1;b=2", "b=deleted", "a=1;", "b=deleted"},
                      CookieCase{"emptyValue", "a=1;b=2", "b=", "a=1;", "b="},
                      CookieCase{"noEquals", "a=1", "flag", "a=1;", "flag"},
                      CookieCase{"emptyNew", "a=1; b = x y", "", "a=1;b=xy", ""},
                      CookieCase{"emptyNewFullWidthSpace", "a=1;\xA1\xA1 b=2", " ", "a=1;b=2", ""},
                      CookieCase{"valueWithEquals", "t=1", "t=a=b;u=2", "t=a=b;u=2;", "t=a=b;u=2"},
                      CookieCase{"emptyName", "a=1", "=x", "a=1;", "=x"},
                      CookieCase{"intoNothing", "", "s=1; path=/", "s=1;path=/;", "s=1;path=/"},
                      CookieCase{"caseSensitiveNames", "A=1", "a=2", "A=1;a=2;", "a=2"},
                      CookieCase{"firstOfTwoReplaced", "a=1;a=9", "a=2", "a=2;a=9;", "a=2"},
                      CookieCase{"chineseValue", "n=房间", "m=主播", "n=房间;m=主播;", "m=主播"}),
    [](const auto& info) { return std::string(info.param.name); });

// Google Test finds this by argument-dependent lookup and prints the row's name instead of its raw
// bytes.
void PrintTo(const CookieCase& row, std::ostream* os) { *os << row.name; }

}  // namespace
}  // namespace quelvo
