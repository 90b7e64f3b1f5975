#include "online/cd_drives.h"

#include <cdio/cdio.h>
#include <cdio/logging.h>
#include <cdio/mmc.h>

#include <QFile>

#include <memory>

namespace zeb {

namespace {

struct TCdioCloser {
  void operator()(CdIo_t* p) const { cdio_destroy(p); }
};
using TCdio = std::unique_ptr<CdIo_t, TCdioCloser>;

// libcdio reports every device it cannot open on stderr; the callers report what matters.
void QuietLibcdio() { cdio_loglevel_default = CDIO_LOG_ERROR; }

TCdio Open(const QString& source) {
  QuietLibcdio();
  const QByteArray name = QFile::encodeName(source);
  const driver_id_t driver = source.endsWith(QLatin1String(".cue"), Qt::CaseInsensitive) ? DRIVER_BINCUE : DRIVER_DEVICE;
  return TCdio(cdio_open(name.constData(), driver));
}

QByteArray RunMmc(const CdIo_t* cdio, std::initializer_list<std::uint8_t> command, unsigned length,
                  unsigned timeoutMs) {
  mmc_cdb_t cdb{};
  std::copy(command.begin(), command.end(), cdb.field);
  QByteArray buffer(int(length), '\0');
  if (mmc_run_cmd(cdio, timeoutMs, &cdb, SCSI_MMC_DATA_READ, length, buffer.data()) != DRIVER_OP_SUCCESS)
    return {};
  return buffer;
}

QString InquiryText(const QByteArray& reply, qsizetype from, qsizetype length) {
  if (reply.size() <= from) return {};
  return QString::fromLatin1(reply.mid(from, length)).replace(QChar(0), QChar(u' '));
}

// libcdio's own table of contents, laid out as a READ TOC reply so that one parser checks both.
QByteArray CdioTocAsMmcReply(const CdIo_t* cdio) {
  const track_t first = cdio_get_first_track_num(cdio);
  const track_t count = cdio_get_num_tracks(cdio);
  if (first == CDIO_INVALID_TRACK || count == CDIO_INVALID_TRACK || count == 0 || first + count - 1 > 99) return {};
  QByteArray reply(4 + 8 * (count + 1), '\0');
  const int length = reply.size() - 2;
  reply[0] = char(length >> 8);
  reply[1] = char(length & 0xff);
  reply[2] = char(first);
  reply[3] = char(first + count - 1);
  for (int i = 0; i <= count; ++i) {
    const track_t track = i < count ? track_t(first + i) : track_t(CDIO_CDROM_LEADOUT_TRACK);
    const lba_t lba = cdio_get_track_lba(cdio, track);
    if (lba == CDIO_INVALID_LBA) return {};
    const qsizetype d = 4 + 8 * i;
    const bool data = i < count && cdio_get_track_format(cdio, track) != TRACK_FORMAT_AUDIO;
    reply[d + 1] = char(0x10 | (data ? 0x04 : 0));
    reply[d + 2] = char(i < count ? track : 0xAA);
    reply[d + 5] = char(lba / (75 * 60));
    reply[d + 6] = char(lba / 75 % 60);
    reply[d + 7] = char(lba % 75);
  }
  return reply;
}

}  // namespace

void FillFromInquiry(TCdRom& drive, const QByteArray& reply) {
  drive.vendor = InquiryText(reply, 8, 8);
  drive.product = InquiryText(reply, 16, 16);
  drive.revision = InquiryText(reply, 32, 4);
  drive.vendorSpecific = InquiryText(reply, 36, 20);
}

std::vector<TCdRom> ListCdRoms() {
  QuietLibcdio();
  std::vector<TCdRom> drives;
  char** devices = cdio_get_devices(DRIVER_DEVICE);
  if (!devices) return drives;
  for (char** d = devices; *d; ++d) {
    TCdRom drive;
    drive.device = QFile::decodeName(*d);
    // A drive that cannot be opened or asked stays in the list without identification.
    if (TCdio cdio{cdio_open(*d, DRIVER_DEVICE)})
      FillFromInquiry(drive, RunMmc(cdio.get(), {CDIO_MMC_GPCMD_INQUIRY, 0, 0, 0, 100, 0}, 100, 2000));
    drives.push_back(drive);
  }
  cdio_free_device_list(devices);
  return drives;
}

QStringList CdRomLines(const std::vector<TCdRom>& drives) {
  QStringList lines;
  for (const TCdRom& d : drives) lines << d.device + QStringLiteral(": (") + d.Identification() + u')';
  return lines;
}

std::optional<TCdToc> ReadCdToc(const QString& device) {
  TCdio cdio = Open(device);
  if (!cdio) return std::nullopt;
  // READ TOC, MSF addresses, format 0, from the first track, 804 bytes (room for 99 tracks and the
  // lead-out); images and drivers without pass-through answer through libcdio's own reading.
  const QByteArray reply = RunMmc(cdio.get(), {CDIO_MMC_GPCMD_READ_TOC, 0x02, 0, 0, 0, 0, 0, 0x03, 0x24, 0}, 804, 5000);
  if (std::optional<TCdToc> toc = TocFromMmcReply(reply)) return toc;
  return TocFromMmcReply(CdioTocAsMmcReply(cdio.get()));
}

}  // namespace zeb
