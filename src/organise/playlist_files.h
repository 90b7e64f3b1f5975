#pragma once
// Playlist files: written as M3U (Windows-1252), M3U8 (UTF-8) or PLS, read from M3U, M3U8, PLS, WPL and
// ASX. Entry text comes from tags and file names, both untrusted: a line break in a title would start a
// new entry, so every control character of the text written becomes a blank; a path that holds one
// cannot be written at all and is left out (logged).
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

namespace zeb {

class TUNItag;

// The format numbers of the settings and the "Create playlist(s)" type box.
enum TPlaylistKind { pkNone = 0, pkM3U = 1, pkM3U8 = 2, pkPLS = 3 };

// ".m3u", ".m3u8", ".pls".
QString PlaylistExtension(TPlaylistKind kind);
// The kind named by a file name's extension (any letter case); pkNone for other names.
TPlaylistKind PlaylistKindOfName(const QString& path);
// path with the kind's extension appended unless it already ends with it (any letter case). Never
// replaces a part of the name: "Vol. 2" becomes "Vol. 2.m3u", not "Vol.m3u".
QString WithPlaylistExtension(const QString& path, TPlaylistKind kind);

// How entry paths are written (setting listfolderindex). There are no drive letters here, so the two
// drive forms of the setting mean: 1 relative to the playlist's folder, 2 absolute.
enum TPlaylistPathForm { ppAbsolute = 0, ppRelative = 1, ppAbsoluteToo = 2, ppCustom = 3 };

struct TPlaylistEntry {
  QString path;   // as written
  QString title;  // expanded title format
  int seconds = 0;
};

struct TPlaylistWriteOptions {
  TPlaylistKind kind = pkM3U8;
  bool extended = true;                            // m3uplsextended
  QString titleFormat = QStringLiteral("%A% - %T%");  // listextformat
  int pathForm = ppAbsolute;                       // listfolderindex
  QString customFormat;                            // listfoldercustom
};
// The options of the settings record for kind.
TPlaylistWriteOptions PlaylistOptionsFromSettings(TPlaylistKind kind);

// Every control character (C0, DEL, C1, line and paragraph separators) replaced by a blank.
QString BlankControlCharacters(const QString& text);
bool HasControlCharacters(const QString& text);

// The bytes of a playlist of entries: header, entries and trailer, lines ended by CR LF.
QByteArray PlaylistBytes(const std::vector<TPlaylistEntry>& entries, TPlaylistKind kind, bool extended);

// The entry of file (whose tag is read into tag) in a playlist saved as playlistPath. False (with
// *why) when the file cannot be read or its path cannot be written.
bool MakePlaylistEntry(const QString& file, const QString& playlistPath, const TPlaylistWriteOptions& options,
                       TUNItag& tag, TPlaylistEntry* entry, QString* why);

// SavePlayList: the playlist of files, written to path with the kind's extension appended (see
// WithPlaylistExtension) through the safe writer (inside a batch the journal keeps what it replaces).
// Files that cannot be listed are logged and left out. With no entry nothing is written and the event
// log gets "No files found according to settings" (unless quietWhenEmpty). Returns the number of
// entries written, -1 on a write error (*error says why), 0 when nothing was written. *written
// receives the final name.
int SavePlayList(const QString& path, const QStringList& files, const TPlaylistWriteOptions& options,
                 QString* written = nullptr, QString* error = nullptr, bool quietWhenEmpty = false);

// The entries of a playlist's text as written, by the extension's rules (pkNone-like extensions and
// unreadable XML give what could be found). ext: "m3u", "m3u8", "pls", "wpl", "asx", any case.
QStringList PlaylistRawEntries(const QByteArray& bytes, const QString& ext);

// The file an entry names: "\" read as "/", "file:" URLs decoded, tried as it stands, then against the
// playlist's folder, then (for a relative entry or one with a drive letter) against each mounted
// volume's root. Empty when none is a regular file.
QString ResolvePlaylistEntry(const QString& entry, const QString& playlistFolder, const QStringList& roots);

// ParsePlayListFile: the regular files the playlist names, in its order. Every other entry is logged
// ("File does not exist ?!" with the entry) and skipped; its text goes to *missing when given.
// A playlist that cannot be read gives nothing (and false in *readable).
QStringList ParsePlayListFile(const QString& path, QStringList* missing = nullptr, bool* readable = nullptr);

}  // namespace zeb
