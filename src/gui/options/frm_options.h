#pragma once
// The options window: every setting of the settings record and the lists kept beside it, on a tree
// of pages. The controls and the list copies below are the dialog's working copy; nothing reaches
// the record before "Apply" or "OK", and "Cancel" (or closing) drops what was not applied. The
// record reaches zeb.ini and lib.ini at orderly shutdown; the lists that live only in zeb.ini (user
// genres, extra-field values, freedb servers, the dialog's own switches) and the encoder job choices
// are written by Apply itself.
#include <QDialog>
#include <QPointer>
#include <QStringList>

#include <array>
#include <functional>
#include <vector>

#include "app/base/settings.h"

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;
class QStackedWidget;
class QTableWidget;
class QTreeWidget;
class QVBoxLayout;

namespace zeb {

class TfrmOptions : public QDialog {
  Q_OBJECT
 public:
  // Page indexes of the tree (the encoder page comes after the ones of the original layout).
  enum TPage : int {
    pgUI = 0, pgGrids, pgColors, pgFormat, pgCase, pgMatrix, pgVars, pgFlow, pgEdit, pgID3, pgGenres,
    pgExtraFields, pgUserFields, pgMapping, pgPlaylists, pgOnline, pgFilenames, pgFreeDb, pgLibrary,
    pgPlayer, pgImport, pgMisc, pgEncoders, pgCount
  };

  explicit TfrmOptions(QWidget* parent = nullptr);
  ~TfrmOptions() override;

  void SelectPage(int index);
  int CurrentPage() const;
  QString TitleText() const;

  // Copies the dialog into the settings; false, and nothing changed, while a long task runs.
  bool Apply();
  // Enables Apply and OK unless a long task runs (a timer calls it; tests may too).
  void RefreshTaskState();

  // ---- list editors (the buttons call these) ----
  void NewMatrix();
  void RemoveMatrix();
  void MoveMatrix(int delta);
  void ShowMatrix(int index);
  int CurrentMatrix() const { return iCurrentMatrix_; }
  void AddFlowStep();
  void DeleteFlowStep();
  void MoveFlowStep(int delta);
  void ShowFlowStep(int index);
  int CurrentFlowStep() const { return iCurrentFlow_; }
  void SetFlowTask(int task);
  void ShowFlowRecap();
  void ChooseExtraField(int index);
  void GetServers();

  // ---- the working copies ----
  std::vector<TMatrixList> aMatrix;
  std::vector<TWorkFlow> aWFlow;
  std::array<QStringList, 8> aExtraFields;
  int iCurrentExtraIdx = -1;
  bool bShellChecked = false;
  bool bLangCheck = false;
  QString sLangFile;
  int iOriHeight = 0;
  bool isRolled = false;

  // ---- hooks (message boxes and the standard dialogs unless a test replaces them) ----
  std::function<bool()> taskRunning;
  std::function<bool(const QString& question)> askYesNo;
  std::function<void(const QString& text)> showMessage;
  // Name of a new replace list and the list to copy (-1: none); false when cancelled.
  std::function<bool(QString* name, int* copyFrom)> askNewMatrix;
  std::function<QColor(const QColor& start)> chooseColor;
  std::function<QString(const QString& folder, const QString& filter)> chooseFile;
  // The program the folder action starts.
  QString programPath;

  // The eight extra fields' keys of [General], in the order of the list.
  static const std::array<const char*, 8>& ExtraFieldKeys();

 protected:
  void closeEvent(QCloseEvent* event) override;
  // Cancel, OK, Escape and closing all end here: the language question is asked once.
  void done(int result) override;
  void changeEvent(QEvent* event) override;

 private:
  struct TBind {
    std::function<void()> load;
    std::function<void()> store;
  };

  // Pages and their control helpers.
  QWidget* NewPage(int index);
  QFormLayout* FormPage(int index);
  QCheckBox* Check(QFormLayout* f, const char* name, const QString& text, bool TgVars::*m);
  QSpinBox* Spin(QFormLayout* f, const char* name, const QString& label, int TgVars::*m, int lo, int hi);
  QComboBox* Combo(QFormLayout* f, const char* name, const QString& label, int TgVars::*m, const QStringList& items);
  QLineEdit* Edit(QFormLayout* f, const char* name, const QString& label, QString TgVars::*m);
  QPushButton* Swatch(const char* name, int TgVars::*m);
  QTableWidget* Grid(const char* name, const QStringList& headers);
  QWidget* GridButtons(QTableWidget* grid, int minRows, const std::function<void()>& changed = {});
  QPushButton* VariableMenuButton(QLineEdit* target);

  void BuildTree();
  void BuildUiPages();
  void BuildFormatPages();
  void BuildVarsPage();
  void BuildFlowPage();
  void BuildEditPages();
  void BuildListPages();
  void BuildOnlinePages();
  void BuildLibraryPages();
  void BuildMiscPages();
  void LoadLists();

  // Replace lists and workflow.
  void FillMatrixNames();
  void MatrixNameEdited(int row, int column);
  void MatrixRowEdited(int row, int column);
  void FillFlowGrid();
  void FlowChoiceChanged();
  void FillFlowMatrixChoices();
  void ExtraGridBack();
  // The last entry of the list is a new empty row when a grid of minRows has none.
  static void EnsureRows(QTableWidget* grid, int minRows);

  // Apply's steps that write lists and switches straight to zeb.ini.
  void ApplyDirectKeys();
  void ApplyRecordSpecials();
  void ApplyFolderAction();
  void RefreshMainWindow();
  void RollUp();
  bool ValidFieldName(const QString& name);

  std::vector<TBind> binds_;
  QTreeWidget* tvPages_ = nullptr;
  QStackedWidget* pages_ = nullptr;
  QLabel* lblTitle_ = nullptr;
  QWidget* body_ = nullptr;
  QPushButton* btnOK_ = nullptr;
  QPushButton* btnApply_ = nullptr;
  QPushButton* btnCancel_ = nullptr;
  QStringList captions_;

  // UI
  QCheckBox* chkUseLng_ = nullptr;
  QLineEdit* edLngFile_ = nullptr;
  QPushButton* btnLngFile_ = nullptr;
  // Colours: switch, background, text of each row; the switch off stores the window colours.
  struct TColorRow {
    QCheckBox* use;
    QPushButton* back;
    QPushButton* text;
    int TgVars::*backKey;
    int TgVars::*textKey;
  };
  std::vector<TColorRow> colorRows_;
  // Case
  QLineEdit* edProperUpper_ = nullptr;
  QLineEdit* edProperLower_ = nullptr;
  // Replace lists
  QTableWidget* twMatrixNames_ = nullptr;
  QTableWidget* twMatrixRows_ = nullptr;
  int iCurrentMatrix_ = -1;
  bool matrixLoading_ = false;
  // Tokens and variables
  QTableWidget* twSeparators_ = nullptr;
  QTableWidget* twUserVars_ = nullptr;
  QListWidget* lbScripts_ = nullptr;
  QCheckBox* rbUseSepar_ = nullptr;
  // Workflow
  QTableWidget* twFlow_ = nullptr;
  QStackedWidget* flowParams_ = nullptr;
  QComboBox* cbFlowTask_ = nullptr;
  QListWidget* lbFlowMatrix_ = nullptr;
  QComboBox* cbFlowCase_ = nullptr;
  std::array<QCheckBox*, 5> chkFlowBrackets_{};
  QSpinBox* seRangeStart_ = nullptr;
  QSpinBox* seRangeLength_ = nullptr;
  QCheckBox* chkRangeEnd_ = nullptr;
  QListWidget* lbFlowFields_ = nullptr;
  QWidget* flowEditor_ = nullptr;
  int iCurrentFlow_ = -1;
  bool bFlowDisableEvent = false;
  // Edit and ID3
  QLineEdit* edIllegalRepl_ = nullptr;
  QComboBox* cbIllegal_ = nullptr;
  QComboBox* cbEncoding_ = nullptr;
  QLineEdit* edLngDescr_ = nullptr;
  QComboBox* cbUpdateID3_ = nullptr;
  QCheckBox* chkRemove1_ = nullptr;
  QCheckBox* chkRemove2_ = nullptr;
  // Lists
  QTableWidget* twGenres_ = nullptr;
  QComboBox* cbExtraField_ = nullptr;
  QTableWidget* twExtra_ = nullptr;
  QTableWidget* twUserFields_ = nullptr;
  QTableWidget* twMapping_ = nullptr;
  QTableWidget* twServers_ = nullptr;
  // Online plain keys (written only when changed)
  // Miscellaneous
  QCheckBox* chkFolderAction_ = nullptr;
  QCheckBox* chkAutoRollUp_ = nullptr;
  QCheckBox* chkTransparent_ = nullptr;
  // Encoders
  QComboBox* cbLameConf_ = nullptr;
  QComboBox* cbOggConf_ = nullptr;
  QComboBox* cbMpcConf_ = nullptr;
  QComboBox* cbEncSource_ = nullptr;
  QComboBox* cbEncLocation_ = nullptr;
  QLineEdit* edEncLocation_ = nullptr;

  // The language choice as last applied (at first: as at opening).
  bool appliedUseLng_ = false;
  QString appliedLngFile_;
  bool cellCheck_ = false;
};

// Creates the options window once (it stays until closed), expands its page tree, selects page
// iPage and shows it without blocking the main window.
TfrmOptions* LoadOptions(int iPage, QWidget* parent = nullptr);
// The options window while it is open.
TfrmOptions* OptionsWindow();

}  // namespace zeb
