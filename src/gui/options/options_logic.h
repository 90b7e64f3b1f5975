#pragma once
// What the options dialog computes, without its widgets: keeping the workflow steps' list choices in
// step with the replace lists, the "Flow Recap" report, the freedb server list text, the language
// restart question and the folder action ("Open with Zebtagger" on folders) as a freedesktop
// desktop entry in the user's applications folder.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

#include "app/base/settings.h"

namespace zeb {

// ---- one "1"/"0" character per entry ----

// Whether position i of a choice string is "1"; a position beyond a short string is "0".
bool FlowFlag(const QByteArray& flags, int i);
// The string of count characters for the choices (positions beyond `choices` are "0").
QByteArray FlowFlags(const std::vector<bool>& choices);
// The choices of a string for count entries, positions beyond the string "0".
std::vector<bool> FlowChoices(const QByteArray& flags, int count);

// A replace list was appended: every step gets a "0" for it, so no step applies the new list. A step
// whose string is shorter than the lists before it is filled with "0" first.
void FlowMatrixAdded(std::vector<TWorkFlow>& flow, int listCountBefore);
// The replace list at index was removed: its character goes from every step that has one.
void FlowMatrixRemoved(std::vector<TWorkFlow>& flow, int index);
// Replace lists a and b changed places: every step swaps the two characters, so it keeps applying
// the same lists. A step too short for one of them takes "0" there.
void FlowMatrixSwapped(std::vector<TWorkFlow>& flow, int a, int b);

// ---- the workflow field list ----

// The fields a workflow step can apply to, in position order: the file name, the 57 fields, the user
// fields.
QStringList FlowFieldCaptions();
// Task names, case names and the bracket switch captions of the workflow editor.
QStringList FlowTaskNames();
QStringList FlowCaseNames();
QStringList FlowBracketCaptions();

// The "Flow Recap" report of the enabled steps: per step a "[n. task:name]" line, "Params:",
// "Include:" and "Exclude:" lines, then a line of 120 "-".
QString FlowRecap(const std::vector<TWorkFlow>& flow, const QStringList& matrixNames);

// ---- freedb servers ----

struct TServerRow {
  QString host, port, location;
};
// [freedb] serverlist: "host:port@location" of every row with a host, as quoted comma text; empty
// when there is none.
QString ServerListSetting(const std::vector<TServerRow>& rows);
std::vector<TServerRow> ServerRows(const QString& setting);

// ---- language ----

// Whether the applied language choice differs from the one the dialog opened with: the switch went
// off, or it is on and names another file than at opening.
bool LanguageChanged(bool openedUse, const QString& openedFile, bool appliedUse, const QString& appliedFile);

// ---- folder action ----

// $XDG_DATA_HOME/applications (default ~/.local/share/applications).
QString UserApplicationsFolder();
// The desktop entry of the folder action in that folder.
QString FolderActionFile();
bool FolderActionExists();
// One argument of an Exec line: always in double quotes, with '"', '`', '$' and '\' escaped by a
// backslash, '%' doubled, and then the backslashes escaped again as the string rule of the key asks.
// Empty when the argument holds a character an Exec line cannot carry (control characters).
QString DesktopExecArgument(const QString& argument);
// The desktop entry text for the program at programPath; empty when the path cannot be quoted.
QByteArray FolderActionEntry(const QString& programPath, const QString& name);
// Writes (on) or removes (off) the desktop entry; false when that failed.
bool SetFolderAction(bool on, const QString& programPath, const QString& name, QString* error = nullptr);

}  // namespace zeb
