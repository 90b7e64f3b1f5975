#pragma once
// The preset dialogs of the encoders: "L.A.M.E presets" (lame.ini) and "Ogg Vorbis presets"
// (oggvorbis.ini). A list of the user's presets with add, rename and delete, and a control for every
// field of the chosen preset; OK saves the file.
#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

#include "encode/encode_presets.h"

class QListWidget;
class QComboBox;
class QCheckBox;
class QSpinBox;
class QDoubleSpinBox;
class QLineEdit;
class QRadioButton;
class QWidget;

namespace zeb {

// What both dialogs share: the list of names and its three commands.
class TPresetListDialog : public QDialog {
  Q_OBJECT
 public:
  // Questions the dialog asks; tests replace them.
  std::function<QString(const QString& caption, const QString& prompt, const QString& current)> askText;
  std::function<bool(const QString& question)> confirm;
  std::function<void(const QString& text)> showMessage;

  QListWidget* List() const { return list_; }
  bool AddPreset(const QString& name);
  bool RenamePreset(int index, const QString& name);
  bool DeletePreset(int index);

 protected:
  explicit TPresetListDialog(const QString& title, QWidget* parent);
  // The page of fields beside the list, and the OK/Cancel row.
  void Build(QWidget* fields);
  virtual int Count() const = 0;
  virtual QString Name(int i) const = 0;
  virtual void SetName(int i, const QString& name) = 0;
  virtual void Append(const QString& name) = 0;
  virtual void Remove(int i) = 0;
  virtual void ShowPreset(int i) = 0;   // fields from preset i (-1: none)
  virtual void StorePreset(int i) = 0;  // fields into preset i
  virtual bool Save() = 0;
  void Refill(int select);

 private:
  QListWidget* list_ = nullptr;
  int shown_ = -1;
};

class TfrmLAMEOptions : public TPresetListDialog {
  Q_OBJECT
 public:
  explicit TfrmLAMEOptions(QWidget* parent = nullptr, const QString& file = LamePresetFile());
  // The descriptions and the switches of every preset of the file.
  static void GetPresets(QStringList& slDescriptions, QStringList& slCommandLine, const QString& file = LamePresetFile());
  const std::vector<LAMEpreset>& Presets() const { return presets_; }
  // "Build": the command box gets the switches of the fields as they are now.
  void BuildCommandLine();

 protected:
  int Count() const override { return int(presets_.size()); }
  QString Name(int i) const override { return presets_[std::size_t(i)].description; }
  void SetName(int i, const QString& n) override { presets_[std::size_t(i)].description = n; }
  void Append(const QString& name) override;
  void Remove(int i) override { presets_.erase(presets_.begin() + i); }
  void ShowPreset(int i) override;
  void StorePreset(int i) override;
  bool Save() override { return SaveLamePresets(presets_, file_); }

 private:
  LAMEpreset FromFields() const;
  QString file_;
  std::vector<LAMEpreset> presets_;
  QComboBox *cbMode_, *cbSampleRate_, *cbQuality_, *cbCBR_, *cbVBRMin_, *cbVBRMax_, *cbVBRQuality_, *cbATH_, *cbCMD_;
  QRadioButton *rbCBR_, *rbVBR_, *rbABR_;
  QCheckBox *chVBRnew_, *chVBRstrict_, *chHighpass_, *chHighpassWidth_, *chLowpass_, *chLowpassWidth_, *chNoFilters_,
      *chCopyright_, *chOriginal_, *chCRC_, *chCMD_;
  QSpinBox* seABR_;
  QDoubleSpinBox *seHighpass_, *seHighpassWidth_, *seLowpass_, *seLowpassWidth_;
};

class TfrmOggVorbisOptions : public TPresetListDialog {
  Q_OBJECT
 public:
  explicit TfrmOggVorbisOptions(QWidget* parent = nullptr, const QString& file = OggPresetFile());
  static void GetPresets(QStringList& slDescriptions, QStringList& slCommandLine, const QString& file = OggPresetFile());
  const std::vector<OggVorbisPreset>& Presets() const { return presets_; }

 protected:
  int Count() const override { return int(presets_.size()); }
  QString Name(int i) const override { return presets_[std::size_t(i)].description; }
  void SetName(int i, const QString& n) override { presets_[std::size_t(i)].description = n; }
  void Append(const QString& name) override;
  void Remove(int i) override { presets_.erase(presets_.begin() + i); }
  void ShowPreset(int i) override;
  void StorePreset(int i) override;
  bool Save() override { return SaveOggPresets(presets_, file_); }

 private:
  QString file_;
  std::vector<OggVorbisPreset> presets_;
  QCheckBox *chBitrate_, *chMin_, *chMax_, *chQuality_;
  QSpinBox *seBitrate_, *seMin_, *seMax_;
  QDoubleSpinBox* seQuality_;
  QLineEdit* edExtra_;
};

}  // namespace zeb
