#pragma once
// The text of the details panel below the Edit page's grid: what the list knows of one row's file
// that a narrow grid keeps out of view.
#include <QString>

namespace zeb {

class TWorkingList;

// The row's full path on the first line; then its tag kinds, stream and file facts as "caption:
// value" pairs on one line; then its result, when it has one. Empty for no row and for a row that
// stands for no file, so that the panel has nothing to show.
QString RowDetails(const TWorkingList& list, int row);

}  // namespace zeb
