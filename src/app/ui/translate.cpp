/*
 * Translates one window's texts: TranslateWindow sets the window title, then walks the window's
 * children depth first, and TranslateComponent gives each named object the first matching entry of
 * the class table. Each table entry lists properties as a getter and setter pair plus a key
 * suffix, so the key for a property is "childName.Property" inside the section named after the
 * window. Translation looks up the language file first; if there is no entry, it falls back to the
 * design text with its placeholders expanded. A value is written only when it differs from the
 * current text, and for SameCount properties only when the line counts agree.
 */
#include "app/ui/translate.h"

#include "app/base/messages.h"

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QAbstractSpinBox>
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableView>
#include <QTextEdit>

#include <functional>
#include <optional>
#include <vector>

namespace zeb {

namespace {

using TGetter = std::function<QString(QObject*)>;
using TSetter = std::function<void(QObject*, const QString&)>;

// Design properties fall back to the widget's current text with its placeholders expanded;
// LanguageOnly properties stay untouched when the language file has no entry for them.
enum class TSource { Design, LanguageOnly };  // LanguageOnly: no design text to fall back on
// SameCount is checked in TranslateComponent before the setter runs: a list of 3 items given a
// 2-line translation is skipped as a whole.
enum class TLines { Any, SameCount };         // a list keeps its items unless the counts agree

// name is the key suffix: TranslateComponent appends it after the object name and a dot.
struct TProp {
  const char* name;
  TSource source;
  TLines lines;
  TGetter get;
  TSetter set;
};

// matches is tried in table order, so a narrower test must come before a broader one that would
// also accept the object.
struct TClass {
  std::function<bool(QObject*)> matches;
  bool keepAmpersands;  // menu texts keep their accelerators
  std::vector<TProp> props;
};

// Passed as the default to LanguageValue so that a missing key can be told apart from an empty
// value; a stored value of exactly this text also counts as missing.
const QString kSentinel = QStringLiteral("`");

// An empty text has zero lines, and one trailing newline adds no line: "a\nb\n" gives ["a","b"]
// and "\n" gives [""].
QStringList Lines(const QString& text) {
  if (text.isEmpty()) return {};
  QStringList l = text.split(u'\n');
  if (l.size() > 1 && l.back().isEmpty()) l.removeLast();
  return l;
}

template <class W>
W* As(QObject* o) {
  return qobject_cast<W*>(o);
}

// A tab page is a child of the tab widget's inner QStackedWidget, whose parent is the QTabWidget.
// Any other object gives null.
QTabWidget* TabWidgetOfPage(QObject* o) {
  auto* page = qobject_cast<QWidget*>(o);
  auto* stack = page ? qobject_cast<QStackedWidget*>(page->parentWidget()) : nullptr;
  return stack ? qobject_cast<QTabWidget*>(stack->parentWidget()) : nullptr;
}

// Only direct children count, so radio buttons placed inside a nested container widget are neither
// listed nor renamed.
QList<QRadioButton*> RadioItems(QObject* o) {
  return o->findChildren<QRadioButton*>(Qt::FindDirectChildrenOnly);
}

QString Join(const QStringList& l) { return l.join(u'\n'); }

// Reached only through the QTableView entry; the result has one line per column or row header, in
// section order.
QString HeaderText(QObject* o, Qt::Orientation orient) {
  QAbstractItemModel* m = As<QTableView>(o)->model();
  if (!m) return {};
  QStringList l;
  const int n = orient == Qt::Horizontal ? m->columnCount() : m->rowCount();
  for (int i = 0; i < n; ++i) l << m->headerData(i, orient, Qt::DisplayRole).toString();
  return Join(l);
}

// Every line is offered to the model. The SameCount check in TranslateComponent makes sure the
// number of lines matches the number of sections.
void SetHeaderText(QObject* o, Qt::Orientation orient, const QString& text) {
  QAbstractItemModel* m = As<QTableView>(o)->model();
  if (!m) return;
  const QStringList l = Lines(text);
  for (int i = 0; i < l.size(); ++i) m->setHeaderData(i, orient, l[i], Qt::DisplayRole);
}

// The tool-tip property shared by most widget entries of the table.
TProp Hint() {
  return {"Hint", TSource::Design, TLines::Any, [](QObject* o) { return As<QWidget>(o)->toolTip(); },
          [](QObject* o, const QString& t) { As<QWidget>(o)->setToolTip(t); }};
}

// The Qt counterparts of the component classes a language file knows; the first match wins.
const std::vector<TClass>& ClassTable() {
  // The order matters. Tab pages come first, so a page of any class gets its tab's texts instead
  // of its own. A group box with radio buttons comes before a plain group box. Spin boxes only
  // take a hint.
  static const std::vector<TClass> table = {
      // A page of a tab widget: its tab's text and tool tip.
      {[](QObject* o) { return TabWidgetOfPage(o) != nullptr; }, false,
       {{"Caption", TSource::Design, TLines::Any,
         [](QObject* o) { return TabWidgetOfPage(o)->tabText(TabWidgetOfPage(o)->indexOf(As<QWidget>(o))); },
         [](QObject* o, const QString& t) { TabWidgetOfPage(o)->setTabText(TabWidgetOfPage(o)->indexOf(As<QWidget>(o)), t); }},
        {"Hint", TSource::Design, TLines::Any,
         [](QObject* o) { return TabWidgetOfPage(o)->tabToolTip(TabWidgetOfPage(o)->indexOf(As<QWidget>(o))); },
         [](QObject* o, const QString& t) { TabWidgetOfPage(o)->setTabToolTip(TabWidgetOfPage(o)->indexOf(As<QWidget>(o)), t); }}}},
      // Menu items; their hint is the status-bar text (and the tool tip of tool-bar buttons).
      {[](QObject* o) { return As<QAction>(o) != nullptr; }, true,
       {{"Caption", TSource::Design, TLines::Any, [](QObject* o) { return As<QAction>(o)->text(); },
         [](QObject* o, const QString& t) { As<QAction>(o)->setText(t); }},
        {"Hint", TSource::Design, TLines::Any, [](QObject* o) { return As<QAction>(o)->statusTip(); },
         [](QObject* o, const QString& t) {
           // One Hint key sets both tips, but the getter compares against the status tip alone.
           As<QAction>(o)->setStatusTip(t);
           As<QAction>(o)->setToolTip(t);
         }}}},
      {[](QObject* o) { return As<QMenu>(o) != nullptr; }, true,
       {{"Caption", TSource::Design, TLines::Any, [](QObject* o) { return As<QMenu>(o)->title(); },
         [](QObject* o, const QString& t) { As<QMenu>(o)->setTitle(t); }}}},
      // A radio group: a group box holding radio buttons, its items being the buttons' texts.
      {[](QObject* o) { return As<QGroupBox>(o) && !RadioItems(o).isEmpty(); }, false,
       {{"Items.Strings", TSource::LanguageOnly, TLines::SameCount,
         [](QObject* o) {
           // One line per direct radio button, in child order; this is the text the SameCount
           // check compares against.
           QStringList l;
           for (QRadioButton* b : RadioItems(o)) l << b->text();
           return Join(l);
         },
         [](QObject* o, const QString& t) {
           const QStringList l = Lines(t);
           const QList<QRadioButton*> items = RadioItems(o);
           // Stops at the shorter of the two lists.
           for (qsizetype i = 0; i < items.size() && i < l.size(); ++i) items[i]->setText(l[i]);
         }},
        {"Caption", TSource::LanguageOnly, TLines::Any, [](QObject* o) { return As<QGroupBox>(o)->title(); },
         [](QObject* o, const QString& t) { As<QGroupBox>(o)->setTitle(t); }},
        Hint()}},
      {[](QObject* o) { return As<QLabel>(o) != nullptr; }, false,
       {{"Caption", TSource::Design, TLines::Any, [](QObject* o) { return As<QLabel>(o)->text(); },
         [](QObject* o, const QString& t) { As<QLabel>(o)->setText(t); }},
        Hint()}},
      {[](QObject* o) { return As<QAbstractButton>(o) != nullptr; }, false,
       {{"Caption", TSource::Design, TLines::Any, [](QObject* o) { return As<QAbstractButton>(o)->text(); },
         [](QObject* o, const QString& t) { As<QAbstractButton>(o)->setText(t); }},
        Hint()}},
      {[](QObject* o) { return As<QGroupBox>(o) != nullptr; }, false,
       {{"Caption", TSource::Design, TLines::Any, [](QObject* o) { return As<QGroupBox>(o)->title(); },
         [](QObject* o, const QString& t) { As<QGroupBox>(o)->setTitle(t); }},
        Hint()}},
      {[](QObject* o) { return As<QLineEdit>(o) != nullptr; }, false,
       {{"Text", TSource::LanguageOnly, TLines::Any, [](QObject* o) { return As<QLineEdit>(o)->text(); },
         [](QObject* o, const QString& t) { As<QLineEdit>(o)->setText(t); }},
        Hint()}},
      {[](QObject* o) { return As<QPlainTextEdit>(o) != nullptr; }, false,
       {{"Lines.Strings", TSource::LanguageOnly, TLines::Any,
         [](QObject* o) { return As<QPlainTextEdit>(o)->toPlainText(); },
         [](QObject* o, const QString& t) { As<QPlainTextEdit>(o)->setPlainText(t); }},
        Hint()}},
      {[](QObject* o) { return As<QTextEdit>(o) != nullptr; }, false,
       {{"Lines.Strings", TSource::LanguageOnly, TLines::Any,
         [](QObject* o) { return As<QTextEdit>(o)->toPlainText(); },
         [](QObject* o, const QString& t) { As<QTextEdit>(o)->setPlainText(t); }},
        Hint()}},
      {[](QObject* o) { return As<QComboBox>(o) != nullptr; }, false,
       {{"Items.Strings", TSource::Design, TLines::Any,
         [](QObject* o) {
           QComboBox* c = As<QComboBox>(o);
           QStringList l;
           for (int i = 0; i < c->count(); ++i) l << c->itemText(i);
           return Join(l);
         },
         [](QObject* o, const QString& t) {
           QComboBox* c = As<QComboBox>(o);
           // Blocks the combo's signals so that clearing and refilling it does not report index or
           // text changes to connected code.
           const QSignalBlocker block(c);
           const int index = c->currentIndex();
           c->clear();
           c->addItems(Lines(t));
           // Restores the old selection, clamped to the new count: index 4 with 3 new items
           // becomes 2, and an empty list gives -1.
           c->setCurrentIndex(index < c->count() ? index : c->count() - 1);
         }},
        {"Text", TSource::LanguageOnly, TLines::Any, [](QObject* o) { return As<QComboBox>(o)->currentText(); },
         [](QObject* o, const QString& t) {
           // A combo that is not editable ignores Text, so its selection stays as it is.
           if (As<QComboBox>(o)->isEditable()) As<QComboBox>(o)->setEditText(t);
         }},
        Hint()}},
      {[](QObject* o) { return As<QListWidget>(o) != nullptr; }, false,
       {{"Items.Strings", TSource::Design, TLines::SameCount,
         [](QObject* o) {
           QListWidget* w = As<QListWidget>(o);
           QStringList l;
           for (int i = 0; i < w->count(); ++i) l << w->item(i)->text();
           return Join(l);
         },
         [](QObject* o, const QString& t) {
           QListWidget* w = As<QListWidget>(o);
           const QStringList l = Lines(t);
           for (int i = 0; i < w->count() && i < l.size(); ++i) w->item(i)->setText(l[i]);
         }},
        Hint()}},
      {[](QObject* o) { return As<QTableView>(o) != nullptr; }, false,
       {{"ColumnHeaders.Strings", TSource::Design, TLines::SameCount,
         [](QObject* o) { return HeaderText(o, Qt::Horizontal); },
         [](QObject* o, const QString& t) { SetHeaderText(o, Qt::Horizontal, t); }},
        {"RowHeaders.Strings", TSource::Design, TLines::SameCount,
         [](QObject* o) { return HeaderText(o, Qt::Vertical); },
         [](QObject* o, const QString& t) { SetHeaderText(o, Qt::Vertical, t); }},
        Hint()}},
      {[](QObject* o) { return As<QAbstractSpinBox>(o) != nullptr; }, false, {Hint()}},
  };
  return table;
}

// The two steps for one property: the language file's entry (also when empty), else the design text
// with its placeholders expanded when that is not empty.
std::optional<QString> Translation(const QString& section, const QString& key, TSource source,
                                   QString design, bool keepAmpersands) {
  // An entry that exists wins even when it is empty, and it wins for LanguageOnly properties too.
  if (LanguageLoaded()) {
    const QString v = LanguageValue(section, key, kSentinel);
    if (v != kSentinel) return CaretToLineBreaks(v);
  }
  if (source == TSource::LanguageOnly || design.isEmpty()) return std::nullopt;
  // Accelerators are removed before expansion, so "&File" becomes "File" on labels and buttons but
  // stays "&File" on actions and menus.
  if (!keepAmpersands) design.remove(u'&');
  QString expanded = ExpandPlaceholders(design);
  // Placeholders that expand to nothing leave the property as it was instead of blanking it.
  if (expanded.isEmpty()) return std::nullopt;
  return expanded;
}

void TranslateComponent(QObject* o, const QString& section) {
  const QString name = o->objectName();
  // Unnamed objects have no key, and objects whose name starts with "qt_" are skipped.
  if (name.isEmpty() || name.startsWith(QLatin1String("qt_"))) return;  // Qt's own inner widgets
  for (const TClass& cls : ClassTable()) {
    // Only the first matching class is used; the return below stops the search even when every
    // property was skipped.
    if (!cls.matches(o)) continue;
    for (const TProp& p : cls.props) {
      const QString current = p.get(o);
      const std::optional<QString> t =
          Translation(section, name + u'.' + QLatin1String(p.name), p.source, current, cls.keepAmpersands);
      // Equal text is not set again, which spares, for example, a combo's clear and refill.
      if (!t || *t == current) continue;
      if (p.lines == TLines::SameCount && Lines(*t).size() != Lines(current).size()) continue;
      p.set(o, *t);
    }
    return;
  }
}

// Children in creation order, without descending into other windows (they translate themselves);
// popup menus are windows too, but belong to this one.
void TranslateChildren(QObject* parent, const QString& section) {
  // Recurses into every child, including unnamed ones, so named widgets inside unnamed containers
  // are still reached; the children of a skipped window are never visited.
  for (QObject* child : parent->children()) {
    auto* w = qobject_cast<QWidget*>(child);
    if (w && w->isWindow() && !qobject_cast<QMenu*>(w)) continue;
    TranslateComponent(child, section);
    TranslateChildren(child, section);
  }
}

}  // namespace

void TranslateWindow(QWidget* window) {
  if (!window) return;
  const QString section = window->objectName();
  // Without an object name there is no section, so nothing at all is translated.
  if (section.isEmpty()) return;
  // Any exception from a getter, setter or lookup ends the walk. Properties set before it keep
  // their new text.
  try {
    if (const auto t = Translation(section, section + QStringLiteral(".Caption"), TSource::Design,
                                   window->windowTitle(), false))
      window->setWindowTitle(*t);
    TranslateChildren(window, section);
  } catch (...) {
    // A failing component leaves the rest of the window as it is.
  }
}

}  // namespace zeb
