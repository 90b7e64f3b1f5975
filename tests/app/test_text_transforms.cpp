/*
 * Unit tests for the text helpers used across the app: case conversion under the case_opt_*
 * settings, replace lists, bracket removal, file-name cleaning, number and duration formatting,
 * HTML and URL encoding, word wrap, tag field-name checks and path pieces. Every TEST_F goes
 * through the Transforms fixture, which resets the global settings record before and after each
 * test. A test can therefore change fields of gVars() through g, and the next test still starts
 * from defaults. Most tests are tables of input and expected output that are looped over, with the
 * input streamed when a row fails.
 */
#include "app/base/regex.h"
#include "app/base/settings.h"
#include "app/base/text_transforms.h"

#include <gtest/gtest.h>

using namespace zeb;

namespace {

// Builds QStrings from UTF-8 literals, so rows with é, € or 日本 reach the functions under test as
// those characters.
QString U(const char* s) { return QString::fromUtf8(s); }

// Every test starts from the default settings record.
class Transforms : public ::testing::Test {
 protected:
  // Resetting both before and after keeps a field changed through g from leaking into another
  // test, whatever order gtest runs them in.
  void SetUp() override { ResetSettingsRecord(); }
  void TearDown() override { ResetSettingsRecord(); }
  // Reference to the global settings record that the functions under test read, so assigning
  // through g changes their behaviour for the rest of that test.
  TgVars& g = gVars();
};

struct TCaseRow {
  const char* in;
  int mode;
  const char* out;
};

// Every row shares one isFileName flag; the input and mode are streamed on failure because the
// table otherwise would not say which row broke.
void ExpectCases(std::initializer_list<TCaseRow> rows, bool isFileName = false) {
  for (const TCaseRow& r : rows)
    EXPECT_EQ(ConvertCase(U(r.in), r.mode, isFileName), U(r.out)) << r.in << " mode " << r.mode;
}

// Besides the modes themselves, this pins several cases. Accented letters change case. Empty and
// blank input come back as given. An apostrophe inside a word does not start a new word. Runs of
// spaces are kept. An unknown mode such as 9 returns the text unchanged.
TEST_F(Transforms, CaseModesWithDefaults) {
  ExpectCases({
      {"the BEATLES - let it be", caseProper, "The Beatles - Let It Be"},
      {"the BEATLES - let it be", caseUpper, "THE BEATLES - LET IT BE"},
      {"The BEATLES", caseLower, "the beatles"},
      {"the BEATLES - let it be", caseFirstUpper, "The beatles - let it be"},
      {"école", caseUpper, "ÉCOLE"},
      {"ÉCOLE élève", caseProper, "École Élève"},
      {"", caseProper, ""},
      {"   ", caseProper, "   "},
      {"don't stop", caseProper, "Don't Stop"},
      {"two  spaces", caseProper, "Two  Spaces"},
      {"x", 9, "x"},
      // quoted words: a leading quote is copied, the letter after it capitalised
      {"'hello world'", caseProper, "'Hello World'"},
      {"say \"hello\" now", caseProper, "Say \"Hello\" Now"},
      {"say 'hello now", caseProper, "Say 'Hello Now"},
  });
}

// With the incomplete switch off, only a word inside a closed pair of quotes is capitalised after
// its quote. With the main switch also off, no word is capitalised after a quote.
TEST_F(Transforms, ProperQuotedWordSwitches) {
  g.case_opt_bProperQuottedWordsIncomplete = false;
  ExpectCases({{"say 'hello' now", caseProper, "Say 'Hello' Now"}, {"say 'hello now", caseProper, "Say 'hello Now"}});
  g.case_opt_bProperQuottedWords = false;
  ExpectCases({{"say 'hello' now", caseProper, "Say 'hello' Now"}});
}

// Upper and lower lists are space-delimited words forced to that case, except where another rule
// lifts them. Example: "the" is the lower-list word in "the end", yet it becomes "The" as the
// first word; "the" after the "(" separator becomes "The" in "(The Movie)".
TEST_F(Transforms, ProperUpperLowerAndIgnoreAfter) {
  g.case_opt_sWordSepar = U("(");
  g.case_opt_sProperUpper = U(" DJ UK ");
  g.case_opt_sProperLower = U(" of the a ");
  ExpectCases({
      {"lord OF THE rings (the movie) - a dj set", caseProper, "Lord of the Rings (The Movie) - A DJ Set"},
      {"uk - the end", caseProper, "UK - The End"},
      {"the end", caseProper, "The End"},  // first letter always a capital
  });
  // With space skipping off, a lower-list "a" after " - " stays lower, and "-a" stays lower while
  // "-" is not a separator.
  g.case_opt_bProperLowerIgnoreAfterSkipSpaces = false;
  ExpectCases({{"x - a dj", caseProper, "X - a DJ"}, {"x -a", caseProper, "X -a"}});
  // Once "-" is a word separator, the "a" right after it starts a word and is capitalised; with
  // IgnoreAfter then turned off, it stays lower.
  g.case_opt_sWordSepar = U("-");
  ExpectCases({{"x -a", caseProper, "X -A"}});
  g.case_opt_bProperLowerIgnoreAfter = false;
  ExpectCases({{"x -a", caseProper, "X -a"}});
  // Without ProperFirstUpper the first word follows the lower list like any other, and leading
  // dashes do not change that.
  g.case_opt_bProperFirstUpper = false;
  ExpectCases({{"the end", caseProper, "the End"}, {"--the end", caseProper, "--the End"}});
}

TEST_F(Transforms, ProperExceptionsAndSeparators) {
  g.case_opt_sProperExcept = U("McCartney;AC/DC;");
  // The exception list is ";"-separated; RebuildProperExcept runs after setting it and before
  // converting, so the conversions below see these entries.
  RebuildProperExcept();
  g.case_opt_sWordSepar = U("-/");
  // Exceptions keep their stored spelling even as the start of a longer word ("mccartneys" to
  // "McCartneys") and across a separator ("ac/dc" to "AC/DC"). Words made only of separators pass
  // through unchanged.
  ExpectCases({
      {"paul MCCARTNEY and ac/dc", caseProper, "Paul McCartney And AC/DC"},
      {"the mccartneys", caseProper, "The McCartneys"},
      {"--- / -", caseProper, "--- / -"},
      {"-- hello-world", caseProper, "-- Hello-World"},
  });
}

TEST_F(Transforms, ProperFileNameExtension) {
  g.case_opt_sWordSepar = U(".");
  // With isFileName set, the part after the last "." is treated as an extension and lower-cased
  // while ProperExtLower is on. Without isFileName it is just a word after the "." separator and
  // gets a capital.
  EXPECT_EQ(ConvertCase(U("my SONG.MP3"), caseProper, true), U("My Song.mp3"));
  EXPECT_EQ(ConvertCase(U("my SONG.MP3"), caseProper, false), U("My Song.Mp3"));
  g.case_opt_bProperExtLower = false;
  EXPECT_EQ(ConvertCase(U("my SONG.MP3"), caseProper, true), U("My Song.Mp3"));
}

TEST_F(Transforms, Sentence) {
  // Any character in sSentenceSepar ends a sentence. The next letter, after spaces or further
  // separators, is capitalised and the rest is lower-cased, so "WOW! REALLY. yes" becomes "Wow!
  // Really. Yes".
  g.case_opt_sSentenceSepar = U(".!");
  ExpectCases({
      {"HELLO. world", caseSentence, "Hello. World"},
      {"hello.   ", caseSentence, "Hello.   "},
      {"one.   two", caseSentence, "One.   Two"},
      {"WOW! REALLY. yes", caseSentence, "Wow! Really. Yes"},
      {"..hi. there", caseSentence, "..Hi. There"},
      {"...", caseSentence, "..."},
      {"a.b", caseSentence, "A.B"},
  });
  // With no separators only the first letter, found after leading spaces, becomes a capital; the
  // rest is lower-cased.
  g.case_opt_sSentenceSepar.clear();
  ExpectCases({{"HELLO. WORLD", caseSentence, "Hello. world"}, {"  hi", caseSentence, "  Hi"}});
}

// Builds a named replace list; ignoreNormal and ignoreSquare leave text inside round or square
// brackets untouched.
TMatrixList List(std::vector<TMatrix> rows, bool ignoreNormal = false, bool ignoreSquare = false) {
  TMatrixList list;
  list.name = QStringLiteral("test");
  list.ignore_normal = ignoreNormal;
  list.ignore_square = ignoreSquare;
  list.matrix = std::move(rows);
  return list;
}

// One replace row: the text to find, its replacement, whether the first is a regular expression,
// and whether plain matching keeps case.
TMatrix Row(const char* from, const char* to, bool regex = false, bool matchCase = false) {
  return TMatrix{U(from), U(to), regex, matchCase};
}

TEST_F(Transforms, ReplaceLists) {
  // The trailing numbers are the list indexes used by the rows below. List 0 matches without case
  // and writes the replacement as given, so all three "the" forms become "a". List 4 shows that a
  // bracket nested in the other kind is protected along with its whole outer group. List 5 runs
  // its rows in order, so "a" becomes "b" and then "c".
  g.matrix_list = {
      List({Row("the", "a")}),                                            // 0
      List({Row("the", "a", false, true)}),                               // 1
      List({Row("(\\w+) - (\\w+)", "${2} - $1", true)}),                  // 2
      List({Row("love", "hate")}, true),                                  // 3
      List({Row("a", "b")}, true, true),                                  // 4
      List({Row("a", "b"), Row("b", "c"), Row("", "x")}),                 // 5 rows in order, empty row inert
      List({Row("A(\\d)", "<$1>", true)}),                                // 6 regex is case-sensitive
      List({Row("x", "y")}, true),                                        // 7
  };
  struct {
    int list;
    const char* in;
    const char* out;
  } rows[] = {
      {0, "The the THE", "a a a"},
      {1, "The the THE", "The a THE"},
      {2, "Artist - Title", "Title - Artist"},
      {3, "love (love mix) Love", "hate (love mix) hate"},
      {4, "a [a] (a) a", "b [a] (a) b"},
      {4, "a ([a] a) [(a) a]", "b ([a] a) [(a) a]"},
      {5, "a", "c"},
      {6, "A1 a2", "<1> a2"},
      {7, "x (y", "y (y"},
      {9, "the", "the"},
      {-1, "the", "the"},
      {0, "", ""},
  };
  // Indexes 9 and -1 fall outside the eight lists and return the input unchanged, as empty input
  // does for list 0.
  for (const auto& r : rows) EXPECT_EQ(ApplyReplaceList(r.list, U(r.in)), U(r.out)) << r.list << " " << r.in;
}

TEST_F(Transforms, ReplaceListBadPatternRaises) {
  g.matrix_list = {List({Row("(", "x", true)})};
  // A pattern that does not compile is reported by throwing TRegexError rather than by returning
  // the text.
  EXPECT_THROW(ApplyReplaceList(0, U("a")), TRegexError);
}

// The incomplete flag removes an opening bracket that has no closer, through to the end of the
// text; the complete flag removes each closed pair with its content. A pair runs from an opener to
// the next closer, so "((a)b)" loses "((a)" and keeps "b)". A closer before any opener, as in "x)
// (y", is never paired.
TEST_F(Transforms, Brackets) {
  struct {
    const char* in;
    bool incomplete, complete;
    const char* out;
  } rows[] = {
      {"a (b) c (d", true, true, "a  c "},   {"a (b) c (d", false, true, "a  c (d"},
      {"a (b) c (d", true, false, "a (b) c "}, {"a (b) c", true, false, "a (b) c"},
      {"a (b", true, false, "a "},           {"a (b) (c", false, false, "a (b) (c"},
      {"x) (y", false, true, "x) (y"},       {"x) (y", true, true, "x) "},
      {"((a)b)", false, true, "b)"},         {"", true, true, ""},
  };
  for (const auto& r : rows)
    EXPECT_EQ(RemoveBrackets(U(r.in), u'(', u')', r.incomplete, r.complete), U(r.out)) << r.in;

  QStringList groups;
  // Each closed group is replaced by the marker and appended to groups in text order; the unclosed
  // "[e" stays in the text.
  EXPECT_EQ(CutBracketGroups(U("a [b] c [d] [e"), u'[', u']', groups, u'#'), U("a # c # [e"));
  EXPECT_EQ(groups, QStringList({U("[b]"), U("[d]")}));
}

TEST_F(Transforms, FileNames) {
  // With no replacement the illegal characters are dropped. With one, each illegal character is
  // replaced in place, so "AC/DC: Live?" keeps its length.
  EXPECT_EQ(CleanFileName(U("AC/DC: Live?"), QString()), U("ACDC Live"));
  EXPECT_EQ(CleanFileName(U("AC/DC: Live?"), U("_")), U("AC_DC_ Live_"));
  EXPECT_EQ(CleanFileName(U("a\\b*c<d>e|f\"g"), QString()), U("abcdefg"));
  // A CR LF pair becomes one replacement, while a lone LF is kept.
  EXPECT_EQ(CleanFileName(U("one\r\ntwo\nthree"), U(" ")), U("one two\nthree"));
  // A name made only of dots is emptied, or has each dot replaced, but dots before other text
  // stay.
  EXPECT_EQ(CleanFileName(U(".."), QString()), QString());
  EXPECT_EQ(CleanFileName(U(".."), U("_")), U("__"));
  EXPECT_EQ(CleanFileName(U("...and"), QString()), U("...and"));
  // CleanFileNameEx also strips trailing dots, so "Vol. 2..." loses them, "." becomes empty and
  // "a/." becomes "a" once the slash is dropped.
  EXPECT_EQ(CleanFileNameEx(U("Vol. 2..."), QString()), U("Vol. 2"));
  EXPECT_EQ(CleanFileNameEx(U("."), QString()), QString());
  EXPECT_EQ(CleanFileNameEx(U("a/."), QString()), U("a"));

  // Maps the rename setting to the replacement for illegal characters: 0 gives an empty string, 1
  // a space, and 2 ren_illegal_repl.
  g.ren_illegal_action = 0;
  EXPECT_EQ(IllegalCharReplacement(), QString());
  g.ren_illegal_action = 1;
  EXPECT_EQ(IllegalCharReplacement(), U(" "));
  g.ren_illegal_action = 2;
  g.ren_illegal_repl = U("-");
  EXPECT_EQ(IllegalCharReplacement(), U("-"));
}

TEST_F(Transforms, PaddingAndTrackValues) {
  struct {
    const char* in;
    int index;
    const char* out;
  } pads[] = {{"7", 1, "07"}, {"007", 1, "07"}, {"007", 5, "007"}, {"123", 0, "123"}, {"0", 2, "000"},
              {"7", 4, "00007"}, {"abc", 2, "abc"}, {"", 1, ""}, {"-1", 2, "-1"}, {"3a", 1, "3a"}};
  // An index from 1 to 4 pads to index+1 digits after dropping leading zeros: "007" at 1 gives
  // "07", and "7" at 4 gives "00007". Indexes 0 and 5 leave "123" and "007" as they are. Text that
  // is not a plain non-negative number, or is empty, is unchanged.
  for (const auto& r : pads) EXPECT_EQ(PadNumber(U(r.in), r.index), U(r.out)) << r.in << " " << r.index;

  struct {
    const char* in;
    int index;
    bool clean;
    const char* out;
  } tracks[] = {{"3/12", 1, true, "03"},  {"3/12", 0, true, "3"},       {"3/12", 1, false, "03/12"},
                {"3/12", 5, false, "3/12"}, {"03/12", 5, true, "03"},   {"7", 2, false, "007"},
                {"a/b", 1, false, "a/b"},  {"1/2/3", 1, false, "01/2/3"}, {"", 1, true, ""}};
  // Clean drops the "/total" part and pads only the track. Without clean, the first number is
  // padded and the rest is kept, so "1/2/3" becomes "01/2/3". Index 5 keeps the digits as written.
  for (const auto& r : tracks)
    EXPECT_EQ(FormatTrackValue(U(r.in), r.index, r.clean), U(r.out)) << r.in << " " << r.index << " " << r.clean;
}

TEST_F(Transforms, Durations) {
  const std::pair<std::int64_t, const char*> texts[] = {
      {3725, "1:02:05"}, {3600, "60:00"}, {3601, "1:00:01"}, {0, "00:00"}, {59, "00:59"}, {-5, "00:00"},
      {360000, "100:00:00"}};
  // Whole seconds: 3725 = 3600 + 2·60 + 5 gives "1:02:05". Exactly 3600 is still shown as minutes,
  // "60:00", and only 3601 gains an hour field. Negative values print as zero.
  for (const auto& [s, text] : texts) EXPECT_EQ(DurationText(s), U(text)) << s;
  const std::pair<std::int64_t, const char*> ms[] = {
      {61500, "01:01:38"}, {1000, "00:01:00"}, {13, "00:00:01"}, {999, "00:00:74"}, {3725040, "1:02:05:03"}};
  // These rows pin the text of the millisecond form exactly, its last field included.
  for (const auto& [m, text] : ms) EXPECT_EQ(DurationTextMs(m), U(text)) << m;
  const std::pair<const char*, std::int64_t> values[] = {
      {"1:02:05", 3725}, {"2:05", 125}, {"5", 0}, {"1:2:3:4", 0}, {"a:10", 10}, {"", 0}, {"60:00", 3600}};
  // Parsing back, "h:mm:ss" and "m:ss" add up to seconds. A lone number, four parts and empty text
  // all give 0. A part that is not a number counts as 0, so "a:10" is 10.
  for (const auto& [text, v] : values) EXPECT_EQ(DurationValue(U(text)), v) << text;
}

TEST_F(Transforms, Html) {
  struct {
    const char* in;
    bool strip;
    const char* out;
  } decodes[] = {
      {"&amp;lt;", false, "&lt;"},  // "&amp;" is decoded after "&lt;": no double decoding
      {"&QUOT;hi&quot; &Apos;", false, "\"hi\" '"},
      {" <b>bold</b> &amp; x ", true, "bold & x"},
      {"<b>bold</b>", false, "<b>bold</b>"},
      {"a < b", true, "a < b"},
      {"a <i>b</i> < c", true, "a b < c"},
      {"&nbsp;x&mdash;y&gt;", false, "x-y>"},
      {"&lt;b&gt;", true, "<b>"},  // tags are stripped before entities are decoded
  };
  // Entity names match without case ("&QUOT;", "&Apos;"). "&mdash;" becomes "-", and the "&nbsp;"
  // row starts with no space. With strip on, tags are removed and the result trimmed, while a "<"
  // that opens no tag is kept.
  for (const auto& r : decodes) EXPECT_EQ(HtmlDecode(U(r.in), r.strip), U(r.out)) << r.in;
  // HtmlEncode trims and escapes &, <, > and double quotes but keeps apostrophes and hyphens.
  // HtmlEncodeEx also writes &apos; and turns "-" into &mdash;. Decoding an encoded string gives
  // the text back.
  EXPECT_EQ(HtmlEncode(U(" a & <b> \"q\" it's a-b ")), U("a &amp; &lt;b&gt; &quot;q&quot; it's a-b"));
  EXPECT_EQ(HtmlEncodeEx(U("it's a-b & c")), U("it&apos;s a&mdash;b &amp; c"));
  EXPECT_EQ(HtmlDecode(HtmlEncode(U("<a & \"b\">")), false), U("<a & \"b\">"));
}

TEST_F(Transforms, UrlEncoding) {
  struct {
    const char* in;
    const char* out;
  } rows[] = {
      {"a b", "a%20b"},
      {"100%", "100%25"},
      {"% %20", "%25%20%2520"},  // every character once: a produced "%" is never encoded again
      {"Café", "Caf%C3%A9"},
      {"€5", "%E2%82%AC5"},
      {"ŽŸ…", "%C5%BD%C5%B8%E2%80%A6"},
      {"a-b_c.d~e", "a%2Db%5Fc%2Ed%7Ee"},
      {"x&y=z?", "x%26y%3Dz%3F"},
      {"¡ÿ", "%C2%A1%C3%BF"},
      {"AZaz09", "AZaz09"},
      {"日本", "日本"},  // outside the list: passed on as UTF-8
  };
  // Each character outside ASCII letters and digits that is in the encoded set becomes %XX per
  // UTF-8 byte, including "-", "_", "." and "~". "€" is three bytes, so it becomes three escapes.
  for (const auto& r : rows) EXPECT_EQ(UrlEncode(U(r.in)), QByteArray(r.out)) << r.in;
}

TEST_F(Transforms, WordWrap) {
  // Lines break at the last space within the width, and CR LF, LF or a space before a line end
  // become a single space. A word longer than the width stands alone on its line. A hyphen is a
  // break point kept at the end of its line.
  EXPECT_EQ(WrapText(U("the quick brown fox"), 10), U("the quick\nbrown fox"));
  EXPECT_EQ(WrapText(U("line\r\none\ntwo"), 80), U("line one two"));
  EXPECT_EQ(WrapText(U("line \r\none"), 80), U("line one"));
  EXPECT_EQ(WrapText(U("abcdefghijkl mn"), 5), U("abcdefghijkl\nmn"));
  EXPECT_EQ(WrapText(U("well-known words"), 6), U("well-\nknown\nwords"));
  EXPECT_EQ(WrapText(U("short"), 10), U("short"));
}

TEST_F(Transforms, FieldNameChecks) {
  const std::tuple<const char*, bool, const char*> vorbis[] = {
      {" artist ", true, "ARTIST"}, {"my field", true, "MY FIELD"}, {"a=b", false, "A=B"},
      {"tîtle", false, "TÎTLE"},    {"a~b", false, "A~B"},           {"[x]_@", true, "[X]_@"}};
  // Vorbis names are trimmed and upper-cased even when they are rejected. "=", "~" and non-ASCII
  // letters are rejected, while spaces, brackets, "_" and "@" pass.
  for (const auto& [in, valid, out] : vorbis) {
    QString name = U(in);
    EXPECT_EQ(IsValidVorbisName(&name), valid) << in;
    EXPECT_EQ(name, U(out));
  }
  const std::tuple<const char*, bool, const char*> ape[] = {
      {" Artist ", true, "Artist"}, {"My_Field\\2", true, "My_Field\\2"}, {"ID3", false, "ID3"},
      {"tag", false, "tag"},        {"OggS", false, "OggS"},              {"A", false, "A"},
      {"Ärger", false, "Ärger"},    {"Cover (Front)", false, "Cover (Front)"}, {"ab", true, "ab"}};
  // APE keys are trimmed but keep their case. A one-letter key, the reserved words "ID3", "tag"
  // (in any case) and "OggS", a non-ASCII letter, and the "Cover (Front)" row are all rejected;
  // "\\" and "_" pass.
  for (const auto& [in, valid, out] : ape) {
    QString key = U(in);
    EXPECT_EQ(IsValidApeKey(&key), valid) << in;
    EXPECT_EQ(key, U(out));
  }
}

TEST_F(Transforms, PathPieces) {
  // A trailing slash is ignored, the root gives an empty name, and text without a slash comes back
  // whole.
  EXPECT_EQ(LastFolder(U("/music/abba/")), U("abba"));
  EXPECT_EQ(LastFolder(U("/music/AC:DC")), U("AC:DC"));
  EXPECT_EQ(LastFolder(U("/")), QString());
  EXPECT_EQ(LastFolder(U("abba")), U("abba"));
  // Only the last extension of the file name goes. The flag keeps the folder part, and a dot in a
  // folder name ("b.c") is never taken for an extension.
  EXPECT_EQ(FileNameWithoutExt(U("/a/b.c/song.mp3"), false), U("song"));
  EXPECT_EQ(FileNameWithoutExt(U("/a/b.c/song.mp3"), true), U("/a/b.c/song"));
  EXPECT_EQ(FileNameWithoutExt(U("/a/b.c/song"), true), U("/a/b.c/song"));
  EXPECT_EQ(FileNameWithoutExt(U("song.tar.gz"), false), U("song.tar"));
  // 1-based position of the last match: "ab" last starts at index 3 of "abcab", giving 4. No match
  // or an empty needle gives 0.
  EXPECT_EQ(LastPos(U("ab"), U("abcab")), 4);
  EXPECT_EQ(LastPos(U("x"), U("abc")), 0);
  EXPECT_EQ(LastPos(QString(), U("abc")), 0);
}

}  // namespace
