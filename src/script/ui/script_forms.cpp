/*
 * Registers Delphi-style form classes (TComponent, TControl, TForm and nine control classes) in a
 * script engine, each backed by one TComponentObject that builds and owns a Qt widget. The
 * components of one engine share a TFormsCtx that counts running handlers and stacks forms in
 * ShowModal; while either is active, widgets are deleted later. Property code reaches the widget
 * only through Live, Widget and LiveOrRaise, which raise a script error once the widget is gone or
 * doomed. Widget signals call Fire, which runs script handlers with the control as Sender and ends
 * modal forms through CheckModal. InstallScriptForms makes RegisterScriptForms the class import
 * callback.
 */
#include "script/ui/script_forms.h"

#include "script/engine/script_engine.h"
#include "script/engine/script_stdlib.h"
#include "script/host/script_host.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QThread>
#include <QTimer>

#include <algorithm>

namespace zeb {

namespace {

using V = TScriptValue;

// Throws the script error that the engine turns into an exception of class cls; EInvalidOperation
// is registered in RegisterScriptForms.
[[noreturn]] void Raise(const QString& msg, const QString& cls = QStringLiteral("EInvalidOperation")) {
  throw TScriptError{msg, cls};
}

// Chooses the widget MakeWidget builds; kComponent and kControl get none.
enum TKind { kComponent, kControl, kForm, kLabel, kEdit, kButton, kCheckBox, kRadioButton, kComboBox, kListBox, kMemo,
             kGroupBox, kPanel };

// The classes in registration order; each derives from TControl except TComponent and TControl.
const struct {
  const char* Name;
  TKind Kind;
} kClasses[] = {{"TComponent", kComponent}, {"TControl", kControl},       {"TForm", kForm},
                {"TLabel", kLabel},         {"TEdit", kEdit},             {"TButton", kButton},
                {"TCheckBox", kCheckBox},   {"TRadioButton", kRadioButton}, {"TComboBox", kComboBox},
                {"TListBox", kListBox},     {"TMemo", kMemo},             {"TGroupBox", kGroupBox},
                {"TPanel", kPanel}};

// These match the registered mr constants, which are numbered in order: mrNone 0, mrOk 1, mrCancel
// 2.
constexpr int64_t mrNone = 0, mrCancel = 2;
// These enums and the names passed to RegisterEnum must stay in the same order, because properties
// store the script's integer value as it comes.
enum { poDesigned, poDefault, poDefaultPosOnly, poDefaultSizeOnly, poScreenCenter, poDesktopCenter, poMainFormCenter,
       poOwnerFormCenter };
enum { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
enum { ssNone, ssHorizontal, ssVertical, ssBoth };
enum { csDropDown, csSimple, csDropDownList };
enum { cbUnchecked, cbChecked, cbGrayed };
enum { bvNone, bvLowered, bvRaised, bvSpace };

// Modal forms open inside each other's event loops; more than this is a runaway script.
constexpr size_t kMaxModalForms = 16;

// The property that marks a widget whose component freed it while an event loop still uses it
// (it is deleted later); controls inside it count as gone at once.
constexpr char kDoomed[] = "zebScriptDoomed";
// The property that leads from a widget to its component (cleared when the component goes).
constexpr char kComponentOf[] = "zebScriptComponent";

class TComponentObject;

// What the components of one engine share.
struct TFormsCtx {
  explicit TFormsCtx(TScriptEngine& e) : E(e) {}
  TScriptEngine& E;
  // Raised and lowered around each handler call in Fire.
  int Dispatching = 0;                    // handlers running
  // ShowModal pushes a form before exec and removes it afterwards.
  std::vector<TComponentObject*> Modal;   // forms in ShowModal, innermost last
  // Made by the first constructor call and installed on every widget MakeWidget builds.
  std::unique_ptr<QObject> HintFilter;
  // While a handler or a modal loop runs, widgets are deleted later, never under Qt's feet.
  bool Busy() const { return Dispatching > 0 || !Modal.empty(); }
  // Ends, in list order, each modal form whose ModalResult is no longer mrNone.
  void CheckModal();
};

// The dialog of a TForm.
class TFormWidget : public QDialog {
 public:
  // Cleared by Release, so the dialog never leads back to a released component.
  TComponentObject* Comp = nullptr;

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void reject() override;
};

// One object per script component. The script holds it through shared_ptr, while the widget is
// held only through QPointer, so Qt can delete it independently.
class TComponentObject : public TScriptObject {
 public:
  TComponentObject(const TScriptClassInfo* cls, std::shared_ptr<TFormsCtx> ctx, TKind kind)
      : TScriptObject(cls), Ctx(std::move(ctx)), Kind(kind) {}
  // Release here makes the widget go away even when the script never frees the component.
  ~TComponentObject() override { Release(); }
  void Release() override;

  std::shared_ptr<TFormsCtx> Ctx;
  TKind Kind;
  // Set by the constructor to the kClasses name; Display falls back to it when Name is empty.
  const char* ClassName = "";
  // Self lets the object hand out shared pointers to itself (Fire passes one as Sender). Owner and
  // parent are weak, because they hold the strong references in Components and Controls.
  std::weak_ptr<TScriptObject> Self, OwnerRef, ParentRef;
  std::vector<std::shared_ptr<TScriptObject>> Components;  // owned: freed with this one
  std::vector<std::shared_ptr<TScriptObject>> Controls;    // the controls this container shows
  // Becomes null by itself when Qt deletes the widget, for example together with its parent.
  QPointer<QWidget> W;
  std::unique_ptr<QObject> Conn;  // context of the widget's connections: they end with it
  QString Name;
  int64_t Tag = 0;
  V OnClick, OnChange;
  // The bound string list that MakeWidget makes for combo boxes, list boxes and memos; null for
  // every other kind.
  std::shared_ptr<TScriptObject> Lines;  // Items / Lines
  // On a form this is what ShowModal returns; on a button it is the value a click copies to the
  // button's form.
  int64_t ModalResult = mrNone;
  // Read only by TFormWidget::keyPressEvent, which clicks such a button on Escape.
  bool Cancel = false;
  // What the script asked for a non-form control; SetParent applies it, because a control without
  // a parent stays hidden.
  bool VisibleFlag = true;
  // Used by the TLabel Caption setter to resize the label.
  bool AutoSize = true;
  // Set only for the time the form spends inside ShowModal's exec.
  bool InModal = false;
  int ShowHint = -1;  // -1: as its parent
  // poDefaultPosOnly and the other non-centering positions leave the form where it is; PrepareShow
  // reads this field only when showing.
  int64_t Position = poDefaultPosOnly;
  int64_t BorderStyle = bsSizeable;
  int64_t ScrollBars = ssNone;
  int64_t Bevel = bvRaised;

  QString Display() const { return Name.isEmpty() ? QString::fromLatin1(ClassName) : Name; }
  // The form this control sits on (null when none or gone).
  TComponentObject* Form() const;
  void Fire(const V& handler);
};

// The pointer is kept as an integer property; after Release clears it, the empty variant reads as
// 0 and this returns null.
TComponentObject* ComponentOf(const QObject* w) {
  return w ? reinterpret_cast<TComponentObject*>(w->property(kComponentOf).value<quintptr>()) : nullptr;
}

// Walks up the parents, so a control inside a doomed form counts as gone even though its own flag
// was never set.
bool Doomed(const QWidget* w) {
  for (; w; w = w->parentWidget())
    if (w->property(kDoomed).toBool()) return true;
  return false;
}

TComponentObject* TComponentObject::Form() const {
  if (!W || Doomed(W)) return nullptr;
  // Only a top-level TFormWidget counts as a form, so a control without a parent has none.
  auto* f = dynamic_cast<TFormWidget*>(W->window());
  return f ? f->Comp : nullptr;
}

void TFormsCtx::CheckModal() {
  for (TComponentObject* f : Modal)
    if (f->ModalResult != mrNone && f->W) static_cast<QDialog*>(f->W.data())->done(int(f->ModalResult));
}

// Runs an event handler of the script with this control as Sender, while the script runs (once it
// ended, the routines its handlers call have nothing left to work on). Nothing escapes into Qt: a
// failure closes the innermost modal form, and the engine raises it once that ShowModal returns.
void TComponentObject::Fire(const V& handler) {
  // Nothing runs without a handler, for a freed component, for a missing or doomed widget, or
  // after the engine has stopped running.
  if (!handler.box || Freed || !W || Doomed(W) || !Ctx->E.Running()) return;
  // keep holds the object alive for the whole call, even if the handler drops the last script
  // reference to it.
  const std::shared_ptr<TScriptObject> keep = Self.lock();
  if (!keep) return;
  // Copies taken before the call stay valid even if the handler releases this component or
  // replaces the handler.
  const std::shared_ptr<TFormsCtx> ctx = Ctx;
  const V h = handler;  // the handler may assign another one while it runs
  // While this count is up, Busy() is true, so a Release inside the handler only schedules
  // deletion of the widget.
  ++ctx->Dispatching;
  QString error;
  const bool ok = ctx->E.CallProcValue(h, {V::FromObject(keep)}, nullptr, &error);
  --ctx->Dispatching;
  if (!ok) {
    if (ctx->E.CallbackFailed()) {
      // Ending the innermost modal form with mrCancel returns control to the ShowModal that will
      // report the failure.
      if (!ctx->Modal.empty()) {
        TComponentObject* f = ctx->Modal.back();
        f->ModalResult = mrCancel;
        if (f->W) static_cast<QDialog*>(f->W.data())->done(int(mrCancel));
      }
    } else if (!error.isEmpty()) {
      ctx->E.Output(error);  // a value of another script: nothing ran
    }
  }
  // A handler that set a form's ModalResult ends that modal form here.
  ctx->CheckModal();
}

void TComponentObject::Release() {
  // Freed makes Release run only once, whether the script frees the object or the destructor does.
  if (Freed) return;
  Freed = true;
  // Owned components are released first; exchange empties the list beforehand, so nothing reached
  // during their release sees them again.
  for (auto& c : std::exchange(Components, {})) c->Release();
  Controls.clear();
  OnClick = OnChange = V();
  // Destroying the connection context disconnects every signal lambda, so no handler fires while
  // the widget is hidden or deleted.
  Conn.reset();
  if (W) {
    QWidget* w = W.data();
    // Cuts both back-pointers, so neither ComponentOf nor the form widget leads to this object any
    // more.
    w->setProperty(kComponentOf, QVariant());
    if (auto* f = dynamic_cast<TFormWidget*>(w)) f->Comp = nullptr;
    w->setProperty(kDoomed, true);
    // The hide runs before a possible delete, so a modal loop ends before its dialog goes.
    w->hide();  // ends the modal loop of a form in ShowModal
    // A handler or modal loop may still be on the stack inside this widget, so deletion waits for
    // the event loop.
    if (Ctx->Busy()) w->deleteLater();
    else delete w;
  }
  TScriptObject::Release();
}

void TFormWidget::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier) {
    // Escape clicks the Cancel button; without one it does nothing
    for (QPushButton* b : findChildren<QPushButton*>()) {
      TComponentObject* c = ComponentOf(b);
      // Clicks the first visible, enabled button marked Cancel, in findChildren order.
      if (c && c->Cancel && b->isVisible() && b->isEnabled()) {
        b->click();
        return;
      }
    }
    // Consumed without calling the base class, whose Escape handling would reject and close the
    // dialog.
    e->accept();
    return;
  }
  QDialog::keyPressEvent(e);  // Enter clicks the Default button
}

// Closing the window: a modal form ends with mrCancel, any other hides.
void TFormWidget::reject() {
  // The modal loop ends with mrCancel, so ShowModal returns 2.
  if (Comp && Comp->InModal) {
    Comp->ModalResult = mrCancel;
    done(int(mrCancel));
    return;
  }
  // A form that is not modal is only hidden; its component and widget stay.
  hide();
}

// Lets a control's hint show when its ShowHint, or the nearest one set above it, is on.
class THintFilter : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* o, QEvent* e) override {
    // Returning true swallows the tooltip. The nearest ancestor with ShowHint set decides: with
    // the form at 1 and a button at -1, the button's hint shows; with no ShowHint set anywhere, no
    // hint ever shows.
    if (e->type() != QEvent::ToolTip) return false;
    for (auto* w = qobject_cast<QWidget*>(o); w; w = w->parentWidget())
      if (TComponentObject* c = ComponentOf(w); c && c->ShowHint >= 0) return c->ShowHint == 0;
    return true;
  }
};

// ---- access ----

TComponentObject* Comp(TScriptObject* o) {
  // Raises EInvalidCast when a non-component object is passed where a component is expected.
  auto* c = dynamic_cast<TComponentObject*>(o);
  if (!c) Raise(QStringLiteral("Not a component"), QStringLiteral("EInvalidCast"));
  return c;
}

QWidget* Live(TComponentObject* c) {
  // Every widget property goes through here: a plain TComponent has no widget, and a deleted or
  // doomed widget raises instead of being touched.
  if (c->Kind == kComponent) Raise(QStringLiteral("'%1' is not a control").arg(c->Display()));
  if (!c->W || Doomed(c->W)) Raise(QStringLiteral("Control '%1' has been destroyed").arg(c->Display()));
  return c->W;
}

template <class T> T* Widget(TScriptObject* o) {
  // Also checks the Qt class, so a property registered for one widget type cannot act on another.
  auto* w = dynamic_cast<T*>(Live(Comp(o)));
  if (!w) Raise(QStringLiteral("Invalid class for this property"), QStringLiteral("EInvalidCast"));
  return w;
}

template <class T> T* LiveOrRaise(const QPointer<T>& p) {
  // The bound string lists capture only a QPointer and can outlive their widget; this raises
  // instead of touching it.
  if (!p || Doomed(p)) Raise(QStringLiteral("Control has been destroyed"));
  return p.data();
}

// ---- making ----

QStringList SplitLines(const QString& text) {
  // Empty text gives zero lines rather than one empty line; "a\nb" gives two.
  if (text.isEmpty()) return {};
  return text.split(u'\n');
}

void SetComboItems(QComboBox* c, const QStringList& items) {
  // Signals are blocked, so replacing the items fires no OnChange. An index of 3 with a new list
  // of two items becomes -1, and an editable combo's text is restored.
  const QSignalBlocker quiet(c);
  const int index = c->currentIndex();
  const QString text = c->currentText();
  c->clear();
  c->addItems(items);
  c->setCurrentIndex(index < c->count() ? index : -1);
  if (c->isEditable()) c->setEditText(text);
}

void SetListItems(QListWidget* l, const QStringList& items) {
  const QSignalBlocker quiet(l);
  const int row = l->currentRow();
  l->clear();
  l->addItems(items);
  // When the old row is past the new end, the row left by clear() stays.
  if (row < l->count()) l->setCurrentRow(row);
}

void ApplyBevel(QLabel* panel, int64_t bevel) {
  panel->setFrameShape(bevel == bvNone ? QFrame::NoFrame : QFrame::Panel);
  // bvNone draws no frame, bvLowered a sunken one, bvRaised a raised one, and bvSpace a plain
  // panel.
  panel->setFrameShadow(bevel == bvLowered ? QFrame::Sunken : bevel == bvRaised ? QFrame::Raised : QFrame::Plain);
}

void MakeWidget(TComponentObject* c) {
  TScriptEngine& e = c->Ctx->E;
  QWidget* w = nullptr;
  // Made first, so every connection below has a context whose destruction in Release disconnects
  // it.
  c->Conn = std::make_unique<QObject>();
  QObject* conn = c->Conn.get();
  switch (c->Kind) {
    case kComponent: case kControl:
      // No widget: W stays null, so Live raises for any control property.
      return;
    case kForm: {
      auto* f = new TFormWidget;
      f->Comp = c;
      f->resize(320, 240);
      w = f;
      break;
    }
    case kLabel:
      w = new QLabel;
      w->resize(0, 15);
      break;
    case kEdit: {
      auto* ed = new QLineEdit;
      ed->resize(121, 23);
      // The lambdas capture the raw component pointer; they are safe only because Release destroys
      // Conn before the object goes.
      QObject::connect(ed, &QLineEdit::textChanged, conn, [c] { c->Fire(c->OnChange); });
      w = ed;
      break;
    }
    case kButton: {
      auto* b = new QPushButton;
      b->resize(75, 25);
      QObject::connect(b, &QPushButton::clicked, conn, [c] {
        const std::shared_ptr<TScriptObject> keep = c->Self.lock();
        if (!keep || c->Freed) return;
        const std::shared_ptr<TFormsCtx> ctx = c->Ctx;
        // A button's ModalResult is copied to its form before OnClick runs, and CheckModal
        // afterwards ends the form. With mrOk (1) on a button of a modal form, ShowModal returns 1
        // after the handler.
        if (c->ModalResult != mrNone)
          if (TComponentObject* f = c->Form()) f->ModalResult = c->ModalResult;
        c->Fire(c->OnClick);
        ctx->CheckModal();
      });
      w = b;
      break;
    }
    case kCheckBox: {
      auto* b = new QCheckBox;
      b->resize(97, 17);
      // stateChanged also fires when the state is set from code (Checked or State), so those
      // setters run OnClick too.
      QObject::connect(b, &QCheckBox::stateChanged, conn, [c] { c->Fire(c->OnClick); });
      w = b;
      break;
    }
    case kRadioButton: {
      auto* b = new QRadioButton;
      b->resize(113, 17);
      QObject::connect(b, &QRadioButton::toggled, conn, [c](bool on) {
        // toggled fires for the radio button turned off as well; only the one turned on runs
        // OnClick.
        if (on) c->Fire(c->OnClick);
      });
      w = b;
      break;
    }
    case kComboBox: {
      auto* cb = new QComboBox;
      cb->resize(145, 23);
      // Starts as csDropDown. The line edit exists only while the combo is editable, which is why
      // the Style setter reconnects textEdited.
      cb->setEditable(true);
      QObject::connect(cb, &QComboBox::currentIndexChanged, conn, [c] { c->Fire(c->OnChange); });
      QObject::connect(cb->lineEdit(), &QLineEdit::textEdited, conn, [c] { c->Fire(c->OnChange); });
      const QPointer<QComboBox> p(cb);
      // Items reads and writes the live widget's entries through this getter and setter pair.
      c->Lines = NewBoundStrings(
          e,
          [p] {
            QComboBox* x = LiveOrRaise(p);
            QStringList items;
            for (int i = 0; i < x->count(); ++i) items << x->itemText(i);
            return items;
          },
          [p](const QStringList& items) { SetComboItems(LiveOrRaise(p), items); });
      w = cb;
      break;
    }
    case kListBox: {
      auto* l = new QListWidget;
      l->resize(121, 97);
      QObject::connect(l, &QListWidget::currentRowChanged, conn, [c] { c->Fire(c->OnClick); });
      const QPointer<QListWidget> p(l);
      c->Lines = NewBoundStrings(
          e,
          [p] {
            QListWidget* x = LiveOrRaise(p);
            QStringList items;
            for (int i = 0; i < x->count(); ++i) items << x->item(i)->text();
            return items;
          },
          [p](const QStringList& items) { SetListItems(LiveOrRaise(p), items); });
      w = l;
      break;
    }
    case kMemo: {
      auto* m = new QPlainTextEdit;
      m->resize(185, 89);
      // Both scroll bars start off, matching the ScrollBars default of ssNone.
      m->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
      m->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
      QObject::connect(m, &QPlainTextEdit::textChanged, conn, [c] { c->Fire(c->OnChange); });
      const QPointer<QPlainTextEdit> p(m);
      c->Lines = NewBoundStrings(
          e, [p] { return SplitLines(LiveOrRaise(p)->toPlainText()); },
          [p](const QStringList& lines) { LiveOrRaise(p)->setPlainText(lines.join(u'\n')); });
      w = m;
      break;
    }
    case kGroupBox:
      w = new QGroupBox;
      w->resize(185, 105);
      break;
    case kPanel: {
      // A panel is a centered QLabel, so RegisterCaption finds it as a label and ApplyBevel draws
      // its frame.
      auto* panel = new QLabel;
      panel->setAlignment(Qt::AlignCenter);
      ApplyBevel(panel, c->Bevel);
      panel->resize(185, 41);
      w = panel;
      break;
    }
  }
  w->setProperty(kComponentOf, QVariant::fromValue(reinterpret_cast<quintptr>(c)));
  // Every widget gets the hint filter, so ShowHint works for each kind.
  w->installEventFilter(c->Ctx->HintFilter.get());
  c->W = w;
}

// Only forms, group boxes and panels accept children in SetParent.
bool IsContainer(TKind k) { return k == kForm || k == kGroupBox || k == kPanel; }

void Unparent(TComponentObject* c) {
  // Removes the strong reference the old parent's Controls held.
  if (auto old = c->ParentRef.lock()) {
    auto& list = static_cast<TComponentObject*>(old.get())->Controls;
    list.erase(std::remove_if(list.begin(), list.end(), [c](const auto& x) { return x.get() == c; }), list.end());
  }
  c->ParentRef.reset();
}

void SetParent(TComponentObject* c, TScriptObject* parent) {
  QWidget* w = Live(c);
  if (c->Kind == kForm) Raise(QStringLiteral("A form cannot have a parent"));
  if (!parent) {
    Unparent(c);
    w->hide();
    // Clearing the parent makes the widget top-level, so it is hidden first so that no stray
    // window appears.
    w->setParent(nullptr);
    return;
  }
  TComponentObject* p = Comp(parent);
  QWidget* pw = Live(p);
  if (!IsContainer(p->Kind)) Raise(QStringLiteral("Control '%1' cannot be a parent").arg(p->Display()));
  // Rejects cycles: with button B inside panel P, setting P's Parent to B raises.
  if (pw == w || w->isAncestorOf(pw)) Raise(QStringLiteral("Control '%1' cannot be its own parent").arg(c->Display()));
  Unparent(c);
  // The new parent now holds the strong reference, and ParentRef stays weak.
  p->Controls.push_back(c->Self.lock());
  c->ParentRef = p->Self;
  // The geometry is saved and restored around setParent, and visibility is reapplied from
  // VisibleFlag, since reparenting hides the widget.
  const QRect g = w->geometry();
  w->setParent(pw);
  w->setGeometry(g);
  w->setVisible(c->VisibleFlag);
}

// ---- forms ----

bool FixedSize(int64_t style) { return style != bsSizeable && style != bsSizeToolWin; }

void ResizeForm(TComponentObject* f, QWidget* w, int width, int height) {
  // Sizes are kept between 0 and 16384.
  width = std::clamp(width, 0, 16384);
  height = std::clamp(height, 0, 16384);
  // Undoes an earlier setFixedSize, which would otherwise keep resize from taking effect.
  w->setMinimumSize(0, 0);
  w->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  w->resize(width, height);
  // A hidden form is pinned later by PrepareShow, which fixes whatever size it has at that point.
  if (FixedSize(f->BorderStyle) && w->isVisible()) w->setFixedSize(width, height);
}

// Border and place of a form about to be shown.
void PrepareShow(TComponentObject* f, QWidget* w) {
  // These base flags remain for bsDialog and for any unknown style.
  Qt::WindowFlags flags = Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
  switch (f->BorderStyle) {
    case bsNone: flags = Qt::Dialog | Qt::FramelessWindowHint; break;
    case bsSingle: flags |= Qt::WindowMinimizeButtonHint; break;
    case bsSizeable: flags |= Qt::WindowMinMaxButtonsHint; break;
    case bsToolWindow: case bsSizeToolWin: flags = Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint; break;
    default: break;
  }
  // Changing flags on a visible window would hide it, so they are applied only while the form is
  // hidden and only when they differ.
  if (!w->isVisible() && w->windowFlags() != flags) w->setWindowFlags(flags);
  if (FixedSize(f->BorderStyle)) w->setFixedSize(w->size());
  QRect area;
  QWidget* over = nullptr;
  // poOwnerFormCenter centers over the owner when the owner is a visible form; otherwise it falls
  // back to the active window, like poMainFormCenter.
  if (f->Position == poOwnerFormCenter)
    if (auto owner = f->OwnerRef.lock())
      if (auto* oc = static_cast<TComponentObject*>(owner.get()); oc->Kind == kForm && oc->W && oc->W->isVisible()) over = oc->W;
  if (!over && (f->Position == poMainFormCenter || f->Position == poOwnerFormCenter)) {
    over = QApplication::activeWindow();
    // The active window may be this form itself, which gives nothing to center over.
    if (over == w) over = nullptr;
  }
  // Without a window to center over, the center modes use the screen's available area; the other
  // positions leave area invalid, and the form stays where it is.
  if (over) area = over->frameGeometry();
  else if (f->Position == poScreenCenter || f->Position == poDesktopCenter || f->Position == poMainFormCenter ||
           f->Position == poOwnerFormCenter)
    if (QScreen* s = w->screen() ? w->screen() : QGuiApplication::primaryScreen()) area = s->availableGeometry();
  // With an area centered at (960,540) and a 320x240 form, the form moves to (800,420).
  if (area.isValid()) w->move(area.center() - QPoint(w->width() / 2, w->height() / 2));
}

V ShowModal(const std::shared_ptr<TFormsCtx>& ctx, TScriptObject* self) {
  TComponentObject* f = Comp(self);
  auto* d = Widget<TFormWidget>(self);
  // The same form cannot enter ShowModal again while it is already in it.
  if (f->InModal) Raise(QStringLiteral("Cannot make a visible window modal"));
  if (ctx->Modal.size() >= kMaxModalForms) Raise(QStringLiteral("Too many windows open"));
  // Resetting first keeps a result left from an earlier showing from ending this one at once.
  f->ModalResult = mrNone;
  PrepareShow(f, d);
  f->InModal = true;
  ctx->Modal.push_back(f);
  // a stop request ends the dialog even when no handler runs
  QTimer watch;
  watch.setInterval(100);
  // Uses the dialog as context, so the connection dies with it.
  QObject::connect(&watch, &QTimer::timeout, d, [ctx, f] {
    if (!ctx->E.StopRequested() || !f->W) return;
    f->ModalResult = mrCancel;
    static_cast<QDialog*>(f->W.data())->done(int(mrCancel));
  });
  watch.start();
  d->exec();  // handlers can end it: their failures are raised once this routine returns
  watch.stop();
  // Removes this form's entry; inner ShowModal calls have already removed theirs.
  ctx->Modal.erase(std::find(ctx->Modal.begin(), ctx->Modal.end(), f));
  f->InModal = false;
  // A loop that ended with the result still mrNone, for example through Release hiding the form,
  // reports mrCancel (2).
  return V::FromInt(f->ModalResult == mrNone ? mrCancel : f->ModalResult);
}

// ---- registration ----

struct TReg {
  TScriptEngine& e;
  // The assertions only work in debug builds; in release builds a failed registration passes
  // unnoticed.
  void Method(const char* cls, const char* decl, TScriptMethod fn) const {
    const bool ok = e.RegisterMethod(QString::fromLatin1(cls), QString::fromLatin1(decl), std::move(fn));
    Q_ASSERT_X(ok, decl, qPrintable(e.RegistrationError()));
    (void)ok;
  }
  void Prop(const char* cls, const char* decl, TScriptPropRead r, TScriptPropWrite w = nullptr) const {
    const bool ok = e.RegisterProperty(QString::fromLatin1(cls), QString::fromLatin1(decl), std::move(r), std::move(w));
    Q_ASSERT_X(ok, decl, qPrintable(e.RegistrationError()));
    (void)ok;
  }
  // Properties of one widget class, read and written through getter and setter on the live widget.
  template <class W, class G, class S>
  void WProp(const char* cls, const char* decl, G get, S set) const {
    // Each access resolves the live widget again through Widget<W>, so destroyed or wrong-class
    // controls raise.
    Prop(cls, decl, [get](TScriptObject* self, const TScriptArgs&) { return get(Widget<W>(self)); },
         [set](TScriptObject* self, const TScriptArgs&, const V& v) { set(Widget<W>(self), v); });
  }
};

void RegisterComponent(const TReg& r, const std::shared_ptr<TFormsCtx>& ctx) {
  // each class has its own constructor, which knows what to make
  for (const auto& k : kClasses) {
    // TControl gets no constructor, so a script cannot create it directly.
    if (k.Kind == kControl) continue;
    auto create = [ctx, k](TScriptObject* self, TScriptArgs& a) {
      auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
      // Widgets can only be made in the thread of a QApplication; anything else raises.
      if (!app || QThread::currentThread() != app->thread())
        Raise(QStringLiteral("Windows can only be made while the program's windows run"));
      TComponentObject* owner = nullptr;
      // The owner is optional: nil makes an unowned component, and a freed owner raises
      // EAccessViolation.
      if (TScriptObject* o = a[0].AsObject()) {
        if (o->Freed) Raise(QStringLiteral("Access to a freed object"), QStringLiteral("EAccessViolation"));
        owner = Comp(o);
      }
      if (!ctx->HintFilter) ctx->HintFilter = std::make_unique<THintFilter>();
      auto made = std::make_shared<TComponentObject>(self->Class, ctx, k.Kind);
      // Self must be set before MakeWidget and before the owner stores the component.
      made->Self = made;
      made->ClassName = k.Name;
      MakeWidget(made.get());
      if (owner) {
        // The owner holds the strong reference and releases the component in its own Release.
        owner->Components.push_back(made);
        made->OwnerRef = owner->Self;
      }
      return V::FromObject(made);
    };
    // Create and CreateNew share the same body.
    r.Method(k.Name, "constructor Create(AOwner: TComponent)", create);
    r.Method(k.Name, "constructor CreateNew(AOwner: TComponent)", create);
  }
  r.Prop("TComponent", "property Name: string",
         [](TScriptObject* self, const TScriptArgs&) { return V::FromStr(Comp(self)->Name); },
         [](TScriptObject* self, const TScriptArgs&, const V& v) {
           TComponentObject* c = Comp(self);
           c->Name = v.s;
           // The widget's objectName follows the script's Name.
           if (c->W) c->W->setObjectName(v.s);
         });
  r.Prop("TComponent", "property Tag: Integer",
         [](TScriptObject* self, const TScriptArgs&) { return V::FromInt(Comp(self)->Tag); },
         [](TScriptObject* self, const TScriptArgs&, const V& v) { Comp(self)->Tag = v.i; });
  r.Prop("TComponent", "property Owner: TComponent", [](TScriptObject* self, const TScriptArgs&) {
    return V::FromObject(Comp(self)->OwnerRef.lock());
  });
  r.Prop("TComponent", "property ComponentCount: Integer", [](TScriptObject* self, const TScriptArgs&) {
    return V::FromInt(int64_t(Comp(self)->Components.size()));
  });
  r.Prop("TComponent", "property Components[Index: Integer]: TComponent", [](TScriptObject* self, const TScriptArgs& i) {
    const auto& list = Comp(self)->Components;
    // Indexes outside 0..ComponentCount-1 raise EStringListError.
    if (i[0].i < 0 || i[0].i >= int64_t(list.size()))
      Raise(QStringLiteral("List index out of bounds (%1)").arg(i[0].i), QStringLiteral("EStringListError"));
    return V::FromObject(list[size_t(i[0].i)]);
  });
}

void RegisterControl(const TReg& r) {
  // part selects x, y, width or height, for reading and for writing.
  auto geometry = [&r](const char* decl, int part) {
    r.Prop("TControl", decl,
           [part](TScriptObject* self, const TScriptArgs&) {
             const QRect g = Live(Comp(self))->geometry();
             const int v[] = {g.x(), g.y(), g.width(), g.height()};
             return V::FromInt(v[part]);
           },
           [part](TScriptObject* self, const TScriptArgs&, const V& value) {
             TComponentObject* c = Comp(self);
             QWidget* w = Live(c);
             // Written values are clamped to plus or minus 16384.
             const int v = int(std::clamp<int64_t>(value.i, -16384, 16384));
             // Forms move as windows and resize through ResizeForm, so fixed border styles stay
             // pinned.
             if (c->Kind == kForm) {
               if (part == 0) w->move(v, w->y());
               else if (part == 1) w->move(w->x(), v);
               else ResizeForm(c, w, part == 2 ? v : w->width(), part == 3 ? v : w->height());
               return;
             }
             // A non-form control changes one edge of its geometry; a negative width or height
             // becomes 0.
             QRect g = w->geometry();
             if (part == 0) g.moveLeft(v);
             else if (part == 1) g.moveTop(v);
             else if (part == 2) g.setWidth(std::max(0, v));
             else g.setHeight(std::max(0, v));
             w->setGeometry(g);
           });
  };
  geometry("property Left: Integer", 0);
  geometry("property Top: Integer", 1);
  geometry("property Width: Integer", 2);
  geometry("property Height: Integer", 3);
  r.Method("TControl", "procedure SetBounds(ALeft, ATop, AWidth, AHeight: Integer)", [](TScriptObject* self, TScriptArgs& a) {
    TComponentObject* c = Comp(self);
    QWidget* w = Live(c);
    auto clamp = [](const V& v) { return int(std::clamp<int64_t>(v.i, -16384, 16384)); };
    if (c->Kind == kForm) {
      w->move(clamp(a[0]), clamp(a[1]));
      ResizeForm(c, w, clamp(a[2]), clamp(a[3]));
    } else {
      // Same clamps as the single properties; a form's size again goes through ResizeForm.
      w->setGeometry(clamp(a[0]), clamp(a[1]), std::max(0, clamp(a[2])), std::max(0, clamp(a[3])));
    }
    return V();
  });
  r.Prop("TControl", "property Visible: Boolean",
         [](TScriptObject* self, const TScriptArgs&) {
           TComponentObject* c = Comp(self);
           QWidget* w = Live(c);
           // A form reports whether it is actually shown; other controls report the requested
           // flag, because a control without a parent is hidden whatever the script asked.
           return V::FromBool(c->Kind == kForm ? w->isVisible() : c->VisibleFlag);
         },
         [](TScriptObject* self, const TScriptArgs&, const V& v) {
           TComponentObject* c = Comp(self);
           QWidget* w = Live(c);
           if (c->Kind == kForm) {
             // Showing a form goes through PrepareShow, so border style and position apply.
             if (v.b) PrepareShow(c, w);
             w->setVisible(v.b);
             return;
           }
           c->VisibleFlag = v.b;
           // Without a parent only the flag changes; SetParent applies it later.
           if (w->parentWidget()) w->setVisible(v.b);
         });
  r.Prop("TControl", "property Enabled: Boolean",
         [](TScriptObject* self, const TScriptArgs&) { return V::FromBool(Live(Comp(self))->isEnabled()); },
         [](TScriptObject* self, const TScriptArgs&, const V& v) { Live(Comp(self))->setEnabled(v.b); });
  r.Prop("TControl", "property Parent: TControl",
         [](TScriptObject* self, const TScriptArgs&) { return V::FromObject(Comp(self)->ParentRef.lock()); },
         [](TScriptObject* self, const TScriptArgs&, const V& v) { SetParent(Comp(self), v.AsObject()); });
  r.Prop("TControl", "property Hint: string",
         [](TScriptObject* self, const TScriptArgs&) { return V::FromStr(Live(Comp(self))->toolTip()); },
         [](TScriptObject* self, const TScriptArgs&, const V& v) { Live(Comp(self))->setToolTip(v.s); });
  r.Prop("TControl", "property ShowHint: Boolean",
         [](TScriptObject* self, const TScriptArgs&) {
           // Reads the same ancestor chain that THintFilter uses; with nothing set anywhere it
           // reads false.
           for (QWidget* w = Live(Comp(self)); w; w = w->parentWidget())
             if (TComponentObject* c = ComponentOf(w); c && c->ShowHint >= 0) return V::FromBool(c->ShowHint == 1);
           return V::FromBool(false);
         },
         [](TScriptObject* self, const TScriptArgs&, const V& v) {
           TComponentObject* c = Comp(self);
           // Live is called only to raise for a destroyed control before the flag is stored.
           Live(c);
           c->ShowHint = v.b ? 1 : 0;
         });
  r.Method("TControl", "procedure SetFocus", [](TScriptObject* self, TScriptArgs&) {
    Live(Comp(self))->setFocus();
    return V();
  });
}

void RegisterForm(const TReg& r, const std::shared_ptr<TFormsCtx>& ctx) {
  r.WProp<QDialog>("TForm", "property Caption: string", [](QDialog* d) { return V::FromStr(d->windowTitle()); },
                   [](QDialog* d, const V& v) { d->setWindowTitle(v.s); });
  // ClientWidth and ClientHeight read and set the widget's own size, clamped to 0..16384.
  auto client = [&r](const char* decl, bool width) {
    r.Prop("TForm", decl,
           [width](TScriptObject* self, const TScriptArgs&) {
             QWidget* w = Live(Comp(self));
             return V::FromInt(width ? w->width() : w->height());
           },
           [width](TScriptObject* self, const TScriptArgs&, const V& v) {
             TComponentObject* c = Comp(self);
             QWidget* w = Live(c);
             const int n = int(std::clamp<int64_t>(v.i, 0, 16384));
             ResizeForm(c, w, width ? n : w->width(), width ? w->height() : n);
           });
  };
  client("property ClientWidth: Integer", true);
  client("property ClientHeight: Integer", false);
  // Position and BorderStyle are only stored; they take effect at the next Show, ShowModal or
  // Visible := True.
  r.Prop("TForm", "property Position: TPosition",
         [](TScriptObject* self, const TScriptArgs&) { return V::FromInt(Comp(self)->Position); },
         [](TScriptObject* self, const TScriptArgs&, const V& v) { Comp(self)->Position = v.i; });
  r.Prop("TForm", "property BorderStyle: TFormBorderStyle",
         [](TScriptObject* self, const TScriptArgs&) { return V::FromInt(Comp(self)->BorderStyle); },
         [](TScriptObject* self, const TScriptArgs&, const V& v) { Comp(self)->BorderStyle = v.i; });
  // Setting a form's ModalResult does not end ShowModal by itself; CheckModal does that after the
  // current handler or on Close.
  r.Prop("TForm", "property ModalResult: TModalResult",
         [](TScriptObject* self, const TScriptArgs&) { return V::FromInt(Comp(self)->ModalResult); },
         [](TScriptObject* self, const TScriptArgs&, const V& v) { Comp(self)->ModalResult = v.i; });
  r.Method("TForm", "function ShowModal: Integer", [ctx](TScriptObject* self, TScriptArgs&) { return ShowModal(ctx, self); });
  r.Method("TForm", "procedure Show", [](TScriptObject* self, TScriptArgs&) {
    TComponentObject* f = Comp(self);
    QWidget* w = Live(f);
    PrepareShow(f, w);
    w->show();
    // raise() brings an already visible form to the front.
    w->raise();
    return V();
  });
  r.Method("TForm", "procedure Hide", [](TScriptObject* self, TScriptArgs&) {
    Live(Comp(self))->hide();
    return V();
  });
  r.Method("TForm", "procedure Close", [ctx](TScriptObject* self, TScriptArgs&) {
    TComponentObject* f = Comp(self);
    QWidget* w = Live(f);
    // A modal form ends with mrCancel through CheckModal; a non-modal one is only hidden.
    if (f->InModal) {
      f->ModalResult = mrCancel;
      ctx->CheckModal();
    } else {
      w->hide();
    }
    return V();
  });
  r.Method("TForm", "procedure Release", [](TScriptObject* self, TScriptArgs&) {
    // Frees the component, its owned components and the widget at once.
    self->Release();
    return V();
  });
}

// Caption of the classes that show one.
void RegisterCaption(const TReg& r, const char* cls) {
  r.Prop(cls, "property Caption: string",
         [](TScriptObject* self, const TScriptArgs&) {
           QWidget* w = Live(Comp(self));
           // QAbstractButton covers TButton, TCheckBox and TRadioButton; QLabel covers TLabel and
           // TPanel.
           if (auto* b = qobject_cast<QAbstractButton*>(w)) return V::FromStr(b->text());
           if (auto* g = qobject_cast<QGroupBox*>(w)) return V::FromStr(g->title());
           if (auto* l = qobject_cast<QLabel*>(w)) return V::FromStr(l->text());
           return V::FromStr(QString());
         },
         [](TScriptObject* self, const TScriptArgs&, const V& v) {
           TComponentObject* c = Comp(self);
           QWidget* w = Live(c);
           if (auto* b = qobject_cast<QAbstractButton*>(w)) b->setText(v.s);
           else if (auto* g = qobject_cast<QGroupBox*>(w)) g->setTitle(v.s);
           else if (auto* l = qobject_cast<QLabel*>(w)) {
             l->setText(v.s);
             // Only labels resize: a word-wrapped label keeps its width and takes the height its
             // text needs, and any other label fits its text.
             if (c->Kind == kLabel && c->AutoSize) {
               if (l->wordWrap()) l->resize(l->width(), l->heightForWidth(l->width()));
               else l->adjustSize();
             }
           }
         });
}

void RegisterControls(const TReg& r) {
  for (const char* cls : {"TLabel", "TButton", "TCheckBox", "TRadioButton", "TGroupBox", "TPanel"}) RegisterCaption(r, cls);
  // Maps one handler field through a pointer to member, so OnClick and OnChange share a single
  // getter and setter.
  auto handler = [&r](const char* cls, const char* decl, V TComponentObject::*member) {
    r.Prop(cls, decl, [member](TScriptObject* self, const TScriptArgs&) { return Comp(self)->*member; },
           [member](TScriptObject* self, const TScriptArgs&, const V& v) { Comp(self)->*member = v; });
  };
  for (const char* cls : {"TButton", "TCheckBox", "TRadioButton", "TListBox"})
    handler(cls, "property OnClick: TNotifyEvent", &TComponentObject::OnClick);
  for (const char* cls : {"TEdit", "TComboBox", "TMemo"}) handler(cls, "property OnChange: TNotifyEvent", &TComponentObject::OnChange);

  // TLabel
  r.Prop("TLabel", "property AutoSize: Boolean",
         [](TScriptObject* self, const TScriptArgs&) { return V::FromBool(Comp(self)->AutoSize); },
         [](TScriptObject* self, const TScriptArgs&, const V& v) {
           TComponentObject* c = Comp(self);
           c->AutoSize = v.b;
           // Turning AutoSize off leaves the current size as it is.
           if (v.b) Widget<QLabel>(self)->adjustSize();
         });
  r.WProp<QLabel>("TLabel", "property WordWrap: Boolean", [](QLabel* l) { return V::FromBool(l->wordWrap()); },
                  [](QLabel* l, const V& v) { l->setWordWrap(v.b); });

  // TEdit
  r.WProp<QLineEdit>("TEdit", "property Text: string", [](QLineEdit* e) { return V::FromStr(e->text()); },
                     [](QLineEdit* e, const V& v) { e->setText(v.s); });
  // 0 means no limit: writing 0, a negative value or anything above 32767 stores 32767, and 32767
  // reads back as 0.
  r.WProp<QLineEdit>("TEdit", "property MaxLength: Integer",
                     [](QLineEdit* e) { return V::FromInt(e->maxLength() == 32767 ? 0 : e->maxLength()); },
                     [](QLineEdit* e, const V& v) { e->setMaxLength(v.i <= 0 || v.i > 32767 ? 32767 : int(v.i)); });
  r.WProp<QLineEdit>("TEdit", "property ReadOnly: Boolean", [](QLineEdit* e) { return V::FromBool(e->isReadOnly()); },
                     [](QLineEdit* e, const V& v) { e->setReadOnly(v.b); });
  // Any non-zero character switches to password echo; it reads back as '*' (42) or 0, whatever
  // character was set.
  r.WProp<QLineEdit>("TEdit", "property PasswordChar: Char",
                     [](QLineEdit* e) { return V::FromInt(e->echoMode() == QLineEdit::Password ? '*' : 0); },
                     [](QLineEdit* e, const V& v) { e->setEchoMode(v.i ? QLineEdit::Password : QLineEdit::Normal); });

  // TButton
  r.Prop("TButton", "property ModalResult: TModalResult",
         [](TScriptObject* self, const TScriptArgs&) { return V::FromInt(Comp(self)->ModalResult); },
         [](TScriptObject* self, const TScriptArgs&, const V& v) { Comp(self)->ModalResult = v.i; });
  r.WProp<QPushButton>("TButton", "property Default: Boolean", [](QPushButton* b) { return V::FromBool(b->isDefault()); },
                       [](QPushButton* b, const V& v) { b->setDefault(v.b); });
  // Only TFormWidget::keyPressEvent reads Cancel, to pick the button that Escape clicks.
  r.Prop("TButton", "property Cancel: Boolean",
         [](TScriptObject* self, const TScriptArgs&) { return V::FromBool(Comp(self)->Cancel); },
         [](TScriptObject* self, const TScriptArgs&, const V& v) { Comp(self)->Cancel = v.b; });
  r.Method("TButton", "procedure Click", [](TScriptObject* self, TScriptArgs&) {
    // click() emits clicked, so a scripted Click takes the same path as a user's click,
    // ModalResult included.
    Widget<QPushButton>(self)->click();
    return V();
  });

  // TCheckBox, TRadioButton
  for (const char* cls : {"TCheckBox", "TRadioButton"})
    r.WProp<QAbstractButton>(cls, "property Checked: Boolean", [](QAbstractButton* b) { return V::FromBool(b->isChecked()); },
                             [](QAbstractButton* b, const V& v) { b->setChecked(v.b); });
  r.WProp<QCheckBox>("TCheckBox", "property State: TCheckBoxState",
                     [](QCheckBox* b) {
                       const Qt::CheckState s = b->checkState();
                       return V::FromInt(s == Qt::Checked ? cbChecked : s == Qt::PartiallyChecked ? cbGrayed : cbUnchecked);
                     },
                     [](QCheckBox* b, const V& v) {
                       // cbGrayed switches on tristate, and it stays on after a later change to
                       // another state.
                       if (v.i == cbGrayed) b->setTristate(true);
                       b->setCheckState(v.i == cbChecked ? Qt::Checked : v.i == cbGrayed ? Qt::PartiallyChecked : Qt::Unchecked);
                     });

  // TComboBox, TListBox, TMemo: the lines
  r.Prop("TComboBox", "property Items: TStrings", [](TScriptObject* self, const TScriptArgs&) {
    // The Widget call raises for a destroyed control before the list is handed out.
    Widget<QComboBox>(self);
    return V::FromObject(Comp(self)->Lines);
  });
  r.Prop("TListBox", "property Items: TStrings", [](TScriptObject* self, const TScriptArgs&) {
    Widget<QListWidget>(self);
    return V::FromObject(Comp(self)->Lines);
  });
  r.Prop("TMemo", "property Lines: TStrings", [](TScriptObject* self, const TScriptArgs&) {
    Widget<QPlainTextEdit>(self);
    return V::FromObject(Comp(self)->Lines);
  });

  // TComboBox
  r.WProp<QComboBox>("TComboBox", "property ItemIndex: Integer", [](QComboBox* c) { return V::FromInt(c->currentIndex()); },
                     [](QComboBox* c, const V& v) {
                       // Signals are blocked, so setting ItemIndex fires no OnChange; an index out
                       // of range clears the selection to -1.
                       const QSignalBlocker quiet(c);
                       c->setCurrentIndex(v.i >= 0 && v.i < c->count() ? int(v.i) : -1);
                     });
  r.WProp<QComboBox>("TComboBox", "property Text: string", [](QComboBox* c) { return V::FromStr(c->currentText()); },
                     [](QComboBox* c, const V& v) {
                       const QSignalBlocker quiet(c);
                       // An editable combo takes the text as typed; otherwise the first item
                       // matching it without regard to case is selected, or -1 when none does.
                       if (c->isEditable()) c->setEditText(v.s);
                       else c->setCurrentIndex(c->findText(v.s, Qt::MatchFixedString));
                     });
  r.WProp<QComboBox>("TComboBox", "property Style: TComboBoxStyle",
                     [](QComboBox* c) { return V::FromInt(c->isEditable() ? csDropDown : csDropDownList); },
                     [](QComboBox* c, const V& v) {
                       const bool editable = v.i != csDropDownList;
                       if (editable == c->isEditable()) return;
                       const QSignalBlocker quiet(c);
                       const int index = c->currentIndex();
                       // Becoming editable creates a new line edit, which needs its own textEdited
                       // connection, tied to Conn like the others.
                       c->setEditable(editable);
                       c->setCurrentIndex(index);
                       auto* comp = ComponentOf(c);
                       if (editable && comp)
                         QObject::connect(c->lineEdit(), &QLineEdit::textEdited, comp->Conn.get(), [comp] { comp->Fire(comp->OnChange); });
                     });

  // TListBox
  r.WProp<QListWidget>("TListBox", "property ItemIndex: Integer", [](QListWidget* l) { return V::FromInt(l->currentRow()); },
                       [](QListWidget* l, const V& v) {
                         const QSignalBlocker quiet(l);
                         if (v.i >= 0 && v.i < l->count()) {
                           l->setCurrentRow(int(v.i));
                         } else {
                           // An index out of range clears both the current row and the selection,
                           // with signals blocked.
                           l->setCurrentRow(-1);
                           l->clearSelection();
                         }
                       });
  r.WProp<QListWidget>("TListBox", "property MultiSelect: Boolean",
                       [](QListWidget* l) { return V::FromBool(l->selectionMode() == QAbstractItemView::ExtendedSelection); },
                       [](QListWidget* l, const V& v) {
                         // True means extended selection; false means single selection.
                         l->setSelectionMode(v.b ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
                       });
  r.Prop("TListBox", "property SelCount: Integer", [](TScriptObject* self, const TScriptArgs&) {
    return V::FromInt(Widget<QListWidget>(self)->selectedItems().size());
  });
  // Shared by the Selected getter and setter; raises EStringListError for an index outside the
  // list.
  auto item = [](TScriptObject* self, const TScriptArgs& i) {
    QListWidget* l = Widget<QListWidget>(self);
    if (i[0].i < 0 || i[0].i >= l->count())
      Raise(QStringLiteral("List index out of bounds (%1)").arg(i[0].i), QStringLiteral("EStringListError"));
    return l->item(int(i[0].i));
  };
  r.Prop("TListBox", "property Selected[Index: Integer]: Boolean",
         [item](TScriptObject* self, const TScriptArgs& i) { return V::FromBool(item(self, i)->isSelected()); },
         [item](TScriptObject* self, const TScriptArgs& i, const V& v) {
           QListWidgetItem* it = item(self, i);
           // Blocked so that changing the selection does not run OnClick through
           // currentRowChanged.
           const QSignalBlocker quiet(it->listWidget());
           it->setSelected(v.b);
         });

  // TMemo
  r.WProp<QPlainTextEdit>("TMemo", "property Text: string", [](QPlainTextEdit* m) { return V::FromStr(m->toPlainText()); },
                          [](QPlainTextEdit* m, const V& v) { m->setPlainText(v.s); });
  r.WProp<QPlainTextEdit>("TMemo", "property ReadOnly: Boolean", [](QPlainTextEdit* m) { return V::FromBool(m->isReadOnly()); },
                          [](QPlainTextEdit* m, const V& v) { m->setReadOnly(v.b); });
  r.WProp<QPlainTextEdit>("TMemo", "property WordWrap: Boolean",
                          [](QPlainTextEdit* m) { return V::FromBool(m->lineWrapMode() != QPlainTextEdit::NoWrap); },
                          [](QPlainTextEdit* m, const V& v) {
                            m->setLineWrapMode(v.b ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
                          });
  r.Prop("TMemo", "property ScrollBars: TScrollStyle",
         [](TScriptObject* self, const TScriptArgs&) { return V::FromInt(Comp(self)->ScrollBars); },
         [](TScriptObject* self, const TScriptArgs&, const V& v) {
           QPlainTextEdit* m = Widget<QPlainTextEdit>(self);
           // The mode is stored for reading back and mapped to always-on or always-off scroll
           // bars.
           Comp(self)->ScrollBars = v.i;
           const bool h = v.i == ssHorizontal || v.i == ssBoth, vert = v.i == ssVertical || v.i == ssBoth;
           m->setHorizontalScrollBarPolicy(h ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
           m->setVerticalScrollBarPolicy(vert ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
         });

  // TPanel
  r.Prop("TPanel", "property BevelOuter: TBevelCut",
         [](TScriptObject* self, const TScriptArgs&) { return V::FromInt(Comp(self)->Bevel); },
         [](TScriptObject* self, const TScriptArgs&, const V& v) {
           QLabel* panel = Widget<QLabel>(self);
           // The stored value is what BevelOuter reads back; ApplyBevel redraws the frame.
           Comp(self)->Bevel = v.i;
           ApplyBevel(panel, v.i);
         });
}

}  // namespace

void RegisterScriptForms(TScriptEngine& engine) {
  TScriptEngine& e = engine;
  auto ok = [&e](bool done) {
    Q_ASSERT_X(done, "RegisterScriptForms", qPrintable(e.RegistrationError()));
    (void)done;
  };
  // Each registration builds a new context, so the components of different engines share nothing.
  auto ctx = std::make_shared<TFormsCtx>(e);
  const TReg r{e};
  // EInvalidOperation is the default class that Raise uses.
  ok(e.RegisterClass(QStringLiteral("EInvalidOperation"), QStringLiteral("Exception")));
  ok(e.RegisterType(QStringLiteral("TNotifyEvent"), QStringLiteral("procedure(Sender: TObject)")));
  ok(e.RegisterType(QStringLiteral("TModalResult"), QStringLiteral("Integer")));
  auto enumeration = [&](const char* type, std::initializer_list<const char*> names) {
    QStringList list;
    for (const char* n : names) list << QString::fromLatin1(n);
    ok(e.RegisterEnum(QString::fromLatin1(type), list));
  };
  enumeration("TPosition", {"poDesigned", "poDefault", "poDefaultPosOnly", "poDefaultSizeOnly", "poScreenCenter",
                            "poDesktopCenter", "poMainFormCenter", "poOwnerFormCenter"});
  enumeration("TFormBorderStyle", {"bsNone", "bsSingle", "bsSizeable", "bsDialog", "bsToolWindow", "bsSizeToolWin"});
  enumeration("TScrollStyle", {"ssNone", "ssHorizontal", "ssVertical", "ssBoth"});
  enumeration("TComboBoxStyle", {"csDropDown", "csSimple", "csDropDownList"});
  enumeration("TCheckBoxState", {"cbUnchecked", "cbChecked", "cbGrayed"});
  enumeration("TBevelCut", {"bvNone", "bvLowered", "bvRaised", "bvSpace"});
  int result = 0;
  // Numbered in list order, from mrNone 0 to mrAll 8, which matches mrNone and mrCancel above.
  for (const char* mr : {"mrNone", "mrOk", "mrCancel", "mrAbort", "mrRetry", "mrIgnore", "mrYes", "mrNo", "mrAll"})
    ok(e.RegisterConstant(QString::fromLatin1(mr), V::FromInt(result++)));

  ok(e.RegisterClass(QStringLiteral("TComponent"), QStringLiteral("TObject")));
  ok(e.RegisterClass(QStringLiteral("TControl"), QStringLiteral("TComponent")));
  // All classes are registered before any constructor, property or method refers to them.
  for (const auto& k : kClasses)
    if (k.Kind != kComponent && k.Kind != kControl) ok(e.RegisterClass(QString::fromLatin1(k.Name), QStringLiteral("TControl")));
  RegisterComponent(r, ctx);
  RegisterControl(r);
  RegisterForm(r, ctx);
  RegisterControls(r);
}

void InstallScriptForms() {
  // The integer argument is ignored; every engine gets the same classes.
  SetScriptClassImports([](TScriptEngine& engine, int) { RegisterScriptForms(engine); });
}

}  // namespace zeb
