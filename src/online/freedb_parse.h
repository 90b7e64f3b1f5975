#pragma once
// The pure half of the CDDB client: the table of contents, the disc identifier, server entries, reply
// decoding and the parsing of match lists and xmcd entries. No network and no state.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace zeb {

struct TCdTocEntry {
  int Seconds = 0;      // whole seconds of the start address, the 2-second lead-in included
  std::uint8_t Frames = 0;  // the remaining 1/75-second frames, 0..74
  bool Audio = false;   // false for a data track and for the lead-out
};

// Entries 0..TrackCount-1 are the tracks in disc order, entry TrackCount the lead-out.
struct TCdToc {
  static constexpr int kMaxTracks = 99;
  std::uint8_t TrackCount = 0;
  std::array<TCdTocEntry, kMaxTracks + 1> Entries{};
};

// What an unreadable or empty disc yields; it never reaches a server.
inline const QString kEmptyDiscQuery = QStringLiteral("00000001 1 0 0");

// The table of contents of files played one after another from the 2-second lead-in: each duration
// (seconds as decimal text, 0 when not a number) rounded half to even to 1/75 s. Nothing for an empty
// list or one of more than 99 durations, which no disc can hold.
std::optional<TCdToc> TocFromDurations(const QStringList& durations);

// The table of contents from an MMC READ TOC reply (format 0, MSF addresses): the 4-byte header and one
// 8-byte descriptor per track plus the lead-out. Nothing unless 1 <= first <= last <= 99 and the reply
// (bounded by both its own length field and the bytes received) holds every descriptor.
std::optional<TCdToc> TocFromMmcReply(const QByteArray& reply);

// The CDDB disc identifier and the query text "id count offset... leadout-seconds".
std::uint32_t DiscId(const TCdToc& toc);
QString QueryText(const TCdToc& toc);

// A server entry "host:port@description"; an explicit "http://" or "https://" before the host chooses
// the scheme of the CDDB-over-HTTP requests and makes them use the entry's port.
struct TFreedbServer {
  QString host;
  int port = 8880;
  bool portGiven = false;
  QString scheme;       // empty: https on its default port
  QString description;
};
inline const QString kGnudbHost = QStringLiteral("gnudb.gnudb.org");
TFreedbServer ParseServerEntry(const QString& entry);
// The entries of the serverlist setting (comma text); the gnudb server when there are none.
QStringList ServerEntries(const QString& serverListSetting);
// The CGI base URL ending in "?", from the entry and the cgipath setting.
QString FreedbBaseUrl(const TFreedbServer& server, const QString& cgiPath);
// The host name the hello lines carry, taken from the project address.
QString HelloHost();
// "&hello=pelnoth+HOST+Zebtagger+0.8x&proto=LEVEL"
QString HelloParams(const QString& level);

// Reply bytes to lines: level "5" is Windows-1252, anything else UTF-8; CR LF or LF line ends.
QString DecodeReply(QByteArrayView bytes, const QString& level);
QStringList ReplyLines(QByteArrayView bytes, const QString& level);

// The reply code of a status line: its first three characters as a number, -999 when they are not one.
int ReplyCode(const QString& line);

struct TFreeDbResults {
  QString sCat, sArt, sAlb, sID;
  bool operator==(const TFreeDbResults&) const = default;
};
std::vector<TFreeDbResults> ParseResultLines(const QStringList& lines);

struct TFreeDbTracks {
  QString sTitle;
  double iDuration = 0;  // seconds
  QString sComment;      // EXTTn
};

struct TFreedbAlbum {
  QString Artist, Album, Year, Genre, Comment;
  std::vector<TFreeDbTracks> Tracks;
};
// Parses the lines of an xmcd entry (status and "." lines are ignored).
TFreedbAlbum ParseAlbum(const QStringList& lines);

}  // namespace zeb
