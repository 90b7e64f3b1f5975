/*
 * Turns the working list into export bytes. The format comes from a command-line word, an
 * extension or a dialog filter. TableFromWorkingList copies the chosen columns and rows into a
 * plain table, and one writer per table format escapes each cell for that format.
 * ExportWorkingList ties these together inside one journal batch: playlist formats go to
 * SavePlayList with the rows' files, and table formats go through ExportTableBytes to
 * SafeWriteFile.
 */
#include "organise/export_tag_list.h"

#include <QFileInfo>
#include <QXmlStreamWriter>

#include "app/base/journal.h"
#include "app/base/safe_file.h"
#include "app/base/text_transforms.h"
#include "organise/playlist_files.h"
#include "workbench/working_list.h"

namespace zeb {

namespace {

struct TFormatName {
  const char* word;
  TExportFormat format;
};
// Several words may name one format (htm and html, xml and xls, text and txt).
// ExportFormatFromName compares the lower-cased word, so every entry here must be lower case.
const TFormatName kNames[] = {{"m3u", efM3U},   {"m3u8", efM3U8}, {"pls", efPLS}, {"html", efHTML},
                              {"htm", efHTML},  {"xls", efXLS},   {"xml", efXLS}, {"csv", efCSV},
                              {"txt", efTXT},   {"text", efTXT}};

// Characters XML 1.0 cannot hold at all (a tag value may carry any of them).
QString XmlSafe(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    // Control characters below 0x20 other than tab, LF and CR are dropped, and U+FFFE and U+FFFF
    // become blanks; e.g. "a", U+0001, "b" gives "ab".
    if (u >= 0x20 || u == u'\t' || u == u'\n' || u == u'\r') out += (u == 0xFFFE || u == 0xFFFF) ? QChar(u' ') : c;
  }
  return out;
}

// Strips what XML cannot hold, HTML-encodes the rest, adds the apostrophe escape, then turns every
// line break into <br>.
QString HtmlCell(const QString& text) {
  QString s = HtmlEncode(XmlSafe(text));
  s.replace(u'\'', QLatin1String("&#39;"));
  // CR LF is replaced before lone CR and LF, so a Windows line break yields one <br>, not two.
  s.replace(QLatin1String("\r\n"), QLatin1String("<br>"));
  s.replace(u'\n', QLatin1String("<br>"));
  s.replace(u'\r', QLatin1String("<br>"));
  return s;
}

}  // namespace

// Example: " .CSV " is trimmed and lower-cased to ".csv", loses its dot and matches efCSV.
TExportFormat ExportFormatFromName(const QString& word) {
  QString w = word.trimmed().toLower();
  if (w.startsWith(u'.')) w = w.mid(1);
  for (const TFormatName& n : kNames)
    if (w == QLatin1String(n.word)) return n.format;
  return efNone;
}

bool IsPlaylistExport(TExportFormat f) { return f == efM3U || f == efM3U8 || f == efPLS; }

QString ExportExtension(TExportFormat f) {
  switch (f) {
    case efM3U: return PlaylistExtension(pkM3U);
    case efM3U8: return PlaylistExtension(pkM3U8);
    case efPLS: return PlaylistExtension(pkPLS);
    case efHTML: return QStringLiteral(".htm");
    case efXLS: return QStringLiteral(".xls");
    case efCSV: return QStringLiteral(".csv");
    case efTXT: return QStringLiteral(".txt");
    default: return QString();
  }
}

// The order must follow TExportFormat from efM3U on, because ExportFormatFromFilter maps index i
// to efM3U + i; a new filter and a new format must be added together and in the same place.
QStringList ExportDialogFilters() {
  return {QStringLiteral("m3u (*.m3u)"),       QStringLiteral("Unicode m3u (*.m3u8)"), QStringLiteral("Pls (*.pls)"),
          QStringLiteral("HTML files (*.htm)"), QStringLiteral("XLS files (*.xls)"),   QStringLiteral("CSV (*.csv)"),
          QStringLiteral("Text (*.txt)")};
}

TExportFormat ExportFormatFromFilter(const QString& filter) {
  const qsizetype i = ExportDialogFilters().indexOf(filter);
  // E.g. "CSV (*.csv)" is at index 5, giving efM3U + 5 = efCSV; a text not in the list gives
  // efNone.
  return i < 0 ? efNone : TExportFormat(efM3U + i);
}

// Keeps each column's index into the column definitions, so the result can go straight to
// TableFromWorkingList.
std::vector<int> DefaultExportColumns() {
  std::vector<int> out;
  const auto& defs = WorkingListColumns();
  for (int c = 0; c < int(defs.size()); ++c)
    if (defs[std::size_t(c)].kind != ckRowNumber && defs[std::size_t(c)].kind != ckHidden) out.push_back(c);
  return out;
}

// Each entry of columns indexes WorkingListColumns() directly and must lie within it.
TExportTable TableFromWorkingList(const TWorkingList& list, const std::vector<int>& columns, const std::vector<int>& rows) {
  TExportTable t;
  const auto& defs = WorkingListColumns();
  for (const int c : columns) t.headers << ColumnCaption(c);
  for (const int r : rows) {
    QStringList cells;
    for (const int c : columns) {
      const TColumnKind kind = defs[std::size_t(c)].kind;
      // Row-number cells take the given row number rather than a list cell; check-box cells are
      // normalised, so any value other than kChecked exports as kUnchecked.
      if (kind == ckRowNumber)
        cells << QString::number(r);
      else if (kind == ckSkip || kind == ckCheck)
        cells << (list.Cell(r, c) == kChecked ? kChecked : kUnchecked);
      else
        cells << list.Cell(r, c);
    }
    t.rows.push_back(cells);
  }
  return t;
}

QString CsvField(const QString& text, QChar delimiter) {
  QString s = text;
  bool quote = s.contains(delimiter) || s.contains(u'"') || s.contains(u'\n') || s.contains(u'\r');
  if (!s.isEmpty()) {
    const QChar first = s[0];
    // A leading formula character forces quoting; e.g. -5 becomes '-5 and is written inside double
    // quotes.
    if (first == u'=' || first == u'+' || first == u'-' || first == u'@' || first == u'\t' || first == u'\r') {
      s.prepend(u'\'');
      quote = true;
    }
  }
  if (!quote) return s;
  s.replace(QLatin1String("\""), QLatin1String("\"\""));
  return u'"' + s + u'"';
}

QByteArray ExportCsv(const TExportTable& t) {
  QString out;
  // Every cell goes through CsvField with the default comma, and each row ends with CR LF.
  auto line = [&out](const QStringList& cells) {
    QStringList fields;
    for (const QString& c : cells) fields << CsvField(c);
    out += fields.join(u',') + QStringLiteral("\r\n");
  };
  line(t.headers);
  for (const QStringList& r : t.rows) line(r);
  // The byte-order mark tells spreadsheets the text is UTF-8.
  return "\xEF\xBB\xBF" + out.toUtf8();
}

QByteArray ExportText(const TExportTable& t) {
  QString out;
  auto line = [&out](const QStringList& cells) {
    QStringList fields;
    // c is a copy, so the table keeps its text. Tabs, CR, LF and the Unicode line and paragraph
    // separators become blanks, keeping one line per row and tabs only between cells.
    for (QString c : cells) {
      for (QChar& ch : c)
        if (ch == u'\t' || ch == u'\n' || ch == u'\r' || ch == QChar(0x2028) || ch == QChar(0x2029)) ch = u' ';
      fields << c;
    }
    out += fields.join(u'\t') + u'\n';
  };
  line(t.headers);
  for (const QStringList& r : t.rows) line(r);
  return out.toUtf8();
}

QByteArray ExportHtml(const TExportTable& t) {
  QString out = QStringLiteral(
      "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>Zebtagger</title>\n"
      "<style>table{border-collapse:collapse}td,th{border:1px solid #999;padding:2px 4px}</style>\n"
      "</head>\n<body>\n<table>\n<tr>");
  // Headers and cells pass through HtmlCell, so tag text cannot open tags or break the table.
  for (const QString& h : t.headers) out += QStringLiteral("<th>") + HtmlCell(h) + QStringLiteral("</th>");
  out += QStringLiteral("</tr>\n");
  for (const QStringList& r : t.rows) {
    out += QStringLiteral("<tr>");
    for (const QString& c : r) out += QStringLiteral("<td>") + HtmlCell(c) + QStringLiteral("</td>");
    out += QStringLiteral("</tr>\n");
  }
  out += QStringLiteral("</table>\n</body>\n</html>\n");
  return out.toUtf8();
}

QByteArray ExportSpreadsheetXml(const TExportTable& t) {
  QByteArray bytes;
  QXmlStreamWriter w(&bytes);
  w.setAutoFormatting(true);
  w.writeStartDocument();
  // The mso-application instruction lets spreadsheet programs open the XML as a workbook.
  w.writeProcessingInstruction(QStringLiteral("mso-application"), QStringLiteral("progid=\"Excel.Sheet\""));
  const QString ss = QStringLiteral("urn:schemas-microsoft-com:office:spreadsheet");
  w.writeDefaultNamespace(ss);
  // The namespace is both the default and bound to the ss prefix, because attributes take no
  // default namespace: Name and Type need the prefix.
  w.writeNamespace(ss, QStringLiteral("ss"));
  w.writeStartElement(ss, QStringLiteral("Workbook"));
  w.writeStartElement(ss, QStringLiteral("Worksheet"));
  w.writeAttribute(ss, QStringLiteral("Name"), QStringLiteral("Zebtagger"));
  w.writeStartElement(ss, QStringLiteral("Table"));
  auto row = [&](const QStringList& cells) {
    w.writeStartElement(ss, QStringLiteral("Row"));
    for (const QString& c : cells) {
      w.writeStartElement(ss, QStringLiteral("Cell"));
      w.writeStartElement(ss, QStringLiteral("Data"));
      // Every cell is typed String, so tag values that look like numbers or dates stay text.
      w.writeAttribute(ss, QStringLiteral("Type"), QStringLiteral("String"));
      // An XML reader turns CR LF into LF anyway: every line break is written as LF.
      QString text = XmlSafe(c);
      text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
      text.replace(u'\r', u'\n');
      w.writeCharacters(text);
      // These two calls close Data and then Cell; the call after the loop closes Row.
      w.writeEndElement();
      w.writeEndElement();
    }
    w.writeEndElement();
  };
  row(t.headers);
  for (const QStringList& r : t.rows) row(r);
  // writeEndDocument closes the Table, Worksheet and Workbook elements still open.
  w.writeEndDocument();
  return bytes;
}

// Playlist formats and efNone give an empty array; playlists are written by ExportWorkingList
// instead.
QByteArray ExportTableBytes(const TExportTable& t, TExportFormat f) {
  switch (f) {
    case efHTML: return ExportHtml(t);
    case efXLS: return ExportSpreadsheetXml(t);
    case efCSV: return ExportCsv(t);
    case efTXT: return ExportText(t);
    default: return {};
  }
}

bool ExportWorkingList(TWorkingList& list, const QString& path, TExportFormat f, const std::vector<int>& columns,
                       const std::vector<int>& rows, QString* written, QString* error,
                       const std::function<bool(int row)>& selected) {
  QString target = path;
  const QString ext = ExportExtension(f);
  // The extension is empty only for a format outside the list, so this also rejects efNone.
  if (ext.isEmpty()) {
    if (error) *error = QStringLiteral("unknown export format");
    return false;
  }
  // E.g. "songs" with efCSV becomes "songs.csv", while "songs.CSV" stays as given.
  if (!target.endsWith(ext, Qt::CaseInsensitive)) target += ext;
  if (written) *written = target;
  QString why;
  bool ok;
  BeginBatch(QStringLiteral("Export ") + QFileInfo(target).fileName());
  if (IsPlaylistExport(f)) {
    QStringList files;
    for (const int r : rows) {
      // Without selected, every processable row counts; with it, RowProcessable is told that row
      // mode is on and whether row r is selected.
      if (list.RowProcessable(r, bool(selected), selected && selected(r))) files << list.RowFile(r);
    }
    const TPlaylistKind kind = f == efM3U ? pkM3U : f == efM3U8 ? pkM3U8 : pkPLS;
    const int n = SavePlayList(target, files, PlaylistOptionsFromSettings(kind), nullptr, &why);
    // A negative count keeps the reason SavePlayList gave; only zero replaces it with the settings
    // message.
    ok = n > 0;
    if (n == 0) why = QStringLiteral("No files found according to settings");
  } else {
    ok = SafeWriteFile(target, ExportTableBytes(TableFromWorkingList(list, columns, rows), f), &why);
  }
  // EndBatch runs on failure as well, closing the batch opened above.
  EndBatch();
  if (!ok && error) *error = why;
  return ok;
}

}  // namespace zeb
