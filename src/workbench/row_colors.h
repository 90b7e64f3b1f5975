#pragma once
// Colour coding of the working list's rows, decided without any GUI type: the result names settings
// colours (TColor) that the grid turns into its own colour values.
#include <QString>

#include <cstdint>
#include <optional>

#include "app/base/settings.h"

namespace zeb {

// Menu "Color coding" (key clr_coding).
enum TColorCoding : int { ccTag = 0, ccBitrate = 1, ccNone = 2 };
// Font styles of ui_cc_LYR2Font.
enum TFontStyleCode : int { fsNone = 0, fsBold = 1, fsItalic = 2, fsUnderline = 3, fsStrikeOut = 4 };

struct TRowColors {
  bool bBack = false;   // a background colour was chosen
  TColor back = 0;
  bool bText = false;   // a text colour was chosen
  TColor text = 0;
  int fontStyle = fsNone;
  bool operator==(const TRowColors&) const = default;
};

// The colours of a data row from its clr_flg and bit cells.
TRowColors RowColors(const QString& clrFlg, const QString& bitrate, int coding, const TgVars& g = gVars());

// 0xRRGGBB of a stored colour (stored as 0x00BBGGRR); empty for a system colour (high byte 255),
// which the GUI takes from its palette.
std::optional<std::uint32_t> ColorToRgb(TColor c);

}  // namespace zeb
