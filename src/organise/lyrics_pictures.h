#pragma once
// The lyrics and pictures batch: the lyrics and embedded pictures of the listed files exported to
// files named by a format, removed from the tags, or both. Exports never replace a file, and "Export
// and Remove" takes out of a tag only what was written to a new file whose write succeeded: a file of
// the name already there (an earlier export, or anything else) keeps the lyrics or picture in the tag.
// The whole run is one journalled batch, so undo restores the tags and removes the exported files.
#include <QByteArrayView>
#include <QString>

#include <functional>
#include <vector>

namespace zeb {

class TUNItag;
class TWorkingList;

enum TLyrPicAction { lpaNothing = 0, lpaRemove = 1, lpaExport = 2, lpaExportRemove = 3 };
enum TLyrField { lyfID3v2 = 0, lyfLyrics3 = 1, lyfBoth = 2 };

// Section "Tag" of zeb.ini.
struct TLyricsPicturesOptions {
  int lyrAction = lpaNothing;   // lyr_action
  int lyrField = lyfID3v2;      // lyr_field (MP3 files)
  bool lyrUseFileFolder = true; // lyr_useffolder; off: lyrFolder
  QString lyrFolder;            // lyr_folder
  QString lyrNameFormat = QStringLiteral("%F%");  // lyr_nameformat
  int picAction = lpaNothing;   // pic_action
  bool picUseFileFolder = true; // pic_useffolder
  QString picFolder;            // pic_folder
  QString picNameFormat = QStringLiteral("%F%");  // pic_nameformat
  bool picUseDescription = false;  // pic_usedescription
  bool resetPadding = false;       // piclyr_resetpadding
};
TLyricsPicturesOptions LoadLyricsPicturesOptions();
void SaveLyricsPicturesOptions(const TLyricsPicturesOptions& o);

struct TLyrPicCounts {
  int lyrics = 0;
  int pictures = 0;
};

// Creates path with bytes, never replacing anything: the content goes to a unique temporary file
// beside it first and is then moved to the name only if the name is still free. Inside a batch the
// journal records the new file, so undo removes it. False with *error set when the name is taken or
// the write failed.
bool WriteNewFile(const QString& path, QByteArrayView bytes, QString* error = nullptr);

// One file, whose tag is read into tag: the row's result text ("Lyrics Exported", "\Pictures
// Exported:2", "\ID3v2 updated" ...). *read is false when the file could not be read (the row is
// then left alone).
QString ProcessLyricsPictures(TUNItag& tag, const QString& file, const TLyricsPicturesOptions& o, TLyrPicCounts* counts,
                              bool* read = nullptr);

// The processable rows of list (in row mode only the selected ones: selected(row)) as one batch; each
// row gets its result and is refreshed from its tag. keepGoing is asked before every row (Escape);
// progress(row) after it. Returns false with "Nothing to do!!" in *message when both actions are
// "Do nothing".
bool RunLyricsPictures(TWorkingList& list, const TLyricsPicturesOptions& o, TLyrPicCounts* counts, QString* message,
                       const std::function<bool(int row)>& selected = {}, const std::function<bool()>& keepGoing = {},
                       const std::function<void(int row)>& progress = {});

}  // namespace zeb
