// gTag and TUNItag objects as scripts see them: members read and written on a fixture copy, the
// genre separator, the computed values, out-of-range slots and positions.
#include "host_fixture.h"

using namespace zeb;
using zeb::testing::HostTest;

namespace {

class TagClass : public HostTest {};

TEST_F(TagClass, ReadsChangesAndSavesAFileCopy) {
  const QString file = Tagged("t.mp3", {{fldTitle, "Old"}, {fldArtist, "Ann"}});
  const QString out = Run(QStringLiteral(
      "begin\n"
      "  if not gTag.ReadFromFile('%1') then ShowMessage('not read');\n"
      "  ShowMessage(gTag.Title + '/' + gTag.Artist + '/' + gTag.FieldGet(2) + '/' + gTag.Caption);\n"
      "  gTag.Title := 'New';\n"
      "  gTag.Composer := 'Cleo';\n"
      "  gTag.ExtraFieldSet('MY FIELD', 'v1');\n"
      "  if not gTag.SaveToFile(0, False) then ShowMessage('not saved');\n"
      "  ShowMessage(BoolToStr(gTag.TagExists2, True) + ' ' + IntToStr(gTag.Duration) + ' ' + gTag.TagExistsToString);\n"
      "end.").arg(file));
  // Run joins the ShowMessage texts with '|', so exactly two pieces mean neither 'not read' nor
  // 'not saved' was shown.
  const QStringList lines = out.split(u'|');
  ASSERT_EQ(lines.size(), 2) << out.toStdString();
  // FieldGet(2) reads the artist, as the second Ann shows, and Caption gives Mp3 for the .mp3
  // copy.
  EXPECT_EQ(lines[0], QStringLiteral("Old/Ann/Ann/Mp3"));
  // Only the leading TagExists2 value is fixed here; the duration and the TagExistsToString text
  // after it are not compared.
  EXPECT_TRUE(lines[1].startsWith(QStringLiteral("True "))) << out.toStdString();
  // A separate TUNItag rereads the file, so these checks see what SaveToFile wrote and not gTag's
  // memory.
  TUNItag check;
  ASSERT_TRUE(check.ReadFromFile(file));
  EXPECT_EQ(check.FieldGet(fldTitle), QStringLiteral("New"));
  EXPECT_EQ(check.FieldGet(fldComposer), QStringLiteral("Cleo"));
  // Set as 'MY FIELD' and read back as 'my field': the extra-field name is expected to match
  // without regard to case.
  EXPECT_EQ(check.ExtraFieldGet(QStringLiteral("my field")), QStringLiteral("v1"));
}

// A script-made TUNItag reads its own copy while gTag is left alone, so gTag.Album is empty and
// the message ends in a space.
TEST_F(TagClass, ScriptObjectsOfTheirOwn) {
  const QString file = Tagged("own.mp3", {{fldAlbum, "Disc"}});
  EXPECT_EQ(Run(QStringLiteral(
                "var t: TUNItag;\n"
                "begin\n"
                "  t := TUNItag.Create;\n"
                "  try\n"
                "    t.ReadFromFile('%1');\n"
                "    ShowMessage(t.Album + ' ' + gTag.Album);\n"
                "  finally\n"
                "    t.Free;\n"
                "  end;\n"
                "end.").arg(file)),
            QStringLiteral("Disc "));
}

TEST_F(TagClass, ValuesAsTheUnifiedTagComputesThem) {
  // QChar(0) separates the two genres; the script is expected to see them joined by '/', through
  // both Genre and Genre2.
  tag.Data().Fields[fldGenre] = QStringLiteral("Rock") + QChar(0) + QStringLiteral("Pop");
  tag.Data().Genre2 = tag.Data().Fields[fldGenre];
  const QString out = Run(QStringLiteral(
      "begin\n"
      "  ShowMessage(gTag.Genre); ShowMessage(gTag.Genre2);\n"
      "  gTag.Genre := 'Rock/Pop';\n"
      "  gTag.Artist := 'Newer'; ShowMessage(gTag.ArtistEx);\n"
      "  ShowMessage('[' + gTag.FieldGet(59) + ']'); gTag.FieldSet(59, 'x'); gTag.FieldSet(-1, 'x');\n"
      "  gTag.FileName := '/tmp/x.flac'; ShowMessage(IntToStr(gTag.TagType) + ' ' + IntToStr(gTag.FileType) + ' ' + gTag.FileExt);\n"
      "  gTag.FileExt := 'zz'; ShowMessage(gTag.FileExt + ' ' + IntToStr(gTag.FileType));\n"
      "  gTag.Padding := 4; ShowMessage(IntToStr(gTag.Padding));\n"
      "  gTag.Genre1ID := 17; ShowMessage(IntToStr(gTag.Genre1ID));\n"
      "end."));
  // Traced: FieldGet(59) is empty and FieldSet at 59 and -1 raise nothing; a .flac name gives
  // TagType 2, FileType 5 and ext flac; setting FileExt alone keeps FileType 5; Padding 4 reads
  // back as 1024.
  EXPECT_EQ(out, QStringLiteral("Rock/Pop|Rock/Pop|Newer|[]|2 5 flac|zz 5|1024|17"));
  // Writing Genre stores the slash text as given; it is not turned back into the zero separator.
  EXPECT_EQ(tag.Data().Fields[fldGenre], QStringLiteral("Rock/Pop"));
}

TEST_F(TagClass, BadPositionsRaiseScriptErrors) {
  const QString out = Run(QStringLiteral(
      "begin\n"
      "  gTag.ExtraFieldsRemove;\n"
      "  try ShowMessage(gTag.ExtraFieldValue(5)); except ShowMessage('caught'); end;\n"
      "  ShowMessage(gTag.SavePicture(3, '/tmp/never'));\n"
      "  ShowMessage(IntToStr(gTag.GetPictureIdxFromType(3)));\n"
      "end."));
  // ExtraFieldValue(5) raises a script exception that the script catches; with no type-3 picture
  // SavePicture returns an empty string and the index lookup returns -1.
  EXPECT_EQ(out, QStringLiteral("caught||-1"));
}

TEST_F(TagClass, PictureEntriesAreReadAndReplacedThroughTPictureInfo) {
  TPictureInfo front;
  // The explicit length 10 includes the literal's terminating zero byte, which is why the script
  // sees Data.Size 10.
  front.Data = QByteArray("\xFF\xD8\xFF front", 10);
  front.mime = "image/jpeg";
  front.ptype = 3;
  front.Description = QStringLiteral("Front");
  tag.Data().Pictures = {front};
  const QString out = Run(QStringLiteral(
      "var p, q: TPictureInfo; s: string;\n"
      "begin\n"
      "  p := gTag.GetPicture(0);\n"
      "  ShowMessage(p.mime + ' ' + IntToStr(p.ptype) + ' ' + p.Description + ' ' + IntToStr(p.Data.Size));\n"
      "  p.Data.Position := 3; p.Data.Read(s, 6); ShowMessage(s);\n"
      "  p.Data.Size := 0;\n"  // the copy changes, the tag does not
      "  ShowMessage(IntToStr(gTag.GetPicture(0).Data.Size));\n"
      "  q := TPictureInfo.Create;\n"
      "  q.Description := 'Back'; q.ptype := 4; q.mime := 'image/png';\n"
      "  gTag.SetPicture(0, q);\n"  // no data: nothing is replaced
      "  ShowMessage(gTag.GetPicture(0).Description);\n"
      "  q.Data := TMemoryStream.Create; q.Data.Write('PNGDATA', 7);\n"
      "  gTag.SetPicture(0, q); gTag.SetPicture(7, q);\n"
      "  try gTag.GetPicture(1); except ShowMessage('out of range'); end;\n"
      "  q.Free; p.Free;\n"
      "end."));
  // Reading 6 bytes from position 3 gives ' front'; emptying the copy's stream leaves the tag at
  // 10; SetPicture without data keeps Front; GetPicture(1) raises because only slot 0 exists.
  EXPECT_EQ(out, QStringLiteral("image/jpeg 3 Front 10| front|10|Front|out of range"));
  // SetPicture(7, q) added nothing: the tag still holds one picture, and slot 0 now carries every
  // field of q.
  ASSERT_EQ(tag.Data().Pictures.size(), 1u);
  EXPECT_EQ(tag.Data().Pictures[0].Data, QByteArray("PNGDATA"));
  EXPECT_EQ(tag.Data().Pictures[0].mime, QByteArray("image/png"));
  EXPECT_EQ(tag.Data().Pictures[0].ptype, 4);
  EXPECT_EQ(tag.Data().Pictures[0].Description, QStringLiteral("Back"));
}

}  // namespace
