/*
 * Keeps the program's message texts and field captions, each registered with a built-in default
 * that a loaded language file may override. InitMessages clears both tables, loads or unloads the
 * language file, and then registers every built-in entry, so the language must be settled before
 * registration reads it. The language file is parsed once into maps keyed by case-folded section
 * and key names, held in function-local statics next to the two tables. GetMsg and
 * ExpandPlaceholders look texts up without regard to letter case and turn each caret into a line
 * break.
 */
#include "app/base/messages.h"

#include "app/base/ini_file.h"

#include <QFile>
#include <QHash>
#include <QSet>

namespace zeb {

namespace {

// An id paired with its default text; both point at UTF-16 literals with static storage, so the
// tables below need no construction at run time.
struct TDefault {
  const char16_t* id;
  const char16_t* text;
};

// Messages in registration order; trailing spaces belong to the texts.
constexpr TDefault kMessages[] = {
    {u"msgIDLE", u"Ready..."},
    {u"msgABORT", u"Abort operation ?"},
    {u"msgINVF", u"INVALID file"},
    {u"msgINVD", u"INVALID output folder!"},
    {u"msgWAIT", u"Please wait."},
    {u"msgFOUND", u"Found :"},
    {u"msgFILES", u"File(s)"},
    {u"msgPLSF", u"Playlist(s)"},
    {u"msgSKPD", u"Skipped!"},
    {u"msgSUCS", u"Success"},
    {u"msgERR", u"Error(s)!"},
    {u"msgNA", u"N/A"},
    {u"msgOK", u"OK"},
    {u"msgFNEX", u"File does not exist ?!"},
    {u"msgREMS", u"Remove selected rows(s)?"},
    {u"msgREMR", u"Remove row?"},
    {u"msgREMA", u"Clear list?"},
    {u"msgCFER", u"Could not create file"},
    {u"msgFNF", u"No files found according to settings"},
    {u"msgFIDE", u"Cannot delete file!!"},
    {u"msgITEXI", u"Already in list"},
    {u"msgBTMS", u"Both missing"},
    {u"msgNODESC", u"Provide a description"},
    {u"msgNODO", u"Nothing to do!!"},
    {u"msgNOIN", u"Internet connection not available!"},
    {u"msgFCSV", u"File changed, save?"},
    {u"msgDURMS", u"Duration mismatch!"},
    {u"msgESC", u"Press ESC to abort"},
    {u"msgSCAN", u"Scanning in progress..."},
    {u"msgSEARC", u"Searching in progress..."},
    {u"msgSORT", u"Sorting in progress..."},
    {u"msgFOPS", u"File operation in progress..."},
    {u"msgLDPL", u"Loading playlist..."},
    {u"msgAPLO", u"Applying options..."},
    {u"msgSAV", u"Saving..."},
    {u"msgLBTU", u"Proceed with TAG update ?"},
    {u"msgBTAGC", u"Proceed with copy ?"},
    {u"msgBTAGP", u"Proceed with paste ?"},
    {u"msgBTAGS", u"Proceed with auto sync of tags ?"},
    {u"msgBTAGM", u"Proceed with move ?"},
    {u"msgBTAGF", u"Proceed with Fit ?"},
    {u"msgBTAGD", u"Proceed with deletion ?"},
    {u"msgTAGU", u"Updating of Tags in progress..."},
    {u"msgBTLX", u"Lyrics Exported"},
    {u"msgBTLE", u"Could not save lyrics"},
    {u"msgBTPX", u"Pictures Exported"},
    {u"msgMAE2", u"Edit ID3v2"},
    {u"msgMAEL2", u"Edit LYRICS3"},
    {u"msgMAEO", u"Edit Vorbis comment"},
    {u"msgMAEA", u"Edit APE tag"},
    {u"msgMAE4", u"Edit MP4 tag"},
    {u"msgMRNE", u"Cannot rename file!!"},
    {u"msgMTAGU", u"updated"},
    {u"msgMTAGE", u"NOT updated!"},
    {u"msgMTAGR", u"removed"},
    {u"msgDUR", u"Duration"},
    {u"msgENC1", u"Encode with L.A.M.E"},
    {u"msgENC2", u"Encode with Ogg Vorbis"},
    {u"msgENC3", u"Encode with MPC encoder"},
    {u"msgDEC", u"Decode to wav"},
    {u"msgINVM", u"Invalid masks removed!"},
    {u"msgRBTR", u"Building tree..."},
    {u"msgRNA", u"Missing tags - Structure N/A"},
    {u"msgRDO", u"Continue with restructuring ?"},
    {u"msgRCOF", u":: Correct Files ::"},
    {u"msgRNAF", u":: N/A Files ::"},
    {u"msgRSLOG", u"Show log ?"},
    {u"msgDCHK", u"Checking for duplicates..."},
    {u"msgDPOPG", u"Populating grid..."},
    {u"msgDFS", u"File set"},
    {u"msgDFSN", u"Number of files :"},
    {u"msgDFSF", u"Duplicate file sets found :"},
    {u"msgDMD5", u"Comparing with MD5 ..."},
    {u"msgFDBM", u"matches"},
    {u"msgFDBAR", u"Album info retrieved"},
    {u"msgFDBAG", u"Getting album info..."},
    {u"msgFDBPH", u"<Place holder>"},
    {u"msgFDBAN", u"No album info available!"},
    {u"msgAMGCS", u"Comment saved as"},
    {u"msgAMGRS", u"Credits saved as"},
    {u"msgAMGPS", u"Picture saved as"},
    {u"msgFDBFT", u"Track found! use it?"},
    {u"msgOPOG", u"Field contains illegal characters^Use Latin characters and do not use ="},
    {u"msgOPAP", u"Field contains illegal characters^Use Latin characters do not use OggS/TAG/ID3/MP+^Length should also be > 2"},
    {u"msgPARM", u"Remove matrix ?"},
    {u"msgPAMDE", u"Matrix description exists!"},
    {u"msgFINFV", u"Version"},
    {u"msgFINFL", u"File Length"},
    {u"msgTUAE", u"Skipped because all fields are empty!"},
    {u"msgFAV1", u"Edit favorite formats"},
    {u"msgFAV2", u"Edit favorite masks"},
    {u"msgBFEX", u"Extra Fields"},
    {u"msgMEDP", u"Picture"},
    {u"msgMEDRP", u"Remove picture ?"},
    {u"msgMEDNP", u"No picture in the clipboard"},
    {u"msgMEDCL", u"Clear lyrics ?"},
    {u"msgENSB", u"Total size before : "},
    {u"msgENSA", u"Total size after : "},
    {u"msgENSD", u"Difference : "},
    {u"msgENNP", u"Add a new preset"},
    {u"msgENRP", u"Rename preset"},
    {u"msgENPN", u"Name"},
    {u"msgENRN", u"New name"},
    {u"msgIOFNM", u"Original File is not mapped to any column!"},
    {u"msgOWTG", u"Open with Zebtagger"},
    {u"msgLLER", u"Cannot locate record!"},
    {u"msgLREM", u"Remove selected record(s)?"},
    {u"msgLMRE", u"Removing record(s)..."},
    {u"msgLUPD", u"Updating record(s)..."},
    {u"msgLPTR", u"Populating tree..."},
    {u"msgLUCF", u"Counting files"},
    {u"msgLUIF", u"Importing files"},
    {u"msgLFIA", u"Files added    : "},
    {u"msgLFIU", u"Files updated  : "},
    {u"msgLALA", u"Albums added   : "},
    {u"msgLALU", u"Albums updated : "},
    {u"msgLARA", u"Artists added  : "},
    {u"msgLARU", u"Artists updated : "},
    {u"msgLEAF", u"Records affected : "},
    {u"msgLVOL", u"Volumes"},
    {u"msgLPLS", u"Playlists"},
    {u"msgLQRY", u"Queries"},
    {u"msgLCLR", u"Proceed with Change?"},
    {u"msgLBTX", u"Proceed with Task?"},
    {u"msgLBRS", u"Removing styles..."},
    {u"msgLBRT", u"Removing tones..."},
    {u"msgLVOW", u"Warning!^Adding a new volume and scannng for the same files^will create duplicate entries!!"},
    {u"msgLAPL", u"Add playlist"},
    {u"msgLPTN", u"Type the name"},
    {u"opt_PG_UI_GENERAL", u"UI"},
    {u"opt_PG_UI_GRIDS", u"Grids"},
    {u"opt_PG_UI_COLORS", u"Colors"},
    {u"opt_PG_FORMAT", u"Formatting"},
    {u"opt_PG_FMT_CASE", u"Case"},
    {u"opt_PG_FMT_MATRIX", u"Replacement matrix"},
    {u"opt_PG_FRM_VARS", u"Variables %..%"},
    {u"opt_PG_FRM_FLOW", u"Work Flow"},
    {u"opt_PG_PLAYLISTS", u"Playlists"},
    {u"opt_PG_EDIT", u"Edit"},
    {u"opt_PG_TAG_ID3", u"ID3"},
    {u"opt_PG_TAG_GENRES", u"Genres"},
    {u"opt_PG_TAG_EF", u"Extra fields"},
    {u"opt_PG_TAG_UF", u"User fields"},
    {u"opt_PG_TAG_MAP", u"Field Mapping"},
    {u"opt_PG_ONLINE", u"Online"},
    {u"opt_PG_ONL_FNAMES", u"Filenames format"},
    {u"opt_PG_ONL_FDB", u"freeDb"},
    {u"opt_PG_LIB", u"Library"},
    {u"opt_PG_LIB_PLAYER", u"Player"},
    {u"opt_PG_LIB_IMPORT", u"Import"},
    {u"opt_PG_EXPORT", u"Export"},
    {u"opt_PG_MISC", u"Miscellaneous"},
};

// Field captions in registration order.
constexpr TDefault kFieldCaptions[] = {
    {u"_fld_R_", u"Track"},
    {u"_fld_A_", u"Artist"},
    {u"_fld_L_", u"Album"},
    {u"_fld_T_", u"Title"},
    {u"_fld_Y_", u"Year"},
    {u"_fld_G_", u"Genre"},
    {u"_fld_C_", u"Comment"},
    {u"_fld_O_", u"Composer"},
    {u"_fld_N_", u"Language"},
    {u"_fld_P_", u"Copyright"},
    {u"_fld_W_", u"URL"},
    {u"_fld_E_", u"Encoded by"},
    {u"_fld_XT_", u"Tones"},
    {u"_fld_XS_", u"Styles"},
    {u"_fld_XM_", u"Mood"},
    {u"_fld_XU_", u"Situation"},
    {u"_fld_XR_", u"Rating"},
    {u"_fld_XQ_", u"Quality"},
    {u"_fld_XP_", u"Tempo"},
    {u"_fld_XY_", u"Type"},
    {u"_fld_AA_", u"Album Artist"},
    {u"_fld_OA_", u"Original Artist"},
    {u"_fld_PU_", u"Publisher"},
    {u"_fld_DI_", u"Disc"},
    {u"_fld_BP_", u"BPM"},
    {u"_fld_AR_", u"Album Artist or Artist"},
    {u"_fld_OL_", u"Original Album"},
    {u"_fld_OY_", u"Original Year"},
    {u"_fld_RM_", u"Remixed By"},
    {u"_fld_OF_", u"Original Filename"},
    {u"_fld_CG_", u"Content Group"},
    {u"_fld_CP_", u"Compilation"},
    {u"_fld_SU_", u"Subtitle"},
    {u"_fld_CO_", u"Conductor"},
    {u"_fld_MT_", u"Media Type"},
    {u"_fld_ES_", u"Encoder Settings"},
    {u"_fld_IS_", u"ISRC"},
    {u"_fld_FO_", u"File Owner"},
    {u"_fld_NN_", u"Internet Station Name"},
    {u"_fld_NO_", u"Internet Station Owner"},
    {u"_fld_SA_", u"Sort Artist"},
    {u"_fld_SL_", u"Sort Album"},
    {u"_fld_ST_", u"Sort Title"},
    {u"_fld_SR_", u"Sort Album Artist"},
    {u"_fld_SC_", u"Sort Composer"},
    {u"_fld_LY_", u"Lyrics"},
    {u"_fld_LW_", u"Lyricist"},
    {u"_fld_LO_", u"Original Lyricist"},
    {u"_fld_IP_", u"Involved People"},
    {u"_fld_WC_", u"Commercial information webpage"},
    {u"_fld_WP_", u"Copyright/Legal information webpage"},
    {u"_fld_WF_", u"Official audio file webpage"},
    {u"_fld_WA_", u"Official artist/performer webpage"},
    {u"_fld_WS_", u"Official audio source webpage"},
    {u"_fld_WN_", u"Official internet radio station webpage"},
    {u"_fld_WM_", u"Payment webpage"},
    {u"_fld_WU_", u"Publisher official webpage"},
    {u"_fld_KEY_", u"Initial Key"},
    {u"_fld_F_", u"Filename"},
    {u"_fld_D_", u"Directory"},
    {u"_fld_FF_", u"Full Filename"},
    {u"_fld_FP_", u"File Path"},
    {u"_fld_U_", u"Folder level up"},
    {u"_fld_TOK_", u"Token"},
    {u"_fld_PT_", u"Pictures"},
    {u"_fld_UF_", u"User Fields"},
    {u"_fld_B_", u"Bitrate"},
    {u"_fld_M_", u"Channel Mode"},
    {u"_fld_ER_", u"SampleRate"},
    {u"_fld_I_", u"Encoder"},
    {u"_fld_H_", u"Duration"},
    {u"_fld_S1_", u"File Date"},
    {u"_fld_S2_", u"File Time"},
    {u"_fld_Z_", u"File Type"},
    {u"_fld_FS_", u"File Size"},
    {u"_fld_TS_", u"Tag Size"},
    {u"_fld_EN2_", u"Encoding"},
    {u"_fld_TT_", u"Tag Type"},
    {u"_fld_result_", u"Result"},
    {u"_fld_ifren_", u"If Renamed"},
    {u"_fld_skip_", u"Skip"},
    {u"_fld_apply_", u"Apply"},
    {u"_fld_update_", u"Update"},
    {u"_fld_close_", u"Close"},
    {u"_fld_columns_", u"Columns"},
    {u"_fld_presets_", u"Presets..."},
    {u"_fld_use_", u"Use"},
    {u"_fld_next_", u"Next"},
    {u"_fld_previous_", u"Previous"},
    {u"_fld_save_", u"Save"},
    {u"_fld_saveas_", u"Save as..."},
    {u"_fld_add_", u"Add"},
    {u"_fld_rename_", u"Rename"},
    {u"_fld_replace_", u"Replace"},
    {u"_fld_delete_", u"Delete"},
    {u"_fld_clear_", u"Clear"},
    {u"_fld_start_", u"Start"},
    {u"_fld_cancel_", u"Cancel"},
    {u"_fld_accept_", u"Accept"},
    {u"_fld_extra_", u"Extra"},
    {u"_fld_OK_", u"OK"},
    {u"_fld_export_", u"Export"},
    {u"_fld_import_", u"Import"},
    {u"_fld_new_", u"New"},
    {u"_fld_subfold_", u"Sub folders"},
    {u"_fld_name_", u"Name"},
    {u"_fld_rowd_", u"Move row down"},
    {u"_fld_rowu_", u"Move row up"},
    {u"_fld_EDIT_", u"Edit"},
    {u"_fld_RESTRUCTURE_", u"Restructure"},
    {u"_fld_DUPLICATES_", u"Find duplicates"},
    {u"_fld_LIBRARY_", u"Library"},
};

// A string table filled in registration order; look-ups ignore letter case and find the first entry.
struct TTable {
  // Rows keep every registration in order, duplicates included; MessageTable and FieldCaptionTable
  // hand them out as they stand.
  std::vector<std::pair<QString, QString>> rows;
  QHash<QString, qsizetype> index;  // folded name -> first row

  void Clear() {
    rows.clear();
    index.clear();
  }
  // The row number is taken before the row is appended, so it is the position the new row will
  // occupy.
  void Add(const QString& name, const QString& text) {
    index.insert(name.toCaseFolded(), qsizetype(rows.size()));  // insert keeps an existing key
    rows.emplace_back(name, text);
  }
  const QString* Find(const QString& name) const {
    const auto it = index.constFind(name.toCaseFolded());
    // The pointer goes into rows and stays valid only until the next Add or Clear, since the
    // vector may reallocate.
    return it == index.constEnd() ? nullptr : &rows[size_t(*it)].second;
  }
};

struct TLanguage {
  // Set only by a successful LoadLanguageFile; while it is false LanguageValue returns defaults
  // whatever sections holds.
  bool loaded = false;
  QHash<QString, QHash<QString, QString>> sections;  // folded section -> folded key -> value
};

// Function-local statics are built on first use, so the tables exist whatever order other static
// initialisers run in.
TTable& Messages() {
  static TTable t;
  return t;
}
TTable& Captions() {
  static TTable t;
  return t;
}
TLanguage& Language() {
  static TLanguage l;
  return l;
}

// INI text as the private-profile functions read it: "[section]" headers, "key=value" pairs, ";"
// comments; the first of two equal keys wins.
void ParseLanguage(const QString& text, TLanguage* lang) {
  // Stays null until the first valid section header, so pairs before any header are dropped.
  QHash<QString, QString>* current = nullptr;
  const QStringList lines = text.split(u'\n');
  for (const QString& raw : lines) {
    // Trimming also removes a trailing carriage return, so files with CRLF line ends parse like LF
    // ones.
    const QString line = raw.trimmed();
    if (line.isEmpty() || line.startsWith(u';')) continue;
    if (line.startsWith(u'[')) {
      const qsizetype close = line.indexOf(u']');
      // A line starting with '[' but with no ']' falls through and is parsed as a pair instead of
      // a header.
      if (close > 0) {
        // operator[] creates the section when it is new, so a repeated header continues the same
        // map and its earlier keys still win. Example: "[ Messages ]" and "[messages]" select the
        // same section.
        current = &lang->sections[line.mid(1, close - 1).trimmed().toCaseFolded()];
        continue;
      }
    }
    const qsizetype eq = line.indexOf(u'=');
    // Lines without '=', lines starting with it, and pairs before any header are skipped.
    if (!current || eq <= 0) continue;
    const QString key = line.left(eq).trimmed().toCaseFolded();
    // Everything after the first '=' goes to TIniFile::UnquoteValue; the contains check keeps the
    // first of two equal keys.
    if (!key.isEmpty() && !current->contains(key)) current->insert(key, TIniFile::UnquoteValue(line.mid(eq + 1)));
  }
}

// The language file's entry when there is one and it is not empty, else the default.
QString TranslatedDefault(const char* section, const QString& key, const QString& def) {
  // An empty value in the language file counts as absent, so a line such as msgOK= keeps the
  // built-in text.
  const QString v = LanguageValue(QString::fromLatin1(section), key, QString());
  return v.isEmpty() ? def : v;
}

}  // namespace

bool LoadLanguageFile(const QString& path) {
  // The old language is dropped first, so a file that cannot be opened or read leaves no language
  // loaded rather than the previous one.
  UnloadLanguageFile();
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return false;
  QByteArray bytes = f.readAll();
  // A read error after a partial readAll also returns false, leaving loaded false.
  if (f.error() != QFileDevice::NoError) return false;
  // A leading UTF-8 byte order mark is removed so the first line can still be recognised as a
  // header or pair.
  if (bytes.startsWith("\xEF\xBB\xBF")) bytes.remove(0, 3);
  TLanguage& lang = Language();
  ParseLanguage(QString::fromUtf8(bytes), &lang);
  // Set only after parsing; a readable file with no usable lines still counts as loaded.
  lang.loaded = true;
  return true;
}

void UnloadLanguageFile() {
  Language().sections.clear();
  Language().loaded = false;
}

bool LanguageLoaded() { return Language().loaded; }

// Section and key are folded as in ParseLanguage, so case does not matter; def comes back when no
// language is loaded or the section or key is missing.
QString LanguageValue(const QString& section, const QString& key, const QString& def) {
  const TLanguage& lang = Language();
  if (!lang.loaded) return def;
  const auto sec = lang.sections.constFind(section.toCaseFolded());
  if (sec == lang.sections.constEnd()) return def;
  const auto it = sec->constFind(key.toCaseFolded());
  return it == sec->constEnd() ? def : *it;
}

void InitMessages(bool useLanguage, const QString& languageFile) {
  // Any entry registered earlier, built-in or not, is dropped here and must be registered again
  // after each call.
  Messages().Clear();
  Captions().Clear();
  // The language is settled before registering because each registration reads its translation
  // only once; a later LoadLanguageFile alone does not change the tables. When loading fails,
  // every entry keeps its default.
  if (useLanguage)
    LoadLanguageFile(languageFile);
  else
    UnloadLanguageFile();
  for (const TDefault& m : kMessages) RegisterMessage(QString::fromUtf16(m.id), QString::fromUtf16(m.text));
  for (const TDefault& c : kFieldCaptions)
    RegisterFieldCaption(QString::fromUtf16(c.id), QString::fromUtf16(c.text));
}

void RegisterMessage(const QString& id, const QString& def) {
  // Messages take their translations from the "Messages" section and captions from "FIELDS";
  // letter case of either name does not matter.
  Messages().Add(id, TranslatedDefault("Messages", id, def));
}

void RegisterFieldCaption(const QString& placeholder, const QString& def) {
  Captions().Add(placeholder, TranslatedDefault("FIELDS", placeholder, def));
}

// Every caret becomes a line break and none can be escaped; example: "Field contains illegal
// characters^Use Latin characters" becomes two lines.
QString CaretToLineBreaks(const QString& text) {
  QString s = text;
  return s.replace(u'^', u'\n');
}

QString GetMsg(const QString& id) {
  const QString* text = Messages().Find(id);
  // An unknown id comes back as the id itself, so a missing message shows its name instead of
  // empty text.
  return text ? CaretToLineBreaks(*text) : id;
}

QString ExpandPlaceholders(const QString& text) {
  static const QString kOpen = QStringLiteral("_fld_");
  QString s = text;
  // A caption may itself contain a placeholder (a language file can say anything); each placeholder
  // is expanded once, so such captions cannot make the text grow without end.
  QSet<QString> expanded;
  qsizetype from = 0;
  for (;;) {
    // Each pass takes "_fld_" up to the next '_' as one placeholder, such as "_fld_A_", replaces
    // every occurrence of it at once, and restarts from the beginning because the inserted caption
    // may itself hold placeholders.
    const qsizetype start = s.indexOf(kOpen, from);
    if (start < 0) break;
    // The closing '_' is searched only after the prefix, so "_fld_KEY_" is one placeholder;
    // "_fld_" with no later '_' ends the loop with the rest of the text unchanged.
    const qsizetype close = s.indexOf(u'_', start + kOpen.size());
    if (close < 0) break;
    const QString placeholder = s.mid(start, close - start + 1);
    // A placeholder already expanded has come back through some caption; it is left in place and
    // the scan moves one character on.
    if (expanded.contains(placeholder)) {
      from = start + 1;
      continue;
    }
    expanded.insert(placeholder);
    const QString* caption = Captions().Find(placeholder);
    const QString result =
        caption ? CaretToLineBreaks(*caption) : QStringLiteral("?_") + placeholder.mid(kOpen.size());
    s.replace(placeholder, result);
    from = 0;
  }
  return s;
}

// References to the live rows, which change with the next InitMessages or registration.
const std::vector<std::pair<QString, QString>>& MessageTable() { return Messages().rows; }
const std::vector<std::pair<QString, QString>>& FieldCaptionTable() { return Captions().rows; }

}  // namespace zeb
