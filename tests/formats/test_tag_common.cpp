/*
 * Checks the shared tag helpers: genre and picture-type tables, the language list, multi-value
 * joining, user field-name mapping, byte-order and syncsafe integer helpers, and the field
 * catalogue with its per-format lookups. A guard saves and restores the process-wide settings and
 * mappings that two tests change.
 */
#include "formats/tag_common.h"

#include <QSet>
#include <gtest/gtest.h>

using namespace zeb;

namespace {
// Restores the process-wide tag settings a test changes.
struct GlobalsGuard {
  TTagGlobals saved = TagGlobals();
  std::vector<TFieldMapping> mappings = FieldMappings();
  ~GlobalsGuard() {
    TagGlobals() = saved;
    FieldMappings() = mappings;
  }
};
}  // namespace

TEST(TagCommon, GenreNamesAndNumbers) {
  GlobalsGuard guard;
  // Name lookup ignores letter case.
  EXPECT_EQ(GenreToIndex("blues"), 0);
  EXPECT_EQ(GenreToIndex("OTHER"), 12);
  EXPECT_EQ(GenreToIndex("AlternRock"), 40);
  EXPECT_EQ(GenreToIndex("Bebob"), 85);
  EXPECT_EQ(GenreToIndex("a capella"), 123);
  EXPECT_EQ(GenreToIndex("Synthpop"), 147);
  // With genreother set, an unknown name maps to 12. Without it, the result is 255, which an empty
  // name always gives.
  TagGlobals().genreother = true;
  EXPECT_EQ(GenreToIndex("Polka Metal Fusion"), 12);
  EXPECT_EQ(GenreToIndex(""), 255);
  TagGlobals().genreother = false;
  EXPECT_EQ(GenreToIndex("Polka Metal Fusion"), 255);
  EXPECT_EQ(GenreToIndex(""), 255);

  EXPECT_EQ(GenreFromIndex(0), "Blues");
  EXPECT_EQ(GenreFromIndex(147), "Synthpop");
  // Any number outside 0 to 147, including 255 and -1, gives an empty name.
  EXPECT_EQ(GenreFromIndex(148), "");
  EXPECT_EQ(GenreFromIndex(255), "");
  EXPECT_EQ(GenreFromIndex(-1), "");
  // Every name maps back to its own number (no duplicates shadow a later entry).
  for (int i = 0; i < kGenreCount; ++i) EXPECT_EQ(GenreToIndex(GenreFromIndex(i)), i) << i;
}

TEST(TagCommon, PictureTypesAndLanguages) {
  EXPECT_EQ(PictureTypeName(3), "Cover (front)");
  EXPECT_EQ(PictureTypeName(20), "Publisher/Studio logotype");
  // Out-of-range numbers name "other", while an unknown name looks up as 0.
  EXPECT_EQ(PictureTypeName(21), "other");
  EXPECT_EQ(PictureTypeName(-1), "other");
  EXPECT_EQ(PictureTypeIndex("cOVER (FRONT)"), 3);
  EXPECT_EQ(PictureTypeIndex("A bright coloured fish"), 17);
  EXPECT_EQ(PictureTypeIndex("Selfie"), 0);
  EXPECT_STREQ(LanguageTable().front(), "Afrikaans");
  EXPECT_STREQ(LanguageTable()[13], "English");
  EXPECT_STREQ(LanguageTable().back(), "Zulu");
}

TEST(TagCommon, JoinMultiValue) {
  EXPECT_EQ(JoinMultiValue("Rock", "Pop"), "Rock;Pop");
  // A blank first value is replaced by the second rather than joined to it.
  EXPECT_EQ(JoinMultiValue("", "Pop"), "Pop");
  EXPECT_EQ(JoinMultiValue("  ", "Pop"), "Pop");
  EXPECT_EQ(JoinMultiValue("Rock", "   "), "");
}

TEST(TagCommon, MappingAppliesOnlyToItsTarget) {
  GlobalsGuard guard;
  FieldMappings() = {
      {"", "", false, false},                    // a row that was too short: never matches
      {"YEAR", "DATE", false, true},             // Vorbis comment only
      {"Musician", "Artist", true, false},       // APE only
      {"year", "ORIGYEAR", true, true},          // later row for APE
  };
  // Rows apply only to the target their flags select, and for a key that several rows match, the
  // later row wins. The empty row never matches.
  EXPECT_EQ(MapFieldName("year", mapVorbis), "DATE");
  EXPECT_EQ(MapFieldName("Year", mapAPE), "ORIGYEAR");
  EXPECT_EQ(MapFieldName("MUSICIAN", mapAPE), "Artist");
  EXPECT_EQ(MapFieldName("Musician", mapVorbis), "Musician");
  EXPECT_EQ(MapFieldName("", mapAPE), "");
  FieldMappings() = {{"YEAR", "DATE", false, true}};
  EXPECT_EQ(MapFieldName("YEAR", mapAPE), "YEAR");
}

TEST(TagCommon, ByteOrderHelpers) {
  const unsigned char ss[4] = {0x00, 0x00, 0x02, 0x01};
  // Each syncsafe byte carries 7 bits: 00 00 02 01 is 2 * 128 + 1 = 257, and four 7F bytes give
  // the 28-bit maximum.
  EXPECT_EQ(SyncsafeDecode(ss), 257u);
  EXPECT_EQ(SyncsafeDecode(QByteArrayView("\x7F\x7F\x7F\x7F", 4)), 0x0FFFFFFFu);
  // Input shorter than four bytes decodes to 0.
  EXPECT_EQ(SyncsafeDecode(QByteArrayView("\x01\x02", 2)), 0u);
  for (std::uint32_t v : {0u, 1u, 127u, 128u, 257u, 1000000u, 0x0FFFFFFFu})
    EXPECT_EQ(SyncsafeDecode(SyncsafeEncode(v)), v) << v;
  EXPECT_EQ(SyncsafeEncode(257), QByteArray("\x00\x00\x02\x01", 4));
  EXPECT_EQ(Swap32(0x11223344u), 0x44332211u);
  EXPECT_EQ(Swap16(0x1122), 0x2211);
  unsigned char header[4] = {0x84, 0xFF, 0xFF, 0xFF};
  // Only bytes 1 to 3 receive the length, most significant byte first.
  SetBlockLength24(header, 0x0A0B0C);
  EXPECT_EQ(header[0], 0x84);  // the block type byte is left alone
  EXPECT_EQ(ReadBE24(header + 1), 0x0A0B0Cu);
  // Control characters and whitespace are stripped from both ends only; the inner space stays.
  EXPECT_EQ(TrimControl(QString::fromLatin1("\0 \tA b\r\n", 8)), "A b");
}

TEST(TagCommon, CatalogueIsCompleteAndLookupsRoundTrip) {
  const auto& cat = FieldCatalogue();
  QSet<QString> tokens, scripts, frames, vorbis, ape;
  QSet<QByteArray> mp4;
  // Each entry's index equals its position in the catalogue.
  for (int i = 0; i < kFieldCount; ++i) EXPECT_EQ(cat[i].index, i);
  for (int i = 1; i <= kLastTagField; ++i) {
    const TFieldInfo& f = cat[i];
    ASSERT_TRUE(f.token && f.captionKey && f.caption && f.scriptName && f.id3v2 && f.vorbis && f.ape && f.mp4)
        << i;
    EXPECT_EQ(FieldIndexByToken(f.token), i);
    // Script-name, Vorbis and APE lookups ignore case, so the altered case must still find the
    // slot.
    EXPECT_EQ(FieldIndexByScriptName(QString(f.scriptName).toUpper()), i);
    EXPECT_EQ(FieldIndexById3v2(f.id3v2), i);
    EXPECT_EQ(FieldIndexByVorbis(QString(f.vorbis).toLower()), i);
    EXPECT_EQ(FieldIndexByApe(QString(f.ape).toUpper()), i);
    EXPECT_EQ(FieldIndexByMp4(f.mp4), i);
    tokens << f.token; scripts << QString(f.scriptName).toLower(); frames << f.id3v2;
    vorbis << f.vorbis; ape << QString(f.ape).toLower(); mp4 << f.mp4;
  }
  // Each name set must have one entry per slot, so no two slots share a name. Script and APE names
  // are compared lowercased.
  for (const auto* set : {&tokens, &scripts, &frames, &vorbis, &ape}) EXPECT_EQ(set->size(), kLastTagField);
  EXPECT_EQ(mp4.size(), kLastTagField);

  EXPECT_EQ(cat[0].token, nullptr);
  EXPECT_STREQ(cat[0].captionKey, "_fld_F_");
  EXPECT_EQ(cat[58].captionKey, nullptr);
  EXPECT_STREQ(cat[57].captionKey, "_fld_KEY_");
  EXPECT_STREQ(cat[20].scriptName, "Type_");
  EXPECT_EQ(QByteArray(cat[2].mp4), QByteArray("\xA9" "ART"));
  EXPECT_EQ(QByteArray(cat[2].mp4).size(), 4);
  // The MP4 lookup ignores letter case after the leading 0xA9 byte.
  EXPECT_EQ(FieldIndexByMp4("\xA9" "art"), 2);
  EXPECT_EQ(FieldIndexByToken("A"), 2);
  EXPECT_EQ(FieldIndexByToken("%a%"), -1);   // tokens keep their letter case
  EXPECT_EQ(FieldIndexById3v2("tpe1"), -1);  // frame identifiers are exact
  EXPECT_EQ(FieldIndexById3v2("TXXX:MOOD"), fldMood);
  EXPECT_EQ(FieldIndexByScriptName("nothing"), -1);
}
