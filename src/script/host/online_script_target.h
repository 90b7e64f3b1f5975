#pragma once
// What the "on_" script routines act on: the online album panel of the main window, or the library
// page's album and artist pages while the library is the main window's page. The panel installs
// itself while it exists; without a target the routines do nothing and say so once per run.
#include <QString>
#include <QStringList>

namespace zeb {

class IOnlineScriptTarget {
 public:
  virtual ~IOnlineScriptTarget() = default;
  // on_Init: clears the album (locked groups stay).
  virtual void Init(int iFlg) = 0;
  // The text (textOnly) or HTML of the custom web page, one entry a line.
  virtual QStringList PageText(bool textOnly, bool breakLines) = 0;
  // Downloads url and gives its lines (UTF-8); nothing when the download fails.
  virtual QStringList DownloadLines(const QString& url) = 0;
  // Runs JavaScript in the custom web page, then waits sleepMs milliseconds.
  virtual void RunPageScript(const QString& script, int sleepMs) = 0;
  // Album values by name: Artist, Album, Year, Genre, Comment and the extra rows Tones .. MediaType.
  // Setters respect the locks.
  virtual QString Value(const QString& name) = 0;
  virtual void SetValue(const QString& name, const QString& value) = 0;
  // Tracks: rows 1..TrackCount(); sTime as shown ("mm:ss"), dur the raw seconds.
  virtual void AddTrack(const QString& track, const QString& title, const QString& composer, const QString& time) = 0;
  virtual void ClearTracks() = 0;
  virtual int TrackCount() = 0;
  virtual bool GetTrack(int row, QString* track, QString* title, QString* composer, QString* time, double* dur) = 0;
  virtual void SetTrack(int row, const QString& track, const QString& title, const QString& composer, const QString& time) = 0;
  // Applies album track albumRow to working-list row gridRow.
  virtual void ApplyRow(int albumRow, int gridRow) = 0;
  virtual void AddCredit(const QString& role, const QString& name) = 0;
  virtual void ClearCredits() = 0;
  virtual void SetPicture(const QString& url) = 0;
  // The artist's picture: only the library's artist page has one.
  virtual void SetArtPicture(const QString& url) { (void)url; }
  virtual bool IsVarious() = 0;
  virtual void SetVarious(bool on) = 0;
  // Saves the comment (kind 0), credits (1) or picture (2); the path written, empty when none.
  virtual QString Save(int kind, bool silent, const QString& format) = 0;
  // Reads the custom web page as a freedb entry into the album.
  virtual void ParseFreedbPage() = 0;
};

void SetOnlineScriptTarget(IOnlineScriptTarget* target);
IOnlineScriptTarget* OnlineScriptTarget();

// The seconds of a time text: "h:mm:ss", "m:ss", or plain (decimal) seconds; 0 when none.
double ScriptTimeSeconds(const QString& time);

}  // namespace zeb
