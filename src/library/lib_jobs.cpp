#include "library/lib_jobs.h"

namespace zeb {

QString TLibJobResult::Summary() const { return QString(); }
std::vector<int> LibReplaceColumns() { return {}; }
QString LibReplaceTagCode(const QString&) { return QString(); }
const std::array<const char*, kLibTagItemCount>& LibTagItemCodes() {
  static const std::array<const char*, kLibTagItemCount> codes{
      {"R",  "A",  "T",  "L",  "G",  "Y",  "XS", "XT", "XR", "XM", "XU", "XP", "XY", "XQ", "O",
       "N",  "P",  "W",  "C",  "OY", "OA", "SU", "RM", "ES", "LY", "CG", "CO", "MT", "PT", "IP"}};
  return codes;
}
QString LibTagItemCaption(int) { return QString(); }
QString TLibUpdateTagJob::ItemsText() const { return QString(); }
void TLibUpdateTagJob::SetItemsText(const QString&) {}
bool TLibCleanJob::TypeTicked(const QString&) const { return false; }
TLibBatchSettings TLibBatchSettings::Read() { return {}; }
void TLibBatchSettings::Write() const {}
bool LibTrackIds(TdmLIB&, const TLibWhere&, QList<qint64>*, QString*) { return false; }
TLibBatchRunner::TLibBatchRunner(TdmLIB& lib) : lib_(lib) {}
TLibJobResult TLibBatchRunner::Replace(const QList<qint64>&, const TLibReplaceJob&) { return {}; }
TLibJobResult TLibBatchRunner::UpdateTags(const QList<qint64>&, const TLibUpdateTagJob&) { return {}; }
TLibJobResult TLibBatchRunner::Clean(const QList<qint64>&, const TLibCleanJob&) { return {}; }
TLibJobResult TLibBatchRunner::Copy(const QList<qint64>&, const TLibCopyJob&) { return {}; }
QString TLibBatchRunner::BatchCaption(int) { return QString(); }
bool LibVolumeRootMounted(const QString&) { return true; }
TLibParseSettings TLibParseSettings::Read() { return {}; }
void TLibParseSettings::Write() const {}
QStringList LibParseValues(const QStringList&, const QString&) { return {}; }
bool LibParseLists(TdmLIB&, const TLibParseSettings&, const TLibJobProgress&, QString*, int*) { return false; }
bool DoParse(TdmLIB&) { return false; }
bool LibParseAfterScan() { return true; }
void SetLibParseAfterScan(bool) {}
bool LibRemoveTracks(TdmLIB&, const TLibWhere&, int*, QString*) { return false; }
bool LibZap(TdmLIB&, const TLibZapJob&, QString*) { return false; }
TLibMaintenanceResult LibMaintenance(TdmLIB&, const TLibMaintenanceJob&, const TLibJobProgress&) { return {}; }
std::vector<TLibIdName> LibArtistList(TdmLIB&) { return {}; }
std::vector<TLibIdName> LibAlbumList(TdmLIB&, int) { return {}; }
std::vector<TLibIdName> LibVolumeList(TdmLIB&) { return {}; }
TLibJobResult LibModifyKeyFields(TdmLIB&, const QList<qint64>&, const TLibModifyJob&, int*, int*) { return {}; }

}  // namespace zeb
