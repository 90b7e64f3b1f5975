#pragma once
// Pieces the library's job windows share.
#include <QHBoxLayout>
#include <QPushButton>

namespace zeb {

// The "Start" and "Close" buttons at the right of a job window's bottom row (object names btnStart and
// btnClose, as the tests find them).
inline QHBoxLayout* StartCloseButtons(QWidget* window, QPushButton** start, QPushButton** close) {
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  *start = new QPushButton(QStringLiteral("Start"), window);
  (*start)->setObjectName(QStringLiteral("btnStart"));
  *close = new QPushButton(QStringLiteral("Close"), window);
  (*close)->setObjectName(QStringLiteral("btnClose"));
  buttons->addWidget(*start);
  buttons->addWidget(*close);
  return buttons;
}

}  // namespace zeb
