#include "app/base/regex.h"

#include <gtest/gtest.h>

using namespace zeb;

namespace {

QString U(const char* s) { return QString::fromUtf8(s); }

// The message a call raises, or "" when it raises nothing.
template <typename F>
QString ErrorOf(F&& call) {
  try {
    call();
  } catch (const TRegexError& e) {
    return e.Message();
  }
  return QString();
}

TEST(Regex, Match) {
  EXPECT_TRUE(RegexMatch(U("Track 07"), U("\\d+$")));
  EXPECT_FALSE(RegexMatch(U("ABC"), U("abc")));  // case-sensitive
  EXPECT_TRUE(RegexMatch(U("a\U0001D11Eb"), U("^a.b$")));  // a character outside the BMP is one character
  EXPECT_TRUE(RegexMatch(QString(), U("^$")));
  // a lone surrogate in the subject is no error
  QString broken = U("ab");
  broken.insert(1, QChar(0xD800));
  EXPECT_TRUE(RegexMatch(broken, U("b$")));
}

TEST(Regex, Replace) {
  struct {
    const char* subject;
    const char* pattern;
    const char* replacement;
    bool all;
    const char* out;
  } rows[] = {
      {"a1b22c", "\\d+", "#", true, "a#b#c"},
      {"a1b22c", "\\d+", "#", false, "a#b22c"},
      {"Artist - Title", "(.+) - (.+)", "$2 / ${1}", true, "Title / Artist"},
      {"price 5", "(\\d)", "$$$1", true, "price $5"},
      {"ab", "(x)?b", "[$1]", true, "a[]"},   // a group that did not take part is empty
      {"ab", "b", "[$7]", true, "a[]"},       // so is one that does not exist
      {"abc", "x*", "-", true, "-a-b-c-"},    // empty matches advance
      {"no match", "\\d", "x", true, "no match"},
      {"é", "é", "e", true, "e"},
  };
  for (const auto& r : rows)
    EXPECT_EQ(RegexReplace(U(r.subject), U(r.pattern), U(r.replacement), r.all), U(r.out)) << r.pattern;
  // long results grow the output buffer
  const QString many(1000, u'a');
  EXPECT_EQ(RegexReplace(many, U("a"), U("bbbb"), true), QString(4000, u'b'));
}

TEST(Regex, GroupAndReplaceGroups) {
  EXPECT_EQ(RegexGroup(U("Disc 2 of 3"), U("(\\d) of (\\d)"), 2), U("3"));
  EXPECT_EQ(RegexGroup(U("Disc 2 of 3"), U("(\\d) of (\\d)"), 0), U("2 of 3"));
  EXPECT_EQ(RegexGroup(U("Disc 2 of 3"), U("(\\d) of (\\d)"), 5), QString());
  EXPECT_EQ(RegexGroup(U("ab"), U("a(x)?"), 1), QString());

  const QString subject = U("10-20 x");
  const QString pattern = U("(\\d+)-(\\d+)");
  // offsets stay right whichever order the pairs come in and however the lengths change
  EXPECT_EQ(RegexReplaceGroups(subject, pattern, {1, U("one"), 2, U("two")}), U("one-two x"));
  EXPECT_EQ(RegexReplaceGroups(subject, pattern, {2, U("B"), 1, U("A")}), U("A-B x"));
  EXPECT_EQ(RegexReplaceGroups(subject, pattern, {0, U("all"), 1, U("A")}), U("all x"));
  EXPECT_EQ(RegexReplaceGroups(subject, pattern, {9, U("z")}), subject);
  EXPECT_EQ(RegexReplaceGroups(U("none"), pattern, {1, U("z")}), U("none"));
}

TEST(Regex, ErrorTexts) {
  EXPECT_EQ(ErrorOf([] { RegexGroup(U("abc"), U("\\d"), 0); }), U("Successful match required"));
  EXPECT_EQ(ErrorOf([] { RegexReplaceGroups(U("abc"), U("(b)"), {1}); }), U("Args[] has odd members!"));
  EXPECT_EQ(ErrorOf([] { RegexReplaceGroups(U("abc"), U("(b)"), {1, 2}); }), U("Invalid format"));
  EXPECT_EQ(ErrorOf([] { RegexReplaceGroups(U("abc"), U("(b)"), {U("1"), U("x")}); }), U("Invalid format"));
  const QString bad = ErrorOf([] { RegexMatch(U("abc"), U("(a")); });
  EXPECT_TRUE(bad.contains(U("missing closing parenthesis"))) << bad.toStdString();
  EXPECT_FALSE(ErrorOf([] { RegexReplace(U("abc"), U("b"), U("$"), true); }).isEmpty());
  // the cache does not keep a failed pattern: the same call fails again
  EXPECT_THROW(RegexMatch(U("abc"), U("(a")), TRegexError);
}

TEST(Regex, CacheStaysCorrectBeyondItsSize) {
  ClearRegexCache();
  for (int round = 0; round < 2; ++round)
    for (int i = 0; i < 100; ++i)
      EXPECT_EQ(RegexReplace(U("x"), U("(?:") + QString(i + 1, u'y') + U(")?x"), QString::number(i), true),
                QString::number(i));
}

}  // namespace
