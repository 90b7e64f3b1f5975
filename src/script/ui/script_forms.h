#pragma once
// The window classes of the script language, with which a script builds and shows a small dialog
// of its own: TComponent, TControl, TForm, TLabel, TEdit, TButton, TCheckBox, TRadioButton,
// TComboBox, TListBox, TMemo, TGroupBox and TPanel, thin wrappers over Qt widgets.
//
// Components are made with Create(AOwner) (or CreateNew); an owner frees its components with
// itself, and a container (TForm, TGroupBox, TPanel) keeps the controls whose Parent it is. Free
// (and a form's Release) takes the widget away; a control whose widget went with its form raises
// a script error when used. Event properties (OnClick, OnChange: TNotifyEvent) hold routines of
// the script, called with the control as Sender. An exception in one closes the innermost modal
// form and continues in the script after that form's ShowModal. Scripts that use these classes
// run on the GUI thread.

namespace zeb {

class TScriptEngine;

// Registers the classes, the types TNotifyEvent, TPosition, TFormBorderStyle ... and the constants
// mrNone .. mrAll into engine.
void RegisterScriptForms(TScriptEngine& engine);

// Adds the window classes to the scripts of every kind that may open windows (see
// SetScriptClassImports).
void InstallScriptForms();

}  // namespace zeb
