// The token engine: every token against fixture files, special tokens and their malformed bodies,
// masks and separators, the incremental number, and values that must pass through untouched.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include "app/base/event_log.h"
#include "app/base/messages.h"
#include "app/base/settings.h"
#include "app/base/text_transforms.h"
#include "formats/tag_tokens.h"
#include "formats/tag_uni.h"

using namespace zeb;

// Readable failure messages.
void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// Lists every entry of a folder, hidden ones included and the . and .. entries left out, sorted by
// name, so two listings compare equal only when no entry was added, renamed or removed, even a
// hidden one.
QStringList Dir(const QString& path) {
  return QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

// Every test starts from the reset settings record, with no log sink, no user-variable scripts,
// its own temporary folder and an unbound TUNItag; TearDown puts the process-wide settings and
// locale back so one test's changes do not reach the next.
class TokenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSettingsRecord();
    InitMessages(false, QString());
    SetLogSink(nullptr);
    SetUserVarScripts(nullptr);
    // The number tokens are formatted by the default QLocale, and expected texts such as "24,367"
    // and "1,234,567" use English (US) grouping; without this line the results would follow the
    // machine's locale.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    ASSERT_TRUE(dir_.isValid());
  }
  void TearDown() override {
    SetUserVarScripts(nullptr);
    ResetSettingsRecord();
    QLocale::setDefault(QLocale::system());
  }
  // A copy of a fixture at rel (folders created) below the temporary folder.
  QString Copy(const QString& fixture, const QString& rel) {
    const QString to = dir_.filePath(rel);
    // mkpath creates every missing folder of rel, so folder tokens like %D%, %D1% and %U2% see the
    // real nested path below the temporary folder.
    EXPECT_TRUE(QDir().mkpath(QFileInfo(to).path()));
    EXPECT_TRUE(QFile::copy(QStringLiteral(ZEB_TEST_DATA "/") + fixture, to));
    // QFile::copy carries the fixture's permissions over; owner read and write are set so that a
    // read-only fixture does not block later writes or the temporary folder's cleanup.
    QFile::setPermissions(to, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return to;
  }
  // Shorthand for ParseValue on UTF-8 text; rename asks for the file-name forms of values (for %R%
  // "003" instead of "03/12" under the settings of FixedTokensOnAFixture), and autoInc advances
  // the incremental number on each %#%.
  QString P(const char* text, bool autoInc = false, bool rename = false) {
    return tag_.ParseValue(QString::fromUtf8(text), autoInc, rename);
  }
  QTemporaryDir dir_;
  TUNItag tag_;
};

// Latin1 fixture: title "Café Title", artist "Latin Artist", album artist "Band", track 3/12,
// lyrics, one user field "My Field", an ID3v2.3 tag and no ID3v1.
const char kLatin1[] = "id3v2/v23_latin1.mp3";

TEST_F(TokenTest, FieldTokensReadTheirSlots) {
  // Each token code is paired with the field slot it must read. Slots 0, 1, 6, 24 and 58 get
  // values too but no token here claims them, so a token that read a wrong neighbouring slot would
  // show another number.
  const std::pair<const char*, int> fields[] = {
      {"A", 2},   {"L", 3},   {"T", 4},   {"Y", 5},   {"C", 7},   {"O", 8},   {"N", 9},   {"P", 10},
      {"W", 11},  {"E", 12},  {"XT", 13}, {"XS", 14}, {"XM", 15}, {"XU", 16}, {"XR", 17}, {"XQ", 18},
      {"XP", 19}, {"XY", 20}, {"AA", 21}, {"OA", 22}, {"PU", 23}, {"BP", 25}, {"OL", 26}, {"OY", 27},
      {"RM", 28}, {"OF", 29}, {"CG", 30}, {"CP", 31}, {"SU", 32}, {"CO", 33}, {"MT", 34}, {"ES", 35},
      {"IS", 36}, {"FO", 37}, {"NN", 38}, {"NO", 39}, {"SA", 40}, {"SL", 41}, {"ST", 42}, {"SR", 43},
      {"SC", 44}, {"LY", 45}, {"LW", 46}, {"LO", 47}, {"IP", 48}, {"WC", 49}, {"WP", 50}, {"WF", 51},
      {"WA", 52}, {"WS", 53}, {"WN", 54}, {"WM", 55}, {"WU", 56}, {"K", 57}};
  // Only a name is bound and no file is read, so the slots hold exactly what FieldSet puts there.
  tag_.SetFileName(QStringLiteral("/m/x.mp3"));
  for (int i = 0; i <= 58; ++i) tag_.FieldSet(i, QStringLiteral("v%1").arg(i));
  for (const auto& [code, index] : fields)
    EXPECT_EQ(tag_.ParseValue(u'%' + QLatin1String(code) + u'%'), QStringLiteral("v%1").arg(index)) << code;
}

TEST_F(TokenTest, FixedTokensOnAFixture) {
  // The path gives every file and folder token a known split: the folder "Album - 2001" yields
  // Album and 2001, the name yields "Latin Artist" and "Café", and Music is the second folder up.
  const QString file = Copy(kLatin1, QStringLiteral("Music/Latin Artist/Album - 2001/Latin Artist - Café.mp3"));
  ASSERT_TRUE(tag_.ReadFromFile(file));
  const TTagData& d = tag_.Data();
  ASSERT_FALSE(d.Bitrate.isEmpty());
  ASSERT_FALSE(d.SampleRate.isEmpty());
  ASSERT_FALSE(d.EncoderUsed.isEmpty());
  TgVars& g = gVars();
  g.track_paddingTags = 1;  // "03/12" in tags
  g.track_padding = 2;      // "003" in names (cleaned)
  g.track_clean = true;
  g.track_cleanRenameOnly = true;
  // The fixture has no disc number, so one is set here to check both disc forms.
  tag_.FieldSet(fldDiscNumber, QStringLiteral("1/2"));
  g.disc_paddingTags = 1;
  // Padding p gives p+1 digits: the tag form with disc_paddingTags 1 turns "1/2" into "01/02",
  // while disc_padding 0 leaves the name form as "1/2".
  g.disc_padding = 0;

  struct Case { const char* fmt; QString want; bool rename; };
  // Each case is a template, its expected text and whether the name forms are asked for; the audio
  // values come from the record read above instead of being written out, so only the mapping from
  // token to value is under test.
  const Case cases[] = {
      {"%A% - %T%", QStringLiteral("Latin Artist - Café Title"), false},
      {"%R%", QStringLiteral("03/12"), false},
      {"%R%", QStringLiteral("003"), true},
      {"%DI%", QStringLiteral("01/02"), false},
      {"%DI%", QStringLiteral("1/2"), true},
      {"%G%", QStringLiteral("Rock"), false},
      {"%AR%", QStringLiteral("Band"), false},
      {"%B%|%M%|%ER%|%I%", d.Bitrate + u'|' + d.Mode + u'|' + d.SampleRate + u'|' + d.EncoderUsed, false},
      {"%V%", d.VBR ? QStringLiteral("VBR") : QString(), false},
      {"%H%", tag_.DurationF(), false},
      {"%S1% %S2%", tag_.FileDate() + u' ' + tag_.FileTime(), false},
      {"%Z%", QStringLiteral("mp3"), false},
      {"%FS%", QStringLiteral("24,367"), false},
      {"%TS%", QLocale().toString(qlonglong(d.TagSize)), false},
      {"%PT%", QString::number(tag_.PicCount()), false},
      {"%LR%", QStringLiteral("1"), false},
      {"%UF%", QString::number(tag_.ExtraFieldsCount()), false},
      {"%TE1%%TE2%%TE3%", QStringLiteral("001"), false},
      {"%TE4%%TE5%%TE6%", QStringLiteral("222"), false},
      {"%FF%", file, false},
      {"%FP%", dir_.filePath(QStringLiteral("Music/Latin Artist/Album - 2001/")), false},
      {"%F%", QStringLiteral("Latin Artist - Café"), false},
      {"%F1%|%F2%|%F3%|%FX%|%F0%", QStringLiteral("Latin Artist|Café||Latin Artist - Café|Latin Artist - Café"), false},
      {"%D%|%D1%|%D2%|%D3%", QStringLiteral("Album - 2001|Album|2001|"), false},
      {"%U1%|%U2%", QStringLiteral("Latin Artist|Music"), false},
      {"%$my field%|%$MY FIELD%|%$nothing%", QStringLiteral("my value|my value|"), false},
  };
  // Snapshot of the folder and of the file's bytes taken before any expansion, compared once all
  // cases have run.
  const QStringList before = Dir(dir_.path());
  const QByteArray bytes = [&] { QFile f(file); f.open(QIODevice::ReadOnly); return f.readAll(); }();
  for (const Case& c : cases) EXPECT_EQ(P(c.fmt, false, c.rename), c.want) << c.fmt;
  // Expansion is a pure text function: nothing is written or renamed.
  EXPECT_EQ(Dir(dir_.path()), before);
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), bytes);
}

TEST_F(TokenTest, FamiliesAndEmptyValues) {
  // Copy also creates the subfolder a; the read below binds the tag to this copy.
  Copy("id3v2/v24_utf8.mp3", QStringLiteral("a/v2only.mp3"));
  ASSERT_TRUE(tag_.ReadFromFile(dir_.filePath(QStringLiteral("a/v2only.mp3"))));
  EXPECT_EQ(P("%G%"), QStringLiteral("Rock;Pop"));  // two TCON values, joined as Vorbis comment genres are
  EXPECT_EQ(P("%AR%"), QStringLiteral("Artïst"));   // no album artist: the artist
  EXPECT_EQ(P("%LR%|%TE1%|%TE3%"), QStringLiteral("0|0|1"));
  // Rebinding to a .ogg name without reading changes what the %TE% tokens report while the record
  // stays: every slot except %TE4% then reads "2", and %TE4% follows the record's TagExists flag.
  tag_.SetFileName(QStringLiteral("/m/x.ogg"));
  tag_.Data().TagExists = false;
  EXPECT_EQ(P("%TE1%%TE2%%TE3%%TE5%%TE6%"), QStringLiteral("22222"));
  EXPECT_EQ(P("%TE4%"), QStringLiteral("0"));
  tag_.Data().TagExists = true;
  EXPECT_EQ(P("%TE4%"), QStringLiteral("1"));
  tag_.Data().FileSize = 1234567;
  EXPECT_EQ(P("%FS%"), QStringLiteral("1,234,567"));
  // A zero file size expands to nothing rather than "0", as the brackets show.
  tag_.Data().FileSize = 0;
  EXPECT_EQ(P("[%FS%]"), QStringLiteral("[]"));
}

// A token is the text between one '%' and the next; when its body is no known code, the whole
// span, both '%' included, is kept as written and scanning goes on after it. Trace for "50% of
// %A%": "% of %" is taken and kept, which leaves "A%" with a single '%', so %A% is never expanded;
// in "%A% 50%" the last '%' has no partner and stays.
TEST_F(TokenTest, TextsAndUnknownTokensStayAsWritten) {
  tag_.SetFileName(QStringLiteral("/m/x.mp3"));
  tag_.FieldSet(fldArtist, QStringLiteral("X"));
  tag_.FieldSet(fldTitle, QStringLiteral("Y"));
  const std::pair<const char*, const char*> cases[] = {
      {"%A% - %T%", "X - Y"},
      {"no tokens", "no tokens"},
      {"100% sure", "100% sure"},
      {"%A", "%A"},
      {"%A%%T%", "XY"},
      {"%QQ%", "%QQ%"},
      {"%%", "%%"},
      {"%D7%|%D0%|%DX%|%U%|%U6%|%U0%", "%D7%|%D0%|%DX%|%U%|%U6%|%U0%"},
      {"%a%", "%a%"},  // tokens are case-sensitive
      {"50% of %A%", "50% of %A%"},  // "% of %" is the token
      {"%A% 50%", "X 50%"},
      {"%F12%", "%F12%"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(P(in), QString::fromUtf8(want)) << in;
}

TEST_F(TokenTest, ValuesPassThroughUntouched) {
  // Results are placed by position: a value holding the vertical tab, a '%' or a path separator is
  // neither taken for a later token's place nor cleaned.
  gVars().vars_trim = false;
  tag_.SetFileName(QStringLiteral("/m/x.mp3"));
  tag_.FieldSet(fldTitle, QStringLiteral("a\x0B" "b"));
  tag_.FieldSet(fldArtist, QStringLiteral("X"));
  // The album value holds a '%', a path separator, a newline and "..", each of which could be
  // taken for template syntax or cleaned from a name; the next lines expect all of them unchanged
  // beside the other results.
  tag_.FieldSet(fldAlbum, QStringLiteral("100% AC/DC\n.."));
  EXPECT_EQ(P("%T%-%A%"), QStringLiteral("a\x0B" "b-X"));
  EXPECT_EQ(P("\x0B" "%A%\x0B"), QStringLiteral("\x0B" "X\x0B"));
  EXPECT_EQ(P("%L%|%A%|%T%"), QStringLiteral("100% AC/DC\n..|X|a\x0B" "b"));
  // The conditional takes its first non-empty alternative, here the album, and returns it just as
  // unchanged.
  EXPECT_EQ(P("%?L;A%"), QStringLiteral("100% AC/DC\n.."));
}

// Under the reset record the value loses the spaces, the tab and the \x01 control character at
// both ends; with vars_trim off everything inside the brackets stays.
TEST_F(TokenTest, TrimVars) {
  tag_.SetFileName(QStringLiteral("/m/x.mp3"));
  tag_.FieldSet(fldTitle, QStringLiteral(" \t Title\x01 "));
  EXPECT_EQ(P("[%T%]"), QStringLiteral("[Title]"));
  gVars().vars_trim = false;
  EXPECT_EQ(P("[%T%]"), QStringLiteral("[ \t Title\x01 ]"));
}

// Alternatives after '?' are tried left to right and the first non-empty value wins, so the empty
// album artist falls through to the artist. An alternative that is no known code comes back as its
// own token text ("%Unknown%"), and when every alternative is empty the result is empty.
TEST_F(TokenTest, Conditional) {
  tag_.SetFileName(QStringLiteral("/m/x.mp3"));
  tag_.FieldSet(fldArtist, QStringLiteral("Artist"));
  EXPECT_EQ(P("%?AA;A%"), QStringLiteral("Artist"));
  EXPECT_EQ(P("%?AA;Unknown%"), QStringLiteral("%Unknown%"));
  EXPECT_EQ(P("[%?AA;L%]"), QStringLiteral("[]"));
  EXPECT_EQ(P("%?%"), QStringLiteral("%%"));      // the empty alternative is no token
  EXPECT_EQ(P("%?AA;%"), QStringLiteral("%%"));
  EXPECT_EQ(P("%?AA;A"), QStringLiteral("%?AA;A"));  // unclosed
  tag_.FieldSet(fldAlbumArtist, QStringLiteral("Band"));
  EXPECT_EQ(P("%?AA;A%"), QStringLiteral("Band"));
}

TEST_F(TokenTest, PatternAndRange) {
  tag_.SetFileName(QStringLiteral("/m/Artist - Title.mp3"));
  tag_.FieldSet(fldTitle, QStringLiteral("Yesterday"));
  // %#F|n|mask% matches the mask against the file name without its extension and returns part n,
  // counted from 1; any failure gives empty text, while a body that is not three '|'-separated
  // parts is kept as written. %*T,start,len% cuts the value: start counts from 1, a negative start
  // counts back from the end, len 0 means up to the end. For "Yesterday" (9 characters), -3,2
  // starts at the seventh character and gives "da"; 4,0 gives "terday".
  const std::pair<const char*, const char*> cases[] = {
      {"%#F|2|# - #%", "Title"},
      {"%#F|1|# - #%", "Artist"},
      {"[%#F|3|# - #%]", "[]"},        // fewer parts than n
      {"[%#F|0|# - #%]", "[]"},        // n below 1
      {"[%#F|x|# - #%]", "[]"},        // n not a number
      {"[%#F|1|# + #%]", "[]"},        // the separator is missing
      {"[%#F|1|#%]", "[]"},            // the only '#' is the last character
      {"[%#F|1|abc%]", "[]"},          // no '#'
      {"%#F|1%", "%#F|1%"},            // not three parts: unchanged
      {"%#F|1|#|#%", "%#F|1|#|#%"},
      {"%*T,1,3%", "Yes"},
      {"%*T,-3,0%", "day"},
      {"%*T,-3,2%", "da"},
      {"%*T,4,0%", "terday"},
      {"%*T,4,100%", "terday"},
      {"[%*T,20,2%]", "[]"},
      {"%*T,-20,3%", "Yes"},           // start before the text: from its first character
      {"%*T,-20,0%", "Yesterday"},
      {"[%*T,0,0%]", "[]"},
      {"[%*T,a,b%]", "[]"},            // no numbers read as 0
      {"[%*T,2,-1%]", "[]"},
      {"%*T,1%", "%*T,1%"},            // not three parts: unchanged
      {"%*T,1,2,3%", "%*T,1,2,3%"},
      {"%*QQ,1,2%", "%Q"},            // the inner unknown token stays as written, then is cut
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(P(in), QString::fromUtf8(want)) << in;
  tag_.SetFileName(QStringLiteral("/m/(01) Song.mp3"));
  // Two pattern tokens in one template each match on their own: "(01) Song" against "(#) #" gives
  // 01 as part 1 and Song as part 2.
  EXPECT_EQ(P("%#F|1|(#) #%/%#F|2|(#) #%"), QStringLiteral("01/Song"));
}

TEST_F(TokenTest, CaseAndUserVariables) {
  tag_.SetFileName(QStringLiteral("/m/x.mp3"));
  tag_.FieldSet(fldTitle, QStringLiteral("Mixed Case"));
  // %!<letter><code>% changes the case of the inner token's value; the next lines show that an
  // unknown letter such as U or x returns the value as it is.
  EXPECT_EQ(P("%!uT%"), QStringLiteral("MIXED CASE"));
  EXPECT_EQ(P("%!lT%"), QStringLiteral("mixed case"));
  EXPECT_EQ(P("%!UT%|%!xT%"), QStringLiteral("Mixed Case|Mixed Case"));
  // The letters select the case modes in order.
  const QString title = QStringLiteral("the BEATLES. hey jude.MP3");
  tag_.FieldSet(fldTitle, title);
  // Each letter is checked against ConvertCase with the mode of its position (u 0, l 1, p 2, f 3,
  // s 4) on a title mixing case, dots and an extension-like tail.
  for (int mode = 0; mode < 5; ++mode)
    EXPECT_EQ(tag_.ParseValue(QStringLiteral("%!") + QStringView(u"ulpfs")[mode] + QStringLiteral("T%")),
              ConvertCase(title, mode, false)) << mode;
  EXPECT_EQ(P("%!%"), QStringLiteral("%!%"));
  EXPECT_EQ(P("%!uQQ%"), QStringLiteral("%QQ%"));
  EXPECT_EQ(P("%@my.scv%"), QStringLiteral("%@my.scv%"));  // no scripts registered

  // Run returns false for names it does not handle, which leaves the token as written; a handled
  // name may change the tag, and later tokens in the same template see that change, as the %A%
  // after it reads the script's artist. The script's result comes back trimmed.
  struct TScripts : IUserVarScripts {
    bool Run(const QString& name, TUNItag& tag, QString* result) override {
      if (name.compare(QLatin1String("my.scv"), Qt::CaseInsensitive) != 0) return false;
      tag.FieldSet(fldArtist, QStringLiteral("set by script"));  // visible to the rest of the string
      *result = QStringLiteral(" from script ");
      return true;
    }
  } scripts;
  SetUserVarScripts(&scripts);
  EXPECT_EQ(P("%@MY.scv%|%A%|%@other.scv%"), QStringLiteral("from script|set by script|%@other.scv%"));
}

// A template with 20000 nested case modes must return without exhausting the stack; the test asks
// only for some text back, not a particular one, while three levels still expand normally.
TEST_F(TokenTest, DeepNestingStopsInsteadOfOverflowing) {
  tag_.SetFileName(QStringLiteral("/m/x.mp3"));
  tag_.FieldSet(fldTitle, QStringLiteral("t"));
  QString deep = QStringLiteral("%");
  for (int i = 0; i < 20000; ++i) deep += QStringLiteral("!u");
  deep += QStringLiteral("T%");
  EXPECT_FALSE(tag_.ParseValue(deep).isEmpty());
  EXPECT_EQ(P("%!u!u!uT%"), QStringLiteral("T"));
}

TEST_F(TokenTest, IncrementalNumber) {
  tag_.SetFileName(QStringLiteral("/m/x.mp3"));
  TgVars& g = gVars();
  // %#% shows the counter padded by vars_num_pad: under the reset record 7 shows as "07", with pad
  // 0 as "7", and a value wider than the pad (123 with pad 1) is not cut.
  SetTokenCounter(7);
  EXPECT_EQ(P("%#%"), QStringLiteral("07"));
  EXPECT_EQ(TokenCounter(), 7);  // no auto-increment
  g.vars_num_pad = 0;
  EXPECT_EQ(P("%#%"), QStringLiteral("7"));
  g.vars_num_pad = 1;
  SetTokenCounter(123);
  EXPECT_EQ(P("%#%"), QStringLiteral("123"));
  SetTokenCounter(9);
  // With autoInc each %#%, also one inside a conditional, takes the current number and advances
  // it: 9, 10, 11, leaving the counter at 12.
  EXPECT_EQ(P("%#%-%#%-%?#;A%", true), QStringLiteral("09-10-11"));  // every occurrence counts
  EXPECT_EQ(TokenCounter(), 12);

  // ResetTokenCounter restarts at vars_num_start. TokenCounterFolder remembers the last folder
  // even while vars_num_reset is off, which is why the second "/b" after switching it on restarts
  // nothing; only the move to "/c" brings the counter back to 5.
  g.vars_num_start = 5;
  ResetTokenCounter();
  EXPECT_EQ(TokenCounter(), 5);
  // Restart on folder change only when vars_num_reset is on.
  TokenCounterFolder(QStringLiteral("/a"));
  SetTokenCounter(8);
  TokenCounterFolder(QStringLiteral("/a"));
  TokenCounterFolder(QStringLiteral("/b"));
  EXPECT_EQ(TokenCounter(), 8);
  g.vars_num_reset = true;
  TokenCounterFolder(QStringLiteral("/b"));
  EXPECT_EQ(TokenCounter(), 8);
  TokenCounterFolder(QStringLiteral("/c"));
  EXPECT_EQ(TokenCounter(), 5);
}

// MatchTokenMask splits text by a mask in which each '#' takes the text up to the mask's next
// literal and the last '#' takes the rest; on failure it returns false and an empty list. Adjacent
// '#' act as one part, a trailing literal still closes the last part (an empty third part for
// "a-b.x"), and the lone '#', the mask without '#' and the empty mask all fail.
TEST(TokenMask, Matching) {
  struct Case { const char* text; const char* mask; bool ok; QStringList parts; };
  const Case cases[] = {
      {"Artist - Title", "# - #", true, {"Artist", "Title"}},
      {"(01) Song", "(#) #", true, {"01", "Song"}},
      {"A [B] C", "# [#] #", true, {"A", "B", "C"}},
      {"a-b-", "#-#-#", true, {"a", "b", ""}},
      {"a-b-c", "#-#", true, {"a", "b-c"}},
      {"a--b", "#-#-#", true, {"a", "", "b"}},
      {"a-b", "##-#", true, {"a", "b"}},        // no literal between two '#'
      {"a-b.x", "#-#.x", true, {"a", "b", ""}},  // a literal at the end still ends a part
      {"ab", "xxxxx#-#", false, {}},            // the skip runs past the text
      {"Artist Title", "# - #", false, {}},
      {"x", "#", false, {}},
      {"x", "x#", false, {}},
      {"x", "", false, {}},
      {"x", "abc", false, {}},
  };
  for (const Case& c : cases) {
    // The list starts with a stale entry so that each case proves the output is replaced, also on
    // failure, where it must come back empty.
    QStringList parts{QStringLiteral("stale")};
    EXPECT_EQ(MatchTokenMask(QString::fromUtf8(c.text), QString::fromUtf8(c.mask), &parts), c.ok) << c.mask;
    EXPECT_EQ(parts, c.parts) << c.text << " / " << c.mask;
  }
}

// With cons set, runs of separators count as one; a single trailing separator leaves no empty part
// while a leading one gives an empty first part. The order of the list decides: with "-" first the
// spaces stay in the parts of "a - b", with " - " first they do not, and an empty separator is
// skipped.
TEST(TokenSeparators, Splitting) {
  const std::vector<QString> dash{QStringLiteral("-")};
  struct Case { const char* text; std::vector<QString> seps; bool cons; QStringList parts; };
  const Case cases[] = {
      {"A--B", dash, true, {"A", "B"}},
      {"A--B", dash, false, {"A", "", "B"}},
      {"A-", dash, false, {"A"}},
      {"A--", dash, false, {"A", ""}},
      {"A--", dash, true, {"A"}},
      {"-A", dash, true, {"", "A"}},
      {"--A", dash, true, {"", "A"}},
      {"", dash, true, {}},
      {"AB", dash, true, {"AB"}},
      {"a\nb", dash, true, {"a\nb"}},  // line breaks in a name are no separators
      {"a - b", {QStringLiteral("-"), QStringLiteral(" - ")}, true, {"a ", " b"}},
      {"a - b-c", {QStringLiteral(" - "), QStringLiteral("-")}, true, {"a", "b", "c"}},
      {"a_b", {QString(), QStringLiteral("_")}, true, {"a", "b"}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitBySeparators(QString::fromUtf8(c.text), c.seps, c.cons), c.parts) << c.text;
}

TEST_F(TokenTest, FileAndFolderPartsBySettings) {
  TgVars& g = gVars();
  tag_.SetFileName(QStringLiteral("/m/Artist - Title.mp3"));
  // The reset record splits "Artist - Title" on "-" and trims the parts; with trimming off the
  // spaces around the dash stay, which shows the split is on "-" alone.
  EXPECT_EQ(P("%F1%|%F2%"), QStringLiteral("Artist|Title"));
  g.vars_trim = false;
  // Parts are cached for the bound file, so the same name is bound again to split it under the
  // changed setting.
  tag_.SetFileName(QStringLiteral("/m/Artist - Title.mp3"));
  EXPECT_EQ(P("%F1%|%F2%"), QStringLiteral("Artist | Title"));
  g.vars_trim = true;

  // Separators in use and consecutive ones.
  g.tokens_aSeparators = {QStringLiteral("-"), QStringLiteral("_")};
  tag_.SetFileName(QStringLiteral("/m/A--B_C.mp3"));
  EXPECT_EQ(P("%F1%|%F2%|%F3%"), QStringLiteral("A|B|C"));
  g.tokens_cons_separ = false;
  tag_.SetFileName(QStringLiteral("/m/A--B_C.mp3"));
  // Without merging, "--" leaves an empty part between the dashes and the name has four parts.
  EXPECT_EQ(P("%F1%|%F2%|%F3%|%F4%"), QStringLiteral("A||B|C"));
  g.tokens_cons_separ = true;

  // Mask only: a failed match gives no parts.
  g.tokens_use_separ = false;
  g.tokens_use_mask = true;
  g.tokens_file_mask = QStringLiteral("(#) #");
  tag_.SetFileName(QStringLiteral("/m/(01) Song.mp3"));
  EXPECT_EQ(P("%F1%|%F2%"), QStringLiteral("01|Song"));
  tag_.SetFileName(QStringLiteral("/m/01-Song.mp3"));
  // The mask does not match "01-Song", and with separators off nothing else is tried, so both
  // parts are empty.
  EXPECT_EQ(P("[%F1%|%F2%]"), QStringLiteral("[|]"));
  // Combined: the mask first, the separators when it fails.
  g.tokens_use_mask = false;
  g.tokens_use_both = true;
  tag_.SetFileName(QStringLiteral("/m/01-Song.mp3"));
  // With both on, the mask fails on "01-Song" and the separators split it; on the next name the
  // mask matches first.
  EXPECT_EQ(P("%F1%|%F2%"), QStringLiteral("01|Song"));
  tag_.SetFileName(QStringLiteral("/m/(02) Tune.mp3"));
  EXPECT_EQ(P("%F1%|%F2%"), QStringLiteral("02|Tune"));
  // The folder mask works the same way on the folder name.
  g.tokens_folder_mask = QStringLiteral("# [#]");
  tag_.SetFileName(QStringLiteral("/m/Album [2001]/x.mp3"));
  EXPECT_EQ(P("%D1%|%D2%"), QStringLiteral("Album|2001"));

  // At most nine file-name parts and five folder parts.
  g.tokens_use_separ = true;
  tag_.SetFileName(QStringLiteral("/a-b-c-d-e-f-g/1-2-3-4-5-6-7-8-9-10.mp3"));
  // The name has ten parts and the folder seven, while %D% stays the whole folder name whatever
  // the split.
  EXPECT_EQ(P("%F9%|%D5%|%D%"), QStringLiteral("9|e|a-b-c-d-e-f-g"));
}

TEST_F(TokenTest, FolderExceptionsAndUpperFolders) {
  TgVars& g = gVars();
  tag_.SetFileName(QStringLiteral("/Music/Pink Floyd - 1973/CD1/01.mp3"));
  EXPECT_EQ(P("%D%|%U1%|%U2%|%U3%|%U5%"), QStringLiteral("CD1|Pink Floyd - 1973|Music||"));
  // The exception list is compared without regard to case ("cd1" matches "CD1"); when the file's
  // own folder is on it, %D% and its parts come from the folder above, and %U1% moves one level up
  // with them.
  g.vars_folder_except = QStringLiteral("cd1,cd2");
  tag_.SetFileName(QStringLiteral("/Music/Pink Floyd - 1973/CD1/01.mp3"));
  EXPECT_EQ(P("%D%|%D1%|%D2%|%U1%|%U2%"), QStringLiteral("Pink Floyd - 1973|Pink Floyd|1973|Music|"));
  // Only the file's own folder is skipped.
  tag_.SetFileName(QStringLiteral("/CD1/Album/01.mp3"));
  EXPECT_EQ(P("%D%|%U1%"), QStringLiteral("Album|CD1"));
  g.vars_folder_except.clear();
  // A file in the root folder has no folder names.
  tag_.SetFileName(QStringLiteral("/01.mp3"));
  EXPECT_EQ(P("[%D%|%U1%]"), QStringLiteral("[|]"));
  tag_.SetFileName(QStringLiteral("/a/01.mp3"));
  EXPECT_EQ(P("[%D%|%U1%]"), QStringLiteral("[a|]"));
}

TEST_F(TokenTest, CachesFollowTheBoundFile) {
  tag_.SetFileName(QStringLiteral("/x/Old/A - B.mp3"));
  EXPECT_EQ(P("%F1%|%D%|%U1%"), QStringLiteral("A|Old|x"));
  // TokensReady shows whether the name parts are computed for the bound file; binding another name
  // clears it, so tokens never show the previous file's parts.
  EXPECT_TRUE(tag_.TokensReady());
  tag_.SetFileName(QStringLiteral("/y/New/C - D.flac"));
  EXPECT_FALSE(tag_.TokensReady());
  EXPECT_EQ(P("%F1%|%D%|%U1%|%Z%"), QStringLiteral("C|New|y|flac"));
  // A read binds the file too.
  const QString file = Copy(kLatin1, QStringLiteral("z/E - F.mp3"));
  ASSERT_TRUE(tag_.ReadFromFile(file));
  EXPECT_EQ(P("%F1%|%D%"), QStringLiteral("E|z"));
}

}  // namespace
