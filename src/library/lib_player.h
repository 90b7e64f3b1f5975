#pragma once
// The external player of the library ([Play] in lib.ini): Play writes the files to a temporary playlist
// in the program's private temporary folder and starts the player once with it; Enqueue starts the
// player once per file. The command lines are argument lists: play_cmd and enq_cmd are split into
// arguments first, then their first "%1" is replaced by the name, so a name with blanks, quotes or "$"
// is always one argument and no shell ever sees it. With no player set, the desktop's default handler
// opens the playlist (Play) or each file (Enqueue).
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

namespace zeb {

// The player's settings as the settings record holds them ([Play] of lib.ini, edited in Options).
struct TLibPlayerSettings {
  QString player;    // player: the program, empty for the desktop's default
  QString playCmd;   // play_cmd
  QString enqCmd;    // enq_cmd
  int defAction = 0; // play_def_action: 0 Play, 1 Enqueue
  static TLibPlayerSettings Read();
};

// cmd split into arguments (double quotes group, as a desktop file's Exec line), its first "%1"
// replaced by name; "%1" missing: name appended as the last argument.
QStringList PlayerArguments(const QString& cmd, const QString& name);

class TLibPlayer {
 public:
  // Starts program with args, detached; false when it could not be started. Tests replace it.
  std::function<bool(const QString& program, const QStringList& args)> start;
  // Opens url with the desktop's default handler. Tests replace it.
  std::function<bool(const QUrl& url)> open;

  TLibPlayer();
  // error: the player's path, a line break and "File does not exist ?!" when the program is missing,
  // else why the list or the program failed. An empty files list does nothing and succeeds.
  bool Play(const QStringList& files, QString* error = nullptr);
  bool Enqueue(const QStringList& files, QString* error = nullptr);
  // The temporary playlist Play writes (UTF-8 with a byte-order mark, one name per line, no header).
  QString PlaylistFile() const;

 private:
  bool Run(const TLibPlayerSettings& s, const QString& cmd, const QString& name, QString* error);
};

// The program's one player.
TLibPlayer& LibPlayer();

}  // namespace zeb
