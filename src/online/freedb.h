#pragma once
// TFreedb: looks an album up on a CDDB server, over CDDBP (TCP), over HTTP (the server's CGI), or the
// hybrid of both (query by CDDBP, read by HTTP). Every exchange is asynchronous: Query and Read start
// it and return at once, progress reports what it is doing, and finished ends every request exactly
// once, with the text to show the user when it failed. Cancel ends the running request.
#include "online/cd_drives.h"
#include "online/freedb_parse.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class QTcpSocket;
class QTimer;

namespace zeb {

class THttpReply;

class TFreedb : public QObject {
  Q_OBJECT
 public:
  enum TProtocol { pCddbp = 0, pHttp = 1, pHybrid = 2 };
  // Caps on what a server may send: one line, the whole reply.
  static constexpr qsizetype kMaxLine = 64 * 1024;
  static constexpr qsizetype kMaxReply = 4 * 1024 * 1024;

  explicit TFreedb(QObject* parent = nullptr);
  ~TFreedb() override;

  // Protocol, level, server and CGI path from the settings: [freedb] protocol, proto56, serverlist,
  // remote_srv (out of range: the first entry) and cgipath.
  void ApplySettings();
  void SetProtocol(int protocol) { protocol_ = protocol; }
  int Protocol() const { return protocol_; }
  // "5" (Windows-1252) or "6" (UTF-8); it decodes the replies of both transports.
  void SetProto56(const QString& level);
  QString Proto56() const { return proto56_; }
  QString HELLO() const { return HelloParams(proto56_); }
  void SetServer(const QString& entry);
  const TFreedbServer& Server() const { return server_; }
  void SetCgiPath(const QString& path) { cgiPath_ = path; }
  QString BaseUrl() const { return FreedbBaseUrl(server_, cgiPath_); }

  // The query text of files played in order (durations in seconds, one a line); empty when there are
  // none or more than 99.
  static QString CalculateFromFiles(const QStringList& slDur);
  // The query text of the disc in a drive or of a cue-sheet image; kEmptyDiscQuery when unreadable.
  static QString CalculateFromCD(const QString& device);
  QString CalculateFromCD(int index) const;
  // Lists the CD drives again and returns one line per drive ("device: (identification)").
  QStringList GetCDRoms();
  const std::vector<TCdRom>& CdRoms() const { return cdRoms_; }

  // Start a match-list query or the read of one entry; false (and nothing starts) while busy.
  bool Query(const QString& queryText);
  bool Read(const QString& category, const QString& discId);
  bool Busy() const { return busy_; }

  const std::vector<TFreeDbResults>& Results() const { return results_; }
  const TFreedbAlbum& Album() const { return album_; }
  void ResetResults() { results_.clear(); }
  void ResetAlbum() { album_ = {}; }

 public Q_SLOTS:
  void Cancel();

 Q_SIGNALS:
  void progress(const QString& text);
  void finished(bool ok, const QString& message);

 private:
  enum TKind { kQuery, kRead };
  enum TStep { sGreeting, sHello, sProto, sCommand, sLines, sDone };

  void StartCddbp(TKind kind, const QString& command);
  void StartHttp(TKind kind, const QString& url);
  void OnSocketData();
  void HandleLine(const QString& line);
  bool CheckReply(const QString& line);
  void SendLine(const QString& line);
  void FinishCddbp(bool ok, const QString& message);
  void OnHttpFinished();
  void Complete(bool ok, const QString& message);

  int protocol_ = pCddbp;
  QString proto56_ = QStringLiteral("6");
  TFreedbServer server_;
  QString cgiPath_ = QStringLiteral("~cddb/cddb.cgi");

  bool busy_ = false;
  bool cancelled_ = false;
  TKind kind_ = kQuery;
  TStep step_ = sGreeting;
  QString command_;
  QStringList kept_;
  QTcpSocket* socket_ = nullptr;
  QTimer* connectTimer_ = nullptr;
  QTimer* readTimer_ = nullptr;
  QByteArray buffer_;
  qsizetype receivedBytes_ = 0;
  THttpReply* http_ = nullptr;

  std::vector<TCdRom> cdRoms_;
  std::vector<TFreeDbResults> results_;
  TFreedbAlbum album_;
};

}  // namespace zeb
