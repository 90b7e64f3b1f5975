#include "workbench/workflow.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <array>

#include "app/base/event_log.h"
#include "app/base/messages.h"
#include "app/base/regex.h"
#include "app/base/settings.h"
#include "app/base/text_transforms.h"
#include "formats/tag_tokens.h"
#include "formats/tag_uni.h"

namespace zeb {

namespace {

// The workflow's field positions: 0 the file name, 1..57 the fields, 58 the user fields.
constexpr int kUserFieldsPosition = fldReserved;

// Larger pictures are not taken as a template picture; nobody tags a file with one.
constexpr qint64 kMaxTemplatePictureBytes = qint64(64) * 1024 * 1024;

// What the online panel adds to the track of every row.
struct TFlowContext {
  bool onlineActive = false;
  int onlineTrackCount = 0;
};

// The extension of a file name from its last "." (dot included); empty without one.
QString NameExtension(const QString& name) {
  const qsizetype dot = name.lastIndexOf(u'.');
  return dot < 0 ? QString() : name.mid(dot);
}

QString NameWithoutExtension(const QString& name) {
  const qsizetype dot = name.lastIndexOf(u'.');
  return dot < 0 ? name : name.left(dot);
}

// The replacement of illegal characters must not bring one of them back (a "/" would move the file
// into a subfolder), nor make a name of dots alone.
QString CleanName(const QString& name) {
  return CleanFileName(name, CleanFileName(IllegalCharReplacement(), QString()));
}

bool IsStepPosition(const TWorkFlow& step, int p) {
  return p >= 0 && p < step.field_list.size() && step.field_list[p] == '1';
}

// The step's text operation on one value. A replace list with an invalid pattern is logged and the
// value keeps what the lists before it made of it.
QString TransformValue(const TWorkFlow& step, const QString& value, bool isFileName, const QString& where) {
  switch (step.task) {
    case 0: {
      QString result = value;
      const std::size_t lists = gVars().matrix_list.size();
      for (qsizetype i = 0; i < step.matrix_list.size() && std::size_t(i) < lists; ++i) {
        if (step.matrix_list[i] != '1') continue;
        try {
          result = ApplyReplaceList(int(i), result);
        } catch (const TRegexError& e) {
          Log(where, gVars().matrix_list[std::size_t(i)].name + QStringLiteral(": ") + e.Message(), lkError);
          break;
        }
      }
      return result;
    }
    case 1:
      return ConvertCase(value, step.case_idx, isFileName);
    case 2: {
      QString result = value;
      const bool incomplete = step.parenth_incomplete, complete = step.parenth_complete;
      if (step.parenth_normal) result = RemoveBrackets(result, u'(', u')', incomplete, complete);
      if (step.parenth_square) result = RemoveBrackets(result, u'[', u']', incomplete, complete);
      if (step.parenth_curly) result = RemoveBrackets(result, u'{', u'}', incomplete, complete);
      return result;
    }
    case 3: {
      // 1-based start; 0 or a start beyond the end deletes nothing.
      const qsizetype start = step.range_start;
      if (start < 1 || start > value.size()) return value;
      QString result = value;
      if (step.range_end)
        result.truncate(start - 1);
      else if (step.range_length > 0)
        result.remove(start - 1, step.range_length);
      return result;
    }
    default:
      return value;
  }
}

// One step at position p of the record (p 0 the file name, 1..58 the fields). A case step sees the
// whole file name, so that extlower can reach its extension.
void ApplyStepToField(TUNItag& tag, const TWorkFlow& step, int p) {
  const QString where = tag.FileName();
  if (p > 0 || step.task == 1) {
    tag.FieldSet(p, TransformValue(step, tag.FieldGet(p), p == fldFilename, where));
    return;
  }
  // The file name without its extension; the extension is put back as it stands in field 0.
  const QString name = tag.FieldGet(fldFilename);
  const QString ext = NameExtension(name);
  tag.FieldSet(fldFilename, TransformValue(step, NameWithoutExtension(name), false, where) + ext);
}

QString TrackWithOnlineCount(const TUNItag& tag, int trackCount) {
  const QString track = tag.TrackF();
  if (track.isEmpty()) return track;
  // A track that already carries a count gets the album's count instead of a second one.
  return track.section(u'/', 0, 0) + u'/' + PadNumber(QString::number(trackCount), gVars().track_paddingTags);
}

void ApplyFlowImpl(TUNItag& tag, int iFlg, const TFlowContext& ctx) {
  const TgVars& g = gVars();
  for (const TWorkFlow& step : g.WFlow) {
    if (!step.sel) continue;
    if (iFlg == 3) {
      if (!IsStepPosition(step, kUserFieldsPosition)) continue;
      for (int i = 0; i < tag.ExtraFieldsCount(); ++i)
        tag.ExtraFieldValueSet(i, TransformValue(step, tag.ExtraFieldValue(i), false, tag.FileName()));
    } else if (iFlg == 1) {
      if (IsStepPosition(step, fldFilename)) ApplyStepToField(tag, step, fldFilename);
    } else if (iFlg == 0) {
      for (int p = 0; p <= kUserFieldsPosition; ++p)
        if (IsStepPosition(step, p)) ApplyStepToField(tag, step, p);
    }
  }

  // Track and disc in their tag forms, whatever ran before.
  tag.FieldSet(fldTrack, ctx.onlineActive && g.track_onlineStyle ? TrackWithOnlineCount(tag, ctx.onlineTrackCount)
                                                                 : tag.TrackF());
  tag.FieldSet(fldDiscNumber, tag.DiscNumberF());
  if (g.ren_trim) {
    const QString name = tag.FieldGet(fldFilename);
    tag.FieldSet(fldFilename, NameWithoutExtension(name).trimmed() + NameExtension(name));
  }
}

// The new name of the bound file into field 0. flow runs the workflow on the name afterwards.
void RenameImpl(TUNItag& tag, bool runWorkflow, const std::function<void(TUNItag&, int)>& flow) {
  const TgVars& g = gVars();
  const QFileInfo file(tag.FileName());
  QString name = file.fileName();
  if (g.ren_use_format) {
    const QString n = tag.ParseValue(g.ren_format_text, false, true);
    // The format's literal text alone: when the expansion is no more than that, every variable was
    // empty for this file and it keeps its name.
    const QString literal = RemoveBrackets(g.ren_format_text, u'%', u'%', false, true).trimmed();
    if (n.trimmed() != literal) {
      const QString ext = tag.FileExt();
      name = ext.isEmpty() ? n : n + u'.' + ext;
    }
  }
  tag.FieldSet(fldFilename, name);
  if (runWorkflow) {
    flow(tag, 1);
    tag.FieldSet(fldFilename, CleanName(tag.FieldGet(fldFilename)));
  }
}

bool IsJpeg(const QByteArray& b) {
  return b.size() >= 3 && uchar(b[0]) == 0xFF && uchar(b[1]) == 0xD8 && uchar(b[2]) == 0xFF;
}

bool IsPng(const QByteArray& b) { return b.startsWith(QByteArrayLiteral("\x89PNG\r\n\x1a\n")); }

}  // namespace

// ---- templates ----------------------------------------------------------------------------------

void TTemplates::Clear() {
  for (TTemplateLine& line : lines) line = TTemplateLine();
  picture.enabled = false;
}

bool TTemplates::AnyUsed() const {
  for (int i = 1; i <= kTemplateLines; ++i)
    if (lines[std::size_t(i)].use) return true;
  return picture.Active();
}

bool TTemplatePicture::LoadFromBytes(const QByteArray& bytes) {
  QString kind;
  if (IsJpeg(bytes)) kind = QStringLiteral("jpg");
  else if (IsPng(bytes)) kind = QStringLiteral("png");
  else return false;
  data = bytes;
  ext = kind;
  return true;
}

bool TTemplatePicture::LoadFromFile(const QString& file) {
  QFile f(file);
  if (!QFileInfo(file).isFile() || !f.open(QIODevice::ReadOnly)) return false;
  if (f.size() > kMaxTemplatePictureBytes) return false;
  return LoadFromBytes(f.read(kMaxTemplatePictureBytes));
}

QString TemplateValue(TUNItag& tag, const QString& v, int field) {
  if (v.trimmed().isEmpty()) return v;  // a used, empty line clears the field
  const QString current = tag.FieldGet(field);
  const QString result = tag.ParseValue(v);
  const TgVars& g = gVars();
  if (g.tag_RevertToTag && result.trimmed().isEmpty()) return current;
  if (g.tag_UpdEmpty && !current.isEmpty()) return current;
  return result;
}

void TWorkflow::ApplyTemplates(TUNItag& tag) {
  if (bOnlineActive) return;
  // Every line sees the fields as read from the file, never another line's result.
  std::array<QString, kTemplateLines + 1> values;
  for (int i = 1; i <= kTemplateLines; ++i) {
    const TTemplateLine& line = templates.lines[std::size_t(i)];
    if (line.use) values[std::size_t(i)] = TemplateValue(tag, line.value, i);
  }
  for (int i = 1; i <= kTemplateLines; ++i)
    if (templates.lines[std::size_t(i)].use) tag.FieldSet(i, values[std::size_t(i)]);

  const TTemplatePicture& pic = templates.picture;
  if (pic.Active()) {
    if (!pic.append) tag.ClearPictures();
    // AddPicture builds the MIME type from the extension: "image/jpeg", "image/png".
    tag.AddPicture(pic.data, pic.description, pic.ext == QLatin1String("png") ? pic.ext : QStringLiteral("jpeg"),
                   std::clamp(pic.picType, 0, 20));
  }
}

// ---- rename and workflow ------------------------------------------------------------------------

void ApplyFlow(TUNItag& tag, int iFlg) { ApplyFlowImpl(tag, iFlg, TFlowContext()); }

void RenameFile(TUNItag& tag, bool runWorkflow) {
  RenameImpl(tag, runWorkflow, [](TUNItag& t, int flg) { ApplyFlow(t, flg); });
}

bool RenameFormatHasEmptyToken(TUNItag& tag) {
  const TgVars& g = gVars();
  if (!g.ren_use_format) return false;
  // "%A% - %T%" splits into "", "A", " - ", "T", "": the odd pieces that a "%" closes are tokens.
  const QStringList parts = g.ren_format_text.split(u'%');
  bool anyEmpty = false, anyFilled = false;
  for (qsizetype i = 1; i + 1 < parts.size(); i += 2) {
    const QString& body = parts[i];
    if (body.isEmpty() || QStringView(u"?#*!@").contains(body[0])) continue;
    if (tag.ParseValue(u'%' + body + u'%', false, true).trimmed().isEmpty()) anyEmpty = true;
    else anyFilled = true;
  }
  return anyEmpty && anyFilled;
}

void TWorkflow::ApplyFlow(TUNItag& tag, int iFlg) {
  ApplyFlowImpl(tag, iFlg, TFlowContext{bOnlineActive, iOnlineTrackCount});
}

void TWorkflow::Rename(TUNItag& tag, bool runWorkflow) {
  RenameImpl(tag, runWorkflow, [this](TUNItag& t, int flg) { ApplyFlow(t, flg); });
}

// ---- Apply --------------------------------------------------------------------------------------

int ApplyRows(TWorkingList& list, IScanProgress* progress, bool rowMode,
              const std::function<bool(int row)>& isSelected) {
  TUNItag& tag = list.Tag();
  ResetTokenCounter();
  list.BeginUpdate();
  if (progress) progress->ScanStatus(0, GetMsg(QStringLiteral("msgAPLO")) + GetMsg(QStringLiteral("msgWAIT")));
  int computed = 0;
  for (int row = 1; row <= list.RowCount(); ++row) {
    const bool selected = rowMode && isSelected && isSelected(row);
    if (!list.RowProcessable(row, rowMode, selected)) continue;
    const QString file = list.RowFile(row);
    // A file that cannot be read keeps the values its row had.
    if (tag.ReadFromFile(file)) {
      TokenCounterFolder(QFileInfo(file).path());
      list.TagRow(file, row);
      ++computed;
    }
    if (progress) {
      progress->ScanStatus(2, QString::number(row));
      progress->ScanStatus(3, file);
      if (!progress->ScanContinues()) break;
    }
  }
  // New names that would collide or lack a part are marked now, not found by Update after writing.
  list.CheckNewNames([&](int row) {
    return list.RowProcessable(row, rowMode, rowMode && isSelected && isSelected(row));
  });
  if (progress)
    progress->ScanStatus(0, GetMsg(QStringLiteral("msgFOUND")) + QString::number(list.RowCount()) + u' ' +
                                GetMsg(QStringLiteral("msgFILES")));
  list.EndUpdate();
  ResetTokenCounter();
  return computed;
}

}  // namespace zeb
