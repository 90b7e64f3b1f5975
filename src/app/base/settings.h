#pragma once
// The settings record and its store. zeb.ini holds every option that is not library specific, lib.ini
// the music library's. The loader reads them once at start-up into the one record gVars() plus the
// tag-format globals (tag_globals.h); every other part reads the record, the options dialog edits it
// in memory, and the saver writes it back at orderly shutdown. Windows keep their own layout keys in
// the same files through ZebIni() and LibIni().
#include <QByteArray>
#include <QString>
#include <QStringList>

#include "app/base/tag_globals.h"

#include <vector>

namespace zeb {

class TIniFile;

// A colour as stored in the settings: a 32-bit colour value whose high byte 255 marks a system colour
// and whose low byte is the system colour index.
using TColor = int;
constexpr TColor clWindow = -16777211;      // window background (system colour 5)
constexpr TColor clWindowText = -16777208;  // window text (system colour 8)
constexpr TColor clInfoBk = -16777192;      // tooltip background (system colour 24)

struct TBoolStringList {
  bool checked = false;
  QString value;
  bool operator==(const TBoolStringList&) const = default;
};

// One row of a replace list.
struct TMatrix {
  QString this_;       // text or pattern to find ("this" in the files)
  QString with_this;   // replacement
  bool is_regex = false;
  bool is_case = false;  // matches case-sensitively
  bool operator==(const TMatrix&) const = default;
};

// One replace list.
struct TMatrixList {
  QString name;
  bool ignore_normal = false;  // leave text inside "(...)" untouched
  bool ignore_square = false;  // leave text inside "[...]" untouched
  std::vector<TMatrix> matrix;
  bool operator==(const TMatrixList&) const = default;
};

// One workflow step. task: 0 replace lists, 1 case conversion, 2 remove parenthesis, 3 remove range.
struct TWorkFlow {
  bool sel = true;
  int task = 0;
  QString name;
  QByteArray matrix_list;  // one '1'/'0' per replace list, in list order
  int case_idx = 0;        // 0 UPPER, 1 lower, 2 Proper, 3 First Letter Upper, 4 Sentence
  bool parenth_normal = true;
  bool parenth_square = true;
  bool parenth_curly = true;
  bool parenth_complete = true;
  bool parenth_incomplete = true;
  int range_start = 0;
  int range_length = 0;
  bool range_end = true;  // "To End..."
  QByteArray field_list;  // one '1'/'0' per field of the workflow field list
  bool operator==(const TWorkFlow&) const = default;
};

// A user-variable script and its compiled code.
struct TScriptVars {
  QString filename;
  QByteArray code;
  bool operator==(const TScriptVars&) const = default;
};

// The default of "uservarlist": four user variables, each its definition, U+F8FB and its description.
QString DefaultUserVarList();

// The settings record. The initial values are the defaults of the keys, i.e. what loading from empty
// files gives. The keys the tag engine reads (padding, ID3 read order, trimming, track and disc
// formats, tokens, variables, the tag-format globals and the field mapping) are in the base, which
// is the program's tag options record (see tag_globals.h).
struct TgVars : TTagGlobals {
  // Rename
  bool ren_use_format = false;
  QString ren_format_text;
  int ren_illegal_action = 0;
  QString ren_illegal_repl;
  bool ren_trim = false;
  // Tag handling
  bool tag_UseLYRICS3Batch = false;
  bool tag_Fit21IgnoreExtra = false;
  bool tag_Fit21IgnoreGenre = false;
  bool tag_Fit21UpdateEmptyOnly = false;
  bool tag_ClearValuesOnFolderChange = false;
  bool tag_UpdEmpty = false;
  bool tag_RevertToTag = true;
  // Case conversion. sProperLower and sProperUpper are held trimmed with one space on each side.
  QString case_opt_sWordSepar;
  QString case_opt_sProperLower = QStringLiteral("  ");
  bool case_opt_bProperLowerIgnoreAfter = true;
  QString case_opt_sProperLowerIgnoreAfter = QStringLiteral(".-([{");
  bool case_opt_bProperLowerIgnoreAfterSkipSpaces = true;
  QString case_opt_sProperUpper = QStringLiteral("  ");
  QString case_opt_sProperExcept;
  QStringList case_opt_slProperExcept;
  bool case_opt_bProperFirstUpper = true;
  bool case_opt_bProperExtLower = true;
  bool case_opt_bProperQuottedWords = true;
  bool case_opt_bProperQuottedWordsIncomplete = true;
  QString case_opt_sSentenceSepar;
  // Replace lists
  std::vector<TMatrixList> matrix_list;
  // Track and disc numbers
  bool track_onlineStyle = false;
  // Tokens
  bool tokens_use_both = false;
  std::vector<TBoolStringList> tokens_aSepar{{true, QStringLiteral("-")}};
  // Variables
  QString vars_user_list = DefaultUserVarList();
  std::vector<TScriptVars> vars_script_list;  // filled by the script host at start-up
  // Workflow
  std::vector<TWorkFlow> WFlow;
  // Playlists
  int pls_items_format_idx = 0;
  int pls_items_drive_idx = 0;
  QString pls_items_custom;
  bool pls_m3u_extended = true;
  QString pls_ext_inf = QStringLiteral("%A% - %T%");
  // Online
  int onl_freeDbProtocol = 0;
  int onl_CdInterFace = 0;
  QString onl_freeDbCGI = QStringLiteral("~cddb/cddb.cgi");
  int onl_freeDbProto56 = 0;
  bool onl_useBlank = true;
  bool onl_WrapComments = false;
  int onl_WrapCommentsLen = 32;
  bool onl_UseVariousArtists = true;
  bool onl_VariousKeepArtistinTitle = false;
  bool onl_TrackCheckIcon = true;
  int onl_DurDiff = 0;
  QString onl_TogetFormat;
  QString onl_CommentFormat;
  QString onl_CreditsFormat;
  QString onl_PictureFormat;
  bool onl_AppendPict = false;
  bool onl_CreditsSort = true;
  // Network: time-outs in seconds, and the project address the requests name themselves by.
  int onl_ConnectTimeout = 10;
  int onl_ReadTimeout = 30;
  QString onl_ProjectUrl = QStringLiteral("https://zebtagger.org");
  // MusicBrainz: service addresses (scheme, host, optional port), releases asked for, lowest score
  // listed, and the various-artists switch of the online panel.
  QString onl_MbServer = QStringLiteral("https://musicbrainz.org");
  QString onl_CaaServer = QStringLiteral("https://coverartarchive.org");
  QString onl_AsinServer = QStringLiteral("https://images-na.ssl-images-amazon.com");
  int onl_MbLimit = 100;
  int onl_MbRel = 80;
  bool onl_ForceVarious = false;
  // Miscellaneous
  QString extra_fld;
  QString misc_LastFolderUsed;
  bool misc_AutoShowLOG = true;
  bool misc_use_bin = false;
  // General interface
  int gen_GridDialog = 0;
  QString gen_FolderRenameMasks;
  bool gen_LastFolder = true;
  bool gen_LastRoot = true;
  bool gen_ClearListsOnFolderChange = false;
  bool gen_HideOnEncodeDecode = false;
  int gen_FullTagEditFlag = 0;
  bool gen_ClearAllFilters = false;
  int gen_defPage = 0;
  bool gen_Subpage = false;
  bool gen_MinTotray = false;
  bool gen_AutoStartUpdateDialog = false;
  bool gen_WriteUnchanged = false;  // Update writes rows whose file already holds their values too
  bool gen_AskDiscard = true;       // ask before rows with unwritten changes are dropped
  bool gen_UserGenres = false;
  // Grid look
  bool ui_current_folder_opensavedlg = false;
  bool ui_grid_hightlightrow = false;
  int ui_grid_hightlightrowcolor = clInfoBk;
  int ui_grid_hightlightrowmode = 2;
  bool ui_grid_hightlightcol = false;
  int ui_grid_hightlightcolmode = 2;
  int ui_grid_hightlightcolcolor = clWindow;
  bool ui_grid_focusrect = false;
  bool ui_grid_focushelper = false;
  bool ui_grid_dupAutoSize = true;
  bool ui_grid_lines = true;
  bool ui_grid_NoCaseSort = false;
  bool ui_grid_ShowOnlyFileNames = false;
  bool ui_grid_SynchScroll = true;
  bool ui_tabvis = true;
  // Colour coding (B background, F text)
  bool ui_cc_UseGridColorsBoth = false;
  bool ui_cc_UseGridColorsID1 = false;
  bool ui_cc_UseGridColorsID2 = false;
  bool ui_cc_UseGridColorsNone = false;
  bool ui_cc_UseGridColorsLYR2 = false;
  bool ui_cc_UseGridColorsOgg = false;
  bool ui_cc_UseGridColorsOggNo = false;
  bool ui_cc_UseGridColorsAPE = false;
  bool ui_cc_UseGridColorsAPENo = false;
  bool ui_cc_UseGridColorsMP4 = false;
  bool ui_cc_UseGridColorsMP4No = false;
  TColor ui_cc_BothB = clWindow;
  TColor ui_cc_BothF = clWindowText;
  TColor ui_cc_ID1B = clWindow;
  TColor ui_cc_ID1F = clWindowText;
  TColor ui_cc_ID2B = clWindow;
  TColor ui_cc_ID2F = clWindowText;
  TColor ui_cc_NoneB = clWindow;
  TColor ui_cc_NoneF = clWindowText;
  TColor ui_cc_LYR2F = clWindowText;
  TColor ui_cc_OggB = clWindow;
  TColor ui_cc_OggF = clWindowText;
  TColor ui_cc_OggNoB = clWindow;
  TColor ui_cc_OggNoF = clWindowText;
  TColor ui_cc_APEB = clWindow;
  TColor ui_cc_APEF = clWindowText;
  TColor ui_cc_APENoB = clWindow;
  TColor ui_cc_APENoF = clWindowText;
  TColor ui_cc_MP4B = clWindow;
  TColor ui_cc_MP4F = clWindowText;
  TColor ui_cc_MP4NoB = clWindow;
  TColor ui_cc_MP4NoF = clWindowText;
  bool ui_cc_UseGridColorsLow = false;
  bool ui_cc_UseGridColorsNor = false;
  bool ui_cc_UseGridColorsHigh = false;
  TColor ui_cc_LowB = clWindow;
  TColor ui_cc_LowF = clWindowText;
  TColor ui_cc_NorB = clWindow;
  TColor ui_cc_NorF = clWindowText;
  TColor ui_cc_HighB = clWindow;
  TColor ui_cc_HighF = clWindowText;
  int ui_cc_LYR2Font = 0;
  int ui_cc_LowBitrate = 112;
  int ui_cc_HighBitrate = 160;
  int ui_cc_GridDupColor = 0;
  // Library (lib.ini)
  QString lib_path;
  QString lib_player;  // empty: the desktop's default program plays the files
  QString lib_play_cmd = QStringLiteral("%1");
  QString lib_enq_cmd = QStringLiteral("/ADD %1");
  int lib_play_def_action = 0;
  bool lib_sync_rename = true;
  bool lib_alb2tracks = false;
  bool lib_sync_rate = false;
  bool lib_subpageusage = true;
  bool lib_cleargridon1stlevel = false;
  QString lib_volumelabeling = QStringLiteral("[%1]");
  bool lib_NoConfirmation4Simple = false;
  bool lib_ExtraConfirmation = false;
  bool lib_pic_tag = true;
  bool lib_pic_folder = true;
  QString lib_pic_frontmask;
  QString lib_pic_backmask;
  QString lib_pic_insidemask;
  QString lib_pic_othermask;
  bool lib_pic_upd = false;
  bool lib_rev_tag = true;
  int lib_rev_tag_length = 64;
  bool lib_rev_tag_clearcomment = false;
  bool lib_rev_file = false;
  QString lib_rev_mask;
  bool lib_rev_upd = false;
  bool lib_cre_tag = true;
  bool lib_cre_upd = true;
  bool lib_md5 = false;
  bool lib_md5_upd = false;
  int lib_altartthe = 0;
  QString lib_altartupto;
  QStringList lib_slaltartupto;
  bool lib_trkextra = true;
  bool lib_trkextraupd = true;
  bool lib_trkuser = true;
  bool lib_trkuserupd = true;
  // Script choices
  int script_TagIdx = 2;
  int script_OnlineIdx = 2;
  int script_OnlineAlbIdx = 2;
  int script_StructIdx = 0;

  bool operator==(const TgVars&) const = default;
};

// The one settings record of the program.
TgVars& gVars();

// Opens zeb.ini and lib.ini in folder (empty: ProgramFolder(); a missing trailing '/' is added).
// Files that do not exist yet read as empty and are created by the first write.
bool OpenSettingsFiles(const QString& folder = QString());
void CloseSettingsFiles();
// The open settings files; they open in ProgramFolder() on first use when nobody opened them.
TIniFile& ZebIni();
TIniFile& LibIni();

// Reads the record, the replace lists, the workflow, the tag-format globals and the field mappings.
// The language file, the script routines and the shared unified tag are set up by the start-up code.
void LoadSettingsRecord();
// Writes everything LoadSettingsRecord reads (except [Organize] scriptidx, which the restructure
// presets own); each file reaches the disk once. False when a file could not be written.
bool SaveSettings();
// Puts the record, the tag-format globals and the field mappings back to their defaults.
void ResetSettingsRecord();

// Reads gVars().matrix_list[index] again from its section; false when the index or section is missing.
bool LoadMatrixList(int index);
// Writes gVars().matrix_list[index]: its "matrix<index>" key and its section. A section the key named
// before (the list was renamed) is removed.
bool SaveMatrixList(int index);

// tokens_aSeparators from tokens_aSepar: the enabled separators in order.
void RebuildSeparators();
// case_opt_slProperExcept from case_opt_sProperExcept, split at ';'.
void RebuildProperExcept();
// lib_slaltartupto from lib_altartupto, split at ';'.
void RebuildAltArtUpTo();

// ID3v2 padding in bytes for an index of the padding list ("0", "256 bytes" ... "20 K", 0..32).
int PaddingBytes(int index);

// Mount points of the mounted volumes, each ending with '/'.
QStringList LogicalDrives();

}  // namespace zeb
