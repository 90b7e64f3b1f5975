#pragma once
// What the Restructure and Duplicates pages need from the main window: the Edit page's folder and
// its subfolder switch, the long-task state (Escape ends a task), the status bar and the questions.
// The main window fills it; tests fill it with their own answers.
#include <QString>

#include <functional>

namespace zeb {

class TUNItag;

struct TOrganiseHost {
  std::function<QString()> currentFolder;
  std::function<bool()> includeSubfolders;
  // Starts a long task (disables the window's commands); false when another one runs.
  std::function<bool(int task)> beginTask;
  // Lets pending events run; false once the user aborted the task.
  std::function<bool()> taskContinues;
  std::function<void()> endTask;
  std::function<void(int panel, const QString& text)> status;
  std::function<bool(const QString& question)> confirm;
  std::function<QString(const QString& prompt, const QString& current)> askText;
  std::function<QString(const QString& start)> chooseFolder;
  std::function<void(const QString& title, const QString& text)> showText;
  // The Edit page's tag filter, applied to every file read by a scan (the tag holds the file).
  std::function<bool(TUNItag& tag)> filter;
};

}  // namespace zeb
