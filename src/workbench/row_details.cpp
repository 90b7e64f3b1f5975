/*
 * Builds the details text of one row from the working list's cells: the file path, then the
 * non-empty facts on one line, then the result.
 */
#include "workbench/row_details.h"

#include <QStringList>

#include "workbench/working_list.h"

namespace zeb {

QString RowDetails(const TWorkingList& list, int row) {
  const QString file = list.RowFile(row);
  if (file.isEmpty()) return QString();
  QStringList facts;
  // Skips empty values, so a cell the list left blank adds no caption.
  const auto fact = [&facts](int col, QString value) {
    if (!value.isEmpty()) facts << ColumnCaption(col) + QStringLiteral(": ") + value;
  };
  fact(col::Tt, list.Cell(row, col::Tt));
  QString bitrate = list.Cell(row, col::Bit);
  // "VBR" is added only to a known bit rate whose Vbr cell equals kChecked.
  if (!bitrate.isEmpty() && list.Cell(row, col::Vbr) == kChecked) bitrate += QStringLiteral(" VBR");
  fact(col::Bit, bitrate);
  fact(col::Ch, list.Cell(row, col::Ch));
  fact(col::Sr, list.Cell(row, col::Sr));
  fact(col::Dur, list.Cell(row, col::Dur));
  fact(col::Size, list.Cell(row, col::Size));
  fact(col::TSize, list.Cell(row, col::TSize));
  fact(col::Enc, list.Cell(row, col::Enc));
  // Trimming drops the joining space when either cell is empty; when both are empty the fact is
  // skipped.
  fact(col::Fmd, (list.Cell(row, col::Fmd) + u' ' + list.Cell(row, col::Fmt)).trimmed());
  fact(col::Ev2, list.Cell(row, col::Ev2));
  QStringList lines{file};
  // Facts are separated by three spaces on a single line.
  if (!facts.isEmpty()) lines << facts.join(QStringLiteral("   "));
  const QString result = list.Cell(row, col::Result);
  if (!result.isEmpty()) lines << ColumnCaption(col::Result) + QStringLiteral(": ") + result;
  return lines.join(u'\n');
}

}  // namespace zeb
