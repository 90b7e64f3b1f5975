#pragma once
// The windows of playlist files: "Create playlist(s)" over a folder tree, and the file dialogs of the
// Edit page's "Open playlist ..." and of File > "Export tag list ...".
#include <QDialog>
#include <QString>

#include <functional>
#include <vector>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableView;

namespace zeb {

class ITagFilter;
class TWorkingList;

class TfrmCreatePlayLists : public QDialog {
  Q_OBJECT
 public:
  TfrmCreatePlayLists(const QString& folder, ITagFilter* filter, QWidget* parent = nullptr);
  // Writes the playlists of the folder (and its subfolders when switched on); the options are kept.
  int Start();
  QPlainTextEdit* ResultsLog() const { return log_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QString folder_;
  ITagFilter* filter_;
  QLineEdit* edName_;
  QLineEdit* edSort_;
  QCheckBox* chkSub_;
  QComboBox* cbType_;
  QPlainTextEdit* log_;
  QPushButton* btnStart_;
  bool running_ = false, aborted_ = false;
};

// Lets the user pick a playlist and opens it into the list. chooseFile replaces the file dialog in
// tests. Returns the number of rows added (-1: cancelled).
int OpenPlaylistDialog(QWidget* parent, TWorkingList& list, bool append, ITagFilter* filter, const QString& startFolder,
                       const std::function<QString()>& chooseFile = {});

// File > "Export tag list ...": the save dialog with one filter per format; the filter's extension is
// the dialog's default suffix, so the name the dialog asks about replacing is the name written. A
// name the dialog did not see (another extension typed, so the format's is added) is asked about
// again when it exists. chooseFile (tests) returns the file and the filter chosen.
bool ExportTagListDialog(QWidget* parent, TWorkingList& list, const std::vector<int>& columns, const std::vector<int>& rows,
                         const QString& startFolder,
                         const std::function<QString(QString* filter)>& chooseFile = {},
                         const std::function<bool(const QString& question)>& confirm = {},
                         const std::function<bool(int row)>& selected = {});

// The columns a grid over the working list shows, in display order ("#" and hidden ones left out).
std::vector<int> ShownColumns(const QTableView& view);

}  // namespace zeb
