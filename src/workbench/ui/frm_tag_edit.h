#pragma once
// The full tag editor: every field of one file on six pages (Standard with the standard or the
// Lyrics3 panel, Extended, User & Sorting, Lyrics, Pictures, People & URL's), with stepping through
// the list it was opened from.
#include <QByteArray>
#include <QDialog>
#include <QUrl>

#include <array>
#include <functional>
#include <vector>

#include "formats/tag_common.h"

class QCheckBox;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QTableWidget;
class QTabWidget;
class QWidget;

namespace zeb {

class ITagEditSource;
class TUNItag;

// The web page searching lyrics of artist and title: path "/search", keys btnI and q; q is
// "Lyrics+", the artist, "+-+" and the title, each percent-encoded with spaces as "+".
QUrl LyricsSearchUrl(const QString& artist, const QString& title);

class TfrmTagEdit : public QDialog {
  Q_OBJECT
 public:
  // igrdCode: 0 the single file `file` (no stepping), 1 the Edit grid's current row, 3 the library's
  // current track; source gives the file for 1 and 3 and steps.
  TfrmTagEdit(TUNItag& tag, int igrdCode, ITagEditSource* source, const QString& file = QString(),
              QWidget* parent = nullptr);
  ~TfrmTagEdit() override;

  // Hooks; tests replace them. confirm: a yes/no question; showError: an error box; openUrl: opens an
  // address or a file with the system; chooseFile: a file dialog (save: a save dialog), "" when
  // cancelled; viewPicture: shows picture bytes in a window of the program.
  std::function<bool(const QString& question)> confirm;
  std::function<void(const QString& text)> showError;
  std::function<bool(const QUrl& url)> openUrl;
  std::function<QString(const QString& filter, bool save, const QString& proposed)> chooseFile;
  std::function<void(const QByteArray& data)> viewPicture;

  const int igrdCode;
  QString CurrentFile() const { return sCurrentFile; }
  bool Lyrics3Mode() const { return bLYR3Mode; }

  // Reads the source's file (or the named one) and shows it.
  void LoadFile();
  // Writes the window's values into the file; false (the error shown, the window unchanged) when the
  // write failed.
  bool Save();
  // Save & Close: closes only when the write succeeded.
  bool SaveAndClose();
  // Save & Previous (-1), Save & Next (1): steps only when the write succeeded.
  bool SaveAndStep(int delta);
  // Previous, Next: drops unsaved edits.
  bool Step(int delta);
  // "Switch to LYRICS3" (true), "Switch to ID3v2" (false).
  void SwitchMode(bool lyrics3);

  // The control holding a field (standard panel, Extended, Lyrics, People & URL's); nullptr for
  // fields shown in lists.
  QWidget* FieldControl(int field) const { return field >= 0 && field < kFieldCount ? ctl_[std::size_t(field)] : nullptr; }
  // The Lyrics3 panel's control of fields 1..7 and 46.
  QWidget* Lyrics3Control(int field) const;
  QString FieldText(int field) const;
  void SetFieldText(int field, const QString& text);

  // User fields, people and sort values.
  QTableWidget* UserFields() const { return twUser_; }
  QTableWidget* People() const { return twPeople_; }
  QTableWidget* Sorting() const { return twSort_; }
  // The list commands (Insert, Delete, F3, F4 and "clear"): the user-field list while User & Sorting
  // is the current page, else the people list.
  QHBoxLayout* ListButtons(QWidget* parent, const char* prefix);
  void ListAdd();
  void ListRemove();
  void ListMove(int delta);
  void ListClear();
  // Sorting buttons.
  void SortReload();
  void SortCopy(bool all);
  void SortDelete(bool all);

  // Pictures.
  QTableWidget* Pictures() const { return twPict_; }
  int PictureCount() const { return int(aPictHolder.size()); }
  QByteArray PictureData(int row) const;
  bool AddPictureFromFile(const QString& path);
  bool AddPictureFromClipboard();
  // Remove asks msgMEDRP first.
  bool RemovePicture(int row);
  // Writes the picture to path with its extension replaced by the picture's format.
  bool SavePicture(int row, const QString& path);
  void ViewPicture(int row);
  QString PreviewSizeText() const;

  // Lyrics.
  bool LoadLyrics(const QString& path);
  bool SaveLyrics(const QString& path);
  void ClearLyrics();
  bool SearchLyrics();

  QTabWidget* Pages() const { return pages_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void done(int r) override;

 private:
  QWidget* BuildStandardPage();
  QWidget* BuildExtendedPage();
  QWidget* BuildUserPage();
  QWidget* BuildLyricsPage();
  QWidget* BuildPicturesPage();
  QWidget* BuildPeoplePage();
  QLineEdit* AddLine(int field, int maxLength = 0);
  QComboBox* AddCombo(int field, const QStringList& items, bool editable);
  QLabel* Caption(int field) const;
  void LayOut(bool onLoad);
  void FillRecord();
  void FreePictures();
  void AddPictureRow(const QByteArray& data, const QString& description, const QString& type, const QString& format);
  void Preview(int row);
  bool IsMp4() const;
  bool ValidUserName(QString* name) const;
  QTableWidget* ActiveList() const;
  void Error(const QString& text);
  bool Ask(const QString& question);
  QString PickFile(const QString& filter, bool save, const QString& proposed);
  bool WriteNewFile(const QString& path, const QByteArray& bytes, const QString& caption);

  TUNItag& tag_;
  ITagEditSource* source_;
  QString sCurrentFile;
  bool bLYR3Mode = false;
  bool picturesLoaded_ = false;  // the picture list holds the file's pictures: only then is it written
  std::vector<QByteArray> aPictHolder;
  std::array<QWidget*, kFieldCount> ctl_{};
  std::array<QWidget*, 8> lyr3_{};  // fields 1..7, then 46
  QLineEdit* edFileName_ = nullptr;
  QTabWidget* pages_ = nullptr;
  QWidget* pgStandard_ = nullptr;
  QWidget* pgExtended_ = nullptr;
  QWidget* pgUser_ = nullptr;
  QWidget* pgLyrics_ = nullptr;
  QWidget* pgPictures_ = nullptr;
  QWidget* pgPeople_ = nullptr;
  QWidget* pnlStandard_ = nullptr;
  QWidget* pnlLyrics3_ = nullptr;
  QWidget* pnlLyricist_ = nullptr;
  QPushButton* btnToLyr3_ = nullptr;
  QPushButton* btnToId3v2_ = nullptr;
  QPlainTextEdit* edLyrics_ = nullptr;
  QTableWidget* twUser_ = nullptr;
  QTableWidget* twSort_ = nullptr;
  QTableWidget* twPeople_ = nullptr;
  QTableWidget* twPict_ = nullptr;
  QLabel* imgPreview_ = nullptr;
  QScrollArea* scrPreview_ = nullptr;
  QLabel* lblPicSize_ = nullptr;
  QCheckBox* chkStretch_ = nullptr;
  QPushButton* btnPicCopy_ = nullptr;
  std::array<QPushButton*, 4> stepButtons_{};  // Previous, Next, Save & Previous, Save & Next
  QPushButton* btnSaveClose_ = nullptr;
  QByteArray previewData_;
  bool shown_ = false;
  bool fileOk_ = false;     // the file exists and was read
  bool checkingName_ = false;
};

// Opens the full tag editor modally (igrdCode as TfrmTagEdit). The Edit page opens it only for a row
// with a file that is not a WAV file.
void ShowTagEditor(TUNItag& tag, int igrdCode, ITagEditSource* source, const QString& file, QWidget* owner);

}  // namespace zeb
