#pragma once
// The delimited import: a text file with one line per audio file, its columns mapped onto the working
// list's tag columns and new-name column. The import only fills rows; files change when the user
// applies or updates them. The mapping is checked before the list is emptied, so that a wrong mapping
// never costs the rows' unsaved edits.
#include <QChar>
#include <QString>
#include <QStringList>

#include <vector>

namespace zeb {

class TWorkingList;

// Section "Organize" of zeb.ini.
struct TImportSettings {
  QString delimiter = QStringLiteral(";");  // impdelim; "/t" is the tab
  QString quote = QStringLiteral("\"");     // impquote
};
TImportSettings LoadImportSettings();
void SaveImportSettings(const TImportSettings& s);

// The delimiter character of its text: "/t" a tab, else the first character. False for an empty text.
bool DelimiterChar(const QString& text, QChar* out);

// The records of a delimited text: fields split at the delimiter, a field enclosed in the qualifier
// may hold the delimiter, line breaks and the qualifier doubled. Empty lines are no records. A null
// qualifier quotes nothing.
std::vector<QStringList> ReadDelimitedRecords(const QString& text, QChar delimiter, QChar qualifier);

// Sources of a mapping row besides the header fields (0, 1, ...).
constexpr int kImportKeep = -2;
constexpr int kImportBlank = -1;

struct TImportMapRow {
  int column = -1;   // working-list column
  QString caption;   // its header caption
  int source = kImportKeep;
};

// One row per working-list column "file", "%ren" and every tag column, in column order, all <KEEP>.
std::vector<TImportMapRow> ImportMappingRows();
// Each row takes the first header field that, as a wildcard pattern without regard to case, matches
// its caption; the others keep <KEEP>.
void AutoMapImport(std::vector<TImportMapRow>& rows, const QStringList& header);

class TTagListImport {
 public:
  // Reads the file (UTF-8, or Windows-1252 when it is not valid UTF-8) and splits it; the first record
  // is the header. False with *error set: a missing file, no delimiter, no header.
  bool Load(const QString& path, const QString& delimiterText, const QString& quoteText, QString* error);
  const QStringList& Header() const { return header_; }
  const std::vector<QStringList>& Records() const { return records_; }

  // Why the mapping cannot be used (empty: it can): the "file" row must name a header field.
  QString CheckMapping(const std::vector<TImportMapRow>& mapping) const;

  // Checks the mapping, then empties list and adds a row for every record whose file can be read:
  // mapped tag columns and the new name are set as if typed into the cells (the rows are then
  // modified, nothing is written). A new name of "." or ".." or one that would leave the file's folder
  // is refused and logged. Relative paths are taken from the import file's folder. Returns the number
  // of rows added, or -1 with *error set when the mapping is unusable (the list is left alone).
  int Parse(TWorkingList& list, const std::vector<TImportMapRow>& mapping, QString* error);

 private:
  QString folder_;
  QStringList header_;
  std::vector<QStringList> records_;
};

}  // namespace zeb
