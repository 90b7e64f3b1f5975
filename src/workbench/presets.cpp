/*
 * Keeps named presets of several tools in an INI file and moves them between that file and the
 * tools. Targets (IPresetTarget adapters) copy between a TPresetsInfo record and a tool's live
 * state, through optional capture and apply callbacks. TPresets holds the list in aPresets. Read
 * fills it from a numbered list section plus one section per preset, ApplyPreset hands one entry
 * to a target, and SaveToIniDefault captures a target into an entry and rewrites the whole list.
 * Some modules also have a default section, addressed as preset index -1, while token masks and
 * favourite folders are stored as single keys under General.
 */
#include "workbench/presets.h"

#include <QDir>
#include <QFileInfo>

#include "app/base/comma_text.h"
#include "app/base/ini_file.h"
#include "app/base/settings.h"
#include "workbench/tag_filter.h"
#include "workbench/workflow.h"

namespace zeb {

namespace {

const QString kGeneral = QStringLiteral("General");
const QString kOrganize = QStringLiteral("Organize");
// Write puts this character before every folder, so the stored text starts with it. Read splits on
// it and drops the empty pieces, including the leading one.
constexpr QChar kFavSeparator = QChar(11);  // vertical tab

// String values go inside one pair of double quotes, which the reader drops again, so that leading
// and trailing spaces and quotes survive.
QString Quoted(const QString& s) { return u'"' + s + u'"'; }

// Out-of-range values fall back to def. For example, InRange(7, 0, 2, kLeaveSwitch) gives
// kLeaveSwitch.
int InRange(int v, int lo, int hi, int def) { return v >= lo && v <= hi ? v : def; }

// These modules store their presets as "presetN" keys in a list section. Token masks and favourite
// folders are handled separately in Read and Write.
bool IsListModule(int m) { return m == pmTemplates || m == pmFilters || m == pmRestructure || m == pmRenameFormats ||
                                  m == pmLibraryGrid || m == pmColumns || m == pmDuplicates; }

struct TKeyDefault {
  const char* key;
  const char* def;
};
// Duplicate-finder options and their defaults.
constexpr TKeyDefault kDupKeys[] = {{"dupfiles", "1"},     {"dupfilesex", "1"},   {"duptags", "1"},
                                    {"duptagsex", "1"},    {"duptagsigalb", "1"}, {"duptagsigart", "1"},
                                    {"duptagsagrti", "1"}, {"dupmd5", "1"},       {"dupdurchk", "1"},
                                    {"dupdurdiff", "2"}};

QString BoolText(bool b) { return b ? QStringLiteral("1") : QStringLiteral("0"); }
// Any integer text counts, with surrounding spaces allowed. " 2 " gives true, "0" gives false, and
// "yes" gives def.
bool TextBool(const QString& s, bool def) {
  bool ok = false;
  const int v = s.trimmed().toInt(&ok);
  return ok ? v != 0 : def;
}
int TextInt(const QString& s, int def) {
  bool ok = false;
  const int v = s.trimmed().toInt(&ok);
  return ok ? v : def;
}

}  // namespace

// ---- column layout texts ------------------------------------------------------------------------

QString ColumnsToText(const std::vector<TColumnEntry>& columns) {
  // Each column becomes "name|width|hidden" with hidden written as -1, and the columns are joined
  // by '^'. {Title,120,shown} and {Year,40,hidden} give "Title|120|0^Year|40|-1".
  QStringList entries;
  for (const TColumnEntry& c : columns)
    entries << c.name + u'|' + QString::number(c.width) + u'|' + (c.hidden ? QStringLiteral("-1") : QStringLiteral("0"));
  return entries.join(u'^');
}

std::vector<TColumnEntry> ColumnsFromText(const QString& text) {
  std::vector<TColumnEntry> columns;
  // Entries without a name are dropped. A missing or non-numeric width becomes 40, and any nonzero
  // hidden value hides the column.
  for (const QString& entry : text.split(u'^', Qt::SkipEmptyParts)) {
    const QStringList parts = entry.split(u'|');
    TColumnEntry c;
    c.name = parts.value(0);
    if (c.name.isEmpty()) continue;
    c.width = TextInt(parts.value(1), 40);
    c.hidden = TextInt(parts.value(2), 0) != 0;
    columns.push_back(c);
  }
  return columns;
}

QString SortToText(const std::vector<TSortEntry>& sort) {
  QStringList entries;
  // An ascending sort on position 3 followed by a descending one on position 0 gives "u3;d0".
  for (const TSortEntry& s : sort) entries << (s.ascending ? u'u' : u'd') + QString::number(s.position);
  return entries.join(u';');
}

std::vector<TSortEntry> SortFromText(const QString& text) {
  std::vector<TSortEntry> sort;
  for (const QString& raw : text.split(u';')) {
    const QString entry = raw.trimmed();
    // Entries shorter than two characters, or with a non-numeric or negative position, are
    // skipped. Any first letter other than 'u' reads as descending.
    if (entry.size() < 2) continue;
    bool ok = false;
    const int pos = entry.mid(1).toInt(&ok);
    if (!ok || pos < 0) continue;
    sort.push_back({pos, entry.at(0) == u'u'});
  }
  return sort;
}

// ---- record conversions -------------------------------------------------------------------------

TColumnLayout ColumnLayoutOf(const TPresetsInfo& p) {
  TColumnLayout l;
  l.columns = ColumnsFromText(p.sColumns);
  l.sort = SortFromText(p.sSortgrp);
  l.iRowHeight = p.iRowHeight;
  l.iFixedRowHeight = p.iFixedRowHeight;
  // An out-of-range switch becomes the matching "leave" constant, so that setting is left as it is
  // when the layout is applied.
  l.iWrap = InRange(p.iWrap, 0, 2, kLeaveSwitch);
  l.iAutoScan = InRange(p.iAutoScan, 0, 2, kLeaveSwitch);
  l.iSubfolders = InRange(p.iSubfolders, 0, 2, kLeaveSwitch);
  l.iOnline = InRange(p.iOnline, 0, 2, kLeaveSwitch);
  l.iCCoding = InRange(p.iCCoding, 0, 3, kLeaveCoding);
  l.iUpdateFlg = InRange(p.iUpdateFlg, 0, 3, kLeaveUpdate);
  return l;
}

// Copies the values unchecked; only ColumnLayoutOf and ReadSection range-check them.
void SetColumnLayout(TPresetsInfo& p, const TColumnLayout& l) {
  p.sColumns = ColumnsToText(l.columns);
  p.sSortgrp = SortToText(l.sort);
  p.iRowHeight = l.iRowHeight;
  p.iFixedRowHeight = l.iFixedRowHeight;
  p.iWrap = l.iWrap;
  p.iAutoScan = l.iAutoScan;
  p.iSubfolders = l.iSubfolders;
  p.iOnline = l.iOnline;
  p.iCCoding = l.iCCoding;
  p.iUpdateFlg = l.iUpdateFlg;
}

// Lists the INI keys of the key-value modules; every other module gets an empty list. The
// duplicate keys come from kDupKeys, so they keep its order.
const QStringList& ModuleKeys(int module) {
  static const QStringList restructure = {"struct1",   "structscript", "scriptidx",    "root",
                                          "structcase", "ovrfiles",    "structlog",    "rememptydirs",
                                          "structother", "structprocess"};
  static const QStringList library = {"fields", "widths", "sorting", "grouping", "rowheight"};
  static const QStringList duplicates = [] {
    QStringList keys;
    for (const TKeyDefault& k : kDupKeys) keys << QString::fromLatin1(k.key);
    return keys;
  }();
  static const QStringList none;
  switch (module) {
    case pmRestructure: return restructure;
    case pmLibraryGrid: return library;
    case pmDuplicates: return duplicates;
    default: return none;
  }
}

// Builds the key-value form of a record for the restructure, library-grid and duplicate modules.
// Other modules give an empty map.
TKeyValues KeyValuesOf(int module, const TPresetsInfo& p) {
  TKeyValues k;
  if (module == pmRestructure) {
    k["struct1"] = p.sStructure;
    k["structscript"] = BoolText(p.bScriptChecked);
    k["scriptidx"] = QString::number(p.iScriptIdx);
    k["root"] = p.sRoot;
    k["structcase"] = BoolText(p.bCase);
    k["ovrfiles"] = BoolText(p.bOverwrite);
    k["structlog"] = BoolText(p.bLog);
    k["rememptydirs"] = BoolText(p.bRemEmpty);
    k["structother"] = p.sOther;
    k["structprocess"] = QString::number(p.iProcIdx);
  } else if (module == pmLibraryGrid) {
    k["fields"] = p.sFields;
    k["widths"] = p.sWidths;
    k["sorting"] = p.sSort;
    k["grouping"] = p.sGroups;
    k["rowheight"] = QString::number(p.iLibRowHeight);
  } else if (module == pmDuplicates) {
    for (const TKeyDefault& d : kDupKeys) {
      const QString key = QString::fromLatin1(d.key);
      // A duplicate option missing from the record takes its default from kDupKeys.
      k[key] = p.mDuplicates.value(key, QString::fromLatin1(d.def));
    }
  }
  return k;
}

void SetKeyValues(int module, TPresetsInfo& p, const TKeyValues& k) {
  // A default-constructed record supplies the fallbacks. Keys read with no fallback, such as
  // struct1 or the library strings, become empty when absent.
  const TPresetsInfo d;
  if (module == pmRestructure) {
    p.sStructure = k.value("struct1");
    p.bScriptChecked = TextBool(k.value("structscript"), d.bScriptChecked);
    // A negative script index is raised to 0, and a process index outside 0..2 becomes 0.
    p.iScriptIdx = std::max(0, TextInt(k.value("scriptidx"), d.iScriptIdx));
    p.sRoot = k.value("root", d.sRoot);
    p.bCase = TextBool(k.value("structcase"), d.bCase);
    p.bOverwrite = TextBool(k.value("ovrfiles"), d.bOverwrite);
    p.bLog = TextBool(k.value("structlog"), d.bLog);
    p.bRemEmpty = TextBool(k.value("rememptydirs"), d.bRemEmpty);
    p.sOther = k.value("structother");
    p.iProcIdx = InRange(TextInt(k.value("structprocess"), 0), 0, 2, 0);
  } else if (module == pmLibraryGrid) {
    p.sFields = k.value("fields");
    p.sWidths = k.value("widths");
    p.sSort = k.value("sorting");
    p.sGroups = k.value("grouping");
    p.iLibRowHeight = TextInt(k.value("rowheight"), d.iLibRowHeight);
  } else if (module == pmDuplicates) {
    // The map is cleared and every one of the ten kDupKeys refilled. A missing or non-integer
    // value is replaced by its default, so mDuplicates always holds all ten keys afterwards.
    p.mDuplicates.clear();
    for (const TKeyDefault& dk : kDupKeys) {
      const QString key = QString::fromLatin1(dk.key);
      const QString def = QString::fromLatin1(dk.def);
      const QString v = k.value(key).trimmed();
      bool ok = false;
      v.toInt(&ok);
      p.mDuplicates[key] = ok ? v : def;
    }
  }
}

// ---- adapters -----------------------------------------------------------------------------------

void TTemplatesTarget::Capture(TPresetsInfo& p) {
  QString checks;
  QStringList values;
  // Template lines are numbered from 1, so slot 0 of lines is never read or written here. The
  // checks text gets one '1' or '0' per line, in line order.
  for (int i = 1; i <= kTemplateLines; ++i) {
    checks += t_.lines[std::size_t(i)].use ? u'1' : u'0';
    values << t_.lines[std::size_t(i)].value;
  }
  p.sChecked = checks;
  p.sValue = ToCommaText(values);
}

void TTemplatesTarget::Apply(const TPresetsInfo& p) {
  // A short checks text is padded with '0', which leaves the missing lines unchecked. Missing
  // values become a single space.
  const QString checks = p.sChecked.leftJustified(kTemplateLines, u'0');
  const QStringList values = FromCommaText(p.sValue);
  for (int i = 1; i <= kTemplateLines; ++i) {
    TTemplateLine& line = t_.lines[std::size_t(i)];
    line.use = checks.at(i - 1) == u'1';
    line.value = i - 1 < values.size() ? values[i - 1] : QStringLiteral(" ");
  }
  if (changed_) changed_();
}

void TTagFilterTarget::Capture(TPresetsInfo& p) { f_.ToTexts(p.sFilter1, p.sFilter2, p.sFilter3, p.sFilter4); }

void TTagFilterTarget::Apply(const TPresetsInfo& p) {
  // The filter is cleared first so that nothing of the previous one survives, and applying a
  // preset always switches it on.
  f_.Clear();
  f_.FromTexts(p.sFilter1, p.sFilter2, p.sFilter3, p.sFilter4);
  f_.bUse = true;
  if (changed_) changed_();
}

void TColumnLayoutTarget::Capture(TPresetsInfo& p) {
  // Only the columns, sort, wrap and row heights are captured. The record's scan, subfolder,
  // online, colour and update switches keep the values they had.
  if (!capture_) return;
  const TColumnLayout l = capture_();
  p.sColumns = ColumnsToText(l.columns);
  p.sSortgrp = SortToText(l.sort);
  p.iWrap = l.iWrap;
  p.iRowHeight = l.iRowHeight;
  p.iFixedRowHeight = l.iFixedRowHeight;
}

void TColumnLayoutTarget::Apply(const TPresetsInfo& p) {
  if (apply_) apply_(ColumnLayoutOf(p));
}

void TKeyValuesTarget::Capture(TPresetsInfo& p) {
  if (capture_) SetKeyValues(module_, p, capture_());
}

void TKeyValuesTarget::Apply(const TPresetsInfo& p) {
  if (apply_) apply_(KeyValuesOf(module_, p));
}

void TTextTarget::Capture(TPresetsInfo& p) {
  if (capture_) p.sName = capture_();
}

void TTextTarget::Apply(const TPresetsInfo& p) {
  if (apply_) apply_(p.sName);
}

// ---- storage ------------------------------------------------------------------------------------

TPresets::TPresets(int iModule, TIniFile* zeb, TIniFile* lib) : module_(iModule), zeb_(zeb), lib_(lib) {}

// The INI section that lists a module's presets as "presetN" keys. Modules without a list give an
// empty name.
QString TPresets::ListSection(int module) {
  switch (module) {
    case pmTemplates: return QStringLiteral("TagPresets");
    case pmFilters: return QStringLiteral("FilterPresets");
    case pmRestructure: return QStringLiteral("RestructPresets");
    case pmRenameFormats: return QStringLiteral("Renformats");
    case pmLibraryGrid: return QStringLiteral("ColPresets");
    case pmColumns: return QStringLiteral("ColumnPresets");
    case pmDuplicates: return QStringLiteral("DupPresets");
    default: return QString();
  }
}

// A preset's own section is named prefix + preset name, so the template preset "Rock" lives in
// "$$$Rock". Rename formats have no prefix because their entries are stored in the list itself.
QString TPresets::Prefix(int module) {
  switch (module) {
    case pmTemplates: return QStringLiteral("$$$");
    case pmFilters: return QStringLiteral("###");
    case pmRestructure: return QStringLiteral("restr_");
    case pmLibraryGrid: return QStringLiteral("_libcol_");
    case pmColumns: return QStringLiteral("@@@");
    case pmDuplicates: return QStringLiteral("dup_");
    default: return QString();
  }
}

// Filters, restructure and duplicates share the "Organize" section for their defaults. Modules
// with an empty name have no default.
QString TPresets::DefaultSection(int module) {
  switch (module) {
    case pmFilters:
    case pmRestructure:
    case pmDuplicates: return kOrganize;
    case pmLibraryGrid: return QStringLiteral("DefColPreset");
    default: return QString();
  }
}

TIniFile& TPresets::Ini() const {
  // Library-grid presets live in the library INI and all others in the main one. A file given to
  // the constructor is used in place of the global one.
  if (module_ == pmLibraryGrid) return lib_ ? *lib_ : LibIni();
  return zeb_ ? *zeb_ : ZebIni();
}

void TPresets::ReadSection(const QString& section, TPresetsInfo& p, bool asDefault) const {
  const TIniFile& ini = Ini();
  switch (module_) {
    case pmTemplates:
      p.sChecked = ini.ReadString(section, "checks", QString());
      p.sValue = ini.ReadString(section, "values", QString());
      break;
    case pmFilters: {
      // Default filters use the keys "filters1".."filters4", while preset sections use
      // "filt1".."filt4".
      const QString key = asDefault ? QStringLiteral("filters") : QStringLiteral("filt");
      p.sFilter1 = ini.ReadString(section, key + u'1', QString());
      p.sFilter2 = ini.ReadString(section, key + u'2', QString());
      p.sFilter3 = ini.ReadString(section, key + u'3', QString());
      p.sFilter4 = ini.ReadString(section, key + u'4', QString());
      break;
    }
    case pmRestructure:
    case pmLibraryGrid:
    case pmDuplicates: {
      TKeyValues k;
      for (const QString& key : ModuleKeys(module_))
        if (ini.ValueExists(section, key)) k[key] = ini.ReadString(section, key, QString());
      SetKeyValues(module_, p, k);
      break;
    }
    case pmColumns:
      p.sColumns = ini.ReadString(section, "cols", QString());
      p.sSortgrp = ini.ReadString(section, "sort", QString());
      p.iRowHeight = ini.ReadInteger(section, "rh", 0);
      p.iFixedRowHeight = ini.ReadInteger(section, "frh", 0);
      p.iWrap = InRange(ini.ReadInteger(section, "wrp", kLeaveSwitch), 0, 2, kLeaveSwitch);
      p.iAutoScan = InRange(ini.ReadInteger(section, "scan", kLeaveSwitch), 0, 2, kLeaveSwitch);
      p.iSubfolders = InRange(ini.ReadInteger(section, "sub", kLeaveSwitch), 0, 2, kLeaveSwitch);
      p.iOnline = InRange(ini.ReadInteger(section, "onl", kLeaveSwitch), 0, 2, kLeaveSwitch);
      p.iCCoding = InRange(ini.ReadInteger(section, "clr", kLeaveCoding), 0, 3, kLeaveCoding);
      p.iUpdateFlg = InRange(ini.ReadInteger(section, "upd", kLeaveUpdate), 0, 3, kLeaveUpdate);
      break;
    default: break;
  }
}

void TPresets::WriteSection(const QString& section, const TPresetsInfo& p, bool asDefault) {
  TIniFile& ini = Ini();
  switch (module_) {
    case pmTemplates:
      ini.WriteString(section, "checks", p.sChecked);
      // String values are quoted so their edge spaces survive. The checks and sort texts contain
      // no spaces and are written bare.
      ini.WriteString(section, "values", Quoted(p.sValue));
      break;
    case pmFilters: {
      const QString key = asDefault ? QStringLiteral("filters") : QStringLiteral("filt");
      ini.WriteString(section, key + u'1', Quoted(p.sFilter1));
      ini.WriteString(section, key + u'2', Quoted(p.sFilter2));
      ini.WriteString(section, key + u'3', Quoted(p.sFilter3));
      ini.WriteString(section, key + u'4', Quoted(p.sFilter4));
      break;
    }
    case pmRestructure:
    case pmLibraryGrid:
    case pmDuplicates: {
      const TKeyValues k = KeyValuesOf(module_, p);
      for (auto it = k.cbegin(); it != k.cend(); ++it) ini.WriteString(section, it.key(), Quoted(it.value()));
      break;
    }
    case pmColumns:
      ini.WriteString(section, "cols", Quoted(p.sColumns));
      ini.WriteString(section, "sort", p.sSortgrp);
      ini.WriteInteger(section, "rh", p.iRowHeight);
      ini.WriteInteger(section, "frh", p.iFixedRowHeight);
      ini.WriteInteger(section, "wrp", p.iWrap);
      ini.WriteInteger(section, "scan", p.iAutoScan);
      ini.WriteInteger(section, "sub", p.iSubfolders);
      ini.WriteInteger(section, "onl", p.iOnline);
      ini.WriteInteger(section, "clr", p.iCCoding);
      ini.WriteInteger(section, "upd", p.iUpdateFlg);
      break;
    default: break;
  }
}

void TPresets::Read() {
  // The list is rebuilt from the file, so any unsaved entries are discarded.
  aPresets.clear();
  const TIniFile& ini = Ini();
  if (module_ == pmTokenMasks) {
    // Token masks are one comma text, and empty entries are skipped.
    for (const QString& mask : FromCommaText(ini.ReadString(kGeneral, "tokenmasks", QString()))) {
      if (mask.isEmpty()) continue;
      TPresetsInfo p;
      p.sName = mask;
      aPresets.push_back(p);
    }
    return;
  }
  if (module_ == pmFavoriteFolders) {
    for (const QString& folder : ini.ReadString(kGeneral, "favfolders", QString()).split(kFavSeparator)) {
      if (folder.isEmpty()) continue;
      TPresetsInfo p;
      p.sName = folder;
      aPresets.push_back(p);
    }
    return;
  }
  if (!IsListModule(module_)) return;
  const QString list = ListSection(module_);
  const QString prefix = Prefix(module_);
  for (int i = 0;; ++i) {
    const QString key = QStringLiteral("preset") + QString::number(i);
    // The scan stops at the first missing "presetN" key. An entry that is empty, or whose section
    // is gone, is skipped without ending the scan.
    if (!ini.ValueExists(list, key)) break;
    const QString value = ini.ReadString(list, key, QString());
    TPresetsInfo p;
    if (module_ == pmRenameFormats) {
      if (value.isEmpty()) continue;
      p.sName = value;
    } else {
      if (value.isEmpty() || !ini.SectionExists(value)) continue;
      // The prefix is removed case-insensitively to give the displayed name. A section without the
      // prefix keeps its full name.
      p.sName = value.startsWith(prefix, Qt::CaseInsensitive) ? value.mid(prefix.size()) : value;
      ReadSection(value, p, false);
    }
    aPresets.push_back(p);
  }
}

bool TPresets::Write() {
  TIniFile& ini = Ini();
  // All writes happen between BeginUpdate and EndUpdate, and the result of EndUpdate is the result
  // of Write.
  ini.BeginUpdate();
  if (module_ == pmTokenMasks) {
    QStringList masks;
    // Every '%' in a token mask is stored as '#'.
    for (const TPresetsInfo& p : aPresets) masks << QString(p.sName).replace(u'%', u'#');
    ini.WriteString(kGeneral, "tokenmasks", Quoted(ToCommaText(masks)));
  } else if (module_ == pmFavoriteFolders) {
    QString text;
    for (const TPresetsInfo& p : aPresets) text += kFavSeparator + p.sName;
    ini.WriteString(kGeneral, "favfolders", Quoted(text));
  } else if (IsListModule(module_)) {
    const QString list = ListSection(module_);
    const QString prefix = Prefix(module_);
    // The old presets' sections go first. Only sections carrying the module's prefix are erased, so a
    // list entry that names some other section cannot take it with it.
    if (module_ != pmRenameFormats) {
      for (const auto& [key, value] : ini.ReadSectionValues(list)) {
        const QString& section = value;
        // The length check spares a section named only by the prefix.
        if (section.startsWith(prefix, Qt::CaseInsensitive) && section.size() > prefix.size()) ini.EraseSection(section);
      }
    }
    // The list is erased and rewritten as preset0..presetN-1 in aPresets order, so removed entries
    // leave no gaps in the numbering.
    ini.EraseSection(list);
    for (std::size_t i = 0; i < aPresets.size(); ++i) {
      const TPresetsInfo& p = aPresets[i];
      const QString key = QStringLiteral("preset") + QString::number(i);
      if (module_ == pmRenameFormats) {
        ini.WriteString(list, key, Quoted(p.sName));
      } else {
        ini.WriteString(list, key, Quoted(prefix + p.sName));
        WriteSection(prefix + p.sName, p, false);
      }
    }
  }
  return ini.EndUpdate();
}

QStringList TPresets::Names() const {
  QStringList names;
  for (const TPresetsInfo& p : aPresets) names << p.sName;
  return names;
}

// Compares names case-insensitively and skips index except, so a preset keeps its own name when
// renamed. Returns -1 when no other preset has the name.
int TPresets::IndexOf(const QString& name, int except) const {
  for (std::size_t i = 0; i < aPresets.size(); ++i)
    if (int(i) != except && aPresets[i].sName.compare(name, Qt::CaseInsensitive) == 0) return int(i);
  return -1;
}

QString TPresets::CheckName(const QString& name, int except) const {
  // The result is a message identifier: blank name, duplicate name, or, for favourite folders, a
  // folder that does not exist. An empty result means the name is acceptable.
  if (name.trimmed().isEmpty()) return QStringLiteral("msgNODESC");
  if (IndexOf(name, except) >= 0) return QStringLiteral("msgITEXI");
  if (module_ == pmFavoriteFolders && !QFileInfo(name).isDir()) return QStringLiteral("msgFNEX");
  return QString();
}

bool TPresets::ReadDefault(TPresetsInfo& p) const {
  const QString section = DefaultSection(module_);
  if (section.isEmpty()) return false;
  const TIniFile& ini = Ini();
  if (!ini.SectionExists(section)) return false;
  // "Organize" is shared by several tools: the default exists once this module's keys were written.
  const QString probe = module_ == pmFilters ? QStringLiteral("filters1") : ModuleKeys(module_).value(0);
  bool any = ini.ValueExists(section, probe);
  // For filters ModuleKeys is empty, so only "filters1" decides whether a default exists.
  for (const QString& key : ModuleKeys(module_)) any = any || ini.ValueExists(section, key);
  if (!any) return false;
  ReadSection(section, p, true);
  return true;
}

bool TPresets::WriteDefault(const TPresetsInfo& p) {
  const QString section = DefaultSection(module_);
  if (section.isEmpty()) return false;
  TIniFile& ini = Ini();
  // Only the default section is rewritten; the preset list is left untouched.
  ini.BeginUpdate();
  WriteSection(section, p, true);
  return ini.EndUpdate();
}

bool TPresets::ApplyPreset(int iPreset, IPresetTarget& target) {
  // Index -1 applies the default section and fails when there is none. Any other out-of-range
  // index returns false without touching the target.
  if (iPreset == -1) {
    TPresetsInfo p;
    if (!ReadDefault(p)) return false;
    target.Apply(p);
    return true;
  }
  if (iPreset < 0 || iPreset >= int(aPresets.size())) return false;
  target.Apply(aPresets[std::size_t(iPreset)]);
  return true;
}

bool TPresets::SaveToIniDefault(int iPreset, IPresetTarget& target) {
  if (iPreset == -1) {
    if (DefaultSection(module_).isEmpty()) return false;
    TPresetsInfo p;
    // The stored default is read first, so whatever the target does not capture keeps its saved
    // value.
    ReadDefault(p);
    target.Capture(p);
    return WriteDefault(p);
  }
  if (iPreset < 0 || iPreset >= int(aPresets.size())) return false;
  // The entry is updated in memory, then the whole list is rewritten, including every other
  // preset.
  target.Capture(aPresets[std::size_t(iPreset)]);
  return Write();
}

}  // namespace zeb
