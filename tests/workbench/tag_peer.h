/*
 * Reads a file's tags with an independent reader, so tests can check what the program wrote.
 * PeerTags runs an embedded Python script under /usr/bin/python3 through ToolOutput, with the file
 * as the script's argument. The script prints one JSON object holding a fields map and a pictures
 * list, and PeerTags parses that object into TPeerTags. Pictures are compared by the MD5 of their
 * bytes, and Md5 computes the same digest on the C++ side. If the output is not a JSON object, the
 * fields and the pictures both stay empty.
 */
#pragma once
// What python3-mutagen reads from a file: every text frame, comment and item as key -> text, and the
// pictures. Keys: ID3 frame ids ("TALB", "TXXX:DESC", "COMM:DESC", "USLT"), Vorbis comment names
// upper-cased, MP4 atom names with freeform atoms as "----:NAME". ID3 people lists read "role=name;".
#include <QByteArray>
#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <vector>

#include "test_tools.h"

// One picture as the script reports it. md5 is the hex digest of its bytes. MP4 covers always come
// as type 3 with an empty description.
struct TPeerPicture {
  QString mime, description, md5;
  int type = 0;
};

struct TPeerTags {
  QJsonObject fields;
  std::vector<TPeerPicture> pictures;
  // A missing key gives an empty string, so an absent frame and an empty one compare the same.
  QString Value(const QString& key) const { return fields.value(key).toString(); }
};

inline TPeerTags PeerTags(const QString& file) {
  // Frames that can repeat (TXXX, COMM, WXXX) are keyed as id plus description so several stay
  // apart. APIC frames go to pictures, not fields. Multi-valued text is joined with '/'. MP4
  // freeform keys lose their middle part, so "----:x:MOOD" becomes "----:MOOD". Any other tag type
  // is read as a Vorbis-style mapping with upper-cased keys.
  static const char* kScript = R"PY(
import sys, json, hashlib, mutagen
from mutagen.id3 import ID3
from mutagen.mp4 import MP4
f = mutagen.File(sys.argv[1])
out, pics = {}, []
tags = f.tags if f is not None else None
def pic(mime, desc, ptype, data):
    pics.append({'mime': mime, 'desc': desc, 'type': int(ptype), 'md5': hashlib.md5(bytes(data)).hexdigest()})
if isinstance(tags, ID3):
    for fr in tags.values():
        fid = fr.FrameID
        if fid == 'APIC':
            pic(fr.mime, fr.desc, fr.type, fr.data); continue
        if fid in ('TXXX', 'COMM', 'WXXX'): key = fid + ':' + fr.desc
        else: key = fid
        if fid == 'USLT': val = fr.text
        elif fid in ('IPLS', 'TIPL', 'TMCL'): val = ''.join('%s=%s;' % (a, b) for a, b in fr.people)
        elif fid.startswith('W'): val = fr.url
        elif fid == 'TCON': val = '/'.join(fr.genres)
        else: val = '/'.join(str(t) for t in fr.text)
        out[key] = val
elif isinstance(f, MP4):
    for k, v in (tags or {}).items():
        if k == 'covr':
            for c in v: pic('image/png' if c.imageformat == 14 else 'image/jpeg', '', 3, c)
            continue
        if k.startswith('----:'): k = '----:' + k.split(':', 2)[2]
        if not isinstance(v, list): v = [v]
        vals = []
        for x in v:
            if isinstance(x, bytes): x = x.decode('utf-8', 'replace')
            elif isinstance(x, tuple): x = '/'.join(str(y) for y in x)
            vals.append(str(x))
        out[k] = '/'.join(vals)
else:
    for k, v in (tags.items() if tags else []):
        out[k.upper()] = '/'.join(v)
    for p in getattr(f, 'pictures', []):
        pic(p.mime, p.desc, p.type, p.data)
sys.stdout.write(json.dumps({'fields': out, 'pictures': pics}))
)PY";
  // The file path reaches the script as sys.argv[1].
  const QByteArray json = ToolOutput(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromUtf8(kScript), file});
  TPeerTags t;
  // fromJson gives a null document on bad input, and its object() is empty, so a failed run leaves
  // t empty instead of failing here.
  const QJsonObject o = QJsonDocument::fromJson(json).object();
  t.fields = o.value(QStringLiteral("fields")).toObject();
  for (const QJsonValue& v : o.value(QStringLiteral("pictures")).toArray()) {
    const QJsonObject p = v.toObject();
    // The initializer follows the struct's member order: mime, description, md5, then type.
    t.pictures.push_back({p.value(QStringLiteral("mime")).toString(), p.value(QStringLiteral("desc")).toString(),
                          p.value(QStringLiteral("md5")).toString(), p.value(QStringLiteral("type")).toInt()});
  }
  return t;
}

// toHex gives lowercase hex, the same form as Python's hexdigest, so this compares directly with
// TPeerPicture::md5.
inline QString Md5(const QByteArray& data) {
  return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex());
}
