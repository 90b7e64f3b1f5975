#pragma once
// CD drives through libcdio: the drive list with each drive's INQUIRY identification, and the table of
// contents by MMC READ TOC, with libcdio's own reading as the fallback (it is also what a cue-sheet
// image offers, which is how the tests read a "disc" without a drive).
#include "online/freedb_parse.h"

#include <QString>
#include <vector>

namespace zeb {

struct TCdRom {
  QString device;   // the device node, where the original had a drive letter
  QString vendor;   // INQUIRY bytes 8-15, 16-31, 32-35 and 36-55, trailing blanks kept
  QString product;
  QString revision;
  QString vendorSpecific;
  QString Identification() const { return vendor + product + revision; }
};

// The CD drives of the machine; empty when there are none or libcdio finds no usable device driver.
std::vector<TCdRom> ListCdRoms();
// One line per drive: device, ": (", identification, ")".
QStringList CdRomLines(const std::vector<TCdRom>& drives);

// Fills the identification of a drive from a 36..100-byte INQUIRY reply (bounded by the reply).
void FillFromInquiry(TCdRom& drive, const QByteArray& reply);

// The table of contents of the disc in device, or of a ".cue" image; nothing when it is unreadable.
std::optional<TCdToc> ReadCdToc(const QString& device);

}  // namespace zeb
