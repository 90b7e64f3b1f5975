/*
 * Exercises the INI settings file, the all-or-nothing file writer and the 8-bit codec, each test
 * on files in its own temporary folder. The INI tests check that names match regardless of case,
 * that writes reach disk at once unless held between BeginUpdate and EndUpdate, and that an old
 * 8-bit file is read as Windows-1252 and saved back as UTF-8.
 */
#include "app/base/codec.h"
#include "app/base/ini_file.h"
#include "app/base/safe_file.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include "test_files.h"
#include <gtest/gtest.h>

using zeb::TIniFile;


TEST(IniFile, NamesAreCaseBlindAndOneQuotePairIsDropped) {
  QTemporaryDir dir;
  const QString p = dir.filePath("a.ini");
  // Padding carries a trailing space that must still read as 3, and q is wrapped in two quote
  // pairs so the read below shows only the outer pair is removed.
  WriteAll(p, "; comment\n[General]\nPadding = 3 \nsepar_val=\" - \"\nq=\"\"x\"\"\n[online]\nA=1\n");
  TIniFile ini(p);
  EXPECT_EQ(ini.ReadInteger("general", "PADDING", 0), 3);
  EXPECT_EQ(ini.ReadString("GENERAL", "separ_val", ""), " - ");
  EXPECT_EQ(ini.ReadString("General", "q", ""), "\"x\"");
  EXPECT_TRUE(ini.ReadBool("Online", "a", false));
  EXPECT_EQ(ini.ReadString("Online", "missing", "def"), "def");
  EXPECT_EQ(ini.ReadInteger("General", "separ_val", 42), 42);  // unreadable integer -> default
  // Writing into "Online" keeps the one section and the comment line.
  ASSERT_TRUE(ini.WriteString("ONLINE", "b", "two"));
  const QByteArray text = ReadAll(p);
  EXPECT_TRUE(text.startsWith("; comment\n"));
  EXPECT_EQ(text.count("[online]"), 1);
  EXPECT_TRUE(text.contains("A=1\nb=two\n"));
}

TEST(IniFile, WritesReachDiskAtOnceAndExternalChangesAreSeen) {
  QTemporaryDir dir;
  const QString p = dir.filePath("b.ini");
  // Two objects on one path: each must see the other's writes, so reads cannot come from a copy
  // taken at construction.
  TIniFile a(p), b(p);
  ASSERT_TRUE(a.WriteInteger("S", "k", 7));
  EXPECT_EQ(b.ReadInteger("s", "K", 0), 7);
  ASSERT_TRUE(b.WriteBool("S", "flag", true));
  EXPECT_EQ(a.ReadString("S", "flag", ""), "1");
  EXPECT_EQ(a.ReadInteger("S", "k", 0), 7);
  EXPECT_EQ(Leftovers(p), QStringList());
}

TEST(IniFile, SectionsEraseAndBatchedUpdate) {
  QTemporaryDir dir;
  const QString p = dir.filePath("c.ini");
  TIniFile ini(p);
  ini.BeginUpdate();
  for (int i = 0; i < 50; ++i) ini.WriteInteger("Many", QString("k%1").arg(i), i);
  ini.WriteString("Other", "x", "y");
  EXPECT_FALSE(QFile::exists(p));  // nothing on disk until the batch ends
  ASSERT_TRUE(ini.EndUpdate());
  TIniFile again(p);
  EXPECT_EQ(again.ReadSection("many").size(), 50);
  // Sections keep their written case and order even though ReadSection was asked for lowercase
  // many.
  EXPECT_EQ(again.ReadSections(), QStringList({"Many", "Other"}));
  ASSERT_TRUE(again.EraseSection("MANY"));
  // ini was built before again erased the section, so this read shows that a change made through
  // another object is seen.
  EXPECT_FALSE(ini.SectionExists("Many"));
  EXPECT_TRUE(ini.ValueExists("other", "X"));
  ASSERT_TRUE(ini.DeleteKey("Other", "x"));
  EXPECT_FALSE(again.ValueExists("Other", "x"));
}

TEST(IniFile, LegacyEightBitFileIsReadAsWindows1252) {
  QTemporaryDir dir;
  const QString p = dir.filePath("d.ini");
  // The value is raw 8-bit bytes, not UTF-8; the expected string below gives the characters
  // Windows-1252 maps them to.
  WriteAll(p, "[G]\nname=Bj\xF6rk \x80\n");
  TIniFile ini(p);
  EXPECT_EQ(ini.ReadString("G", "name", ""), QString::fromUtf8("Björk €"));
  // Any write saves the whole file, so the untouched name line is re-encoded as well.
  ini.WriteString("G", "other", QString::fromUtf8("日本"));
  EXPECT_TRUE(ReadAll(p).contains("name=Bj\xC3\xB6rk \xE2\x82\xAC\n"));  // saved back as UTF-8
}

TEST(SafeFile, FailedWriteLeavesOriginalAndNoTemporary) {
  QTemporaryDir dir;
  const QString p = dir.filePath("keep.bin");
  WriteAll(p, "original");
  // ExeOwner marks the original so the later successful write can be checked for carrying
  // permissions over.
  QFile::setPermissions(p, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  {
    // The writer is dropped after Write with no commit, which must discard the partial data and
    // leave no temporary file.
    zeb::TSafeFileWriter w(p);
    ASSERT_TRUE(w.Open());
    w.Write("partial");
  }  // abandoned
  EXPECT_EQ(ReadAll(p), "original");
  EXPECT_EQ(Leftovers(p), QStringList());
  ASSERT_TRUE(zeb::SafeWriteFile(p, "new"));
  EXPECT_EQ(ReadAll(p), "new");
  EXPECT_TRUE(QFile::permissions(p) & QFile::ExeOwner);  // permissions carried over
  QString err;
  EXPECT_FALSE(zeb::SafeWriteFile(dir.filePath("no/such/dir/x"), "y", &err));
  EXPECT_FALSE(err.isEmpty());
}

TEST(Codec, Windows1252RoundTrip) {
  // Every byte value but zero, so the round trip covers the whole non-zero single-byte range.
  const QByteArray all = [] {
    QByteArray b;
    for (int i = 1; i < 256; ++i) b.append(char(i));
    return b;
  }();
  EXPECT_EQ(zeb::EncodeAnsi(zeb::DecodeAnsi(all)), all);
  EXPECT_EQ(zeb::DecodeAnsi("\x80\x9F"), QString::fromUtf8("€Ÿ"));
  EXPECT_EQ(zeb::EncodeAnsi(QString::fromUtf8("a日€")), QByteArray("a?\x80"));
  EXPECT_FALSE(zeb::FitsAnsi(QString::fromUtf8("日")));
  EXPECT_TRUE(zeb::FitsAnsi(QString::fromUtf8("ÿé€")));
}
