#pragma once
// Named presets of the nine tools ("modules"): how each module keeps its list in zeb.ini (lib.ini for
// the library grid), the default preset some modules save when they close, and the adapters through
// which a preset captures a tool's current state and is applied to it. No widgets here: the presets
// window, the menus and the tools use this through TPresets and an IPresetTarget.
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace zeb {

class TIniFile;
class TTagFilter;
struct TTemplates;

enum TPresetModule : int {
  pmTemplates = 1,
  pmFilters = 2,
  pmRestructure = 3,
  pmRenameFormats = 4,
  pmTokenMasks = 5,
  pmFavoriteFolders = 6,
  pmLibraryGrid = 7,
  pmColumns = 8,
  pmDuplicates = 9,
};

// ---- Edit grid column layout --------------------------------------------------------------------

struct TColumnEntry {
  QString name;     // the working-list column name ("file", "%a" ...)
  int width = 40;
  bool hidden = false;
  bool operator==(const TColumnEntry&) const = default;
};

struct TSortEntry {
  int position = 0;  // display position of the column once the columns were placed
  bool ascending = true;
  bool operator==(const TSortEntry&) const = default;
};

// "Leave" values of the switches a column preset may carry.
constexpr int kLeaveSwitch = 2;   // wrp, scan, sub, onl: 0 on, 1 off, 2 leave
constexpr int kLeaveCoding = 3;   // clr: 0 tag, 1 bit rate, 2 none, 3 leave
constexpr int kLeaveUpdate = 3;   // upd: 0 tags, 1 file names, 2 both, 3 leave

// The layout of the Edit grid as a column preset stores it. A new preset starts with auto scan, sub
// folders and word wrap on "leave", the online panel off, colour coding and update mode on "leave".
struct TColumnLayout {
  std::vector<TColumnEntry> columns;  // display order
  std::vector<TSortEntry> sort;       // priority order
  int iRowHeight = 0;                 // rh
  int iFixedRowHeight = 0;            // frh: the header row
  int iWrap = kLeaveSwitch;
  int iAutoScan = kLeaveSwitch;
  int iSubfolders = kLeaveSwitch;
  int iOnline = 1;
  int iCCoding = kLeaveCoding;
  int iUpdateFlg = kLeaveUpdate;
  bool operator==(const TColumnLayout&) const = default;
};

// `cols`: entries "name|width|hidden" joined by "^" (hidden "-1" true, "0" false); a width that is not
// a number reads as 40; an entry without a name is skipped.
QString ColumnsToText(const std::vector<TColumnEntry>& columns);
std::vector<TColumnEntry> ColumnsFromText(const QString& text);
// `sort`: entries "u" or "d" followed by the position, joined by ";"; on reading an entry shorter than
// two characters or without a number is skipped and any first letter but "u" means descending.
QString SortToText(const std::vector<TSortEntry>& sort);
std::vector<TSortEntry> SortFromText(const QString& text);

// ---- the preset record --------------------------------------------------------------------------

// Key names of a section and their value texts (modules whose tool applies the keys itself).
using TKeyValues = QMap<QString, QString>;

struct TPresetsInfo {
  QString sName;  // modules 4 to 6: the format, the mask, the folder itself
  // templates
  QString sChecked, sValue;
  // filters
  QString sFilter1, sFilter2, sFilter3, sFilter4;
  // restructure
  QString sStructure;
  bool bScriptChecked = false;
  int iScriptIdx = 0;
  QString sRoot = QStringLiteral("/");
  bool bCase = false, bLog = false, bOverwrite = false, bRemEmpty = false;
  QString sOther;
  int iProcIdx = 0;
  // library grid
  QString sFields, sWidths, sSort, sGroups;
  int iLibRowHeight = 17;
  // Edit grid columns
  int iAutoScan = kLeaveSwitch, iSubfolders = kLeaveSwitch, iOnline = 1, iWrap = kLeaveSwitch;
  int iCCoding = kLeaveCoding, iUpdateFlg = kLeaveUpdate;
  QString sColumns, sSortgrp;
  int iRowHeight = 0, iFixedRowHeight = 0;
  // duplicate finder
  TKeyValues mDuplicates;

  bool operator==(const TPresetsInfo&) const = default;
};

// Conversions between a record and the tools' own forms.
TColumnLayout ColumnLayoutOf(const TPresetsInfo& p);
void SetColumnLayout(TPresetsInfo& p, const TColumnLayout& layout);  // every field of the layout
TKeyValues KeyValuesOf(int module, const TPresetsInfo& p);            // modules 3, 7, 9
void SetKeyValues(int module, TPresetsInfo& p, const TKeyValues& keys);
// The key names modules 3, 7 and 9 store.
const QStringList& ModuleKeys(int module);

// ---- adapters -----------------------------------------------------------------------------------

// A tool as the presets see it: its current state is captured into a record and a record is applied
// to it.
class IPresetTarget {
 public:
  virtual ~IPresetTarget() = default;
  virtual void Capture(TPresetsInfo& preset) = 0;
  virtual void Apply(const TPresetsInfo& preset) = 0;
};

// Templates: one "1"/"0" per line and the 57 values as comma text.
class TTemplatesTarget : public IPresetTarget {
 public:
  explicit TTemplatesTarget(TTemplates& t, std::function<void()> changed = {}) : t_(t), changed_(std::move(changed)) {}
  void Capture(TPresetsInfo& preset) override;
  void Apply(const TPresetsInfo& preset) override;

 private:
  TTemplates& t_;
  std::function<void()> changed_;
};

// Tag filter: applying clears the table, sets the preset's lines and switches "Use" on.
class TTagFilterTarget : public IPresetTarget {
 public:
  explicit TTagFilterTarget(TTagFilter& f, std::function<void()> changed = {}) : f_(f), changed_(std::move(changed)) {}
  void Capture(TPresetsInfo& preset) override;
  void Apply(const TPresetsInfo& preset) override;

 private:
  TTagFilter& f_;
  std::function<void()> changed_;
};

// Edit grid columns: capture fills columns, sort, word wrap and the row heights and keeps the
// preset's own switches; apply hands over the whole layout.
class TColumnLayoutTarget : public IPresetTarget {
 public:
  TColumnLayoutTarget(std::function<TColumnLayout()> capture, std::function<void(const TColumnLayout&)> apply)
      : capture_(std::move(capture)), apply_(std::move(apply)) {}
  void Capture(TPresetsInfo& preset) override;
  void Apply(const TPresetsInfo& preset) override;

 private:
  std::function<TColumnLayout()> capture_;
  std::function<void(const TColumnLayout&)> apply_;
};

// Restructure, library grid and duplicate finder: their keys as name -> value text.
class TKeyValuesTarget : public IPresetTarget {
 public:
  TKeyValuesTarget(int module, std::function<TKeyValues()> capture, std::function<void(const TKeyValues&)> apply)
      : module_(module), capture_(std::move(capture)), apply_(std::move(apply)) {}
  void Capture(TPresetsInfo& preset) override;
  void Apply(const TPresetsInfo& preset) override;

 private:
  int module_;
  std::function<TKeyValues()> capture_;
  std::function<void(const TKeyValues&)> apply_;
};

// Rename formats, token masks, favourite folders: the preset is its text (sName).
class TTextTarget : public IPresetTarget {
 public:
  TTextTarget(std::function<QString()> capture, std::function<void(const QString&)> apply)
      : capture_(std::move(capture)), apply_(std::move(apply)) {}
  void Capture(TPresetsInfo& preset) override;
  void Apply(const TPresetsInfo& preset) override;

 private:
  std::function<QString()> capture_;
  std::function<void(const QString&)> apply_;
};

// ---- the presets of one module ------------------------------------------------------------------

class TPresets {
 public:
  // zeb and lib default to ZebIni() and LibIni().
  explicit TPresets(int iModule, TIniFile* zeb = nullptr, TIniFile* lib = nullptr);

  int Module() const { return module_; }
  std::vector<TPresetsInfo> aPresets;

  // Where the module keeps its list and its default preset (empty when it has none).
  static QString ListSection(int module);
  static QString Prefix(int module);
  static QString DefaultSection(int module);
  // The file of the module (lib.ini for the library grid).
  TIniFile& Ini() const;

  // Reads the list; a preset whose section is missing is skipped.
  void Read();
  // Writes the whole list, replacing the stored one. False when the file could not be written.
  bool Write();

  QStringList Names() const;
  // The index of name ignoring letter case, -1 when absent; except is left out of the search.
  int IndexOf(const QString& name, int except = -1) const;
  // Empty when name may be used for preset `except` (-1: a new one); otherwise the message identifier
  // why not: "msgNODESC" empty, "msgITEXI" repeated, "msgFNEX" a favourite folder that does not exist.
  QString CheckName(const QString& name, int except = -1) const;

  // Applies preset iPreset of aPresets, or the stored default preset for -1. False (nothing done) when
  // the index is out of range or the default does not exist.
  bool ApplyPreset(int iPreset, IPresetTarget& target);
  // Captures the tool's state as the default preset (-1) or into preset iPreset, and writes it.
  bool SaveToIniDefault(int iPreset, IPresetTarget& target);

  // The default preset of the module; false when the module has none or it was never saved.
  bool ReadDefault(TPresetsInfo& preset) const;
  bool WriteDefault(const TPresetsInfo& preset);

 private:
  void ReadSection(const QString& section, TPresetsInfo& p, bool asDefault) const;
  void WriteSection(const QString& section, const TPresetsInfo& p, bool asDefault);

  int module_;
  TIniFile* zeb_;
  TIniFile* lib_;
};

}  // namespace zeb
