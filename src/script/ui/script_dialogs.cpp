/*
 * Fills each unset entry of the shared ScriptDialogs() table with a Qt standard dialog or
 * clipboard call, and leaves entries set beforehand as they are. Every dialog is parented through
 * a QPointer to the given widget, so once that widget is deleted the dialogs open without a
 * parent. DialogFilter converts the script's pipe-separated filter text into Qt's ";;"-separated
 * form for the file dialogs.
 */
#include "script/ui/script_dialogs.h"

#include "script/host/script_host.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPointer>

namespace zeb {

QString DialogFilter(const QString& scriptFilter) {
  const QString f = scriptFilter.trimmed();
  if (f.isEmpty()) return {};
  const QStringList parts = f.split(QChar('|'));
  // "*.txt;*.log" gives "*.txt *.log (*.txt *.log)".
  if (parts.size() == 1) {
    const QString patterns = f.split(QChar(';'), Qt::SkipEmptyParts).join(QChar(' '));
    return patterns + QStringLiteral(" (") + patterns + QChar(')');
  }
  QStringList entries;
  // Reads description/pattern pairs; a trailing part without a partner is dropped.
  // "Text|*.txt;*.log|All|*.*" gives "Text (*.txt *.log);;All (*.*)".
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QString desc = parts[i].trimmed();
    const QString patterns = parts[i + 1].split(QChar(';'), Qt::SkipEmptyParts).join(QChar(' ')).trimmed();
    // A pair with no patterns is skipped, and an empty description takes the patterns as its text.
    if (patterns.isEmpty()) continue;
    if (desc.isEmpty()) desc = patterns;
    // the dialog reads the patterns from the parentheses at the end of each entry
    if (!desc.endsWith(QChar('(') + patterns + QChar(')'))) desc += QStringLiteral(" (") + patterns + QChar(')');
    entries << desc;
  }
  return entries.join(QStringLiteral(";;"));
}

void InstallScriptDialogs(QWidget* parent) {
  TScriptDialogs& d = ScriptDialogs();
  const QPointer<QWidget> owner(parent);
  const QString title = QStringLiteral("Zebtagger");
  if (!d.showMessage)
    d.showMessage = [owner, title](const QString& text) { QMessageBox::information(owner, title, text); };
  if (!d.inputBox)
    d.inputBox = [owner](const QString& caption, const QString& prompt, const QString& def) {
      bool ok = false;
      const QString text = QInputDialog::getText(owner, caption, prompt, QLineEdit::Normal, def, &ok);
      // Cancel returns the default text, not an empty string.
      return ok ? text : def;
    };
  if (!d.messageDlg)
    d.messageDlg = [owner, title](const QString& msg, int type, int buttons) {
      // type selects an icon from 0 to 4; any other value falls back to the warning icon.
      static const QMessageBox::Icon icons[5] = {QMessageBox::Warning, QMessageBox::Critical, QMessageBox::Information,
                                                 QMessageBox::Question, QMessageBox::NoIcon};
      QMessageBox::StandardButtons set = QMessageBox::Yes | QMessageBox::No;
      // Yes and No are always offered; any non-zero buttons value adds Cancel.
      if (buttons != 0) set |= QMessageBox::Cancel;
      QMessageBox box(icons[type >= 0 && type <= 4 ? type : 0], title, msg, set, owner);
      switch (box.exec()) {
        // Yes, No and Cancel map to 0, 1 and 2; any other result gives -1.
        case QMessageBox::Yes: return 0;
        case QMessageBox::No: return 1;
        case QMessageBox::Cancel: return 2;
        default: return -1;
      }
    };
  if (!d.saveFileDialog)
    d.saveFileDialog = [owner](const QString& filter, const QString& dir) {
      return QFileDialog::getSaveFileName(owner, QString(), dir, DialogFilter(filter));
    };
  if (!d.openFileDialog)
    d.openFileDialog = [owner](const QString& filter, const QString& dir) {
      return QFileDialog::getOpenFileName(owner, QString(), dir, DialogFilter(filter));
    };
  if (!d.clipboardCopy) d.clipboardCopy = [](const QString& text) { QApplication::clipboard()->setText(text); };
  if (!d.clipboardPaste) d.clipboardPaste = [] { return QApplication::clipboard()->text(); };
  if (!d.compileErrors)
    d.compileErrors = [owner, title](const QStringList& messages) {
      QMessageBox::critical(owner, title, messages.join(QChar('\n')));
    };
}

}  // namespace zeb
