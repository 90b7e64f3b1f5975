// Saved queries: the text form, the condition built from the lines, the random restriction, storage.
#include <QSet>

#include <algorithm>

#include "library/lib_fields.h"
#include "library/lib_query.h"
#include "library/lib_fixture.h"
#include "library/lib_rows.h"

namespace zeb::test {
namespace {

class LibQuery : public LibFixture {
 protected:
  void SetUp() override {
    LibFixture::SetUp();
    LibRows rows(lib);
    vol = rows.Volume(QStringLiteral("/music/"));
    for (const char* title : {"What?", "Whatever", "What!", "50% off", "So_So"}) {
      LibRows::Track t;
      t.title = QString::fromUtf8(title);
      t.bitrate = t.title.size() * 10;
      rows.Add(vol, t);
    }
  }

  // The titles meeting the condition written in the text form, sorted; "error: ..." when it fails.
  QStringList Titles(const QString& text) {
    std::vector<TQueryLine> lines;
    QString error;
    if (!ParseQueryText(text, &lines, &error)) return {QStringLiteral("parse error: ") + error};
    const TQueryFilter f = BuildQueryCondition(lines);
    if (!f.ok) return {QStringLiteral("error: ") + f.error};
    return TitlesWhere(f.where);
  }
  QStringList TitlesWhere(const TLibWhere& w) {
    QSqlQuery q(lib.Db());
    q.prepare(QStringLiteral("SELECT title ") + QLatin1String(sFromAll) +
              (w.isEmpty() ? QString() : QStringLiteral(" WHERE ") + w.sql));
    for (const QVariant& v : w.binds) q.addBindValue(v);
    EXPECT_TRUE(q.exec()) << qPrintable(w.sql) << ": " << qPrintable(q.lastError().text());
    QStringList titles;
    while (q.next()) titles << q.value(0).toString();
    titles.sort();
    return titles;
  }

  int vol = 0;
};

// '*' and '?' are wildcards only where the operator matches patterns: "= 'What?'" is the title with
// the question mark, not every five-letter title starting with "What".
TEST_F(LibQuery, WildcardsOnlyUnderPatternOperators) {
  struct Case {
    const char* text;
    QStringList titles;
  };
  const Case cases[] = {
      {"title = 'What?'", {"What?"}},
      {"title <> 'What?'", {"50% off", "So_So", "What!", "Whatever"}},
      {"title LIKE 'What?'", {"What!", "What?"}},
      {"title LIKE 'What*'", {"What!", "What?", "Whatever"}},
      {"title NOT LIKE 'What*'", {"50% off", "So_So"}},
      {"title CONTAINS ANY 'ever,So'", {"So_So", "Whatever"}},
      {"title CONTAINS ALL 'What,ever'", {"Whatever"}},
      {"title IN ('What?', 'So_So')", {"So_So", "What?"}},
      {"title = 'what?'", {"What?"}},  // names compare without regard to case
      {"bitrate >= 70 AND bitrate < 80", {"50% off"}},
      {"(title = 'So_So' OR title = 'Whatever') AND bitrate > 50", {"Whatever"}},
      {"title = 'So_So' OR title = 'Whatever' AND bitrate > 50", {"So_So", "Whatever"}},
  };
  for (const Case& c : cases) {
    QStringList expected = c.titles;
    expected.sort();
    EXPECT_EQ(Titles(QString::fromUtf8(c.text)), expected) << c.text;
  }
  // A number field takes numbers only.
  for (const char* text : {"bitrate = 'abc'", "bitrate >= 12x"})
    EXPECT_TRUE(Titles(QString::fromUtf8(text)).value(0).startsWith(QLatin1String("error:"))) << text;
}

// Stored form of a text value: the typed value itself under "=", the engine's wildcards under LIKE.
TEST_F(LibQuery, StoredValuesKeepQuestionMarksOutsidePatterns) {
  const int title = GetFieldPosFromName(QStringLiteral("title"));
  EXPECT_EQ(TdmLIB::ParseQueryField4Save(title, QStringLiteral("What?"), false, QStringLiteral("=")),
            QStringLiteral("'What?'"));
  EXPECT_EQ(TdmLIB::ParseQueryField4Save(title, QStringLiteral("*it's?"), false, QStringLiteral("not like")),
            QStringLiteral("'%it''s_'"));
  EXPECT_EQ(TdmLIB::ParseQueryField4Load(title, QStringLiteral("'a_b'"), nullptr, QStringLiteral("=")),
            QStringLiteral("a_b"));
}

// Values never become SQL text, and names and operators come only from the catalogue and the list.
TEST_F(LibQuery, ValuesAreBoundNamesAndOperatorsChecked) {
  EXPECT_EQ(Titles(QStringLiteral("title = 'x'' OR 1=1 --'")), QStringList());
  for (const char* text : {"trk.id;DROP = 1", "nosuch = 'a'", "title == 'a'", "title = 'a' XOR title = 'b'",
                           "title = 'a' AND", "vbr LIKE 'a'"}) {
    std::vector<TQueryLine> lines;
    QString error;
    EXPECT_FALSE(ParseQueryText(QString::fromUtf8(text), &lines, &error)) << text;
    EXPECT_FALSE(error.isEmpty());
  }
  // Stored lines are checked again when built: a hand-made row cannot smuggle SQL in.
  TQueryLine op{0, false, QString(), QStringLiteral("title"), QStringLiteral("= title OR 1 ="), QStringLiteral("'a'")};
  TQueryLine field{0, false, QString(), QStringLiteral("1=1 OR title"), QStringLiteral("="), QStringLiteral("'a'")};
  TQueryLine par{0, false, QStringLiteral("(1=1 OR "), QStringLiteral("title"), QStringLiteral("="),
                 QStringLiteral("'a'"), QStringLiteral(")")};
  TQueryLine logical{0, false, QString(), QStringLiteral("title"), QStringLiteral("="), QStringLiteral("'a'"),
                     QString(), QStringLiteral("OR 1=1 OR")};
  for (const TQueryLine& l : {op, field, par, logical}) EXPECT_FALSE(BuildQueryCondition({l, l}).ok);
  EXPECT_EQ(BuildQueryCondition({op}).error.isEmpty(), false);
}

TEST_F(LibQuery, EmptyInLinesLeaveNoDanglingLogical) {
  std::vector<TQueryLine> lines;
  ASSERT_TRUE(ParseQueryText(QStringLiteral("title = 'So_So' OR title IN ''"), &lines, nullptr));
  const TQueryFilter f = BuildQueryCondition(lines);
  ASSERT_TRUE(f.ok) << qPrintable(f.error);
  EXPECT_FALSE(f.where.sql.contains(QLatin1String(" IN"))) << qPrintable(f.where.sql);
  EXPECT_FALSE(f.where.sql.trimmed().endsWith(QLatin1String("OR"))) << qPrintable(f.where.sql);
  EXPECT_EQ(TitlesWhere(f.where), QStringList{QStringLiteral("So_So")});
}

// An empty text and a missing one are the same to a condition: a row an older program left with NULL
// in a column meets every line that a row holding '' meets.
TEST_F(LibQuery, MissingTextsMeetConditionsAsEmptyOnes) {
  Sql(QStringLiteral("UPDATE trk SET comment = 'x', rating = '3' WHERE title = 'What?'"));
  Sql(QStringLiteral("UPDATE trk SET comment = NULL, rating = NULL WHERE title IN ('What!', '50% off')"));
  struct Case {
    const char* text;
    QStringList titles;
  };
  const QStringList blank = {"50% off", "So_So", "What!", "Whatever"};
  const Case cases[] = {
      {"comment <> 'x'", blank},
      {"comment = ''", blank},
      {"rating = ''", blank},
      {"comment NOT LIKE 'x*'", blank},
      {"comment < 'a'", blank},
      {"rating IN ('', '3')", blank + QStringList{"What?"}},
      {"comment = 'x'", {"What?"}},
      {"comment LIKE '*'", blank + QStringList{"What?"}},
      {"comment CONTAINS ANY 'x'", {"What?"}},
  };
  for (const Case& c : cases) {
    QStringList expected = c.titles;
    expected.sort();
    EXPECT_EQ(Titles(QString::fromUtf8(c.text)), expected) << c.text;
  }
}

TEST_F(LibQuery, TextFormReadsBackAndQueriesAreStored) {
  const QString text =
      QStringLiteral("?(art.name = 'Abba' OR title LIKE '*love?') AND\nbitrate >= 128 AND vbr = True AND "
                     "ins_date >= '2024-05-01'");
  std::vector<TQueryLine> lines;
  QString error;
  ASSERT_TRUE(ParseQueryText(text, &lines, &error)) << qPrintable(error);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_TRUE(lines[0].ask);
  EXPECT_EQ(lines[1].value, QStringLiteral("'%love_'"));
  EXPECT_EQ(lines[1].right_par, QStringLiteral(")"));
  std::vector<TQueryLine> again;
  ASSERT_TRUE(ParseQueryText(QueryLinesToText(lines), &again, &error)) << qPrintable(QueryLinesToText(lines));
  EXPECT_EQ(again, lines);

  TSavedQuery s;
  s.name = QStringLiteral("Loved");
  s.is_grid = s.is_tree = true;
  s.lines = lines;
  const int id = InsertSavedQuery(lib, s);
  ASSERT_GT(id, 0);
  TSavedQuery back;
  ASSERT_TRUE(LoadSavedQuery(lib, id, &back));
  EXPECT_TRUE(back.is_ask);
  EXPECT_TRUE(back.is_grid);
  for (TQueryLine& l : back.lines) l.id = 0;
  EXPECT_EQ(back.lines, lines);
  EXPECT_EQ(FindSavedQuery(lib, QStringLiteral("loved")), id);
  // Saving replaces it under a new id; a limited query is offered as neither filter.
  s.is_limit = true;
  s.topn = 3;
  const int id2 = ReplaceSavedQuery(lib, id, s);
  ASSERT_GT(id2, id);
  EXPECT_EQ(Count(QStringLiteral("qry")), 1);
  EXPECT_EQ(One(QStringLiteral("SELECT is_grid + is_tree FROM qry")).toInt(), 0);
  // Asked values are set by field and written back.
  TSavedQuery asked;
  ASSERT_TRUE(LoadSavedQuery(lib, id2, &asked));
  EXPECT_TRUE(SetAskedValue(asked.lines, QStringLiteral("art.name"), QStringLiteral("It's")));
  EXPECT_FALSE(SetAskedValue(asked.lines, QStringLiteral("title"), QStringLiteral("x")));
  ASSERT_TRUE(StoreQueryValues(lib, asked.lines));
  EXPECT_EQ(One(QStringLiteral("SELECT value FROM qrf WHERE field_name='art.name'")).toString(), QStringLiteral("'It''s'"));
  EXPECT_TRUE(DeleteSavedQuery(lib, id2));
  EXPECT_EQ(Count(QStringLiteral("qrf")), 0);
}

// The random rows are drawn among the rows of the whole condition: with an OR in it, every drawn row
// still meets it.
TEST_F(LibQuery, RandomRowsKeepTheWholeCondition) {
  LibRows rows(lib);
  for (int i = 0; i < 60; ++i) {
    LibRows::Track t;
    t.title = QStringLiteral("t%1").arg(i);
    t.genre = i < 10 ? QStringLiteral("Rock") : i < 20 ? QStringLiteral("Pop") : QStringLiteral("Jazz");
    rows.Add(vol, t);
  }
  std::vector<TQueryLine> lines;
  ASSERT_TRUE(ParseQueryText(QStringLiteral("genre = 'Rock' OR genre = 'Pop'"), &lines, nullptr));
  const TQueryFilter f = BuildQueryCondition(lines);
  ASSERT_TRUE(f.ok);
  QSet<QString> choices;
  for (int run = 0; run < 5; ++run) {
    const TLibWhere w = AddRandomRestriction(lib, f.where, 5);
    const QStringList titles = TitlesWhere(w);
    ASSERT_EQ(titles.size(), 5) << qPrintable(w.sql);
    for (const QString& t : titles) EXPECT_LT(t.mid(1).toInt(), 20) << qPrintable(t);
    choices.insert(titles.join(u','));
  }
  EXPECT_GT(choices.size(), 1);
  // Asking for more rows than there are adds no restriction.
  EXPECT_EQ(AddRandomRestriction(lib, f.where, 20), f.where);
  EXPECT_EQ(TitlesWhere(AddRandomRestriction(lib, TLibWhere(), 3)).size(), 3);
}

}  // namespace
}  // namespace zeb::test
