/*
 * Reads a delimited tag list and applies it to the working list. Load decodes the file and splits
 * it into a header and records. ImportMappingRows and AutoMapImport build the column mapping by
 * matching each column caption against the header cells. Parse, once CheckMapping accepts the file
 * column, clears the list, adds a row for each record whose file exists and can be read, and
 * writes the mapped cells and new names. Relative file names resolve against the folder of the
 * list file, so Load must run before Parse.
 */
#include "organise/import_tag_list.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include "app/base/codec.h"
#include "app/base/event_log.h"
#include "app/base/file_rename.h"
#include "app/base/ini_file.h"
#include "app/base/messages.h"
#include "app/base/settings.h"
#include "formats/tag_uni.h"
#include "workbench/working_list.h"

namespace zeb {

namespace {
const QString kSection = QStringLiteral("Organize");
}

TImportSettings LoadImportSettings() {
  TImportSettings s;
  // The defaults of TImportSettings stand when a key is missing.
  s.delimiter = ZebIni().ReadString(kSection, QStringLiteral("impdelim"), s.delimiter);
  s.quote = ZebIni().ReadString(kSection, QStringLiteral("impquote"), s.quote);
  return s;
}

void SaveImportSettings(const TImportSettings& s) {
  ZebIni().WriteString(kSection, QStringLiteral("impdelim"), s.delimiter);
  ZebIni().WriteString(kSection, QStringLiteral("impquote"), s.quote);
}

bool DelimiterChar(const QString& text, QChar* out) {
  if (text.isEmpty()) return false;
  *out = text.compare(QLatin1String("/t"), Qt::CaseInsensitive) == 0 ? QChar(u'\t') : text[0];
  return true;
}

// A small state machine: quoted is on between qualifiers, where delimiters and line breaks are
// kept as text. Example: a,"b,""c""", gives the three fields a, then b,"c", then an empty field.
std::vector<QStringList> ReadDelimitedRecords(const QString& text, QChar delimiter, QChar qualifier) {
  std::vector<QStringList> records;
  QStringList fields;
  QString field;
  bool quoted = false, lineHasText = false;
  auto endRecord = [&]() {
    // A blank line has neither text nor fields and adds no record, while a line holding only two
    // qualifiers counts as text and gives one empty field.
    if (lineHasText || !fields.isEmpty()) {
      fields << field;
      records.push_back(fields);
    }
    fields.clear();
    field.clear();
    lineHasText = false;
  };
  const qsizetype n = text.size();
  for (qsizetype i = 0; i < n; ++i) {
    const QChar c = text[i];
    if (quoted) {
      if (c == qualifier) {
        // A doubled qualifier inside quotes stands for one qualifier character; a single one ends
        // the quoting.
        if (i + 1 < n && text[i + 1] == qualifier) {
          field += c;
          ++i;
        } else {
          quoted = false;
        }
      } else {
        field += c;
      }
      continue;
    }
    // A qualifier opens quoting only at the start of a field; later in a field it is a plain
    // character. A null qualifier turns quoting off.
    if (!qualifier.isNull() && c == qualifier && field.isEmpty()) {
      quoted = lineHasText = true;
    } else if (c == delimiter) {
      fields << field;
      field.clear();
      lineHasText = true;
    } else if (c == u'\r' || c == u'\n') {
      // CR LF counts as one line break, as do a lone CR and a lone LF.
      if (c == u'\r' && i + 1 < n && text[i + 1] == u'\n') ++i;
      endRecord();
    } else {
      field += c;
      lineHasText = true;
    }
  }
  endRecord();
  return records;
}

std::vector<TImportMapRow> ImportMappingRows() {
  std::vector<TImportMapRow> rows;
  const auto& defs = WorkingListColumns();
  for (int c = 0; c < int(defs.size()); ++c) {
    const TColumnDef& d = defs[std::size_t(c)];
    // Offered as targets: the file column, the new-name column and the field columns whose name
    // starts with '%', each starting as kImportKeep.
    if (d.name == QLatin1String("file") || d.kind == ckNewName || (d.kind == ckField && d.name.startsWith(u'%')))
      rows.push_back({c, ColumnCaption(c), kImportKeep});
  }
  return rows;
}

void AutoMapImport(std::vector<TImportMapRow>& rows, const QStringList& header) {
  for (TImportMapRow& r : rows) {
    r.source = kImportKeep;
    for (int i = 0; i < header.size(); ++i) {
      // Each trimmed header cell is a wildcard pattern matched against the whole caption, ignoring
      // case; e.g. a header "Art*" maps to the caption "Artist".
      const QString pattern = QRegularExpression::wildcardToRegularExpression(
          header[i].trimmed(), QRegularExpression::UnanchoredWildcardConversion);
      const QRegularExpression re(QStringLiteral("\\A(?:%1)\\z").arg(pattern), QRegularExpression::CaseInsensitiveOption);
      // Empty headers are skipped, and the first matching header wins; one header may feed several
      // rows.
      if (!header[i].trimmed().isEmpty() && re.match(r.caption).hasMatch()) {
        r.source = i;
        break;
      }
    }
  }
}

// error must not be null. header_ and records_ are cleared first, so a failed load leaves nothing
// from an earlier one.
bool TTagListImport::Load(const QString& path, const QString& delimiterText, const QString& quoteText, QString* error) {
  header_.clear();
  records_.clear();
  QChar delimiter;
  if (!DelimiterChar(delimiterText, &delimiter)) {
    *error = QStringLiteral("A delimiter is needed");
    return false;
  }
  QFile f(path);
  if (!QFileInfo(path).isFile() || !f.open(QIODevice::ReadOnly)) {
    *error = GetMsg(QStringLiteral("msgFNEX")) + QStringLiteral("\r\n") + path;
    return false;
  }
  QByteArray bytes = f.readAll();
  if (bytes.startsWith("\xEF\xBB\xBF")) bytes.remove(0, 3);
  QString text;
  // Text that is not strict UTF-8 is read in the ANSI code page.
  if (!DecodeUtf8Strict(bytes, &text)) text = DecodeAnsi(bytes);
  folder_ = QFileInfo(path).absolutePath();
  // An empty quote text gives a null qualifier, which turns quoting off.
  records_ = ReadDelimitedRecords(text, delimiter, quoteText.isEmpty() ? QChar() : quoteText[0]);
  if (records_.empty()) {
    *error = QStringLiteral("The file holds no header line");
    return false;
  }
  header_ = records_.front();
  records_.erase(records_.begin());
  return true;
}

QString TTagListImport::CheckMapping(const std::vector<TImportMapRow>& mapping) const {
  for (const TImportMapRow& r : mapping)
    if (r.column == col::File) {
      // Only the first mapping row of the file column is checked, and its source must be a valid
      // header index.
      if (r.source >= 0 && r.source < header_.size()) return QString();
      break;
    }
  return GetMsg(QStringLiteral("msgIOFNM"));
}

int TTagListImport::Parse(TWorkingList& list, const std::vector<TImportMapRow>& mapping, QString* error) {
  const QString why = CheckMapping(mapping);
  if (!why.isEmpty()) {
    *error = why;
    return -1;
  }
  int fileSource = -1;
  for (const TImportMapRow& r : mapping)
    if (r.column == col::File) fileSource = r.source;
  // The flag is restored after the loop.
  const bool ignoreCorrect = list.bIgnoreCorrect;
  list.bIgnoreCorrect = false;  // every imported line gets its row
  list.Clear();
  list.BeginUpdate();
  int added = 0;
  TUNItag& tag = list.Tag();
  for (const QStringList& rec : records_) {
    // A record too short to hold the file field is skipped.
    if (fileSource >= rec.size()) continue;
    QString file = rec[fileSource].trimmed();
    if (file.isEmpty()) continue;
    file.replace(u'\\', u'/');
    // E.g. sub\a.mp3 in a list in /lists resolves to /lists/sub/a.mp3.
    file = QDir::cleanPath(QDir(folder_).absoluteFilePath(file));
    if (!QFileInfo(file).isFile() || !tag.ReadFromFile(file)) {
      Log(file, GetMsg(QStringLiteral("msgFNEX")), lkWarning);
      continue;
    }
    list.TagRow(file, 0);
    // The row just added is taken to be the last one, so the row count is its number.
    const int row = list.RowCount();
    ++added;
    QString newName;
    bool rename = false;
    for (const TImportMapRow& r : mapping) {
      if (r.source == kImportKeep || r.column == col::File) continue;
      // kImportBlank writes an empty value, and a source beyond the end of a short record also
      // gives an empty value.
      const QString value = r.source == kImportBlank ? QString() : r.source < rec.size() ? rec[r.source] : QString();
      if (r.column == col::NewName) {
        newName = value;
        rename = true;
      } else {
        list.EditCell(row, r.column, value);
      }
    }
    // The new name is applied after the other cells. An empty name is passed through, while a name
    // of dots only, or one NewPathInFolder rejects, is logged and left out.
    if (rename) {
      const QString trimmed = newName.trimmed();
      // "." and ".." would only become odd names once the extension is added: they are refused.
      if (!trimmed.isEmpty() && (trimmed.count(u'.') == trimmed.size() || NewPathInFolder(file, trimmed).isEmpty()))
        Log(file, QStringLiteral("New name refused: ") + trimmed, lkWarning);
      else
        list.EditCell(row, col::NewName, newName);
    }
  }
  list.bIgnoreCorrect = ignoreCorrect;
  // Runs once after all rows are added, not once per row.
  list.AfterTagAdd(nullptr);
  return added;
}

}  // namespace zeb
