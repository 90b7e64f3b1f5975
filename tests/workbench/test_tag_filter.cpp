// The tag filter: the operators, Soundex, how lines combine ("and" before "or"), the field expression
// expanded in capitals, and the preset texts of a filter.
#include <gtest/gtest.h>

#include "app/base/event_log.h"
#include "app/base/messages.h"
#include "app/base/settings.h"
#include "app/base/text_transforms.h"
#include "formats/tag_common.h"
#include "formats/tag_uni.h"
#include "workbench/tag_filter.h"

// Lets googletest print QString values as quoted text in failure messages.
void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

using namespace zeb;

namespace {

// Each test starts with settings and messages reset, no log sink, Use switched on, and a tag with
// album Live, artist Queen and year 1986.
class TagFilterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSettingsRecord();
    InitMessages(false, QString());
    SetLogSink(nullptr);
    tag_.SetFileName(QStringLiteral("/music/album/01 song.mp3"));
    tag_.FieldSet(fldFilename, QStringLiteral("01 song.mp3"));
    tag_.FieldSet(fldAlbum, QStringLiteral("Live"));
    tag_.FieldSet(fldArtist, QStringLiteral("Queen"));
    tag_.FieldSet(fldYear, QStringLiteral("1986"));
    filter_.bUse = true;
  }
  // A line whose result is fixed: the constant "x" compared with "x" or "y".
  static TFilterLine Fixed(bool result, const char* next) {
    return {QStringLiteral("x"), QStringLiteral("="), result ? QStringLiteral("X") : QStringLiteral("Y"),
            QString::fromLatin1(next)};
  }
  TUNItag tag_;
  TTagFilter filter_;
};

}  // namespace

// Soundex keeps the first letter, codes the consonants after it, skips vowels and pads with zeros.
// "Robert" gives R, b 1, r 6, t 3, so "R163"; "Lee" pads to "L000"; length 2 cuts "queen" to "Q5";
// an empty text gives an empty code.
TEST(SoundexTest, PublishedCodesAndShortTexts) {
  struct Case {
    const char* text;
    int length;
    const char* code;
  } cases[] = {
      {"Robert", 4, "R163"}, {"Rupert", 4, "R163"}, {"Ashcraft", 4, "A261"}, {"Tymczak", 4, "T522"},
      {"pfister", 4, "P236"}, {"Lee", 4, "L000"},   {"", 4, ""},            {"queen", 2, "Q5"},
  };
  for (const Case& c : cases) EXPECT_EQ(Soundex(QString::fromLatin1(c.text), c.length), QString::fromLatin1(c.code)) << c.text;
}

// "=" and the orderings are case-sensitive, so "B" > "a" fails, while "?" wildcard-matches
// regardless of case. "~" matches ROBERTSON with Rupert, whose Soundex codes agree. "$" needs the
// left text inside the right, and an empty left never matches. "&" is a regular expression, and a
// broken pattern fails both "&" and "!&". An unknown operator gives false.
TEST(FilterCompareTest, EveryOperator) {
  struct Case {
    const char* left;
    const char* op;
    const char* right;
    bool result;
  } cases[] = {
      {"abc", "=", "abc", true},     {"abc", "=", "ABC", false},   {"abc", "!=", "ABC", true},
      {"b", ">=", "b", true},        {"b", ">", "a", true},        {"B", ">", "a", false},
      {"a", "<=", "a", true},        {"a", "<", "b", true},        {"LIVE 1986", "?", "live*", true},
      {"STUDIO", "?", "live*", false}, {"STUDIO", "!?", "live*", true},
      {"ROBERTSON", "~", "Rupert", true}, {"ROBERT", "~", "Smith", false}, {"ROBERT", "!~", "Smith", true},
      {"Live", "$", "Live at the BBC", true}, {"Live", "!$", "Live at the BBC", false},
      {"", "$", "Live at the BBC", false},   {"1986", "&", "^19[0-9]{2}$", true},
      {"2001", "!&", "^19", true},           {"x", "&", "(", false}, {"x", "!&", "(", false},
      {"x", "??", "x", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FilterCompare(QString::fromUtf8(c.left), QString::fromLatin1(c.op), QString::fromUtf8(c.right)), c.result)
        << c.left << ' ' << c.op << ' ' << c.right;
}

TEST_F(TagFilterTest, AndBindsTighterThanOr) {
  // A and B or C == (A and B) or C; an empty combination acts as "or".
  struct Case {
    bool a, b, c;
    const char* ab;
    const char* bc;
    bool pass;
  } cases[] = {
      {true, true, false, "and", "or", true},   {true, false, false, "and", "or", false},
      {false, false, true, "and", "or", true},  {false, true, true, "or", "and", true},
      {true, false, false, "or", "and", true},  {false, true, false, "or", "and", false},
      {false, false, true, "and", "", true},    {true, false, false, " AND ", "", false},
  };
  for (const Case& c : cases) {
    filter_.lines = {Fixed(c.a, c.ab), Fixed(c.b, c.bc), Fixed(c.c, "")};
    EXPECT_EQ(filter_.Check(tag_), c.pass) << c.a << c.ab << c.b << c.bc << c.c;
  }
}

TEST_F(TagFilterTest, ExpandsTheFieldInCapitalsAndTheValueAsItStands) {
  // The album, expanded in capitals, is found within the value, so the line passes.
  filter_.lines = {{QStringLiteral("%l%"), QStringLiteral("$"), QStringLiteral("Live at the BBC"), {}}};
  EXPECT_TRUE(filter_.Check(tag_));
  filter_.lines = {{QStringLiteral("%a% %y%"), QStringLiteral("="), QStringLiteral("%A% 1986"), {}}};
  EXPECT_TRUE(filter_.Check(tag_));
  filter_.lines = {{QStringLiteral("%l%"), QStringLiteral("$"), QStringLiteral("Studio sessions"), {}}};
  EXPECT_FALSE(filter_.Check(tag_));
  // While Use is on, AcceptFile agrees with Check; with Use off, every file passes.
  EXPECT_FALSE(filter_.AcceptFile(tag_));
  // "Use" off, or no line with a field: every file passes.
  filter_.bUse = false;
  EXPECT_TRUE(filter_.AcceptFile(tag_));
  filter_.bUse = true;
  // After Clear, with Use on again, a filter with no line holding a field passes.
  filter_.Clear();
  filter_.bUse = true;
  EXPECT_TRUE(filter_.Check(tag_));
}

TEST_F(TagFilterTest, PresetTextsRoundTrip) {
  filter_.lines = {{QStringLiteral("%L%"), QStringLiteral("$"), QStringLiteral("Live at \"the\" BBC, 1"), QStringLiteral("and")},
                   {QStringLiteral("%A% - %T%"), QStringLiteral("!="), QString(), QStringLiteral("or")},
                   {QStringLiteral("%Y%"), QStringLiteral(">="), QStringLiteral("1980"), QString()}};
  QString f1, f2, f3, f4;
  // ToTexts writes each column as one comma-joined text and leaves the last line's combination
  // empty. The value with quotes and a comma comes back unchanged, so those characters are kept
  // apart from the separators.
  filter_.ToTexts(f1, f2, f3, f4);
  EXPECT_EQ(f2, QStringLiteral("$,!=,>="));
  EXPECT_EQ(f4, QStringLiteral("and,or,"));
  TTagFilter back;
  back.FromTexts(f1, f2, f3, f4);
  EXPECT_EQ(back.lines, filter_.lines);
  // "0" and "1" are read as "and" and "or"; the last line never keeps a combination.
  back.FromTexts(QStringLiteral("a,b"), QStringLiteral("=,="), QStringLiteral("x,y"), QStringLiteral("0,1"));
  ASSERT_EQ(back.lines.size(), 2u);
  EXPECT_EQ(back.lines[0].sNext, QStringLiteral("and"));
  EXPECT_EQ(back.lines[1].sNext, QString());
  // Empty texts still yield one line.
  back.FromTexts(QString(), QString(), QString(), QString());
  EXPECT_EQ(back.lines.size(), 1u);
}
