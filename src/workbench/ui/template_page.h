#pragma once
// The template page of the Edit page's right-hand panel: 57 lines (caption, "Value", "Use") editing a
// TTemplates, the value lists of genre, language and the extra fields, "Clear", and the template
// picture group (file, clipboard, drop; picture type, description, "Append").
#include <QWidget>

#include <functional>

#include "workbench/workflow.h"

class QMenu;
class QTableWidget;

namespace zeb {

class TTemplatePage : public QWidget {
  Q_OBJECT
 public:
  explicit TTemplatePage(TTemplates& templates, QWidget* parent = nullptr);
  ~TTemplatePage() override;

  // Rebuilds the page from the templates (after presets or a clear done elsewhere).
  void Reload();
  // "Clear": empties every value, clears every "Use", disables the picture group.
  void ClearTemplates();
  // Appends a variable to the current line's value and sets its "Use".
  void InsertVariable(const QString& variable);
  // Sets one line as the user would (typing a non-empty value sets "Use").
  void SetLine(int field, const QString& value);
  // Loads the template picture from a file; false (nothing changed) when it is no JPEG or PNG.
  bool LoadPicture(const QString& file);
  // The template picture from the clipboard; shows "msgMEDNP" when no bitmap is there.
  bool PasteClipboardPicture();

  QTableWidget* Table() const { return table_; }

  // How a message is shown (a message box by default; tests replace it).
  std::function<void(const QString& text)> showMessage;

 Q_SIGNALS:
  void templatesChanged();

 private:
  struct TImpl;
  TImpl* d_;
  TTemplates& templates_;
  QTableWidget* table_ = nullptr;
};

// The value list the template editor offers on field line n (genre, language, the eight extra fields);
// empty for a plain text line. The extra fields' lists and the user genres are read afresh each time.
QStringList FieldValueChoices(int field);

// Fills menu with the variables (groups "Tag Field", "Extended Tag Field", "File", "Audio file info",
// "Other", "User": the user variables of uservarlist and the variable scripts as "%@name%"); chosen is
// called with the variable text. Shared by every formatted edit box.
void BuildVariableMenu(QMenu* menu, const std::function<void(const QString& variable)>& chosen);

}  // namespace zeb
