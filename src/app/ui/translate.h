#pragma once
// Translating a window's texts from the loaded language file.
//
// A language file addresses a window by its objectName() (the section) and each child widget,
// action or menu by "childName.Property" (the key); the window's own caption is "windowName.Caption".
// When no language file is loaded, or it has no entry, design texts get their caption placeholders
// ("_fld_A_") expanded; outside menus their "&" accelerator marks are dropped first.
class QWidget;

namespace zeb {

// Called first when a window is created, after its children exist. Failures are swallowed: the
// window keeps whatever was translated so far.
void TranslateWindow(QWidget* window);

}  // namespace zeb
