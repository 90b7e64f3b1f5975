// The text helpers of web-source scripts: finding a line, cleaning HTML, the year in a text.
#include <gtest/gtest.h>

#include "online/web_text.h"

namespace zeb {
namespace {

TEST(WebText, FindRowFromAStartLine) {
  const QStringList sl{QStringLiteral("<html>"), QStringLiteral("<td>Title</td>"), QStringLiteral("x"),
                       QStringLiteral("<TD>title two</TD>"), QStringLiteral("end")};
  const struct {
    int start, end;
    const char* content;
    bool found;
    int row;
  } cases[] = {
      {0, 0, "title", true, 1},      // letter case ignored; 0 as the end means the last line
      {2, 0, "title", true, 3},      // from the start line on
      {2, 2, "title", false, 2},     // within the range only
      {0, 0, "t?tle two", true, 3},  // wildcards of the text stay active
      {0, 99, "end", true, 4},
      {0, 0, "none", false, 0},
  };
  for (const auto& c : cases) {
    int row = c.start;
    EXPECT_EQ(WebFindRow(row, c.end, QLatin1String(c.content), sl), c.found) << c.content;
    EXPECT_EQ(row, c.row) << c.content;
  }
}

TEST(WebText, CleaningAndYears) {
  EXPECT_EQ(CleanHtmlLine(QStringLiteral("  <b>Rock &amp; Roll</b> &quot;x&quot; ")), QStringLiteral("Rock & Roll \"x\""));
  EXPECT_EQ(CleanHtmlMultiLine(QStringLiteral("<p>One</P><p>Two<br>three\r\nfour</p> a > b")),
            QStringLiteral("One\nTwothree\nfour\n a  b"));
  const struct {
    const char* text;
    const char* year;
  } years[] = {{"Released 12 May 1999 (UK)", "1999"}, {"(c) 2001-2003", "2001"}, {"Vol. 12", "12"},
               {"no year", ""}, {"12345", "1234"}, {"", ""}};
  for (const auto& y : years) EXPECT_EQ(YearFromText(QLatin1String(y.text)), QLatin1String(y.year)) << y.text;
}

}  // namespace
}  // namespace zeb
