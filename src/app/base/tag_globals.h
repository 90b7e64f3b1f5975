#pragma once
// Tag-format options that the format readers and writers consult. They live here, at the bottom of
// the library graph, so that formats/ can read them without depending on the settings record: the
// settings record derives from TTagGlobals, so the loader and the options windows fill them as they
// fill every other setting, and the tag engine sees only this part.
//
// A reader on a worker thread must not look at the program's record while the window's thread
// changes it: the thread that starts the job takes a copy (TagOptionsSnapshot()) and the worker makes
// it current with a TTagOptionsScope; TagGlobals() then answers that copy on the worker only.
#include <QByteArray>
#include <QString>

#include <vector>

namespace zeb {

// One row of the user field-name mapping (setting "mapping"): a name found in an APE tag or a
// Vorbis comment that the readers treat as another name.
struct TFieldMapping {
  QString this_;       // a name as it may appear in a file
  QString with_this;   // the name the readers treat it as
  bool ape = false;    // row applies to APE item keys
  bool vbc = false;    // row applies to Vorbis comment names
  bool operator==(const TFieldMapping&) const = default;
};

struct TTagGlobals {
  bool keepdate = false;        // preserve the file time stamp when tags are written
  bool keepid3all = true;       // keep all ID3v2 frames, also unsupported ones (ratings, ids...)
  bool uselyrics3 = false;      // use a Lyrics3 block for ID3v1 fields longer than 30 characters
  bool genreother = true;       // write genre "Other" to ID3v1 when the genre has no ID3v1 number
  bool txxaa2band = true;       // read TXXX "ALBUMARTIST" into TPE2
  QByteArray id3lngdescr = "eng";  // three-letter ID3v2 language descriptor
  char id3v2encoding = 0;       // ID3v2 write encoding byte: 0 ISO-8859-1, 1 UTF-16 with BOM, 3 UTF-8
  int paddingBytes = 256;       // ID3v2 padding in bytes (from the padding index of the settings)
  std::vector<TFieldMapping> mappings;  // the user field-name mapping, in the order of the setting

  // Keys of the settings record that the tag engine reads; the names are those of the record.
  int tag_PaddingIndex = 1;     // ID3v2 padding as an index into the padding choices
  int tag_ID3ReadOrder = 0;     // 0: ID3v2 wins over ID3v1 (read second), else ID3v1 wins
  int tag_UpdateID3 = 2;        // ID3 tags a save writes: 0 v1, 1 v2, 2 both
  bool tag_RemoveID3v1 = false;
  bool tag_RemoveID3v2 = false;
  bool tag_trim = false;        // trim control characters from the values read
  bool lib_sync_tag = false;    // tell the library about every saved tag
  bool track_clean = false;
  bool track_cleanRenameOnly = false;
  int track_padding = 0;
  int track_paddingTags = 0;
  bool disc_clean = false;
  bool disc_cleanRenameOnly = false;
  int disc_padding = 0;
  int disc_paddingTags = 0;
  bool tokens_use_separ = true;
  bool tokens_use_mask = false;
  QString tokens_file_mask;
  QString tokens_folder_mask;
  bool tokens_cons_separ = true;
  std::vector<QString> tokens_aSeparators{QStringLiteral("-")};
  bool vars_trim = true;
  int vars_num_start = 1;
  int vars_num_pad = 1;
  bool vars_num_reset = false;
  QString vars_folder_except;

  bool operator==(const TTagGlobals&) const = default;
};

// The options of the calling thread: the copy a TTagOptionsScope made current on it, else the
// program's record (the settings record, once the settings code registered it).
TTagGlobals& TagGlobals();

// A copy of the calling thread's options, to hand to a job that runs on another thread.
TTagGlobals TagOptionsSnapshot();

// Makes a copy of the options current for the calling thread for its lifetime; scopes nest.
class TTagOptionsScope {
 public:
  explicit TTagOptionsScope(TTagGlobals options);
  ~TTagOptionsScope();
  TTagOptionsScope(const TTagOptionsScope&) = delete;
  TTagOptionsScope& operator=(const TTagOptionsScope&) = delete;

 private:
  TTagGlobals options_;
  TTagGlobals* previous_;
};

// Where the program's record lives; the settings code points it at the settings record. Before that
// (programs and tests without settings) a record of defaults serves.
void SetProgramTagGlobals(TTagGlobals* record);

// The mapping table of the calling thread's options.
inline std::vector<TFieldMapping>& FieldMappings() { return TagGlobals().mappings; }

}  // namespace zeb
