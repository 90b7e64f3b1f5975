#pragma once
// The saved-query dialogs: the value dialog that asks the values of a query's asking lines before it
// runs, and the query builder that edits, saves ("Save", "Save as...") and deletes queries.
#include <QDialog>

#include "library/lib_query.h"

class QCheckBox;
class QLineEdit;
class QSpinBox;
class QTableWidget;

namespace zeb {

class TdmLIB;

class TfrmLIBQueryBuild : public QDialog {
  Q_OBJECT
 public:
  TfrmLIBQueryBuild(TdmLIB& lib, TSavedQuery& query, QWidget* parent = nullptr);
  // Shows the dialog when a line asks; writes the values back on OK. False when cancelled.
  static bool AskValues(TdmLIB& lib, TSavedQuery& query, QWidget* parent = nullptr);
  // OK: the values go back into the query's lines and their qrf rows.
  void accept() override;

 private:
  void CopyToAll(int row);
  TdmLIB& lib_;
  TSavedQuery& query_;
  std::vector<std::size_t> rows_;  // line index of each row
  QTableWidget* grid_;
  QCheckBox* chkSame_;
};

class TfrmLIBQuery : public QDialog {
  Q_OBJECT
 public:
  // iQryID -1 for a new query.
  TfrmLIBQuery(TdmLIB& lib, int iQryID, QWidget* parent = nullptr);
  bool bUpdated = false;
  int QueryId() const { return id_; }
  // The query as the dialog shows it.
  TSavedQuery Current() const;
  // "Save" (saveAs false) or "Save as..." with a new name; false with a message on unbalanced
  // parentheses or an empty name.
  bool SaveQuery(bool saveAs, const QString& newName = QString());

 private:
  void AddRow(const TQueryLine& line);
  void FieldChanged(int row);
  void LookUp();
  void ShiftPar(int column, int delta);
  void LimitToggled(bool on);

  TdmLIB& lib_;
  int id_;
  QLineEdit* edName_;
  QCheckBox *chkGrid_, *chkTree_, *chkLimit_, *chkRandom_;
  QSpinBox* spTop_;
  QTableWidget* grid_;
};

}  // namespace zeb
