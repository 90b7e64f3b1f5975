#pragma once
// The online album panel of the Edit page: the look-up half (the "freeDb", "Musicbrainz" and custom web
// pages over one results grid) and the album half (artist, album, year, genre, comment, credits, extra
// fields, picture and the album grid). It applies the album to the rows of the working list, sorts
// rows by duration, writes cue sheets and placeholder files, saves comment, credits and picture, and is
// what the "on_" script routines act on. The main window places it and hands it its hooks.
#include "online/online_album.h"
#include "script/host/online_script_target.h"

#include <QPointer>
#include <QWidget>

#include <array>
#include <functional>

class QAction;
class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QTableWidget;
class QToolButton;

namespace zeb {

class TFreedb;
class TMusicBrainz;
class TWebSourcePage;
class TWorkingList;
struct TFreedbAlbum;

// What the panel needs of the main window.
struct TOnlinePanelHost {
  TWorkingList* list = nullptr;
  TFreedb* freedb = nullptr;
  std::array<bool, kOnlineUseCount>* use = nullptr;    // the use flags (kept in the settings)
  std::array<bool, kOnlineLockCount>* lock = nullptr;  // the lock flags (off at each start)
  std::function<int()> currentRow;               // the grid's current row, 0: none
  std::function<void(int row)> selectRow;        // makes a row current
  std::function<bool()> rowMode;
  std::function<bool(int row)> isSelected;
  std::function<QString()> folder;               // the folder of the Edit page, with a trailing "/"
  std::function<void(int panel, const QString& text)> status;
  std::function<int()> task;                     // the main window's current task
  std::function<void(int task)> setTask;
  std::function<void(bool on)> enableWindow;     // the window's commands while a look-up runs
  std::function<void()> rowsChanged;             // rows were added, removed or moved
  std::function<void()> focusList;
};

class TOnlinePanel : public QWidget, public IOnlineScriptTarget {
  Q_OBJECT
 public:
  enum TPage { pgFreedb = 0, pgMusicbrainz = 1, pgCustom = 2 };
  explicit TOnlinePanel(const TOnlinePanelHost& host, QWidget* parent = nullptr);
  ~TOnlinePanel() override;

  // Dialogs; tests replace them. ask: 0 Yes, 1 No, 2 Cancel (withCancel adds the Cancel button).
  std::function<int(const QString& question, bool withCancel)> ask;
  std::function<void(const QString& text)> message;
  std::function<QString(const QString& filter, const QString& suggested)> saveFileName;
  std::function<QString(const QString& filter)> openFileName;

  // The album as the widgets hold it, and into the widgets (locks ignored).
  TOnlineAlbum Album() const;
  void SetAlbum(const TOnlineAlbum& album);
  QByteArray Picture() const { return picture_; }
  bool LoadPicture(const QByteArray& data);  // false when the bytes are no image (the picture stays)

  // Look-ups.
  void Search();
  void OpenResult(int row);
  bool Busy() const { return pending_ != pNone; }
  void UpdateFreeDbAlbum();
  // The album of a freedb entry into the panel (locked groups stay).
  void ShowFreedbAlbum(const TFreedbAlbum& album);
  // The release the MusicBrainz client holds into the panel; albumArtist is the result row's artist
  // (the release's whole credit), compilation whether its title line ends with "Compilation".
  void UpdateMbAlbum(const QString& albumArtist, bool compilation);
  // Escape: ends the running look-up.
  void CancelLookup();
  TMusicBrainz* MusicBrainz() const { return mb_; }
  // The custom web page, made when first needed (it starts a browser engine).
  TWebSourcePage* WebPage();
  // "Search" of the working-list menu: by "TITLE", "ALBUM" or "ARTIST" of the current row on the
  // custom web page; "Nothing to do!!" without a text.
  bool SearchWeb(const QString& key);
  void OnlineClearAlbum(bool bForce);

  // Applying to the rows.
  int DoOnlineApply(int iStart, int iEnd, int iAlbumTrack);
  int ApplyAll();
  void AutoApplyMatching();
  void UseResultsForCurrentTrack();
  void AutoSort();
  void InsertDummy();
  void RemoveDummies();
  QStringList SaveDummiesAsFiles();
  // The "Apply from ..." entries for the current row (built when the menu opens).
  void FillApplyFromMenu(QMenu* menu);
  // The working-list commands of the panel (the main window adds it to the grid's menu).
  QMenu* ListMenu() const { return mnuList_; }

  // Album tools.
  QString SaveCue(const QString& path = QString());
  void PasteTracks(const QString& text);
  void AddRowsFromFiles();
  bool VariousArtists() const;
  void SetVariousArtists(bool on);
  void UpdateFlagButtons();
  // The button "Execute script" (the main window attaches the album-script menu).
  QToolButton* ScriptButton() const { return btnScript_; }

  // Save as (kind 0 comment, 1 credits, 2 picture): the entries of the format and the save itself.
  QStringList SaveEntries(int kind, const QString& format = QString());
  QString OnlineSaveAs(int iFlg, bool bSilent, int iIndex, const QString& sFormat);
  QString OnlineDoSave(int iFlg, bool bSilent, const QString& entry);

  // The state the Update batch job reads while the panel is on.
  int AlbumTrackCount() const;

  // Widgets for tests and the main window.
  QTabWidget* Pages() const { return pgcOnlServ_; }
  QTableWidget* Results() const { return sgResults_; }
  QTableWidget* AlbumGrid() const { return sgAlbum_; }
  QTableWidget* Credits() const { return sgCredits_; }
  QTableWidget* Extra() const { return sgExtra_; }
  QRadioButton* FromFiles() const { return rbFromFiles_; }
  QRadioButton* FromCd() const { return rbFromCd_; }
  QComboBox* Drives() const { return cbDrive_; }
  QComboBox* Servers() const { return cbServer_; }
  QLineEdit* MbAlbum() const { return edMbAlbum_; }
  QLineEdit* MbArtist() const { return edMbArtist_; }
  QSpinBox* MbLimit() const { return spMbLimit_; }
  QSpinBox* MbRelevance() const { return spMbRel_; }
  // The drive list again (after the options changed).
  void RefreshDrives();

  // IOnlineScriptTarget.
  void Init(int iFlg) override;
  QStringList PageText(bool textOnly, bool breakLines) override;
  QStringList DownloadLines(const QString& url) override;
  void RunPageScript(const QString& script, int sleepMs) override;
  QString Value(const QString& name) override;
  void SetValue(const QString& name, const QString& value) override;
  void AddTrack(const QString& track, const QString& title, const QString& composer, const QString& time) override;
  void ClearTracks() override;
  int TrackCount() override { return AlbumTrackCount(); }
  bool GetTrack(int row, QString* track, QString* title, QString* composer, QString* time, double* dur) override;
  void SetTrack(int row, const QString& track, const QString& title, const QString& composer, const QString& time) override;
  void ApplyRow(int albumRow, int gridRow) override { DoOnlineApply(gridRow, gridRow, albumRow); }
  void AddCredit(const QString& role, const QString& name) override;
  void ClearCredits() override;
  void SetPicture(const QString& url) override;
  bool IsVarious() override { return VariousArtists(); }
  void SetVarious(bool on) override { SetVariousArtists(on); }
  QString Save(int kind, bool silent, const QString& format) override;
  void ParseFreedbPage() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 Q_SIGNALS:
  // A look-up ended (results listed, or an album opened, or nothing found).
  void lookupFinished();

 private:
  enum TPending { pNone, pQuery, pRead, pMbSearch, pMbLookup, pMbCover };
  void BuildLookupHalf(QWidget* half);
  void BuildAlbumHalf(QWidget* half);
  void BuildListMenu();
  void OnPageChanged(int page);
  void OnFreedbFinished(bool ok, const QString& message);
  void SearchDone(const QString& failure = QString());
  void OpenDone();
  bool Locked(int lock) const;
  bool Uses(int use) const;
  TOnlineApplyOptions ApplyOptions() const;
  void SetTrackRow(int row, const QString& number, const QString& title, const QString& composer,
                   const QString& duration);
  void AppendTrack(const QString& number, const QString& title, const QString& composer, const QString& duration);
  void SortCredits();
  void ShowFlagList(bool locks);
  void ShowSaveMenu(int kind, QWidget* anchor);
  void PictureMenu(const QPoint& pos);
  QByteArray Download(const QString& url);
  int ExtraRowOf(const QString& name) const;
  bool WaitForLookup();

  void OnMbSearchFinished(bool ok, const QString& error);
  void OnMbLookupFinished(bool ok, const QString& error);
  void OnMbCoverFinished(bool ok, const QString& error);

  TOnlinePanelHost host_;
  TMusicBrainz* mb_ = nullptr;
  TWebSourcePage* web_ = nullptr;
  int openRow_ = -1;
  TPending pending_ = pNone;
  QByteArray picture_;
  bool various_ = false;

  QTabWidget* pgcOnlServ_ = nullptr;
  QTableWidget* sgResults_ = nullptr;
  QToolButton* btnSearch_ = nullptr;
  QRadioButton* rbFromFiles_ = nullptr;
  QRadioButton* rbFromCd_ = nullptr;
  QComboBox* cbDrive_ = nullptr;
  QComboBox* cbServer_ = nullptr;
  QLineEdit* edMbAlbum_ = nullptr;
  QLineEdit* edMbArtist_ = nullptr;
  QSpinBox* spMbLimit_ = nullptr;
  QSpinBox* spMbRel_ = nullptr;
  QWidget* tsCustom_ = nullptr;

  QLineEdit* edArtist_ = nullptr;
  QLineEdit* edAlbum_ = nullptr;
  QLineEdit* edYear_ = nullptr;
  QComboBox* cbGenre_ = nullptr;
  QTabWidget* pgcAlbum_ = nullptr;
  QPlainTextEdit* memComment_ = nullptr;
  QTableWidget* sgCredits_ = nullptr;
  QTableWidget* sgExtra_ = nullptr;
  QLabel* imgPicture_ = nullptr;
  QLabel* lblPictureHint_ = nullptr;
  QTableWidget* sgAlbum_ = nullptr;
  QToolButton* btnVarious_ = nullptr;
  QToolButton* btnLock_ = nullptr;
  QToolButton* btnUse_ = nullptr;
  QToolButton* btnScript_ = nullptr;
  QLabel* lblUseWarning_ = nullptr;
  QMenu* mnuList_ = nullptr;
};

}  // namespace zeb
