/*
 * Finds, reads and describes script files, and compiles and runs them through TScriptHost, which
 * owns an engine registered with the routines of its kind. For a run, CompileScript fills the
 * process-wide ScriptRunState in Prepare, binds gTag, runs the main block and clears that state in
 * Unprepare, so these steps must bracket every run. OpenScript and RunSelectedScript make a
 * short-lived host for one file. User-variable scripts are compiled once at start-up into engines
 * kept in a process-wide list. RunUserVariable runs one of them by name, saving and restoring the
 * run state's tag and result around the call.
 */
#include "script/host/script_host.h"

#include "app/base/event_log.h"
#include "app/base/messages.h"
#include "app/base/paths.h"
#include "app/base/settings.h"
#include "app/startup.h"
#include "formats/tag_tokens.h"
#include "formats/tag_uni.h"
#include "script/engine/script_engine.h"
#include "script/host/script_tag_class.h"
#include "workbench/working_list.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace zeb {

// ---- script folder and files ----------------------------------------------------------------------

QString ScriptFolder() { return ProgramFolder() + QStringLiteral("Scripts/"); }

// Kind 0 and any unlisted value give an empty extension, so ListScripts returns nothing for them.
QString ScriptExtension(int kind) {
  switch (kind) {
    case skTag: return QStringLiteral("sct");
    case skOnlinePage: return QStringLiteral("sco");
    case skRestructure: return QStringLiteral("scu");
    case skOnlineAlbum: return QStringLiteral("scl");
    case skUserVar: return QStringLiteral("scv");
    default: return {};
  }
}

QStringList ListScripts(int kind) {
  const QString ext = ScriptExtension(kind);
  if (ext.isEmpty()) return {};
  QStringList names;
  // QDir sorts the names case-blind, and the suffix test below is case-blind too, so "A.SCT" is
  // listed as a tag script.
  const QFileInfoList infos = QDir(ScriptFolder()).entryInfoList(QDir::Files | QDir::Readable, QDir::Name | QDir::IgnoreCase);
  for (const QFileInfo& fi : infos)
    if (fi.suffix().compare(ext, Qt::CaseInsensitive) == 0) names << fi.fileName();
  return names;
}

// Other kinds keep positions 0 and 1 for the two fixed items, so with 3 scripts the valid values
// are 2..4: 1 or 5 gives 2, and 4 stays 4. Kind 3 has no fixed items: with 3 scripts 2 stays 2,
// while 3 or -1 gives 0.
int SelectedScriptPosition(int kind, int stored, int count) {
  if (kind == skRestructure) return stored >= 0 && stored < count ? stored : 0;
  return stored < 2 || stored >= count + 2 ? 2 : stored;
}

QString ScriptDescription(const QString& text) {
  // Only the first line counts, and braces are removed anywhere in it: "{ // Rename by tag }"
  // becomes "// Rename by tag" and then "Rename by tag".
  QString line = text.section(QChar('\n'), 0, 0).trimmed();
  line.remove(QChar('{')).remove(QChar('}'));
  line = line.trimmed();
  if (line.startsWith(QLatin1String("//"))) line = line.mid(2);
  return line.trimmed();
}

namespace {

// ok reports only whether the file opened; an unopened file gives empty text. CRLF becomes LF so
// that later splits on '\n' leave no stray '\r'.
QString ReadScriptText(const QString& file, bool* ok = nullptr) {
  QFile f(file);
  const bool opened = f.open(QIODevice::ReadOnly);
  if (ok) *ok = opened;
  if (!opened) return {};
  QByteArray bytes = f.readAll();
  if (bytes.startsWith("\xEF\xBB\xBF")) bytes.remove(0, 3);
  QString text = QString::fromUtf8(bytes);
  text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  return text;
}

}  // namespace

QString ScriptFileDescription(const QString& file) { return ScriptDescription(ReadScriptText(file)); }

// Lines before the "{?" line are skipped and the scan stops at "/?}", so a NAME= line outside the
// block is never read. The first case-blind match wins: name "q" and search "abba" turn "Q=find?%"
// into "find?abba".
QString ScriptHeaderValue(const QString& text, const QString& name, const QString& search) {
  bool inBlock = false;
  const QString key = name + QChar('=');
  for (const QString& raw : text.split(QChar('\n'))) {
    const QString line = raw.trimmed();
    if (!inBlock) {
      inBlock = line == QLatin1String("{?");
      continue;
    }
    if (line == QLatin1String("/?}")) break;
    if (line.left(key.size()).compare(key, Qt::CaseInsensitive) == 0)
      return line.mid(key.size()).replace(QChar('%'), search);
  }
  return {};
}

TScriptDialogs& ScriptDialogs() {
  static TScriptDialogs dialogs;
  return dialogs;
}

TScriptRunState& ScriptRunState() {
  static TScriptRunState state;
  return state;
}

// ---- the host ---------------------------------------------------------------------------------------

TScriptHost::TScriptHost(int kind, TUNItag* tag)
    : kind_(kind), tag_(tag ? tag : &SharedTag()), engine_(std::make_unique<TScriptEngine>()) {
  // The routines of the kind are registered before any compile. Output goes to the GUI message box
  // when one is set, else to onOutput, else nowhere.
  RegisterScriptRoutines(*engine_, kind_);
  engine_->SetOutput([this](const QString& s) {
    if (ScriptDialogs().showMessage) ScriptDialogs().showMessage(s);
    else if (onOutput) onOutput(s);
  });
}

TScriptHost::~TScriptHost() = default;

// A failed open keeps the current text and file name.
bool TScriptHost::LoadFile(const QString& sFile) {
  bool ok = false;
  const QString text = ReadScriptText(sFile, &ok);
  if (!ok) return false;
  text_ = text;
  fileName_ = sFile;
  bDirty = false;
  return true;
}

void TScriptHost::Add(const QString& line) {
  results_ << line;
  if (onResult) onResult(line);
}

void TScriptHost::Stop() { engine_->RequestStop(); }

// The row and line cursors and the once-per-run online warning are reset. Only tag and online
// kinds get the list and selection. A tag run also opens the list's batch update, which Unprepare
// closes, and starts with empty export buffers.
void TScriptHost::Prepare() {
  TScriptRunState& st = ScriptRunState();
  st.tag = tag_;
  st.iRow = 0;
  st.iLine = 0;
  st.bOnlineWarned = false;
  if (kind_ == skTag || kind_ == skOnlinePage || kind_ == skOnlineAlbum) {
    st.list = list;
    st.bRowMode = bRowMode;
    st.isSelected = isSelected;
  }
  if (kind_ == skTag) {
    st.sSortText.clear();
    if (list) list->BeginUpdate();
    st.bExport = true;
    st.exMain.clear();
    st.exSecondary.clear();
  } else if (kind_ == skRestructure) {
    st.slLines = lines_;
    st.groups.clear();
    st.bGroups = false;
  }
}

// Mirrors Prepare, so routines called outside a run find no list, tag, buffers or lines to act on.
void TScriptHost::Unprepare() {
  TScriptRunState& st = ScriptRunState();
  st.list = nullptr;
  st.isSelected = nullptr;
  st.tag = nullptr;
  if (kind_ == skTag) {
    if (list) list->EndUpdate();
    st.bExport = false;
    st.exMain = QByteArray();
    st.exSecondary = QByteArray();
  } else if (kind_ == skRestructure) {
    st.groups.clear();
    st.bGroups = false;
    st.slLines = nullptr;
  }
}

// Each call starts a new result list. The first "(row:col)" in a failed compile's messages sets
// ErrorRow and ErrorCol, so "x (12:5)" gives 12 and 5.
bool TScriptHost::CompileScript(bool bExec) {
  results_.clear();
  errRow_ = errCol_ = 0;
  Add(QStringLiteral("Compiling..."));
  QStringList messages;
  const bool ok = engine_->Compile(text_, &messages);
  static const QRegularExpression place(QStringLiteral("\\((\\d+):(\\d+)\\)"));
  // A failed silent user-variable compile adds no results and calls no dialog.
  const bool quiet = !ok && bSilent && kind_ == skUserVar;
  if (!quiet) {
    for (const QString& m : messages) {
      Add(QStringLiteral("Compiler: ") + m);
      const QRegularExpressionMatch pm = place.match(m);
      if (!ok && errRow_ == 0 && pm.hasMatch()) {
        errRow_ = pm.captured(1).toInt();
        errCol_ = pm.captured(2).toInt();
      }
    }
    if (bSilent && !messages.isEmpty() && ScriptDialogs().compileErrors) ScriptDialogs().compileErrors(messages);
  }
  if (!ok) {
    if (!quiet) Add(QStringLiteral("Compile failed"));
    return false;
  }
  Add(QStringLiteral("Compiled succesfully"));
  // A compile alone leaves the run state untouched.
  if (!bExec) return true;

  running_ = true;
  Prepare();
  BindScriptTag(*engine_, *tag_);
  // The poll re-reads the GUI hook on each call, and a true answer requests a stop.
  if (ScriptDialogs().pollEvents)
    engine_->SetPoll([this] {
      if (ScriptDialogs().pollEvents && ScriptDialogs().pollEvents()) Stop();
    });
  else
    engine_->SetPoll(nullptr);
  QString error;
  if (engine_->Run(&error)) Add(QStringLiteral("Succesfully executed"));
  else Add(error);
  Unprepare();
  running_ = false;
  // True once the script compiled, whatever the run's outcome.
  return true;
}

bool OpenScript(const QString& sFile, int kind, bool silent, QStringList* sl, TWorkingList* list) {
  if (!sFile.isEmpty() && !QFileInfo::exists(sFile)) {
    const QString msg = GetMsg(QStringLiteral("msgFNEX")) + QChar('\n') + sFile;
    if (ScriptDialogs().showMessage) ScriptDialogs().showMessage(msg);
    Log(GetMsg(QStringLiteral("msgFNEX")), sFile, lkWarning);
    return false;
  }
  // The host lives only for this call, so the editor hook must finish with it before returning.
  TScriptHost host(kind);
  host.list = list;
  host.bSilent = silent;
  if (!sFile.isEmpty() && !host.LoadFile(sFile)) return false;
  if (sl) host.SetStringList(sl);
  if (silent) return host.CompileScript(true);
  if (!ScriptDialogs().showEditor) return false;
  ScriptDialogs().showEditor(host);
  return true;
}

bool RunSelectedScript(int kind, const QString& checked, TWorkingList* list, QStringList* sl) {
  if (checked.isEmpty()) {
    if (ScriptDialogs().showMessage) ScriptDialogs().showMessage(GetMsg(QStringLiteral("msgNODO")));
    return false;
  }
  return OpenScript(ScriptFolder() + checked, kind, true, sl, list);
}

// ---- user variables ----------------------------------------------------------------------------------

namespace {

struct TUserVar {
  QString name;
  std::unique_ptr<TScriptEngine> engine;
};

std::vector<TUserVar>& UserVars() {
  static std::vector<TUserVar> vars;
  return vars;
}

class TUserVarHook : public IUserVarScripts {
 public:
  bool Run(const QString& name, TUNItag& tag, QString* result) override { return RunUserVariable(name, tag, result); }
};

TUserVarHook& Hook() {
  static TUserVarHook hook;
  return hook;
}

}  // namespace

void LoadUserVariables() {
  UserVars().clear();
  gVars().vars_script_list.clear();
  // A user variable must compile with the routines of its kind; it then runs in an engine that
  // has the routines of every kind.
  TScriptEngine check;
  RegisterScriptRoutines(check, skUserVar);
  for (const QString& name : ListScripts(skUserVar)) {
    bool ok = false;
    const QString text = ReadScriptText(ScriptFolder() + name, &ok);
    if (!ok || !check.Compile(text)) continue;
    auto engine = std::make_unique<TScriptEngine>();
    RegisterScriptRoutines(*engine, 0);
    if (!engine->Compile(text)) continue;
    gVars().vars_script_list.push_back(TScriptVars{name, text.toUtf8()});
    UserVars().push_back(TUserVar{name, std::move(engine)});
  }
}

// The first case-blind name match wins. The outer tag and result are restored afterwards, so a
// variable expanded during another run leaves that run's state alone. A run error is logged and
// still counts as found, and the result is whatever var_result had set before the error, else
// empty.
bool RunUserVariable(const QString& name, TUNItag& tag, QString* result) {
  for (TUserVar& v : UserVars()) {
    if (v.name.compare(name, Qt::CaseInsensitive) != 0) continue;
    TScriptRunState& st = ScriptRunState();
    TUNItag* const outerTag = st.tag;
    const QString outerResult = st.sVarResult;
    st.sVarResult.clear();
    st.tag = &tag;
    BindScriptTag(*v.engine, tag);
    QString error;
    if (!v.engine->Run(&error)) Log(name, error, lkError);
    if (result) *result = st.sVarResult;
    st.sVarResult = outerResult;
    st.tag = outerTag;
    return true;
  }
  return false;
}

// Nothing is copied when the script folder already exists, when the shipped folder is missing, or
// when the shipped folder is the program folder itself. Only the files directly in the folder are
// copied.
int SeedScriptFolder(const QString& shippedFolder) {
  const QDir target(ScriptFolder());
  const QDir shipped(shippedFolder);
  if (target.exists() || !shipped.exists() || shipped.canonicalPath() == QDir(ProgramFolder()).canonicalPath())
    return 0;
  if (!QDir().mkpath(target.path())) return 0;
  int copied = 0;
  for (const QFileInfo& fi : shipped.entryInfoList(QDir::Files | QDir::Readable))
    if (QFile::copy(fi.filePath(), target.filePath(fi.fileName()))) ++copied;
  return copied;
}

// The hook is set at once. Seeding and loading wait for the start-up step, and seeding runs only
// when a Qt application exists to give the executable's folder.
void InstallScriptHost() {
  SetUserVarScripts(&Hook());
  AddStartupHook(true, [] {
    if (QCoreApplication::instance())
      SeedScriptFolder(QCoreApplication::applicationDirPath() + QStringLiteral("/Scripts"));
    LoadUserVariables();
  });
}

void UninstallScriptHost() {
  // A different hook set since then is left in place.
  if (UserVarScripts() == &Hook()) SetUserVarScripts(nullptr);
  UserVars().clear();
}

}  // namespace zeb
