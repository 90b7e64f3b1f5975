#pragma once
// The library page's property pages beside the grid: the track of the current row (its values, lyrics
// and file information), its album (values, review, credits, four pictures, the album's tracks and
// statistics) and its artist (values, biography, other information, four pictures, albums, favourites
// and highlights). Each page writes the database with its Update button; nothing is written before.
// While the library page is the main window's page the web-source scripts' album and artist routines
// fill these pages (ScriptTarget()).
#include <QUrl>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "library/lib_props.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTableWidget;
class QToolButton;
class QTreeWidget;

namespace zeb {

class TdmLIB;
class TfrmLIB;
class IOnlineScriptTarget;
class TWebSourcePage;

// Four picture slots with their "*"/"-" buttons, the chosen slot's picture with its pixel size and the
// picture menu (copy, paste, load from file, save as, delete). Changes are held until the page's update.
class TLibPicturePane : public QWidget {
  Q_OBJECT
 public:
  TLibPicturePane(const QString& prefix, const QStringList& slotNames, QWidget* parent = nullptr);

  // A record shown: what is stored in each slot; loadStored reads a slot's stored bytes on demand.
  void SetRecord(const std::array<bool, 4>& stored, const std::array<QString, 4>& kinds,
                 std::function<bool(int slot, QByteArray*, QString*)> loadStored);
  void Clear();
  std::array<TLIBImageHolder, 4>& Holders() { return holders_; }
  int CurrentSlot() const { return slot_; }
  void Choose(int slot);
  // Marks the current slot changed with these bytes; false (slot unchanged) when they are no image.
  bool SetPicture(const QByteArray& data, const QString& kind);
  bool LoadFile(const QString& file);
  void Delete();
  void CopyToClipboard();
  bool PasteFromClipboard();
  // Writes the shown picture as folder/name.kind; the written path, empty on failure.
  QString SaveTo(const QString& folder, const QString& name);
  // The shown picture's bytes and kind.
  QByteArray ShownBytes() const { return shown_; }
  QString ShownKind() const { return shownKind_; }
  QToolButton* SlotButton(int slot) const { return buttons_[std::size_t(slot)]; }
  QLabel* Image() const { return image_; }
  QLabel* SizeLabel() const { return size_; }
  QMenu* Menu() const { return menu_; }

  // Dialogs, replaceable by tests.
  std::function<QString()> openFile;
  std::function<QString()> chooseFolder;
  // The name a saved picture takes (the album's or artist's).
  std::function<QString()> saveName;

 signals:
  void changed();

 private:
  void Show();
  void UpdateButtons();

  std::array<QToolButton*, 4> buttons_{};
  QLabel* image_;
  QLabel* size_;
  QMenu* menu_;
  int slot_ = 0;
  std::array<bool, 4> stored_{};
  std::array<QString, 4> kinds_;
  std::array<TLIBImageHolder, 4> holders_;
  std::function<bool(int, QByteArray*, QString*)> loadStored_;
  QByteArray shown_;
  QString shownKind_;
};

class TfrmLIBProps : public QWidget {
  Q_OBJECT
 public:
  TfrmLIBProps(TdmLIB& lib, TfrmLIB& owner, QWidget* parent = nullptr);
  ~TfrmLIBProps() override;

  enum TPage { ppTrack = 0, ppAlbum = 1, ppArtist = 2 };

  // The pages follow the grid's row (-1: none). A page with edits not written yet that the row would
  // replace asks first (confirm) whether they are saved: yes runs its update, no drops the edits.
  void ShowRow(int row);
  // The pages (ppTrack, ppAlbum, ppArtist) whose shown values differ from the record as loaded.
  QList<int> UnsavedPages() const;
  // Every list marked not loaded and the shown ids -999: the next row reloads everything.
  void ResetPropDisplay();
  // The pages of the current row again.
  void RefreshProps();

  // The pages' update commands; false with a message when nothing could be written.
  bool UpdateTrack();
  bool UpdateAlbum();
  bool UpdateArtist();
  // The artist's genre, styles and tones into all of its tracks (after confirmation).
  bool UpdateArtistTracks();
  // The album's / artist's tracks in the grid.
  void FindAlbumSongs();
  void FindArtistSongs();

  // Clears the album / artist page (not the database).
  void ClearAlbumPage();
  void ClearArtistPage();

  IOnlineScriptTarget* ScriptTarget() const;

  QTabWidget* Pages() const { return pages_; }
  QTabWidget* AlbumSubPages() const { return albSub_; }
  QTabWidget* ArtistSubPages() const { return artSub_; }
  QTableWidget* TrackList() const { return twTrack_; }
  QPlainTextEdit* Lyrics() const { return memLyrics_; }
  QPlainTextEdit* Info() const { return memInfo_; }
  TLibPicturePane* AlbumPictures() const { return albPics_; }
  TLibPicturePane* ArtistPictures() const { return artPics_; }
  QLineEdit* AlbumName() const { return edAlbName_; }
  QPlainTextEdit* Review() const { return memReview_; }
  QTableWidget* Credits() const { return twCredits_; }
  QTreeWidget* AlbumTrackList() const { return tvAlbTracks_; }
  QPlainTextEdit* Statistics() const { return memStats_; }
  QLineEdit* ArtistName() const { return edArtName_; }
  QPlainTextEdit* Bio() const { return memBio_; }
  QPlainTextEdit* OtherInfo() const { return memOther_; }
  QTreeWidget* ArtistAlbumList() const { return tvArtAlbums_; }
  QListWidget* ArtistAlbumCoverList() const { return lwArtAlbums_; }
  QTreeWidget* FavouriteList() const { return tvFavs_; }
  QTreeWidget* HighlightList() const { return tvHigh_; }

  // Setters of the album and artist pages' values, as the scripts use them.
  void SetAlbumValue(const QString& name, const QString& value);
  void SetArtistValue(const QString& name, const QString& value);
  void AddCreditRow(const QString& role, const QString& name);

  qint64 iCurrentAlbumID = -999, iCurrentArtistID = -999;
  bool bAlbTracksLoaded = false, bArtistAlbumsLoaded = false, bArtistFavoritesLoaded = false;
  bool bMakePropertiesIdle = false;

  // Dialogs and the outside world, replaceable by tests.
  std::function<void(const QString&)> message;
  std::function<bool(const QString&)> confirm;
  std::function<QString(const QString& filter)> openFile;
  std::function<QString(const QString& filter, const QString& suggested)> saveFile;
  std::function<bool(const QUrl&)> openUrl;
  // The library's web page, when there is one: the scripts read its text and run code in it.
  std::function<TWebSourcePage*()> webPage;

 private:
  QWidget* BuildTrackPage();
  QWidget* BuildAlbumPage();
  QWidget* BuildArtistPage();
  void LoadTrack(int row);
  void LoadAlbum(qint64 id);
  void LoadArtist(qint64 id);
  void LoadSubPages();
  void LoadAlbumTracks();
  void LoadArtistAlbums();
  // The album chosen in the simple or the extended view: its id and name; false when none.
  bool ChosenAlbum(qint64* id, QString* name) const;
  void LoadFavourites();
  void LoadHighlights();
  void ClearTrackPage();
  void EnableUpdates();
  // The edited values of a page as shown, and a copy of them as loaded.
  QStringList PageState(int page) const;
  void KeepShownState(int page);
  // Asks about the UnsavedPages() that showing row would replace and runs their updates on yes; true
  // when it saved.
  bool SaveUnsavedPages(int row);
  std::array<QStringList, 3> shownState_;
  bool saving_ = false;
  void Play(const QStringList& files, bool enqueue);
  void SaveSubPageState();
  std::vector<TLibTrackLine> ChosenTracks(QTreeWidget* list, const std::vector<TLibTrackLine>& all) const;
  TLibCredits CreditRows() const;
  void CreditsCommand(int command);
  void LyricsCommand(int command);

  TdmLIB& lib_;
  TfrmLIB& owner_;
  TLibPropLists lists_;
  qint64 iCurrentTrackID = -1;
  int currentRow_ = -1;
  TLibTrackProps track_;
  TLibAlbumProps album_;
  TLibArtistProps artist_;
  std::vector<TLibTrackLine> albTracks_, favs_, highs_;
  std::vector<TLibArtistAlbum> artAlbums_;
  class TScriptTarget;
  std::unique_ptr<TScriptTarget> target_;

  QTabWidget *pages_, *albSub_, *artSub_;
  // track
  QTableWidget* twTrack_;
  QPlainTextEdit *memLyrics_, *memInfo_;
  QPushButton* btnTrkUpdate_;
  // album
  QLineEdit *edAlbName_, *edAlbYear_;
  QComboBox *cbAlbType_, *cbAlbRating_, *cbAlbGenre_, *cbAlbStyles_, *cbAlbTones_;
  QCheckBox* chkCompilation_;
  QPlainTextEdit *memReview_, *memStats_;
  QTableWidget* twCredits_;
  QTreeWidget* tvAlbTracks_;
  TLibPicturePane* albPics_;
  QPushButton *btnAlbUpdate_, *btnAlbFind_;
  // artist
  QLineEdit* edArtName_;
  QComboBox *cbArtGenre_, *cbArtStyles_, *cbArtTones_, *cbArtRating_;
  QPlainTextEdit *memBio_, *memOther_;
  QTreeWidget *tvArtAlbums_, *tvFavs_, *tvHigh_;
  QListWidget* lwArtAlbums_;  // the extended view with the covers
  QCheckBox* chkArtAlbCovers_;
  TLibPicturePane* artPics_;
  QPushButton *btnArtUpdate_, *btnArtTracks_, *btnArtFind_;
};

}  // namespace zeb
