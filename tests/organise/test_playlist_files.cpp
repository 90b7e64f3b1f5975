// Playlists as other players write them, and every format we write read back by our own reader.
#include <QDir>
#include <QFile>

#include "app/base/codec.h"
#include "formats/tag_common.h"
#include "formats/tag_uni.h"
#include "organise/playlist_files.h"
#include "test_files.h"
#include "workbench/music_folder_test.h"

namespace zeb {
namespace {

// Every track is a copy of this one MP3 fixture.
const QString kMp3 = QStringLiteral(ZEB_TEST_DATA "/mp3/cbr128_stereo_44k.mp3");

class PlaylistFilesTest : public MusicFolderTest {
 protected:
  // A copy of the MP3 fixture at root_/rel with the given title.
  QString Track(const QString& rel, const QString& title = QString()) {
    const QString path = root_ + u'/' + rel;
    QDir().mkpath(QFileInfo(path).absolutePath());
    EXPECT_TRUE(QFile::copy(kMp3, path));
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    // Only a non-null title tags the copy. Track(rel) passes a null QString and leaves the
    // fixture's tags as they are, while an empty but non-null title would still write the title
    // and Artist "Artist".
    if (!title.isNull()) {
      TUNItag tag;
      EXPECT_TRUE(tag.ReadFromFile(path));
      tag.FieldSet(fldTitle, title);
      tag.FieldSet(fldArtist, QStringLiteral("Artist"));
      EXPECT_TRUE(tag.SaveToFile());
    }
    return path;
  }
  // Writes the raw bytes to root_/name and parses them. The name's extension goes with the bytes'
  // format in each case below.
  QStringList Parse(const QString& name, const QByteArray& bytes, QStringList* missing) {
    const QString path = root_ + u'/' + name;
    WriteAll(path, bytes);
    return ParsePlayListFile(path, missing);
  }
};

TEST_F(PlaylistFilesTest, ReadsPlaylistsOfOtherPlayersAndSkipsWhatIsNoFile) {
  const QString a = Track(QStringLiteral("sub/a.mp3"));
  const QString b = Track(QStringLiteral("sub/b.mp3"));
  const QString rb = Track(QStringLiteral("sub/R&B \u00e9.mp3"));
  // expected holds absolute paths in playlist order; missing holds each unresolved reference as
  // the file spells it.
  struct TCase {
    const char* name;
    QByteArray bytes;
    QStringList expected;
    QStringList missing;
  };
  // The cases cover a BOM, #EXTINF lines, backslashes and surrounding spaces, and a folder ("sub")
  // that counts as missing. They also cover PLS keys in any case with spaces around "=", XML
  // entities in src and href, tags in mixed case, and single-quoted attributes in markup that is
  // not well-formed.
  const TCase cases[] = {
      {"ext.m3u8",
       "\xEF\xBB\xBF#EXTM3U\r\n#EXTINF:1,Artist - T\xC3\xAFtle\r\nsub/a.mp3\r\n#EXTINF:-1,x\r\n  sub\\b.mp3  \n"
       "sub/R&B \xC3\xA9.mp3\nmissing.mp3\nsub\n",
       {a, b, rb},
       {"missing.mp3", "sub"}},
      // Windows-1252 bytes in a plain .m3u, with a Windows path whose drive letter does not exist here
      {"plain.m3u", "sub\\R&B \xE9.mp3\r\nC:\\nowhere\\gone.mp3\r\n" + QFile::encodeName(a) + "\r\n",
       {rb, a},
       {"C:\\nowhere\\gone.mp3"}},
      {"v2.pls",
       "[playlist]\r\nPlaylistName=mine\r\nFile1=sub\\a.mp3\r\nTitle1=One\r\nLength1=1\r\n"
       "file2 = " + QFile::encodeName(b) + "\r\nFILE3=lost.mp3\r\nNumberOfEntries=3\r\nVersion=2\r\n",
       {a, b},
       {"lost.mp3"}},
      {"list.wpl",
       "<?wpl version=\"1.0\"?>\r\n<smil>\r\n  <head><title>R &amp; B</title></head>\r\n  <body><seq>\r\n"
       "    <media src=\"sub\\R&amp;B &#233;.mp3\" tid=\"{1}\"/>\r\n    <media src=\"..\\music\\sub\\a.mp3\"/>\r\n"
       "    <media src=\"gone &lt;1&gt;.wma\"/>\r\n  </seq></body>\r\n</smil>\r\n",
       {rb, a},
       {"gone <1>.wma"}},
      {"caps.asx",
       "<ASX version=\"3.0\">\r\n<ENTRY><REF HREF = \"sub\\b.mp3\" /></ENTRY>\r\n"
       "<Entry><Ref href=\"sub/R&amp;B \xC3\xA9.mp3\"/></Entry>\r\n<ENTRY><REF HREF=\"missing.wma\"/></ENTRY>\r\n</ASX>\r\n",
       {b, rb},
       {"missing.wma"}},
      // not well-formed (a bare "&" in a URL): the references are still found
      {"loose.asx", "<asx><entry><ref href=\"http://x/?a=1&b=2\"/></entry><entry><ref href = 'sub/a.mp3'/></entry></asx>",
       {a},
       {"http://x/?a=1&b=2"}},
  };
  // Each case has at least one missing entry, so after the size check LogEntries()[0] exists.
  // There is one log entry per missing reference.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The log is cleared per case, so each size check counts only that case's entries.
    LogEntries().clear();
    QStringList missing;
    EXPECT_EQ(Parse(QString::fromLatin1(c.name), c.bytes, &missing), c.expected);
    EXPECT_EQ(missing, c.missing);
    ASSERT_EQ(LogEntries().size(), std::size_t(c.missing.size()));
    EXPECT_EQ(LogEntries()[0].sEvent, QStringLiteral("File does not exist ?!"));
  }
}

TEST_F(PlaylistFilesTest, EveryWrittenFormatReadsBack) {
  // The names hold non-ASCII letters and brackets, and one file sits in another folder, which
  // tests the relative form.
  const QStringList files = {Track(QStringLiteral("x/one.mp3"), QStringLiteral("One")),
                             Track(QStringLiteral("x/\u00dcber \u00e9t\u00e9.mp3"), QStringLiteral("\u00c9t\u00e9")),
                             Track(QStringLiteral("y/three [3].mp3"), QStringLiteral("Three"))};
  // 3 kinds × 2 extended settings × 2 path forms gives 12 writes. Each must read back to the same
  // three absolute paths.
  for (const TPlaylistKind kind : {pkM3U, pkM3U8, pkPLS})
    for (const bool extended : {true, false})
      for (const int form : {int(ppAbsolute), int(ppRelative)}) {
        SCOPED_TRACE(QStringLiteral("kind %1 extended %2 form %3").arg(kind).arg(extended).arg(form).toStdString());
        TPlaylistWriteOptions o;
        o.kind = kind;
        o.extended = extended;
        o.pathForm = form;
        QString written;
        // SavePlayList returns the number of entries written. The name without an extension gets
        // PlaylistExtension(kind) appended, and the full name is given back in written.
        ASSERT_EQ(SavePlayList(root_ + QStringLiteral("/x/list"), files, o, &written), 3);
        EXPECT_EQ(written, root_ + QStringLiteral("/x/list") + PlaylistExtension(kind));
        QStringList missing;
        EXPECT_EQ(ParsePlayListFile(written, &missing), files);
        EXPECT_TRUE(missing.isEmpty()) << missing.join(u',').toStdString();
        const QByteArray bytes = ReadAll(written);
        // M3U keeps the system's 8-bit code page, M3U8 UTF-8
        EXPECT_EQ(bytes.contains("\xC3\x9C" "ber"), kind == pkM3U8);
        // From x/list, the third file in y/ is reached as "../y/three [3].mp3".
        if (form == ppRelative) EXPECT_TRUE(bytes.contains("../y/three [3].mp3"));
        // The file is removed, so the next combination starts with no playlist there.
        QFile::remove(written);
      }
}

TEST_F(PlaylistFilesTest, TagTextCannotInjectEntries) {
  // The title holds CR, LF, text that looks like a PLS key, and a vertical tab. None of it may add
  // entries to the written playlist.
  const QString evil = Track(QStringLiteral("evil.mp3"), QStringLiteral("x\r\n/etc/passwd\nFile9=/etc/shadow\x0b"));
  const QString good = Track(QStringLiteral("good.mp3"), QStringLiteral("fine"));
  for (const TPlaylistKind kind : {pkM3U, pkM3U8, pkPLS}) {
    SCOPED_TRACE(int(kind));
    TPlaylistWriteOptions o;
    o.kind = kind;
    QString written;
    ASSERT_EQ(SavePlayList(root_ + QStringLiteral("/evil"), {evil, good}, o, &written), 2);
    const QByteArray bytes = ReadAll(written);
    // Whatever the title holds, the raw entries of the written bytes are exactly the two files.
    EXPECT_EQ(PlaylistRawEntries(bytes, QFileInfo(written).suffix()).size(), 2);
    EXPECT_FALSE(bytes.contains("\n/etc/passwd")) << bytes.constData();
    EXPECT_FALSE(bytes.contains('\x0b'));
    // The PLS framing is a header with a generated PlaylistName and a footer with
    // NumberOfEntries=2 and Version=2.
    if (kind == pkPLS) EXPECT_TRUE(bytes.endsWith("NumberOfEntries=2\r\nVersion=2\r\n"));
    if (kind == pkPLS) EXPECT_TRUE(bytes.startsWith("[playlist]\r\nPlaylistName=ZEBpls 001\r\n"));
  }
  // A file whose very name holds a line break cannot be listed: left out and logged.
  const QString broken = Track(QStringLiteral("two\nlines.mp3"));
  LogEntries().clear();
  TPlaylistWriteOptions o;
  QString written;
  // Only the good file is counted, and the broken name adds exactly one log entry.
  EXPECT_EQ(SavePlayList(root_ + QStringLiteral("/names"), {broken, good}, o, &written), 1);
  EXPECT_EQ(ParsePlayListFile(written), QStringList{good});
  EXPECT_EQ(LogEntries().size(), 1u);
}

TEST_F(PlaylistFilesTest, ExtensionIsAppendedNotReplaced) {
  // The extension is appended, not swapped for a dot part of the name: "Vol. 2" stays whole and
  // "Best.Of" keeps ".Of". It is not doubled when the name already ends with it in any case, but
  // ".m3u" does not count for M3U8.
  EXPECT_EQ(WithPlaylistExtension(QStringLiteral("/m/Vol. 2"), pkM3U), QStringLiteral("/m/Vol. 2.m3u"));
  EXPECT_EQ(WithPlaylistExtension(QStringLiteral("/m/Best.Of"), pkPLS), QStringLiteral("/m/Best.Of.pls"));
  EXPECT_EQ(WithPlaylistExtension(QStringLiteral("/m/a.M3U8"), pkM3U8), QStringLiteral("/m/a.M3U8"));
  EXPECT_EQ(WithPlaylistExtension(QStringLiteral("/m/a.m3u"), pkM3U8), QStringLiteral("/m/a.m3u.m3u8"));
  // two volumes of one album get two playlists
  const QString f = Track(QStringLiteral("a.mp3"), QStringLiteral("A"));
  TPlaylistWriteOptions o;
  QString w1, w2;
  // Because nothing after the dot is replaced, "Vol. 1" and "Vol. 2" give two files.
  ASSERT_EQ(SavePlayList(root_ + QStringLiteral("/Vol. 1"), {f}, o, &w1), 1);
  ASSERT_EQ(SavePlayList(root_ + QStringLiteral("/Vol. 2"), {f}, o, &w2), 1);
  EXPECT_NE(w1, w2);
  EXPECT_TRUE(QFileInfo::exists(w1) && QFileInfo::exists(w2));
}

TEST_F(PlaylistFilesTest, CustomPathFormAndEmptyList) {
  const QString f = Track(QStringLiteral("in/song.mp3"), QStringLiteral("Song"));
  TUNItag tag;
  TPlaylistEntry e;
  QString why;
  TPlaylistWriteOptions o;
  o.pathForm = ppCustom;
  o.customFormat = QStringLiteral("/media/%A%");  // a folder: the file's name is added
  ASSERT_TRUE(MakePlaylistEntry(f, root_ + QStringLiteral("/p.m3u8"), o, tag, &e, &why));
  // %A% becomes the artist "Artist" set by Track, and the file's own name is added under it.
  EXPECT_EQ(e.path, QStringLiteral("/media/Artist/song.mp3"));
  // The entry title is "artist - title".
  EXPECT_EQ(e.title, QStringLiteral("Artist - Song"));
  o.customFormat = QStringLiteral("/media/%A% %T%");
  ASSERT_TRUE(MakePlaylistEntry(f, root_ + QStringLiteral("/p.m3u8"), o, tag, &e, &why));
  EXPECT_EQ(e.path, QStringLiteral("/media/Artist Song/song.mp3"));
  LogEntries().clear();
  // The only file does not exist, so nothing is written, 0 is returned, and the last log entry
  // says why.
  EXPECT_EQ(SavePlayList(root_ + QStringLiteral("/none"), {root_ + QStringLiteral("/nope.mp3")}, o), 0);
  EXPECT_FALSE(QFileInfo::exists(root_ + QStringLiteral("/none.m3u8")));
  ASSERT_FALSE(LogEntries().empty());
  EXPECT_EQ(LogEntries().back().sInfo, QStringLiteral("No files found according to settings"));
}

}  // namespace
}  // namespace zeb
