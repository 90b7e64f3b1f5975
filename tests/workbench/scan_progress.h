#pragma once
// A scan and Apply progress for tests: records the status panels and cancels after stopAfter files.
#include <QStringList>

#include "workbench/working_list.h"

class TProgress : public zeb::IScanProgress {
 public:
  int stopAfter = -1;
  int files = 0;
  QStringList panel[4];
  void ScanStatus(int p, const QString& text) override { panel[p] << text; }
  bool ScanContinues() override { return stopAfter < 0 || ++files < stopAfter; }
};
