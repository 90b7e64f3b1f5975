#pragma once
// Tag-format options that the format readers and writers consult. The settings loader fills them
// from zeb.ini [General]; they live here, at the bottom of the library graph, so that formats/ can
// read them without depending on the settings record.
#include <QByteArray>
#include <QString>

#include <vector>

namespace zeb {

struct TTagGlobals {
  bool keepdate = false;        // preserve the file time stamp when tags are written
  bool keepid3all = true;       // keep all ID3v2 frames, also unsupported ones (ratings, ids...)
  bool uselyrics3 = false;      // use a Lyrics3 block for ID3v1 fields longer than 30 characters
  bool genreother = true;       // write genre "Other" to ID3v1 when the genre has no ID3v1 number
  bool txxaa2band = true;       // read TXXX "ALBUMARTIST" into TPE2
  QByteArray id3lngdescr = "eng";  // three-letter ID3v2 language descriptor
  char id3v2encoding = 0;       // ID3v2 write encoding byte: 0 ISO-8859-1, 1 UTF-16 with BOM, 3 UTF-8
  int paddingBytes = 256;       // ID3v2 padding in bytes (from the padding index of the settings)
};

// The one instance the program uses.
TTagGlobals& TagGlobals();


// One row of the user field-name mapping (setting "mapping"): a name found in an APE tag or a
// Vorbis comment that the readers treat as another name.
struct TFieldMapping {
  QString this_;       // a name as it may appear in a file
  QString with_this;   // the name the readers treat it as
  bool ape = false;    // row applies to APE item keys
  bool vbc = false;    // row applies to Vorbis comment names
};

// The process-wide mapping table, loaded with the settings.
std::vector<TFieldMapping>& FieldMappings();

}  // namespace zeb
