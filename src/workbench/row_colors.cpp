/*
 * Decides a row's colour coding from the settings without GUI types. In tag mode the clr_flg code
 * is matched against a table of rules, each naming its on/off switch and its two colours in
 * TgVars, and a third flag character may then change the text colour and font. In bit rate mode
 * the parsed rate is compared with the low and high thresholds.
 */
#include "workbench/row_colors.h"

namespace zeb {

namespace {

// Member pointers into TgVars, so one loop can read any rule's switch and colours from the given
// settings.
struct TTagRule {
  const char16_t* code;
  bool prefix;  // compared with the first two characters, else with the whole code
  bool TgVars::*use;
  TColor TgVars::*back;
  TColor TgVars::*text;
};

// Order matters: the first enabled rule that matches wins, and prefix rules compare only two
// characters, so "101" matches the "10" rule.
constexpr TTagRule kTagRules[] = {
    {u"11", true, &TgVars::ui_cc_UseGridColorsBoth, &TgVars::ui_cc_BothB, &TgVars::ui_cc_BothF},
    {u"10", true, &TgVars::ui_cc_UseGridColorsID1, &TgVars::ui_cc_ID1B, &TgVars::ui_cc_ID1F},
    {u"01", true, &TgVars::ui_cc_UseGridColorsID2, &TgVars::ui_cc_ID2B, &TgVars::ui_cc_ID2F},
    {u"00", true, &TgVars::ui_cc_UseGridColorsNone, &TgVars::ui_cc_NoneB, &TgVars::ui_cc_NoneF},
    {u"22", false, &TgVars::ui_cc_UseGridColorsOgg, &TgVars::ui_cc_OggB, &TgVars::ui_cc_OggF},
    {u"02", false, &TgVars::ui_cc_UseGridColorsOggNo, &TgVars::ui_cc_OggNoB, &TgVars::ui_cc_OggNoF},
    {u"33", false, &TgVars::ui_cc_UseGridColorsAPE, &TgVars::ui_cc_APEB, &TgVars::ui_cc_APEF},
    {u"03", false, &TgVars::ui_cc_UseGridColorsAPENo, &TgVars::ui_cc_APENoB, &TgVars::ui_cc_APENoF},
    {u"44", false, &TgVars::ui_cc_UseGridColorsMP4, &TgVars::ui_cc_MP4B, &TgVars::ui_cc_MP4F},
    {u"04", false, &TgVars::ui_cc_UseGridColorsMP4No, &TgVars::ui_cc_MP4NoB, &TgVars::ui_cc_MP4NoF},
};

void Set(TRowColors& c, TColor back, TColor text) {
  c.bBack = c.bText = true;
  c.back = back;
  c.text = text;
}

}  // namespace

TRowColors RowColors(const QString& clrFlg, const QString& bitrate, int coding, const TgVars& g) {
  TRowColors c;
  if (coding == ccTag) {
    const QStringView first2 = QStringView(clrFlg).left(2);
    for (const TTagRule& r : kTagRules) {
      const QStringView code(r.code);
      // A rule whose switch is off is passed over, so a later rule may still match.
      if (g.*r.use && (r.prefix ? first2 == code : QStringView(clrFlg) == code)) {
        Set(c, g.*r.back, g.*r.text);
        break;
      }
    }
    // Runs after the tag rules and overrides only the text colour and font, keeping any background
    // chosen above.
    if (g.ui_cc_UseGridColorsLYR2 && clrFlg.size() == 3 && clrFlg[2] == u'1') {
      c.bText = true;
      c.text = g.ui_cc_LYR2F;
      c.fontStyle = g.ui_cc_LYR2Font;
    }
  } else if (coding == ccBitrate) {
    bool ok = false;
    // For example "~192 " reads as 192; text that is not a number, or zero, leaves the row
    // uncoloured.
    const int rate = QString(bitrate).remove(u'~').trimmed().toInt(&ok);
    if (ok && rate > 0) {
      // A rate equal to either threshold falls through to the normal colours.
      if (rate < g.ui_cc_LowBitrate && g.ui_cc_UseGridColorsLow) Set(c, g.ui_cc_LowB, g.ui_cc_LowF);
      else if (rate > g.ui_cc_HighBitrate && g.ui_cc_UseGridColorsHigh) Set(c, g.ui_cc_HighB, g.ui_cc_HighF);
      else if (g.ui_cc_UseGridColorsNor) Set(c, g.ui_cc_NorB, g.ui_cc_NorF);
    }
  }
  return c;
}

std::optional<std::uint32_t> ColorToRgb(TColor c) {
  const auto v = static_cast<std::uint32_t>(c);
  if ((v >> 24) == 0xFFu) return std::nullopt;
  // Swaps the red and blue bytes, e.g. 0x000000FF becomes 0xFF0000.
  return ((v & 0xFFu) << 16) | (v & 0xFF00u) | ((v >> 16) & 0xFFu);
}

}  // namespace zeb
