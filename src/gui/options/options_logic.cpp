/*
 * Holds the options dialog's logic that needs no widgets. Workflow steps keep their replace-list
 * and field choices as strings with one '1' or '0' per entry, and the FlowMatrix helpers keep
 * those strings lined up when lists are appended, removed or swapped. The Flow Recap report reads
 * the same strings against the caption lists. Server rows convert to and from the serverlist text,
 * and LanguageChanged answers the restart question. SetFolderAction builds an entry with
 * FolderActionEntry, which quotes the program path through DesktopExecArgument, and writes it to
 * FolderActionFile under UserApplicationsFolder, or removes that file.
 */
#include "gui/options/options_logic.h"

#include "app/base/comma_text.h"
#include "app/base/messages.h"
#include "app/base/safe_file.h"
#include "formats/tag_common.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace zeb {

// ---- choice strings ----

bool FlowFlag(const QByteArray& flags, int i) { return i >= 0 && i < flags.size() && flags[i] == '1'; }

// One byte per choice, so the length always equals choices.size(); for example, {true,false,true}
// gives "101".
QByteArray FlowFlags(const std::vector<bool>& choices) {
  QByteArray s;
  s.reserve(qsizetype(choices.size()));
  for (bool c : choices) s += c ? '1' : '0';
  return s;
}

// A negative count gives an empty vector. Each position is read through FlowFlag, so flags "1"
// with count 3 give {true,false,false}.
std::vector<bool> FlowChoices(const QByteArray& flags, int count) {
  std::vector<bool> choices(size_t(std::max(0, count)), false);
  for (int i = 0; i < count; ++i) choices[size_t(i)] = FlowFlag(flags, i);
  return choices;
}

namespace {
// Fills a string with "0" up to length.
void PadFlags(QByteArray& flags, int length) {
  // Only ever lengthens the string; one already at or over length stays as it is, and
  // FlowMatrixAdded relies on that before it truncates.
  if (flags.size() < length) flags.append(QByteArray(length - flags.size(), '0'));
}
}  // namespace

// With 3 lists before, "1" is padded to "100" and becomes "1000", while "10110" is cut to "101"
// and becomes "1010". The new list's character therefore always sits at position listCountBefore
// and reads "0".
void FlowMatrixAdded(std::vector<TWorkFlow>& flow, int listCountBefore) {
  for (TWorkFlow& w : flow) {
    PadFlags(w.matrix_list, listCountBefore);
    // A longer string than there were lists holds stale positions; the new list starts unchosen.
    w.matrix_list.truncate(std::max(0, listCountBefore));
    w.matrix_list += '0';
  }
}

// Removing the character moves the later ones down one place, the same way the lists themselves
// move. With index 1, "101" becomes "11". A string that ends before index needs nothing, because
// the missing position already reads "0".
void FlowMatrixRemoved(std::vector<TWorkFlow>& flow, int index) {
  if (index < 0) return;
  for (TWorkFlow& w : flow)
    if (index < w.matrix_list.size()) w.matrix_list.remove(index, 1);
}

// Padding to max(a,b)+1 makes both positions exist before the swap. For example, "1" with a=0 and
// b=2 becomes "100" and then "001". A step is skipped when both positions lie beyond its string,
// since both already read "0".
void FlowMatrixSwapped(std::vector<TWorkFlow>& flow, int a, int b) {
  if (a < 0 || b < 0 || a == b) return;
  for (TWorkFlow& w : flow) {
    if (a >= w.matrix_list.size() && b >= w.matrix_list.size()) continue;  // both "0"
    PadFlags(w.matrix_list, std::max(a, b) + 1);
    std::swap(w.matrix_list[a], w.matrix_list[b]);
  }
}

// ---- field list and names ----

QStringList FlowFieldCaptions() {
  // The caption a language file gives the field, else the catalogue's own.
  const auto& table = FieldCaptionTable();
  // The key is matched against the language table without regard to case. A matching entry with
  // empty text, or a field with no key, falls back to the catalogue caption.
  auto caption = [&table](const TFieldInfo& f) {
    if (f.captionKey) {
      const QString key = QString::fromLatin1(f.captionKey);
      for (const auto& [placeholder, text] : table)
        if (placeholder.compare(key, Qt::CaseInsensitive) == 0 && !text.isEmpty()) return text;
    }
    return QString::fromLatin1(f.caption);
  };
  QStringList captions;
  const auto& catalogue = FieldCatalogue();
  // Takes the first kFieldCount-1 catalogue entries and appends "User fields" last, so position i
  // of a step's field_list lines up with captions[i].
  for (int i = 0; i < kFieldCount - 1; ++i) captions << caption(catalogue[size_t(i)]);
  captions << QStringLiteral("User fields");
  return captions;
}

QStringList FlowTaskNames() {
  return {QStringLiteral("Matrix"), QStringLiteral("Case"), QStringLiteral("Remove Parenthesis"),
          QStringLiteral("Remove Range")};
}

QStringList FlowCaseNames() {
  return {QStringLiteral("UPPER"), QStringLiteral("lower"), QStringLiteral("Proper"),
          QStringLiteral("First Letter Upper"), QStringLiteral("Sentence")};
}

QStringList FlowBracketCaptions() {
  return {QStringLiteral("(...)"), QStringLiteral("[...]"), QStringLiteral("{...}"), QStringLiteral("Complete"),
          QStringLiteral("Incomplete")};
}

// n counts every step, selected or not, so "[3. ...]" keeps the step's place in the grid even when
// earlier steps are off.
QString FlowRecap(const std::vector<TWorkFlow>& flow, const QStringList& matrixNames) {
  const QStringList tasks = FlowTaskNames(), cases = FlowCaseNames(), brackets = FlowBracketCaptions();
  const QStringList fields = FlowFieldCaptions();
  QStringList lines;
  int n = 0;
  for (const TWorkFlow& w : flow) {
    ++n;
    if (!w.sel) continue;
    // A task outside the name list gives an empty task name, and the switch below adds no params
    // for it.
    const QString task = w.task >= 0 && w.task < tasks.size() ? tasks[w.task] : QString();
    lines << QStringLiteral("[%1. %2:%3]").arg(n).arg(task, w.name);
    QStringList params;
    switch (w.task) {
      case 0:
        // Only lists present in matrixNames are named; characters beyond them are ignored.
        for (int i = 0; i < matrixNames.size(); ++i)
          if (FlowFlag(w.matrix_list, i)) params << matrixNames[i];
        break;
      case 1:
        if (w.case_idx >= 0 && w.case_idx < cases.size()) params << cases[w.case_idx];
        break;
      case 2: {
        const bool on[5] = {w.parenth_normal, w.parenth_square, w.parenth_curly, w.parenth_complete,
                            w.parenth_incomplete};
        for (int i = 0; i < 5; ++i)
          if (on[i]) params << brackets[i];
        break;
      }
      case 3:
        params << QStringLiteral("Start %1").arg(w.range_start);
        // With range_end set, "To End..." is shown in place of the length.
        params << (w.range_end ? QStringLiteral("To End...") : QStringLiteral("Length %1").arg(w.range_length));
        break;
      default:
        break;
    }
    lines << QStringLiteral("Params:") + params.join(u',');
    QStringList include, exclude;
    // Every field goes to exactly one of the two lists, so the Include and Exclude lines together
    // name all captions.
    for (int i = 0; i < fields.size(); ++i) (FlowFlag(w.field_list, i) ? include : exclude) << fields[i];
    lines << QStringLiteral("Include:") + include.join(u',');
    lines << QStringLiteral("Exclude:") + exclude.join(u',');
    lines << QString(120, u'-');
  }
  return lines.join(u'\n');
}

// ---- servers ----

QString ServerListSetting(const std::vector<TServerRow>& rows) {
  QStringList entries;
  for (const TServerRow& r : rows) {
    const QString host = r.host.trimmed();
    if (host.isEmpty()) continue;
    // Rows whose host is blank are dropped. Host and port are trimmed, but the location is kept as
    // typed: host " a.org ", port "888", location "X" gives "a.org:888@X".
    entries << host + u':' + r.port.trimmed() + u'@' + r.location;
  }
  // With no usable row, the result is an empty string rather than a pair of empty quotes.
  if (entries.isEmpty()) return QString();
  return u'"' + ToCommaText(entries) + u'"';
}

// An entry is split at its first '@', then its address part at the last ':'. "h:8880@Here" gives
// host h, port 8880 and location Here. Without '@' the location is empty; without ':' the port is
// empty.
std::vector<TServerRow> ServerRows(const QString& setting) {
  std::vector<TServerRow> rows;
  for (const QString& entry : FromCommaText(setting)) {
    if (entry.trimmed().isEmpty()) continue;
    TServerRow r;
    const qsizetype at = entry.indexOf(u'@');
    const QString address = at < 0 ? entry : entry.left(at);
    r.location = at < 0 ? QString() : entry.mid(at + 1);
    const qsizetype colon = address.lastIndexOf(u':');
    r.host = colon < 0 ? address : address.left(colon);
    r.port = colon < 0 ? QString() : address.mid(colon + 1);
    rows.push_back(r);
  }
  return rows;
}

// ---- language ----

bool LanguageChanged(bool openedUse, const QString& openedFile, bool appliedUse, const QString& appliedFile) {
  // If the switch is now off, it changed only if it was on at opening. If it is on, it changed
  // when it was off before or the file differs; opened on "a.lng" and applied on "b.lng" gives
  // true.
  if (!appliedUse) return openedUse;
  return !openedUse || appliedFile != openedFile;
}

// ---- folder action ----

QString UserApplicationsFolder() {
  QString data = qEnvironmentVariable("XDG_DATA_HOME");
  // XDG base directories: a relative XDG_DATA_HOME is invalid and is ignored.
  if (data.isEmpty() || QDir::isRelativePath(data)) data = QDir::homePath() + QStringLiteral("/.local/share");
  // cleanPath removes a trailing slash and doubled separators, so the appended "/applications"
  // joins with exactly one '/'.
  return QDir::cleanPath(data) + QStringLiteral("/applications");
}

QString FolderActionFile() { return UserApplicationsFolder() + QStringLiteral("/zebtagger-open-folder.desktop"); }

// isFile is false both for a missing path and for a directory of that name.
bool FolderActionExists() { return QFileInfo(FolderActionFile()).isFile(); }

QString DesktopExecArgument(const QString& argument) {
  QString quoted;
  for (const QChar c : argument) {
    // A control character cannot be written on an Exec line, so the whole argument is refused; the
    // caller reads the empty result as "cannot be quoted".
    if (c.unicode() < 0x20 || c.unicode() == 0x7F) return QString();
    if (c == u'"' || c == u'`' || c == u'$' || c == u'\\') quoted += u'\\';
    // Doubling keeps a literal '%' from being read as a field code, such as the %f that
    // FolderActionEntry appends.
    if (c == u'%') quoted += u'%';
    quoted += c;
  }
  quoted = u'"' + quoted + u'"';
  // The string escape of the value comes on top of the quoting: every backslash is written twice.
  quoted.replace(u'\\', QStringLiteral("\\\\"));
  return quoted;
}

QByteArray FolderActionEntry(const QString& programPath, const QString& name) {
  const QString exec = DesktopExecArgument(programPath);
  // The separate check on programPath is needed because an empty path still quotes to "" and so
  // would not be caught by exec alone.
  if (exec.isEmpty() || programPath.isEmpty()) return {};
  QString safeName = name;
  // Control characters in the name become spaces, so the name cannot start a new line inside the
  // entry.
  for (QChar& c : safeName)
    if (c.unicode() < 0x20) c = u' ';
  const QString text = QStringLiteral(
                           "[Desktop Entry]\n"
                           "Type=Application\n"
                           "Name=%1\n"
                           "Comment=Open the folder's audio files in Zebtagger\n"
                           "Exec=%2 %f\n"
                           "MimeType=inode/directory;\n"
                           "NoDisplay=true\n"
                           "Terminal=false\n")
                           .arg(safeName, exec);
  return text.toUtf8();
}

bool SetFolderAction(bool on, const QString& programPath, const QString& name, QString* error) {
  const QString file = FolderActionFile();
  if (!on) {
    // exists is false for a symbolic link whose target is gone, so the isSymLink test makes such a
    // link get removed too; with nothing at the path there is nothing to do.
    if (!QFileInfo::exists(file) && !QFileInfo(file).isSymLink()) return true;
    QFile f(file);
    if (f.remove()) return true;
    if (error) *error = f.errorString();
    return false;
  }
  const QByteArray entry = FolderActionEntry(programPath, name);
  if (entry.isEmpty()) {
    if (error) *error = QStringLiteral("The program path cannot be written to a desktop entry");
    return false;
  }
  // mkpath creates missing parent folders, and an already existing folder counts as success.
  if (!QDir().mkpath(UserApplicationsFolder())) {
    if (error) *error = QStringLiteral("Cannot create ") + UserApplicationsFolder();
    return false;
  }
  // The write's result and error text become this function's result and error.
  return SafeWriteFile(file, entry, error);
}

}  // namespace zeb
