#pragma once
// The dialogs behind the script routines ShowMessage, InputBox, sys_MessageDlg, the file dialogs,
// the clipboard routines and the compile-error report of silent runs.
#include <QString>

class QWidget;

namespace zeb {

// Fills the members of ScriptDialogs() that are still unset with the standard dialogs, parented to
// parent (the main window). Window services (status bar, folder tree, the editor) stay with the
// window that owns them.
void InstallScriptDialogs(QWidget* parent);

// A file-dialog filter in the "Description|*.a;*.b|..." form scripts pass, as the dialogs want it:
// "Description (*.a *.b);;...". A text without "|" is taken as one pattern list.
QString DialogFilter(const QString& scriptFilter);

}  // namespace zeb
