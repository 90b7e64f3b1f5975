#pragma once
// The library updater: brings audio files into the library database and keeps their rows in step.
// One object per run of the "Add/Update files" dialog or of `zebtagger-cli library add`.
#include <QHash>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace zeb {

class TdmLIB;
class TUNItag;

// What Add did with one file.
enum class TLibAddResult { Added, Updated, Skipped, Failed };

class TLIBUpdater {
 public:
  explicit TLIBUpdater(TdmLIB& lib);
  ~TLIBUpdater();  // commits what is pending
  TLIBUpdater(const TLIBUpdater&) = delete;
  TLIBUpdater& operator=(const TLIBUpdater&) = delete;

  // Reads the mask lists and switches from the settings.
  void LoadOptions();
  // Starts a run: clears the work bits of every artist and album and the counters. False with
  // LastError() when the library cannot be written (a read-only file, for one).
  bool Init();
  QString LastError() const { return lastError_; }
  // The run's volume: the vol row iID when it exists, else a new row with these texts. False (and
  // VolumeID() -999) when the row cannot be added; the run must not go on then.
  bool SetVolume(int iID, const QString& sDrive, const QString& sSerial, const QString& sName,
                 const QString& sVolume, const QString& sType, const QString& sOther);
  // One file. Files are written in transactions of kBatchFiles files; Commit ends the current one.
  TLibAddResult Add(const QString& sFile);
  bool Commit();

  // The tag-save hook's work: the file's row rewritten from the tag's record, its artist and album
  // found or added and the row pointed at them. True when there was nothing to do.
  bool UpdateFromTag(const QString& sFile, const TUNItag& tag);

  static constexpr int kBatchFiles = 250;

  bool bAdd = true;  // insert files not yet in the library
  bool bUpd = true;  // update files already in it

  int AddedFiles() const { return FAddedFiles; }
  int UpdatedFiles() const { return FUpdatedFiles; }
  int AddedAlbums() const { return FAddedAlbums; }
  int UpdatedAlbums() const { return FUpdatedAlbums; }
  int AddedArtists() const { return FAddedArtists; }
  int UpdatedArtists() const { return FUpdatedArtists; }
  int VolumeID() const { return iVolID; }
  QString VolumeDrive() const { return sVolDrive; }
  QString VolumeSerial() const { return sVolSerial; }
  QString VolumeName() const { return sVolName; }
  QString VolumeLabel() const { return sVolLabel; }
  QString VolumeType() const { return sVolType; }
  QString VolumeOther() const { return sVolOther; }
  QString CurrentFile() const { return sCurrentFile; }

  // Sort form of an artist name: cut at the first of the cut texts found, and a leading "The "
  // dropped (mode 1) or moved to the end (mode 2).
  static QString SortName(const QString& name, const QStringList& cutAt, int theMode);
  // The image kind for a picture: the MIME subtype when it is a short plain word, else what the
  // bytes are ("jpg", "png", "gif", "bmp"), else empty.
  static QString PictureKind(const QByteArray& mime, const QByteArray& data);

 private:
  struct TAlbumRow;
  bool Begin();
  int FindOrAddArtist(const QString& text);
  int FindOrAddArtistRow(const QString& name);
  int FindOrAddAlbum(int artId, const TUNItag& tag, bool withExtras);
  void AlbumExtras(TAlbumRow& row, const TUNItag& tag, QHash<QString, QVariant>& changes);
  bool FindFolderFiles(const QString& folder);
  QString FindReviewFile(const QString& folder);
  // Inserts or updates the trk row; id < 0 inserts.
  // stored: the row as it is (an update that changes nothing leaves it alone).
  bool StoreTrack(int id, int volId, int artId, int albId, const QString& path, const QString& file,
                  const TUNItag& tag, bool isNew, const QVariantList* stored);
  void ForgetCaches();
  QSqlQuery& Prepared(const QString& sql);
  bool Fail(const QString& text, const QString& file);

  TdmLIB& lib_;
  std::unique_ptr<TUNItag> tag_;
  QHash<QString, QSqlQuery*> statements_;
  struct TTrkStatement {
    QSqlQuery* query = nullptr;
    std::vector<int> where;  // each written column's place in a stored row; -1 for the update date
  };
  QHash<QByteArray, TTrkStatement> trkStatements_;
  bool inTransaction_ = false;
  int filesInTransaction_ = 0;
  QString lastError_;
  QString today_;  // the date a run writes into ins_date and upd_date

  int iVolID = -999;
  QString sVolDrive, sVolSerial, sVolName, sVolLabel, sVolType, sVolOther;
  int iVolDriveLen = 0;
  int FAddedFiles = 0, FUpdatedFiles = 0, FAddedAlbums = 0, FUpdatedAlbums = 0, FAddedArtists = 0,
      FUpdatedArtists = 0;
  QString sCurrentFile;

  QStringList slPicFileFront, slPicFileBack, slPicFileInside, slPicFileOther, slRevFile, slAltUpTo;
  QString sPicFileFront, sPicFileBack, sPicFileInside, sPicFileOther;
  QString sPicFolder;  // the folder the four names above were looked up in
  QString sRevFile, sRevFolder;
  // The artist and album of the previous file: the files of one album come one after the other.
  QString lastArtistName_;
  int lastArtistId_ = -1;
  std::unique_ptr<TAlbumRow> lastAlbum_;
};

}  // namespace zeb
