/*
 * Starts the library's external player with file names, or hands them to the desktop's default
 * handler when no player is set. Play writes all files into one temporary playlist and runs
 * play_cmd once on it. Enqueue runs enq_cmd once per file and stops at the first failure. Both
 * read the settings again on every call. Both reach the system only through the replaceable start
 * and open members of the shared instance that LibPlayer returns.
 */
#include "library/lib_player.h"

#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include "app/base/file_utils.h"
#include "app/base/messages.h"
#include "app/base/settings.h"

namespace zeb {

TLibPlayerSettings TLibPlayerSettings::Read() {
  const TgVars& g = gVars();
  TLibPlayerSettings s;
  // A path typed in quotes (as a blank in it once needed) names the same program.
  s.player = g.lib_player.trimmed();
  // Quotes are removed only as a pair at both ends: "\"a b\"" gives a b, while a lone quote or one
  // quoted end stays as typed.
  if (s.player.size() >= 2 && s.player.startsWith(u'"') && s.player.endsWith(u'"')) s.player = s.player.mid(1, s.player.size() - 2);
  s.playCmd = g.lib_play_cmd;
  s.enqCmd = g.lib_enq_cmd;
  s.defAction = g.lib_play_def_action;
  return s;
}

// The command is split before the name goes in, so the name never passes through splitCommand.
// Only the first "%1" of the first argument holding one is replaced: "-add %1 %1" with name "a b"
// gives ["-add", "a b", "%1"].
QStringList PlayerArguments(const QString& cmd, const QString& name) {
  QStringList args = QProcess::splitCommand(cmd);
  for (QString& a : args) {
    const qsizetype at = a.indexOf(QStringLiteral("%1"));
    if (at < 0) continue;
    a.replace(at, 2, name);
    return args;
  }
  args << name;
  return args;
}

TLibPlayer::TLibPlayer() {
  start = [](const QString& program, const QStringList& args) { return QProcess::startDetached(program, args); };
  open = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
}

QString TLibPlayer::PlaylistFile() const { return PrivateTempFolder() + QStringLiteral("~zeblibpls~.m3u8"); }

// With no player set, cmd is ignored and name is opened as a local-file URL. error is written only
// on failure and may be null.
bool TLibPlayer::Run(const TLibPlayerSettings& s, const QString& cmd, const QString& name, QString* error) {
  if (s.player.isEmpty()) {
    if (open(QUrl::fromLocalFile(name))) return true;
    if (error) *error = QStringLiteral("No program opens %1").arg(name);
    return false;
  }
  // A bare program name is looked up on the search path, as a desktop would.
  QString program = s.player;
  // A bare name that the search does not find is kept, and the existence check below then resolves
  // it against the current directory.
  if (!program.contains(u'/')) {
    const QString found = QStandardPaths::findExecutable(program);
    if (!found.isEmpty()) program = found;
  }
  const QFileInfo fi(program);
  if (!fi.exists() || !fi.isFile()) {
    if (error) *error = s.player + QStringLiteral("\r\n") + GetMsg(QStringLiteral("msgFNEX"));
    return false;
  }
  if (start(program, PlayerArguments(cmd, name))) return true;
  if (error) *error = QStringLiteral("Cannot start %1").arg(s.player);
  return false;
}

bool TLibPlayer::Play(const QStringList& files, QString* error) {
  if (files.isEmpty()) return true;
  const TLibPlayerSettings s = TLibPlayerSettings::Read();
  // Only a player given as a path is checked here, so a missing one fails before the playlist is
  // rewritten. Bare names are left to Run, which searches for them.
  if (!s.player.isEmpty() && !QFileInfo::exists(s.player) && s.player.contains(u'/')) {
    if (error) *error = s.player + QStringLiteral("\r\n") + GetMsg(QStringLiteral("msgFNEX"));
    return false;
  }
  const QString list = PlaylistFile();
  QByteArray text("\xEF\xBB\xBF");
  for (const QString& f : files) text += f.toUtf8() + "\n";
  QFile out(list);
  // A short write or a failed flush also counts as failure, so the player is never handed a partly
  // written list.
  if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(text) != text.size() || !out.flush()) {
    if (error) *error = QStringLiteral("%1: %2").arg(list, out.errorString());
    return false;
  }
  out.close();
  return Run(s, s.playCmd, list, error);
}

bool TLibPlayer::Enqueue(const QStringList& files, QString* error) {
  // Files before a failing one have already been started. error describes only the failing one.
  const TLibPlayerSettings s = TLibPlayerSettings::Read();
  for (const QString& f : files)
    if (!Run(s, s.enqCmd, f, error)) return false;
  return true;
}

TLibPlayer& LibPlayer() {
  static TLibPlayer player;
  return player;
}

}  // namespace zeb
