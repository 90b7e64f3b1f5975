/*
 * Loads and saves the program's option record, one TgVars reached through gVars, from zeb.ini and
 * lib.ini in the program folder. Both files are opened on first use. Each plain key is named once,
 * in a templated key-group function that runs either with TReader to fill the record or with
 * TWriter to store it, so both directions visit the same keys in the same order. Replace lists,
 * separators, workflow steps, tag-format globals and field mappings have hand-written read and
 * write pairs. LoadSettingsRecord and SaveSettings run all of this between BeginUpdate and
 * EndUpdate on each file; loading then rebuilds derived lists from the strings just read.
 */
#include "app/base/settings.h"

#include "app/base/codec.h"
#include "app/base/comma_text.h"
#include "app/base/ini_file.h"
#include "app/base/paths.h"
#include "app/base/tag_globals.h"

#include <QStorageInfo>

#include <algorithm>
#include <memory>

namespace zeb {

namespace {

// zeb.ini sections
const QString kGeneral = QStringLiteral("General");
const QString kRename = QStringLiteral("Rename");
const QString kTag = QStringLiteral("Tag");
const QString kMisc = QStringLiteral("Misc");
const QString kFreedb = QStringLiteral("freedb");
const QString kOnline = QStringLiteral("Online");
const QString kOrganize = QStringLiteral("Organize");
// This is an index section: key "matrix<n>" holds the section name of the n-th replace list.
const QString kMatrixes = QStringLiteral("RenMatrixes");
// This is an index section: key "flow<n>" names the section "wf_<n>" of the n-th workflow step.
const QString kWorkFlow = QStringLiteral("WorkFlow");
// lib.ini sections
const QString kPlay = QStringLiteral("Play");
const QString kUpdate = QStringLiteral("Update");

// Replace-list sections are "___" + list name, workflow sections "wf_" + step index.
const QString kMatrixPrefix = QStringLiteral("___");
const QString kFlowPrefix = QStringLiteral("wf_");

// Both files are created together by OpenSettingsFiles and replaced as a pair whenever it is
// called again. ZebIni and LibIni call it when their own pointer is empty.
struct TSettingsFiles {
  std::unique_ptr<TIniFile> zeb;
  std::unique_ptr<TIniFile> lib;
};

TSettingsFiles& Files() {
  static TSettingsFiles files;
  return files;
}

// A default-constructed record that is never changed. It supplies the default value for each key a
// group reads.
const TgVars& Defaults() {
  static const TgVars d;
  return d;
}

QString InQuotes(const QString& v) { return u'"' + v + u'"'; }

// One character per flag: '1' for true, '0' for false. For example, {true, false, true} gives
// "101".
QString FlagString(const std::vector<bool>& flags) {
  QString s;
  s.reserve(qsizetype(flags.size()));
  for (bool f : flags) s += f ? u'1' : u'0';
  return s;
}

// Positions past the end read as false. A flag string shorter than its list therefore leaves the
// remaining rows unflagged; "10" at index 5 gives false.
bool FlagAt(const QString& flags, size_t i) { return qsizetype(i) < flags.size() && flags[qsizetype(i)] == u'1'; }

// Empty pieces are dropped: "a;;b;" gives "a" and "b".
QStringList SplitSemicolons(const QString& text) { return text.split(u';', Qt::SkipEmptyParts); }

// The text-to-Boolean rule of the mapping flags: any integer (non-zero is true) or True/False.
bool TextToBool(const QString& text, bool* out) {
  const QString t = text.trimmed();
  bool ok = false;
  // Integers are tried first on the trimmed text, so "-1", "0" and " 2 " all parse and any
  // non-zero number means true. Text that is neither an integer nor true/false returns false, and
  // the caller then skips the whole entry.
  const qlonglong n = t.toLongLong(&ok);
  if (ok) {
    *out = n != 0;
    return true;
  }
  if (t.compare(u"true", Qt::CaseInsensitive) == 0) {
    *out = true;
    return true;
  }
  if (t.compare(u"false", Qt::CaseInsensitive) == 0) {
    *out = false;
    return true;
  }
  return false;
}

// Settings keys are listed once, in the key-group functions below, and run either through TReader
// (loading) or TWriter (saving); the two directions therefore cannot drift apart.
class TReader {
 public:
  // kReading lets a key-group function run a step for one direction only, through if constexpr.
  static constexpr bool kReading = true;
  explicit TReader(const TIniFile& ini) : ini_(ini) {}

  // Each overload stores the file's value, or def when the key is missing.
  void Key(const QString& sec, const QString& key, bool& f, bool def) { f = ini_.ReadBool(sec, key, def); }
  void Key(const QString& sec, const QString& key, int& f, int def) { f = ini_.ReadInteger(sec, key, def); }
  void Key(const QString& sec, const QString& key, QString& f, const QString& def) {
    f = ini_.ReadString(sec, key, def);
  }
  // A value the saver writes inside double quotes.
  void Quoted(const QString& sec, const QString& key, QString& f, const QString& def) { Key(sec, key, f, def); }
  // A word list held trimmed with one space on each side.
  void Words(const QString& sec, const QString& key, QString& f) {
    // Leading and trailing spaces are trimmed and exactly one space is put back on each side;
    // inner spaces stay. A missing or empty key gives "  ", two spaces, never an empty string.
    f = u' ' + ini_.ReadString(sec, key, QString()).trimmed() + u' ';
  }
  // A token mask: per-cent signs become hash signs.
  void Mask(const QString& sec, const QString& key, QString& f) {
    // For example, "%A% - %T%" is held as "#A# - #T#". The writer stores the held form, so the
    // file keeps hash signs once it has been saved.
    f = ini_.ReadString(sec, key, QString()).replace(u'%', u'#');
  }

 private:
  const TIniFile& ini_;
};

class TWriter {
 public:
  static constexpr bool kReading = false;
  explicit TWriter(TIniFile& ini) : ini_(ini) {}

  // The default argument is ignored when writing. Each write's success is folded into ok_ through
  // Done.
  void Key(const QString& sec, const QString& key, bool f, bool) { Done(ini_.WriteBool(sec, key, f)); }
  void Key(const QString& sec, const QString& key, int f, int) { Done(ini_.WriteInteger(sec, key, f)); }
  void Key(const QString& sec, const QString& key, const QString& f, const QString&) {
    Done(ini_.WriteString(sec, key, f));
  }
  void Quoted(const QString& sec, const QString& key, const QString& f, const QString&) {
    // The value is wrapped in double quotes. The reader has no unquoting step of its own and takes
    // whatever ReadString returns.
    Done(ini_.WriteString(sec, key, InQuotes(f)));
  }
  void Words(const QString& sec, const QString& key, const QString& f) {
    // Only the trimmed form is stored, so the padding spaces that Words adds on reading are not
    // saved.
    Done(ini_.WriteString(sec, key, f.trimmed()));
  }
  void Mask(const QString& sec, const QString& key, const QString& f) {
    Done(ini_.WriteString(sec, key, InQuotes(f)));
  }

  bool Ok() const { return ok_; }
  // The flag is sticky: once any write fails, Ok stays false, while later writes still run.
  void Done(bool ok) { ok_ = ok_ && ok; }

 private:
  TIniFile& ini_;
  bool ok_ = true;
};

// ---- key groups, in the order of loading and saving ----

template <class Io>
void RenameTagAndCaseKeys(Io& io, TgVars& g, const TgVars& d) {
  // A group mixes sections, so moving a key to another group changes where it falls in the load
  // order and the save order, but not which section it goes to.
  io.Key(kRename, "use-format", g.ren_use_format, d.ren_use_format);
  io.Key(kRename, "format-text", g.ren_format_text, d.ren_format_text);
  io.Key(kRename, "illegalchars", g.ren_illegal_action, d.ren_illegal_action);
  io.Key(kRename, "illegalcharsrepl", g.ren_illegal_repl, d.ren_illegal_repl);
  io.Key(kRename, "trim", g.ren_trim, d.ren_trim);

  // tag_PaddingIndex is read here, earlier in loading than ReadTagGlobals, which turns it into
  // paddingBytes.
  io.Key(kGeneral, "padding", g.tag_PaddingIndex, d.tag_PaddingIndex);
  io.Key(kGeneral, "main-tag", g.tag_ID3ReadOrder, d.tag_ID3ReadOrder);
  io.Key(kGeneral, "tagid3upd", g.tag_UpdateID3, d.tag_UpdateID3);
  io.Key(kGeneral, "tagid31rem", g.tag_RemoveID3v1, d.tag_RemoveID3v1);
  io.Key(kGeneral, "tagid32rem", g.tag_RemoveID3v2, d.tag_RemoveID3v2);
  io.Key(kGeneral, "lyr3batch", g.tag_UseLYRICS3Batch, d.tag_UseLYRICS3Batch);
  io.Key(kGeneral, "fitextra", g.tag_Fit21IgnoreExtra, d.tag_Fit21IgnoreExtra);
  io.Key(kGeneral, "fitgenre", g.tag_Fit21IgnoreGenre, d.tag_Fit21IgnoreGenre);
  io.Key(kGeneral, "fitempty", g.tag_Fit21UpdateEmptyOnly, d.tag_Fit21UpdateEmptyOnly);
  io.Key(kGeneral, "clearvalonchange", g.tag_ClearValuesOnFolderChange, d.tag_ClearValuesOnFolderChange);

  io.Key(kTag, "trim", g.tag_trim, d.tag_trim);
  io.Key(kTag, "upd-empty", g.tag_UpdEmpty, d.tag_UpdEmpty);
  io.Key(kTag, "upd-revertempty", g.tag_RevertToTag, d.tag_RevertToTag);

  // The word lists that follow go through Words, so they are held with a space added on each side.
  io.Key(kRename, "wordsepar", g.case_opt_sWordSepar, d.case_opt_sWordSepar);
  io.Words(kRename, "properupper", g.case_opt_sProperUpper);
  io.Words(kRename, "properlower", g.case_opt_sProperLower);
  io.Key(kRename, "lower_ignore_after", g.case_opt_bProperLowerIgnoreAfter, d.case_opt_bProperLowerIgnoreAfter);
  io.Key(kRename, "lower_ignore_separ", g.case_opt_sProperLowerIgnoreAfter, d.case_opt_sProperLowerIgnoreAfter);
  io.Key(kRename, "lower_ignore_after_skipspaces", g.case_opt_bProperLowerIgnoreAfterSkipSpaces,
         d.case_opt_bProperLowerIgnoreAfterSkipSpaces);
  io.Quoted(kRename, "properexcept", g.case_opt_sProperExcept, d.case_opt_sProperExcept);
  io.Key(kRename, "properfirstupper", g.case_opt_bProperFirstUpper, d.case_opt_bProperFirstUpper);
  io.Key(kRename, "extlower", g.case_opt_bProperExtLower, d.case_opt_bProperExtLower);
  io.Key(kRename, "quoted_upper", g.case_opt_bProperQuottedWords, d.case_opt_bProperQuottedWords);
  io.Key(kRename, "quoted_upper_inc", g.case_opt_bProperQuottedWordsIncomplete,
         d.case_opt_bProperQuottedWordsIncomplete);
  io.Key(kRename, "wordsepar_long", g.case_opt_sSentenceSepar, d.case_opt_sSentenceSepar);
}

template <class Io>
void TokenTrackDiscVarKeys(Io& io, TgVars& g, const TgVars& d) {
  io.Key(kGeneral, "conssepar", g.tokens_cons_separ, d.tokens_cons_separ);
  io.Mask(kGeneral, "tokenmaskfile", g.tokens_file_mask);
  io.Mask(kGeneral, "tokenmaskfolder", g.tokens_folder_mask);
  io.Key(kGeneral, "tokenusesepar", g.tokens_use_separ, d.tokens_use_separ);
  io.Key(kGeneral, "tokenusemask", g.tokens_use_mask, d.tokens_use_mask);
  io.Key(kGeneral, "tokenuseboth", g.tokens_use_both, d.tokens_use_both);

  io.Key(kGeneral, "cleanupdatetrack", g.track_clean, d.track_clean);
  io.Key(kGeneral, "cleantrackrenameonly", g.track_cleanRenameOnly, d.track_cleanRenameOnly);
  io.Key(kGeneral, "trackxxnn", g.track_onlineStyle, d.track_onlineStyle);
  io.Key(kRename, "trkpad", g.track_padding, d.track_padding);
  io.Key(kRename, "trkpadtags", g.track_paddingTags, d.track_paddingTags);
  io.Key(kGeneral, "cleanupdatedisc", g.disc_clean, d.disc_clean);
  io.Key(kGeneral, "cleandiscrenameonly", g.disc_cleanRenameOnly, d.disc_cleanRenameOnly);
  io.Key(kRename, "discpad", g.disc_padding, d.disc_padding);
  io.Key(kRename, "discpadtags", g.disc_paddingTags, d.disc_paddingTags);

  io.Key(kGeneral, "trimvars", g.vars_trim, d.vars_trim);
  io.Key(kGeneral, "numberstart", g.vars_num_start, d.vars_num_start);
  io.Key(kGeneral, "numberpad", g.vars_num_pad, d.vars_num_pad);
  io.Key(kGeneral, "numberreset", g.vars_num_reset, d.vars_num_reset);
  io.Key(kGeneral, "foldervarex", g.vars_folder_except, d.vars_folder_except);
  // The default is empty on purpose, so that the reading-only step below can tell a missing or
  // blank list apart and put the built-in one in its place.
  io.Quoted(kGeneral, "uservarlist", g.vars_user_list, QString());
  if constexpr (Io::kReading) {
    // Only on loading: a missing or empty list becomes the built-in list. Saving writes whatever
    // the record holds.
    if (g.vars_user_list.isEmpty()) g.vars_user_list = DefaultUserVarList();
  }
}

template <class Io>
void PlaylistAndUserFieldKeys(Io& io, TgVars& g, const TgVars& d) {
  io.Key(kMisc, "listfolderindex", g.pls_items_format_idx, d.pls_items_format_idx);
  io.Key(kMisc, "listdriveindex", g.pls_items_drive_idx, d.pls_items_drive_idx);
  io.Key(kMisc, "listfoldercustom", g.pls_items_custom, d.pls_items_custom);
  io.Key(kMisc, "m3uplsextended", g.pls_m3u_extended, d.pls_m3u_extended);
  io.Key(kMisc, "listextformat", g.pls_ext_inf, d.pls_ext_inf);

  io.Quoted(kGeneral, "extrafields", g.extra_fld, d.extra_fld);
  io.Key(kGeneral, "fileopfolder", g.misc_LastFolderUsed, d.misc_LastFolderUsed);
  io.Key(kGeneral, "autoshowlog", g.misc_AutoShowLOG, d.misc_AutoShowLOG);
  io.Key(kGeneral, "usebin", g.misc_use_bin, d.misc_use_bin);
}

template <class Io>
void OnlineKeys(Io& io, TgVars& g, const TgVars& d) {
  io.Key(kFreedb, "protocol", g.onl_freeDbProtocol, d.onl_freeDbProtocol);
  io.Key(kFreedb, "cgipath", g.onl_freeDbCGI, d.onl_freeDbCGI);
  io.Key(kFreedb, "proto56", g.onl_freeDbProto56, d.onl_freeDbProto56);
  io.Key(kFreedb, "cd_interface", g.onl_CdInterFace, d.onl_CdInterFace);
  io.Key(kFreedb, "togetfmt", g.onl_TogetFormat, d.onl_TogetFormat);
  io.Key(kFreedb, "commentfmt", g.onl_CommentFormat, d.onl_CommentFormat);
  io.Key(kFreedb, "creditsfmt", g.onl_CreditsFormat, d.onl_CreditsFormat);
  io.Key(kFreedb, "picturefmt", g.onl_PictureFormat, d.onl_PictureFormat);

  io.Key(kGeneral, "clearonline", g.onl_useBlank, d.onl_useBlank);
  io.Key(kGeneral, "wrapcomments", g.onl_WrapComments, d.onl_WrapComments);
  io.Key(kGeneral, "wraplen", g.onl_WrapCommentsLen, d.onl_WrapCommentsLen);

  io.Key(kOnline, "trackwarningicon", g.onl_TrackCheckIcon, d.onl_TrackCheckIcon);
  io.Key(kOnline, "picadd", g.onl_AppendPict, d.onl_AppendPict);
  io.Key(kOnline, "cred_sort", g.onl_CreditsSort, d.onl_CreditsSort);
  io.Key(kOnline, "varartists", g.onl_UseVariousArtists, d.onl_UseVariousArtists);
  io.Key(kOnline, "durdif", g.onl_DurDiff, d.onl_DurDiff);
  io.Key(kOnline, "varartistskeep", g.onl_VariousKeepArtistinTitle, d.onl_VariousKeepArtistinTitle);
  io.Key(kOnline, "connect_timeout", g.onl_ConnectTimeout, d.onl_ConnectTimeout);
  io.Key(kOnline, "read_timeout", g.onl_ReadTimeout, d.onl_ReadTimeout);
  io.Key(kOnline, "project_url", g.onl_ProjectUrl, d.onl_ProjectUrl);
  io.Key(kOnline, "mb_server", g.onl_MbServer, d.onl_MbServer);
  io.Key(kOnline, "caa_server", g.onl_CaaServer, d.onl_CaaServer);
  io.Key(kOnline, "asin_server", g.onl_AsinServer, d.onl_AsinServer);
  io.Key(kOnline, "mb_limit", g.onl_MbLimit, d.onl_MbLimit);
  io.Key(kOnline, "mb_rel", g.onl_MbRel, d.onl_MbRel);
  io.Key(kOnline, "forcevarious", g.onl_ForceVarious, d.onl_ForceVarious);
}

template <class Io>
void InterfaceAndColourKeys(Io& io, TgVars& g, const TgVars& d) {
  io.Key(kGeneral, "griddialog", g.gen_GridDialog, d.gen_GridDialog);
  io.Key(kGeneral, "clearfilters", g.gen_ClearAllFilters, d.gen_ClearAllFilters);
  io.Key(kGeneral, "defpage", g.gen_defPage, d.gen_defPage);
  io.Key(kGeneral, "restpath", g.gen_LastFolder, d.gen_LastFolder);
  io.Key(kGeneral, "restroot", g.gen_LastRoot, d.gen_LastRoot);
  io.Key(kGeneral, "mintotray", g.gen_MinTotray, d.gen_MinTotray);
  io.Key(kGeneral, "subpages", g.gen_Subpage, d.gen_Subpage);
  io.Key(kGeneral, "clearlists", g.gen_ClearListsOnFolderChange, d.gen_ClearListsOnFolderChange);
  io.Key(kGeneral, "hideonencdec", g.gen_HideOnEncodeDecode, d.gen_HideOnEncodeDecode);
  io.Key(kGeneral, "starttagdlg", g.gen_AutoStartUpdateDialog, d.gen_AutoStartUpdateDialog);
  io.Key(kGeneral, "writeunchanged", g.gen_WriteUnchanged, d.gen_WriteUnchanged);
  io.Key(kGeneral, "askdiscard", g.gen_AskDiscard, d.gen_AskDiscard);
  io.Key(kGeneral, "usergenres", g.gen_UserGenres, d.gen_UserGenres);
  io.Key(kGeneral, "fulleditflg", g.gen_FullTagEditFlag, d.gen_FullTagEditFlag);
  io.Key(kRename, "foldermasks", g.gen_FolderRenameMasks, d.gen_FolderRenameMasks);

  io.Key(kGeneral, "dlg_use_current_folder", g.ui_current_folder_opensavedlg, d.ui_current_folder_opensavedlg);
  io.Key(kGeneral, "ui_grid_focusrect", g.ui_grid_focusrect, d.ui_grid_focusrect);
  io.Key(kGeneral, "ui_grid_focushelper", g.ui_grid_focushelper, d.ui_grid_focushelper);
  io.Key(kGeneral, "ui_grid_hightlightrow", g.ui_grid_hightlightrow, d.ui_grid_hightlightrow);
  io.Key(kGeneral, "ui_grid_hightlightrowcolor", g.ui_grid_hightlightrowcolor, d.ui_grid_hightlightrowcolor);
  io.Key(kGeneral, "ui_grid_hightlightrowmode", g.ui_grid_hightlightrowmode, d.ui_grid_hightlightrowmode);
  io.Key(kGeneral, "ui_grid_hightlightcol", g.ui_grid_hightlightcol, d.ui_grid_hightlightcol);
  io.Key(kGeneral, "ui_grid_hightlightcolcolor", g.ui_grid_hightlightcolcolor, d.ui_grid_hightlightcolcolor);
  io.Key(kGeneral, "ui_grid_hightlightcolmode", g.ui_grid_hightlightcolmode, d.ui_grid_hightlightcolmode);
  io.Key(kGeneral, "griddupautozise", g.ui_grid_dupAutoSize, d.ui_grid_dupAutoSize);
  io.Key(kGeneral, "tagprenocasesort", g.ui_grid_NoCaseSort, d.ui_grid_NoCaseSort);
  io.Key(kGeneral, "gridonlyfilenames", g.ui_grid_ShowOnlyFileNames, d.ui_grid_ShowOnlyFileNames);
  io.Key(kGeneral, "synchscroll", g.ui_grid_SynchScroll, d.ui_grid_SynchScroll);
  io.Key(kGeneral, "showgridlines", g.ui_grid_lines, d.ui_grid_lines);
  io.Key(kGeneral, "ui_tabvis", g.ui_tabvis, d.ui_tabvis);

  // Colour switches and colours; the defaults that name another key take the value just read for it.
  io.Key(kGeneral, "usegrdcolorsbo", g.ui_cc_UseGridColorsBoth, d.ui_cc_UseGridColorsBoth);
  io.Key(kGeneral, "usegrdcolorsid1", g.ui_cc_UseGridColorsID1, d.ui_cc_UseGridColorsID1);
  io.Key(kGeneral, "usegrdcolorsid2", g.ui_cc_UseGridColorsID2, d.ui_cc_UseGridColorsID2);
  io.Key(kGeneral, "usegrdcolorsno", g.ui_cc_UseGridColorsNone, d.ui_cc_UseGridColorsNone);
  io.Key(kGeneral, "usegrdcolorsl2", g.ui_cc_UseGridColorsLYR2, d.ui_cc_UseGridColorsLYR2);
  // Example: when "usegrdcolorsogg" is missing, the Ogg switch takes the value just read for
  // "usegrdcolorsbo", not the compiled default. This only works because the key it borrows from is
  // read first.
  io.Key(kGeneral, "usegrdcolorsogg", g.ui_cc_UseGridColorsOgg, g.ui_cc_UseGridColorsBoth);
  io.Key(kGeneral, "usegrdcolorsoggno", g.ui_cc_UseGridColorsOggNo, g.ui_cc_UseGridColorsNone);
  io.Key(kGeneral, "usegrdcolorsAPE", g.ui_cc_UseGridColorsAPE, g.ui_cc_UseGridColorsBoth);
  io.Key(kGeneral, "usegrdcolorsAPEno", g.ui_cc_UseGridColorsAPENo, g.ui_cc_UseGridColorsNone);
  io.Key(kGeneral, "usegrdcolorsMP4", g.ui_cc_UseGridColorsMP4, g.ui_cc_UseGridColorsBoth);
  io.Key(kGeneral, "usegrdcolorsMP4no", g.ui_cc_UseGridColorsMP4No, g.ui_cc_UseGridColorsNone);
  io.Key(kGeneral, "usegrdcolorslow", g.ui_cc_UseGridColorsLow, d.ui_cc_UseGridColorsLow);
  io.Key(kGeneral, "usegrdcolorsnor", g.ui_cc_UseGridColorsNor, d.ui_cc_UseGridColorsNor);
  io.Key(kGeneral, "usegrdcolorshigh", g.ui_cc_UseGridColorsHigh, d.ui_cc_UseGridColorsHigh);

  io.Key(kGeneral, "bothB", g.ui_cc_BothB, d.ui_cc_BothB);
  io.Key(kGeneral, "bothF", g.ui_cc_BothF, d.ui_cc_BothF);
  io.Key(kGeneral, "id1B", g.ui_cc_ID1B, d.ui_cc_ID1B);
  io.Key(kGeneral, "id1F", g.ui_cc_ID1F, d.ui_cc_ID1F);
  io.Key(kGeneral, "id2B", g.ui_cc_ID2B, d.ui_cc_ID2B);
  io.Key(kGeneral, "id2F", g.ui_cc_ID2F, d.ui_cc_ID2F);
  io.Key(kGeneral, "noneB", g.ui_cc_NoneB, d.ui_cc_NoneB);
  io.Key(kGeneral, "noneF", g.ui_cc_NoneF, d.ui_cc_NoneF);
  io.Key(kGeneral, "lyr2F", g.ui_cc_LYR2F, d.ui_cc_LYR2F);
  // These defaults borrow bothB, bothF, noneB and noneF, which are read a few lines above. Moving
  // these lines above those keys would make them borrow the record's previous values instead.
  io.Key(kGeneral, "oggB", g.ui_cc_OggB, g.ui_cc_BothB);
  io.Key(kGeneral, "oggF", g.ui_cc_OggF, g.ui_cc_BothF);
  io.Key(kGeneral, "oggnoB", g.ui_cc_OggNoB, g.ui_cc_NoneB);
  io.Key(kGeneral, "oggnoF", g.ui_cc_OggNoF, g.ui_cc_NoneF);
  io.Key(kGeneral, "APEB", g.ui_cc_APEB, g.ui_cc_BothB);
  io.Key(kGeneral, "APEF", g.ui_cc_APEF, g.ui_cc_BothF);
  io.Key(kGeneral, "APEnoB", g.ui_cc_APENoB, g.ui_cc_NoneB);
  io.Key(kGeneral, "APEnoF", g.ui_cc_APENoF, g.ui_cc_NoneF);
  io.Key(kGeneral, "MP4B", g.ui_cc_MP4B, g.ui_cc_BothB);
  io.Key(kGeneral, "MP4F", g.ui_cc_MP4F, g.ui_cc_BothF);
  io.Key(kGeneral, "MP4noB", g.ui_cc_MP4NoB, g.ui_cc_NoneB);
  io.Key(kGeneral, "MP4noF", g.ui_cc_MP4NoF, g.ui_cc_NoneF);
  io.Key(kGeneral, "lowB", g.ui_cc_LowB, d.ui_cc_LowB);
  io.Key(kGeneral, "lowF", g.ui_cc_LowF, d.ui_cc_LowF);
  io.Key(kGeneral, "norB", g.ui_cc_NorB, d.ui_cc_NorB);
  io.Key(kGeneral, "norF", g.ui_cc_NorF, d.ui_cc_NorF);
  io.Key(kGeneral, "highB", g.ui_cc_HighB, d.ui_cc_HighB);
  io.Key(kGeneral, "highF", g.ui_cc_HighF, d.ui_cc_HighF);
  io.Key(kGeneral, "lyrfont", g.ui_cc_LYR2Font, d.ui_cc_LYR2Font);
  io.Key(kGeneral, "lowbitrate", g.ui_cc_LowBitrate, d.ui_cc_LowBitrate);
  io.Key(kGeneral, "highbitrate", g.ui_cc_HighBitrate, d.ui_cc_HighBitrate);
  io.Key(kGeneral, "griddupclr", g.ui_cc_GridDupColor, d.ui_cc_GridDupColor);
}

template <class Io>
void ScriptIndexKeys(Io& io, TgVars& g, const TgVars& d) {
  io.Key(kTag, "scriptidx", g.script_TagIdx, d.script_TagIdx);
  // Two keys are named "scriptidx", one in [Tag] and one in [Online], held in separate fields.
  io.Key(kOnline, "scriptidx", g.script_OnlineIdx, d.script_OnlineIdx);
  io.Key(kOnline, "scriptidx2", g.script_OnlineAlbIdx, d.script_OnlineAlbIdx);
  // The restructure presets write this one.
  if constexpr (Io::kReading) io.Key(kOrganize, "scriptidx", g.script_StructIdx, d.script_StructIdx);
}

template <class Io>
void LibraryKeys(Io& io, TgVars& g, const TgVars& d) {
  // This and the rest of the group go through the lib.ini reader or writer that the caller passes
  // in, not zeb.ini.
  io.Quoted(kMisc, "path", g.lib_path, d.lib_path);
  io.Key(kMisc, "subpage", g.lib_subpageusage, d.lib_subpageusage);
  io.Key(kMisc, "1stlevelclear", g.lib_cleargridon1stlevel, d.lib_cleargridon1stlevel);
  io.Key(kMisc, "vollabel", g.lib_volumelabeling, d.lib_volumelabeling);
  io.Key(kMisc, "noconfsimple", g.lib_NoConfirmation4Simple, d.lib_NoConfirmation4Simple);
  io.Key(kMisc, "extraconf", g.lib_ExtraConfirmation, d.lib_ExtraConfirmation);

  io.Quoted(kPlay, "player", g.lib_player, d.lib_player);
  io.Key(kPlay, "play_cmd", g.lib_play_cmd, d.lib_play_cmd);
  io.Key(kPlay, "enq_cmd", g.lib_enq_cmd, d.lib_enq_cmd);
  io.Key(kPlay, "play_def_action", g.lib_play_def_action, d.lib_play_def_action);

  io.Key(kUpdate, "syncren", g.lib_sync_rename, d.lib_sync_rename);
  io.Key(kUpdate, "synctag", g.lib_sync_tag, d.lib_sync_tag);
  io.Key(kUpdate, "alb2tracks", g.lib_alb2tracks, d.lib_alb2tracks);
  io.Key(kUpdate, "syncrate", g.lib_sync_rate, d.lib_sync_rate);
  io.Key(kUpdate, "alb-picusetag", g.lib_pic_tag, d.lib_pic_tag);
  io.Key(kUpdate, "alb-picusefld", g.lib_pic_folder, d.lib_pic_folder);
  io.Key(kUpdate, "alb-picfront", g.lib_pic_frontmask, d.lib_pic_frontmask);
  io.Key(kUpdate, "alb-picback", g.lib_pic_backmask, d.lib_pic_backmask);
  io.Key(kUpdate, "alb-picinside", g.lib_pic_insidemask, d.lib_pic_insidemask);
  io.Key(kUpdate, "alb-picother", g.lib_pic_othermask, d.lib_pic_othermask);
  io.Key(kUpdate, "alb-picexistupd", g.lib_pic_upd, d.lib_pic_upd);
  io.Key(kUpdate, "alb-revusetag", g.lib_rev_tag, d.lib_rev_tag);
  io.Key(kUpdate, "alb-revtaglen", g.lib_rev_tag_length, d.lib_rev_tag_length);
  io.Key(kUpdate, "alb-revclrcom", g.lib_rev_tag_clearcomment, d.lib_rev_tag_clearcomment);
  io.Key(kUpdate, "alb-revusetxt", g.lib_rev_file, d.lib_rev_file);
  io.Key(kUpdate, "alb-revtxt", g.lib_rev_mask, d.lib_rev_mask);
  io.Key(kUpdate, "alb-revexistupd", g.lib_rev_upd, d.lib_rev_upd);
  io.Key(kUpdate, "alb-creusetag", g.lib_cre_tag, d.lib_cre_tag);
  io.Key(kUpdate, "alb-creexistupd", g.lib_cre_upd, d.lib_cre_upd);
  io.Key(kUpdate, "trk-md5", g.lib_md5, d.lib_md5);
  io.Key(kUpdate, "alb-md5upd", g.lib_md5_upd, d.lib_md5_upd);
  io.Key(kUpdate, "art-altthe", g.lib_altartthe, d.lib_altartthe);
  io.Key(kUpdate, "art-altupto", g.lib_altartupto, d.lib_altartupto);
  io.Key(kUpdate, "trk-extra", g.lib_trkextra, d.lib_trkextra);
  io.Key(kUpdate, "trk-extraupd", g.lib_trkextraupd, d.lib_trkextraupd);
  io.Key(kUpdate, "trk-user", g.lib_trkuser, d.lib_trkuser);
  io.Key(kUpdate, "trk-userupd", g.lib_trkuserupd, d.lib_trkuserupd);
}

// ---- replace lists ----

QString MatrixKey(size_t index) { return QStringLiteral("matrix") + QString::number(index); }
// A list named "Tidy" lives in the section "___Tidy".
QString MatrixSection(const TMatrixList& list) { return kMatrixPrefix + list.name; }

// Rows come from parallel lists, and the source list sets the count. A shorter target gives empty
// replacements, and missing regex or case flags read as false. Example: source "a","b", target "x"
// and regex "1" give a→x as a regular expression and b→"" as plain text. Both ignore flags default
// to false.
void ReadMatrixSection(const TIniFile& ini, const QString& section, TMatrixList& list) {
  list.ignore_normal = ini.ReadBool(section, "ignore_normal", false);
  list.ignore_square = ini.ReadBool(section, "ignore_square", false);
  const QStringList source = FromCommaText(ini.ReadString(section, "source", QString()));
  const QStringList target = FromCommaText(ini.ReadString(section, "target", QString()));
  const QString regex = ini.ReadString(section, "regex", QString());
  const QString cases = ini.ReadString(section, "case", QString());
  // Existing rows are replaced, not extended.
  list.matrix.clear();
  list.matrix.reserve(size_t(source.size()));
  for (qsizetype i = 0; i < source.size(); ++i) {
    TMatrix row;
    row.this_ = source[i];
    row.with_this = i < target.size() ? target[i] : QString();
    row.is_regex = FlagAt(regex, size_t(i));
    row.is_case = FlagAt(cases, size_t(i));
    list.matrix.push_back(row);
  }
}

// Writes the "matrix<index>" key and the list's section (replacing what the section held).
bool WriteMatrixList(TIniFile& ini, size_t index, const TMatrixList& list) {
  const QString section = MatrixSection(list);
  QStringList source, target;
  std::vector<bool> regex, cases;
  for (const TMatrix& row : list.matrix) {
    source << row.this_;
    target << row.with_this;
    regex.push_back(row.is_regex);
    cases.push_back(row.is_case);
  }
  // The section is erased before it is rewritten, so keys from an earlier version of the list
  // cannot remain. Every later write runs even after a failure, and the results are combined with
  // and.
  bool ok = ini.EraseSection(section);
  ok = ini.WriteString(kMatrixes, MatrixKey(index), section) && ok;
  ok = ini.WriteBool(section, "ignore_normal", list.ignore_normal) && ok;
  ok = ini.WriteBool(section, "ignore_square", list.ignore_square) && ok;
  ok = ini.WriteString(section, "source", InQuotes(ToCommaText(source))) && ok;
  ok = ini.WriteString(section, "target", InQuotes(ToCommaText(target))) && ok;
  ok = ini.WriteString(section, "regex", FlagString(regex)) && ok;
  ok = ini.WriteString(section, "case", FlagString(cases)) && ok;
  return ok;
}

// Lists follow the order in which the index section yields its values. An entry naming an empty or
// absent section is skipped, so the numbers in the keys need not be contiguous. The list name is
// the section name with its first three characters cut off.
void ReadMatrixLists(const TIniFile& ini, TgVars& g) {
  g.matrix_list.clear();
  for (const auto& [key, section] : ini.ReadSectionValues(kMatrixes)) {
    if (section.isEmpty() || !ini.SectionExists(section)) continue;
    TMatrixList list;
    list.name = section.mid(3);
    ReadMatrixSection(ini, section, list);
    g.matrix_list.push_back(std::move(list));
  }
}

// Removes the sections an index section (RenMatrixes, WorkFlow) names, then the index itself. Only
// sections with the list's own prefix are removed, so a damaged index cannot take "General" with it.
bool EraseListedSections(TIniFile& ini, const QString& index, const QString& prefix) {
  bool ok = true;
  for (const auto& [key, section] : ini.ReadSectionValues(index))
    if (section.size() > 0 && section.startsWith(prefix, Qt::CaseInsensitive)) ok = ini.EraseSection(section) && ok;
  return ini.EraseSection(index) && ok;
}

bool WriteMatrixLists(TIniFile& ini, const TgVars& g) {
  // Every listed section and the index itself go first, so a list removed from the record leaves
  // nothing behind. The remaining lists are then rewritten with indices counting up from 0.
  bool ok = EraseListedSections(ini, kMatrixes, kMatrixPrefix);
  for (size_t i = 0; i < g.matrix_list.size(); ++i) ok = WriteMatrixList(ini, i, g.matrix_list[i]) && ok;
  return ok;
}

// ---- token separators ----

void ReadSeparators(const TIniFile& ini, TgVars& g) {
  // When both keys are missing, the result is a single separator "-", selected.
  const QString sel = ini.ReadString(kGeneral, "separ_sel", QStringLiteral("1"));
  const QStringList values = FromCommaText(ini.ReadString(kGeneral, "separ_val", QStringLiteral("-")));
  g.tokens_aSepar.clear();
  // The value list sets the count; the n-th character of separ_sel selects the n-th value.
  for (qsizetype i = 0; i < values.size(); ++i) g.tokens_aSepar.push_back({FlagAt(sel, size_t(i)), values[i]});
}

bool WriteSeparators(TIniFile& ini, const TgVars& g) {
  QStringList values;
  std::vector<bool> sel;
  for (const TBoolStringList& s : g.tokens_aSepar) {
    values << s.value;
    sel.push_back(s.checked);
  }
  // The second write runs even when the first one fails.
  const bool ok = ini.WriteString(kGeneral, "separ_sel", FlagString(sel));
  return ini.WriteString(kGeneral, "separ_val", InQuotes(ToCommaText(values))) && ok;
}

// ---- workflow ----

void ReadWorkFlow(const TIniFile& ini, TgVars& g) {
  g.WFlow.clear();
  for (const auto& [key, sec] : ini.ReadSectionValues(kWorkFlow)) {
    if (sec.isEmpty() || !ini.SectionExists(sec)) continue;
    TWorkFlow w;
    // For missing keys, a step is selected, all parenthesis options and range_end are on, and the
    // numbers are 0.
    w.sel = ini.ReadBool(sec, "sel", true);
    w.task = ini.ReadInteger(sec, "task", 0);
    w.name = ini.ReadString(sec, "name", QString());
    // The two list names are converted with EncodeAnsi on reading and back with DecodeAnsi on
    // saving; the step's own name is kept as read.
    w.matrix_list = EncodeAnsi(ini.ReadString(sec, "matrix_list", QString()));
    w.case_idx = ini.ReadInteger(sec, "case", 0);
    w.parenth_normal = ini.ReadBool(sec, "par_nor", true);
    w.parenth_square = ini.ReadBool(sec, "par_squ", true);
    w.parenth_curly = ini.ReadBool(sec, "par_cur", true);
    w.parenth_complete = ini.ReadBool(sec, "par_comp", true);
    w.parenth_incomplete = ini.ReadBool(sec, "par_inc", true);
    w.range_start = ini.ReadInteger(sec, "range_start", 0);
    w.range_length = ini.ReadInteger(sec, "range_len", 0);
    w.range_end = ini.ReadBool(sec, "range_end", true);
    w.field_list = EncodeAnsi(ini.ReadString(sec, "field_list", QString()));
    g.WFlow.push_back(std::move(w));
  }
}

bool WriteWorkFlow(TIniFile& ini, const TgVars& g) {
  // Steps are renumbered on every save: step i goes to section "wf_i" under key "flow<i>",
  // whatever numbers the file used before.
  bool ok = EraseListedSections(ini, kWorkFlow, kFlowPrefix);
  for (size_t i = 0; i < g.WFlow.size(); ++i) {
    const TWorkFlow& w = g.WFlow[i];
    const QString sec = kFlowPrefix + QString::number(i);
    ok = ini.WriteString(kWorkFlow, QStringLiteral("flow") + QString::number(i), sec) && ok;
    ok = ini.WriteBool(sec, "sel", w.sel) && ok;
    ok = ini.WriteInteger(sec, "task", w.task) && ok;
    ok = ini.WriteString(sec, "name", w.name) && ok;
    ok = ini.WriteString(sec, "matrix_list", DecodeAnsi(w.matrix_list)) && ok;
    ok = ini.WriteInteger(sec, "case", w.case_idx) && ok;
    ok = ini.WriteBool(sec, "par_nor", w.parenth_normal) && ok;
    ok = ini.WriteBool(sec, "par_squ", w.parenth_square) && ok;
    ok = ini.WriteBool(sec, "par_cur", w.parenth_curly) && ok;
    ok = ini.WriteBool(sec, "par_comp", w.parenth_complete) && ok;
    ok = ini.WriteBool(sec, "par_inc", w.parenth_incomplete) && ok;
    ok = ini.WriteInteger(sec, "range_start", w.range_start) && ok;
    ok = ini.WriteInteger(sec, "range_len", w.range_length) && ok;
    ok = ini.WriteBool(sec, "range_end", w.range_end) && ok;
    ok = ini.WriteString(sec, "field_list", DecodeAnsi(w.field_list)) && ok;
  }
  return ok;
}

// ---- tag-format globals and field mappings ----

void ReadTagGlobals(const TIniFile& ini, TgVars& g) {
  // This binds to the record's TTagGlobals base, the part registered with the tag engine in gVars.
  TTagGlobals& t = g;
  t.keepdate = ini.ReadBool(kGeneral, "keepdate", false);
  t.keepid3all = ini.ReadBool(kGeneral, "keepid3all", true);
  t.uselyrics3 = ini.ReadBool(kGeneral, "uselyrics3", false);
  t.genreother = ini.ReadBool(kGeneral, "genreother", true);
  t.txxaa2band = ini.ReadBool(kGeneral, "txxaa2band", true);
  // Only the first three characters are kept: "english" becomes "eng".
  t.id3lngdescr = EncodeAnsi(ini.ReadString(kGeneral, "id3lngdescr", QStringLiteral("eng")).left(3));
  // The file holds a list position from 0 to 2, while the record holds the encoding code. So 2
  // maps to 3, and any other value, negative ones included, maps to 0.
  switch (ini.ReadInteger(kGeneral, "id3v2encoding", 0)) {
    case 1: t.id3v2encoding = 1; break;  // UTF-16
    case 2: t.id3v2encoding = 3; break;  // UTF-8
    default: t.id3v2encoding = 0; break;  // ISO-8859-1
  }
  // This needs tag_PaddingIndex, which RenameTagAndCaseKeys has already read in
  // LoadSettingsRecord. Calling it earlier would use the previous index.
  t.paddingBytes = PaddingBytes(g.tag_PaddingIndex);
}

bool WriteTagGlobals(TIniFile& ini, const TTagGlobals& t) {
  // The inverse of the read mapping: 1 stays 1, 3 becomes 2, and every other code becomes 0.
  int encoding = 0;
  if (t.id3v2encoding == 1) encoding = 1;
  else if (t.id3v2encoding == 3) encoding = 2;
  bool ok = ini.WriteBool(kGeneral, "keepdate", t.keepdate);
  ok = ini.WriteBool(kGeneral, "keepid3all", t.keepid3all) && ok;
  ok = ini.WriteBool(kGeneral, "uselyrics3", t.uselyrics3) && ok;
  ok = ini.WriteBool(kGeneral, "genreother", t.genreother) && ok;
  ok = ini.WriteBool(kGeneral, "txxaa2band", t.txxaa2band) && ok;
  ok = ini.WriteString(kGeneral, "id3lngdescr", DecodeAnsi(t.id3lngdescr)) && ok;
  ok = ini.WriteInteger(kGeneral, "id3v2encoding", encoding) && ok;
  return ok;
}

// Entries are separated by "^" and fields by ";". For example, "TITLE;NAME;-1;0" gives this_
// TITLE, with_this NAME, ape true and vbc false. An entry with fewer than four fields, or with an
// unreadable flag, is dropped; fields past the fourth are ignored.
void ReadFieldMappings(const TIniFile& ini, TgVars& g) {
  std::vector<TFieldMapping>& mappings = g.mappings;
  mappings.clear();
  const QString text = ini.ReadString(kGeneral, "mapping", QString());
  if (text.isEmpty()) return;
  for (const QString& entry : text.split(u'^')) {
    const QStringList f = entry.split(u';');
    if (f.size() < 4) continue;
    TFieldMapping m;
    if (!TextToBool(f[2], &m.ape) || !TextToBool(f[3], &m.vbc)) continue;
    m.this_ = f[0];
    m.with_this = f[1];
    mappings.push_back(m);
  }
}

bool WriteFieldMappings(TIniFile& ini, const TgVars& g) {
  QStringList entries;
  // The flags are written as "-1" and "0", which TextToBool reads back as true and false.
  auto flag = [](bool b) { return b ? QStringLiteral("-1") : QStringLiteral("0"); };
  for (const TFieldMapping& m : g.mappings)
    entries << m.this_ + u';' + m.with_this + u';' + flag(m.ape) + u';' + flag(m.vbc);
  return ini.WriteString(QStringLiteral("general"), QStringLiteral("mapping"), entries.join(u'^'));
}

QString WithSlash(QString folder) {
  if (!folder.endsWith(u'/')) folder += u'/';
  return folder;
}

}  // namespace

// Builds the built-in user-variable list, used when the saved one is empty. Each item is an
// expression and a caption joined by the private-use character 0xF8FB. Each item is put in double
// quotes, and the items are joined with commas.
QString DefaultUserVarList() {
  const QChar sep(0xF8FB);
  const QStringList items = {
      QStringLiteral("%#FF|1|#\\#%") + sep + QStringLiteral("Drive"),
      QStringLiteral("%?SA;AA;A%") + sep + QStringLiteral("Resolve artist"),
      QStringLiteral("%T%%L%%A%%C%") + sep + QStringLiteral("Basic search fields"),
      QStringLiteral("%#U1|2|#-#%") + sep + QStringLiteral("Token 2 of U1"),
  };
  QStringList quoted;
  for (const QString& item : items) quoted << InQuotes(item);
  return quoted.join(u',');
}

// The one option record. Its first use also passes its address to the tag engine; the static's
// initialiser runs once, even when several threads start at the same time.
TgVars& gVars() {
  static TgVars vars;
  // The tag engine reads its options from this record's base, wherever the caller changes it.
  static const bool registered = (SetProgramTagGlobals(&vars), true);
  (void)registered;
  return vars;
}

namespace {
// Registered before main, so that no option set early goes to the record of defaults.
[[maybe_unused]] const bool kProgramTagGlobals = (gVars(), true);
}  // namespace

// Creates both TIniFile objects from the base folder plus a file name; an empty folder means
// ProgramFolder. It replaces any files already open and returns true in every case.
bool OpenSettingsFiles(const QString& folder) {
  const QString base = WithSlash(folder.isEmpty() ? ProgramFolder() : folder);
  Files().zeb = std::make_unique<TIniFile>(base + QStringLiteral("zeb.ini"));
  Files().lib = std::make_unique<TIniFile>(base + QStringLiteral("lib.ini"));
  return true;
}

void CloseSettingsFiles() {
  Files().zeb.reset();
  Files().lib.reset();
}

// A missing file reopens both files in ProgramFolder. After CloseSettingsFiles, the next access
// therefore uses the program folder, even if a different folder was given before.
TIniFile& ZebIni() {
  if (!Files().zeb) OpenSettingsFiles();
  return *Files().zeb;
}

TIniFile& LibIni() {
  if (!Files().lib) OpenSettingsFiles();
  return *Files().lib;
}

// The order of steps matters. The rename and tag keys come first because ReadTagGlobals needs the
// padding index. Each Rebuild call directly follows the read of the string it splits. The colour
// defaults inside InterfaceAndColourKeys depend on keys read just before them.
void LoadSettingsRecord() {
  TgVars& g = gVars();
  const TgVars& d = Defaults();
  TIniFile& zeb = ZebIni();
  TIniFile& lib = LibIni();
  // One look at each file for the hundreds of keys, instead of one per key; nothing is written, so
  // the end of the update writes nothing either.
  zeb.BeginUpdate();
  lib.BeginUpdate();
  TReader reader(zeb);

  RenameTagAndCaseKeys(reader, g, d);
  RebuildProperExcept();
  // Replace lists, separators and workflow steps are each cleared and rebuilt from the file, not
  // merged.
  ReadMatrixLists(zeb, g);
  ReadSeparators(zeb, g);
  RebuildSeparators();
  TokenTrackDiscVarKeys(reader, g, d);
  ReadWorkFlow(zeb, g);
  PlaylistAndUserFieldKeys(reader, g, d);
  ReadTagGlobals(zeb, g);
  ReadFieldMappings(zeb, g);
  OnlineKeys(reader, g, d);
  InterfaceAndColourKeys(reader, g, d);
  ScriptIndexKeys(reader, g, d);

  // lib.ini gets its own reader; only LibraryKeys reads from it.
  TReader libReader(lib);
  LibraryKeys(libReader, g, d);
  // Rebuilt only after LibraryKeys, because the string it splits comes from lib.ini.
  RebuildAltArtUpTo();
  zeb.EndUpdate();
  lib.EndUpdate();
}

// Every group writes even after an earlier failure. The result is false if any single write, or
// either EndUpdate, failed.
bool SaveSettings() {
  TgVars& g = gVars();
  const TgVars& d = Defaults();
  TIniFile& zeb = ZebIni();
  TIniFile& lib = LibIni();
  zeb.BeginUpdate();
  lib.BeginUpdate();

  TWriter writer(zeb);
  RenameTagAndCaseKeys(writer, g, d);
  writer.Done(WriteMatrixLists(zeb, g));
  writer.Done(WriteSeparators(zeb, g));
  TokenTrackDiscVarKeys(writer, g, d);
  writer.Done(WriteWorkFlow(zeb, g));
  PlaylistAndUserFieldKeys(writer, g, d);
  writer.Done(WriteTagGlobals(zeb, g));
  writer.Done(WriteFieldMappings(zeb, g));
  OnlineKeys(writer, g, d);
  InterfaceAndColourKeys(writer, g, d);
  ScriptIndexKeys(writer, g, d);

  TWriter libWriter(lib);
  LibraryKeys(libWriter, g, d);

  // Both files finish their update before the results are combined, so a failure in zeb.ini does
  // not keep lib.ini from being written.
  const bool zebOk = zeb.EndUpdate();
  const bool libOk = lib.EndUpdate();
  return writer.Ok() && libWriter.Ok() && zebOk && libOk;
}

// Puts the compiled defaults back into the same object, so the address held by the tag engine
// stays valid. Nothing is written to disk, and the derived lists become those of a default record.
void ResetSettingsRecord() {
  gVars() = TgVars{};
}

// Rereads one list's rows and ignore flags from the section named after the list's current name.
// It returns false, leaving the list unchanged, for an index out of range or a section missing
// from the file.
bool LoadMatrixList(int index) {
  TgVars& g = gVars();
  if (index < 0 || size_t(index) >= g.matrix_list.size()) return false;
  TMatrixList& list = g.matrix_list[size_t(index)];
  const QString section = MatrixSection(list);
  if (!ZebIni().SectionExists(section)) return false;
  ReadMatrixSection(ZebIni(), section, list);
  return true;
}

bool SaveMatrixList(int index) {
  const TgVars& g = gVars();
  if (index < 0 || size_t(index) >= g.matrix_list.size()) return false;
  const TMatrixList& list = g.matrix_list[size_t(index)];
  TIniFile& ini = ZebIni();
  ini.BeginUpdate();
  bool ok = true;
  // After a rename the key still names the old section; drop it unless another list uses that name.
  const QString old = ini.ReadString(kMatrixes, MatrixKey(size_t(index)), QString());
  // Example: list 2 is renamed from "Old" to "New", so key matrix2 still reads "___Old". Unless
  // another list is also called "Old" (letter case ignored), that section is erased, then "___New"
  // is written and matrix2 is pointed at it.
  const bool stillUsed = std::any_of(g.matrix_list.begin(), g.matrix_list.end(), [&](const TMatrixList& l) {
    return MatrixSection(l).compare(old, Qt::CaseInsensitive) == 0;
  });
  // The prefix test keeps a damaged key from erasing an unrelated section; an empty value fails it
  // too. The erase result starts ok, and the later write is folded into it.
  if (!stillUsed && old.startsWith(kMatrixPrefix, Qt::CaseInsensitive)) ok = ini.EraseSection(old);
  ok = WriteMatrixList(ini, size_t(index), list) && ok;
  return ini.EndUpdate() && ok;
}

// The working separator list keeps only the checked entries, in their stored order.
void RebuildSeparators() {
  TgVars& g = gVars();
  g.tokens_aSeparators.clear();
  for (const TBoolStringList& s : g.tokens_aSepar)
    if (s.checked) g.tokens_aSeparators.push_back(s.value);
}

void RebuildProperExcept() { gVars().case_opt_slProperExcept = SplitSemicolons(gVars().case_opt_sProperExcept); }

void RebuildAltArtUpTo() { gVars().lib_slaltartupto = SplitSemicolons(gVars().lib_altartupto); }

int PaddingBytes(int index) {
  // Index 16 gives 16 × 256 = 4096. Beyond that each step adds 1024: 17 gives 17 × 1024 − 12288 =
  // 5120, and 32 gives 20480. Values outside 0..32 are clamped first.
  index = std::clamp(index, 0, 32);  // the list "0", "256 bytes" ... "20 K"
  return index <= 16 ? index * 256 : index * 1024 - 12288;
}

// Returns the root paths of mounted volumes that are valid and ready, each ending in '/', with no
// duplicates and sorted; "/" stays "/".
QStringList LogicalDrives() {
  QStringList roots;
  for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
    if (!volume.isValid() || !volume.isReady()) continue;
    const QString root = WithSlash(volume.rootPath());
    if (!roots.contains(root)) roots << root;
  }
  std::sort(roots.begin(), roots.end());
  return roots;
}

}  // namespace zeb
