// TUNItag members seen by scripts, mapped onto the unified tag and its record.
#include "script/host/script_tag_class.h"

#include "formats/tag_common.h"
#include "formats/tag_uni.h"
#include "script/engine/script_engine.h"
#include "script/engine/script_stdlib.h"

#include <algorithm>
#include <cstdint>

namespace zeb {

namespace {

using V = TScriptValue;

// Unwraps the host pointer behind a script TUNItag object. A null object, or one with no host,
// raises a script error of class EAccessViolation instead of being dereferenced, so every method
// and property below either gets a non-null tag or stops with a script exception.
TUNItag* Tag(TScriptObject* self) {
  if (!self || !self->Host) throw TScriptError{QStringLiteral("Object is not assigned"), QStringLiteral("EAccessViolation")};
  return static_cast<TUNItag*>(self->Host);
}

// Bounds of the by-position user-field members: a bad index raises a script error instead of
// reaching past the list.
int ExtraIndex(TUNItag* t, const V& v) {
  // The index is read as 64-bit before the check, so a huge script value such as 2^32 fails the
  // range test instead of wrapping to a small int. For example, with 3 fields, -1 and 3 throw
  // ERangeError, while 0 to 2 pass and are narrowed to int.
  const int64_t i = v.AsInt();
  if (i < 0 || i >= t->ExtraFieldsCount())
    throw TScriptError{QStringLiteral("List index out of bounds (%1)").arg(i), QStringLiteral("ERangeError")};
  return int(i);
}

// Replaces every NUL character with '/', so a stored "Rock\0Pop" reads as "Rock/Pop". Only the
// genre getters use it; their setters store the script text as given, so a '/' written back stays
// a '/'.
QString NulToSlash(QString s) { return s.replace(QChar(0), QChar('/')); }

// A picture entry as scripts hold it: the values of one embedded picture and its bytes as a
// TMemoryStream of the script's own (a copy: the tag changes only through SetPicture).
struct TScriptPicture {
  // The picture's values. GetPicture empties info.Data after moving the bytes into data, so the
  // bytes are held only by the stream.
  TPictureInfo info;
  // The Data setter keeps only an object that ScriptMemoryStreamData recognises; any other value
  // leaves this null.
  std::shared_ptr<TScriptObject> data;  // a TMemoryStream, or null
};

// Same guard as Tag, for TPictureInfo script objects, whose hosts are made by NewPicture.
TScriptPicture* Pic(TScriptObject* self) {
  if (!self || !self->Host) throw TScriptError{QStringLiteral("Object is not assigned"), QStringLiteral("EAccessViolation")};
  return static_cast<TScriptPicture*>(self->Host);
}

// Wraps p in a new TPictureInfo script object and gives the engine a deleter for it, so the
// picture and its reference to the data stream go away with that object. p must therefore come
// from new.
V NewPicture(TScriptEngine& e, TScriptPicture* p) {
  return V::FromObject(e.NewObject(QStringLiteral("TPictureInfo"), p, [](void* h) { delete static_cast<TScriptPicture*>(h); }));
}


// Registers declarations on the engine and collects failures instead of stopping at the first.
// Each refused declaration is appended to the shared list as "declaration: engine error", so
// RegisterScriptTagClass can report all of them at once.
class TBinder {
 public:
  TBinder(TScriptEngine& e, QStringList& errors) : e_(e), errors_(errors) {}

  // Registers only on class TUNItag. The picture class calls the engine directly and reuses Check
  // for its error reporting.
  void Method(const char* decl, TScriptMethod fn) {
    Check(e_.RegisterMethod(QStringLiteral("TUNItag"), QString::fromLatin1(decl), std::move(fn)), QString::fromLatin1(decl));
  }
  // RegistrationError is read right after the call that failed, before the next registration is
  // made.
  void Check(bool ok, const QString& what) {
    if (!ok) errors_ << what + QStringLiteral(": ") + e_.RegistrationError();
  }

  // A string property over a member of the record.
  void Str(const QString& name, QString TTagData::*m) {
    // A plain string member of the record returned by Data(). Reads return it as is, and writes
    // store v.s with no conversion.
    Check(e_.RegisterProperty(
              QStringLiteral("TUNItag"), QStringLiteral("property %1: string").arg(name),
              [m](TScriptObject* s, const TScriptArgs&) { return V::FromStr(Tag(s)->Data().*m); },
              [m](TScriptObject* s, const TScriptArgs&, const V& v) { Tag(s)->Data().*m = v.s; }),
          name);
  }
  // A read-only property.
  void Get(const QString& decl, std::function<V(TUNItag*)> get) {
    // Only a getter is passed, so scripts can read the property but not assign it. decl carries
    // both name and type, as in "TrackF: string".
    Check(e_.RegisterProperty(QStringLiteral("TUNItag"), QStringLiteral("property ") + decl,
                              [get](TScriptObject* s, const TScriptArgs&) { return get(Tag(s)); }),
          decl);
  }
  // For properties that need a conversion or a call on the tag rather than a plain record member.
  // decl has the form "Padding: Integer".
  void GetSet(const QString& decl, std::function<V(TUNItag*)> get, std::function<void(TUNItag*, const V&)> set) {
    Check(e_.RegisterProperty(
              QStringLiteral("TUNItag"), QStringLiteral("property ") + decl,
              [get](TScriptObject* s, const TScriptArgs&) { return get(Tag(s)); },
              [set](TScriptObject* s, const TScriptArgs&, const V& v) { set(Tag(s), v); }),
          decl);
  }

 private:
  TScriptEngine& e_;
  QStringList& errors_;
};

// This runs before any TUNItag registration, whose GetPicture and SetPicture declarations name
// TPictureInfo.
void RegisterPictureClass(TScriptEngine& e, TBinder& b) {
  b.Check(e.RegisterClass(QStringLiteral("TPictureInfo"), QStringLiteral("TObject")), QStringLiteral("TPictureInfo"));
  // Create gives a picture with default values and no data stream.
  b.Check(e.RegisterMethod(QStringLiteral("TPictureInfo"), QStringLiteral("constructor Create"),
                           [&e](TScriptObject*, TScriptArgs&) { return NewPicture(e, new TScriptPicture); }),
          QStringLiteral("TPictureInfo.Create"));
  // The TPictureInfo counterpart of TBinder::GetSet. The lambdas it registers copy get and set,
  // while b and e are used only during this call.
  const auto prop = [&b, &e](const char* decl, std::function<V(TScriptPicture*)> get,
                             std::function<void(TScriptPicture*, const V&)> set) {
    b.Check(e.RegisterProperty(
                QStringLiteral("TPictureInfo"), QStringLiteral("property ") + QLatin1String(decl),
                [get](TScriptObject* s, const TScriptArgs&) { return get(Pic(s)); },
                [set](TScriptObject* s, const TScriptArgs&, const V& v) { set(Pic(s), v); }),
            QString::fromLatin1(decl));
  };
  // Returns script nil when there is no stream. Otherwise it hands back the same stream object, so
  // a script writing into it changes what SetPicture will later store.
  prop("Data: TMemoryStream", [](TScriptPicture* p) { return p->data ? V::FromObject(p->data) : V(); },
       [](TScriptPicture* p, const V& v) {
         TScriptObject* o = v.AsObject();
         // Shares the script's own stream box when it is a recognised TMemoryStream. Assigning nil
         // or any other object clears the data, and SetPicture then does nothing with this
         // picture.
         p->data = o && ScriptMemoryStreamData(o) ? std::static_pointer_cast<TScriptObject>(v.box) : nullptr;
       });
  prop("Description: string", [](TScriptPicture* p) { return V::FromStr(p->info.Description); },
       [](TScriptPicture* p, const V& v) { p->info.Description = v.s; });
  // mime is kept as Latin-1 bytes, so characters outside Latin-1 do not survive toLatin1.
  prop("mime: string", [](TScriptPicture* p) { return V::FromStr(QString::fromLatin1(p->info.mime)); },
       [](TScriptPicture* p, const V& v) { p->info.mime = v.s.toLatin1(); });
  // Only the low 8 bits are kept, so a script value of 300 is stored as 44.
  prop("ptype: Byte", [](TScriptPicture* p) { return V::FromInt(p->info.ptype); },
       [](TScriptPicture* p, const V& v) { p->info.ptype = std::uint8_t(v.AsInt() & 0xFF); });
  // The four integer members share one getter/setter pattern through a member pointer. The
  // init-capture m = field copies the pointer into each lambda, and the setter narrows the script
  // value to int.
  for (const auto& [decl, field] : {std::pair{"width: Integer", &TPictureInfo::width},
                                    std::pair{"height: Integer", &TPictureInfo::height},
                                    std::pair{"colordepth: Integer", &TPictureInfo::colordepth},
                                    std::pair{"numcolors: Integer", &TPictureInfo::numcolors}})
    prop(decl, [m = field](TScriptPicture* p) { return V::FromInt(p->info.*m); },
         [m = field](TScriptPicture* p, const V& v) { p->info.*m = int(v.AsInt()); });
}

// Each declaration string is what scripts see, and each lambda reads its arguments from a by
// position, in declaration order.
void RegisterMethods(TScriptEngine& e, TBinder& b) {
  // The new tag is owned by its script object and freed by the deleter given here, unlike the tag
  // bound to gTag.
  b.Method("Constructor Create", [&e](TScriptObject*, TScriptArgs&) {
    return V::FromObject(e.NewObject(QStringLiteral("TUNItag"), new TUNItag, [](void* p) { delete static_cast<TUNItag*>(p); }));
  });
  b.Method("Function ReadFromFile( const sFile : string) : Boolean",
           [](TScriptObject* s, TScriptArgs& a) { return V::FromBool(Tag(s)->ReadFromFile(a[0].s)); });
  // a[0] is narrowed to int and a[1] becomes the padding flag.
  b.Method("Function SaveToFile( const iFlg : integer; bResetPadding : boolean) : Boolean",
           [](TScriptObject* s, TScriptArgs& a) { return V::FromBool(Tag(s)->SaveToFile(int(a[0].AsInt()), a[1].AsBool())); });
  b.Method("Function RemoveFromFile( const iFlg : integer; bForceRemove : boolean; bUpdate : boolean) : Boolean",
           [](TScriptObject* s, TScriptArgs& a) {
             return V::FromBool(Tag(s)->RemoveFromFile(int(a[0].AsInt()), a[1].AsBool(), a[2].AsBool()));
           });
  b.Method("Function TagExistsToString : string",
           [](TScriptObject* s, TScriptArgs&) { return V::FromStr(Tag(s)->TagExistsToString()); });
  b.Method("Function MigrateTags( const sFileTo : string) : boolean",
           [](TScriptObject* s, TScriptArgs& a) { return V::FromBool(Tag(s)->MigrateTags(a[0].s)); });
  b.Method("Function GetMD5Str( bAudioOnly : boolean) : string",
           [](TScriptObject* s, TScriptArgs& a) { return V::FromStr(Tag(s)->GetMD5Str(a[0].AsBool())); });
  b.Method("Function ParseValue( const sText : string; bAutoInc : boolean; bRename : boolean) : string",
           [](TScriptObject* s, TScriptArgs& a) { return V::FromStr(Tag(s)->ParseValue(a[0].s, a[1].AsBool(), a[2].AsBool())); });
  b.Method("Procedure ClearPictures", [](TScriptObject* s, TScriptArgs&) { Tag(s)->ClearPictures(); return V(); });
  b.Method("Procedure LoadPicture( const sFile : string)", [](TScriptObject* s, TScriptArgs& a) {
    Tag(s)->LoadPicture(a[0].s);
    return V();
  });
  // An index outside 0 to PicCount-1 returns an empty string instead of throwing, unlike
  // GetPicture. For example, iPic = PicCount gives "".
  b.Method("Function SavePicture( const iPic: integer; const sFile: string ): string;", [](TScriptObject* s, TScriptArgs& a) {
    TUNItag* t = Tag(s);
    const int64_t i = a[0].AsInt();
    return V::FromStr(i >= 0 && i < t->PicCount() ? t->SavePicture(int(i), a[1].s) : QString());
  });
  b.Method("Function SavePictureCustom( const iPic: integer; const sFile: string ): string;", [](TScriptObject* s, TScriptArgs& a) {
    TUNItag* t = Tag(s);
    const int64_t i = a[0].AsInt();
    return V::FromStr(i >= 0 && i < t->PicCount() ? t->SavePictureCustom(int(i), a[1].s) : QString());
  });
  // If the first argument is not a memory stream, the call does nothing. ptype keeps only its low
  // 8 bits.
  b.Method("Procedure AddPicture( data : TMemoryStream; const descr, ext : string; const ptype : byte)",
           [](TScriptObject* s, TScriptArgs& a) {
             const QByteArray* data = ScriptMemoryStreamData(a[0].AsObject());
             if (data) Tag(s)->AddPicture(*data, a[1].s, a[2].s, int(a[3].AsInt() & 0xFF));
             return V();
           });
  // The type is passed on as a plain int, with no masking.
  b.Method("Function GetPictureIdxFromType( const _type : byte) : integer",
           [](TScriptObject* s, TScriptArgs& a) { return V::FromInt(Tag(s)->GetPictureIdxFromType(int(a[0].AsInt()))); });
  b.Method("Function GetPictureDescriptionFromType(const _type: byte): string;", [](TScriptObject* s, TScriptArgs& a) {
    return V::FromStr(Tag(s)->GetPictureDescriptionFromType(int(a[0].AsInt())));
  });
  // Returns a detached copy: the values are copied and the bytes go into a new script
  // TMemoryStream. Changes reach the tag only through SetPicture. An index outside 0 to PicCount-1
  // throws ERangeError.
  b.Method("Function GetPicture( const iIndex : integer) : TPictureInfo", [&e](TScriptObject* s, TScriptArgs& a) {
    TUNItag* t = Tag(s);
    const int64_t i = a[0].AsInt();
    if (i < 0 || i >= t->PicCount())
      throw TScriptError{QStringLiteral("List index out of bounds (%1)").arg(i), QStringLiteral("ERangeError")};
    auto* p = new TScriptPicture;
    p->info = t->GetPicture(int(i));
    p->data = NewScriptMemoryStream(e, p->info.Data);
    // Cleared so the bytes are held only once, in the stream. SetPicture rebuilds Data from that
    // stream.
    p->info.Data.clear();
    return NewPicture(e, p);
  });
  // Returns without change when the picture argument is nil, already freed or has no host.
  b.Method("Procedure SetPicture( const iIndex : integer; picinfo : TPictureInfo)", [](TScriptObject* s, TScriptArgs& a) {
    TScriptObject* o = a[1].AsObject();
    if (!o || o->Freed || !o->Host) return V();
    const TScriptPicture* p = Pic(o);
    const QByteArray* data = p->data ? ScriptMemoryStreamData(p->data.get()) : nullptr;
    if (!data) return V();  // without data nothing is replaced
    TPictureInfo info = p->info;
    info.Data = *data;
    // The index is clamped to -1 through INT32_MAX before narrowing to int. So -5 reaches
    // SetPicture as -1, and 2^40 reaches it as INT32_MAX.
    Tag(s)->SetPicture(int(std::clamp<int64_t>(a[0].AsInt(), -1, INT32_MAX)), info);
    return V();
  });
  b.Method("Procedure ExtraFieldsRemove", [](TScriptObject* s, TScriptArgs&) { Tag(s)->ExtraFieldsRemove(); return V(); });
  b.Method("Procedure ExtraFieldsAdd( sID, sValue : string; bComment : boolean)", [](TScriptObject* s, TScriptArgs& a) {
    Tag(s)->ExtraFieldsAdd(a[0].s, a[1].s, a[2].AsBool());
    return V();
  });
  b.Method("Function ExtraFieldsCount : integer", [](TScriptObject* s, TScriptArgs&) { return V::FromInt(Tag(s)->ExtraFieldsCount()); });
  // ExtraIndex throws ERangeError for a bad index, unlike FieldGet, which returns an empty string.
  b.Method("Function ExtraFieldID( Index : integer) : string", [](TScriptObject* s, TScriptArgs& a) {
    TUNItag* t = Tag(s);
    return V::FromStr(t->ExtraFieldID(ExtraIndex(t, a[0])));
  });
  b.Method("Function ExtraFieldValue( Index : integer) : string", [](TScriptObject* s, TScriptArgs& a) {
    TUNItag* t = Tag(s);
    return V::FromStr(t->ExtraFieldValue(ExtraIndex(t, a[0])));
  });
  b.Method("Procedure ExtraFieldValueSet( Index : integer; sValue : string)", [](TScriptObject* s, TScriptArgs& a) {
    TUNItag* t = Tag(s);
    t->ExtraFieldValueSet(ExtraIndex(t, a[0]), a[1].s);
    return V();
  });
  // Works by id, so no position check applies here.
  b.Method("Procedure ExtraFieldSet( sID, sValue : string)", [](TScriptObject* s, TScriptArgs& a) {
    Tag(s)->ExtraFieldSet(a[0].s, a[1].s);
    return V();
  });
  b.Method("Function ExtraFieldGet( sID : string) : string",
           [](TScriptObject* s, TScriptArgs& a) { return V::FromStr(Tag(s)->ExtraFieldGet(a[0].s)); });
  // An index outside 0 to kFieldCount-1 returns an empty string without calling the tag. FieldSet
  // below ignores such writes the same way.
  b.Method("function FieldGet( const i : integer): string", [](TScriptObject* s, TScriptArgs& a) {
    const int64_t i = a[0].AsInt();
    return V::FromStr(i >= 0 && i < kFieldCount ? Tag(s)->FieldGet(int(i)) : QString());
  });
  b.Method("procedure FieldSet( const i : integer; const s: string )", [](TScriptObject* s, TScriptArgs& a) {
    const int64_t i = a[0].AsInt();
    if (i >= 0 && i < kFieldCount) Tag(s)->FieldSet(int(i), a[1].s);
    return V();
  });
  b.Method("procedure ResetData", [](TScriptObject* s, TScriptArgs&) { Tag(s)->ResetData(); return V(); });
  b.Method("procedure ResetUnKnown", [](TScriptObject* s, TScriptArgs&) { Tag(s)->ResetUnKnown(); return V(); });
}

// str and num only wrap values into script values. The order below fixes the order in which the
// properties are registered.
void RegisterProperties(TBinder& b) {
  auto str = [](QString v) { return V::FromStr(std::move(v)); };
  auto num = [](int64_t v) { return V::FromInt(v); };
  b.GetSet(QStringLiteral("FileName: string"), [str](TUNItag* t) { return str(t->FileName()); },
           [](TUNItag* t, const V& v) { t->SetFileName(v.s); });
  // The ID3v1 and ID3v2 views.
  b.Str(QStringLiteral("Track1"), &TTagData::Track1);
  b.Str(QStringLiteral("Artist1"), &TTagData::Artist1);
  b.Str(QStringLiteral("Title1"), &TTagData::Title1);
  b.Str(QStringLiteral("Album1"), &TTagData::Album1);
  b.Str(QStringLiteral("Genre1"), &TTagData::Genre1);
  // The script integer is cut to 16 bits by the cast, so 70000 is stored as 4464.
  b.GetSet(QStringLiteral("Genre1ID: SmallInt"), [num](TUNItag* t) { return num(t->Data().Genre1ID); },
           [](TUNItag* t, const V& v) { t->Data().Genre1ID = std::int16_t(v.AsInt()); });
  b.Str(QStringLiteral("Year1"), &TTagData::Year1);
  b.Str(QStringLiteral("Comment1"), &TTagData::Comment1);
  b.Str(QStringLiteral("Lyrics1"), &TTagData::Lyrics1);
  b.Str(QStringLiteral("Lyricist1"), &TTagData::Lyricist1);
  b.Str(QStringLiteral("Track2"), &TTagData::Track2);
  b.Str(QStringLiteral("Artist2"), &TTagData::Artist2);
  b.Str(QStringLiteral("Title2"), &TTagData::Title2);
  b.Str(QStringLiteral("Album2"), &TTagData::Album2);
  // NUL characters are shown as '/' when read, and the assigned text is stored as given.
  b.GetSet(QStringLiteral("Genre2: string"), [str](TUNItag* t) { return str(NulToSlash(t->Data().Genre2)); },
           [](TUNItag* t, const V& v) { t->Data().Genre2 = v.s; });
  b.Str(QStringLiteral("Year2"), &TTagData::Year2);
  b.Str(QStringLiteral("Comment2"), &TTagData::Comment2);
  b.Str(QStringLiteral("Lyrics2"), &TTagData::Lyrics2);
  b.Str(QStringLiteral("Lyricist2"), &TTagData::Lyricist2);
  // The field slots by their script names.
  for (const TFieldInfo& f : FieldCatalogue()) {
    // Entries with no script name, or with an index outside 1 to kLastTagField, get no property,
    // so slot 0 is never exposed this way.
    if (!f.scriptName || f.index < 1 || f.index > kLastTagField) continue;
    const int i = f.index;
    // Worked out once per entry, so only the genre slot's getter applies NulToSlash.
    const bool genre = i == fldGenre;
    b.GetSet(QString::fromLatin1(f.scriptName) + QStringLiteral(": string"),
             [str, i, genre](TUNItag* t) { return str(genre ? NulToSlash(t->Data().Fields[i]) : t->Data().Fields[i]); },
             [i](TUNItag* t, const V& v) { t->Data().Fields[i] = v.s; });
  }
  // Assignment goes through SetFileExtText instead of writing a record member.
  b.GetSet(QStringLiteral("FileExt: string"), [str](TUNItag* t) { return str(t->FileExt()); },
           [](TUNItag* t, const V& v) { t->SetFileExtText(v.s); });
  b.GetSet(QStringLiteral("Padding: Integer"), [num](TUNItag* t) { return num(t->Padding()); },
           [](TUNItag* t, const V& v) { t->SetPadding(int(v.AsInt())); });

  // Read-only values.
  b.Get(QStringLiteral("TrackF: string"), [str](TUNItag* t) { return str(t->TrackF()); });
  b.Get(QStringLiteral("TrackFRen: string"), [str](TUNItag* t) { return str(t->TrackFRen()); });
  b.Get(QStringLiteral("DiscNumberF: string"), [str](TUNItag* t) { return str(t->DiscNumberF()); });
  b.Get(QStringLiteral("DiscNumberFren: string"), [str](TUNItag* t) { return str(t->DiscNumberFren()); });
  b.Get(QStringLiteral("ArtistEx: string"), [str](TUNItag* t) { return str(t->ArtistEx()); });
  b.Get(QStringLiteral("Bitrate: string"), [str](TUNItag* t) { return str(t->Data().Bitrate); });
  b.Get(QStringLiteral("Mode: string"), [str](TUNItag* t) { return str(t->Data().Mode); });
  b.Get(QStringLiteral("SampleRate: string"), [str](TUNItag* t) { return str(t->Data().SampleRate); });
  b.Get(QStringLiteral("EncoderUsed: string"), [str](TUNItag* t) { return str(t->Data().EncoderUsed); });
  b.Get(QStringLiteral("Version: string"), [str](TUNItag* t) { return str(t->Data().Version); });
  b.Get(QStringLiteral("Layer: string"), [str](TUNItag* t) { return str(t->Data().Layer); });
  b.Get(QStringLiteral("Emphasis: string"), [str](TUNItag* t) { return str(t->Data().Emphasis); });
  b.Get(QStringLiteral("VBR: Boolean"), [](TUNItag* t) { return V::FromBool(t->Data().VBR); });
  b.Get(QStringLiteral("Bits: Integer"), [num](TUNItag* t) { return num(t->Data().Bits); });
  b.Get(QStringLiteral("CompressionRatio: Integer"), [num](TUNItag* t) { return num(t->Data().CompressionRatio); });
  b.Get(QStringLiteral("FrameCount: Integer"), [num](TUNItag* t) { return num(t->Data().FrameCount); });
  b.Get(QStringLiteral("NominalBitRate: Integer"), [num](TUNItag* t) { return num(t->Data().NominalBitRate); });
  b.Get(QStringLiteral("Duration: Integer"), [num](TUNItag* t) { return num(t->Data().Duration); });
  b.Get(QStringLiteral("FileSize: Integer"), [num](TUNItag* t) { return num(t->Data().FileSize); });
  b.Get(QStringLiteral("AudioEnd: Integer"), [num](TUNItag* t) { return num(t->Data().AudioEnd); });
  b.Get(QStringLiteral("TagSize: Integer"), [num](TUNItag* t) { return num(t->Data().TagSize); });
  b.Get(QStringLiteral("TagSize1: Integer"), [num](TUNItag* t) { return num(t->Data().TagSize1); });
  b.Get(QStringLiteral("TagSize2: Integer"), [num](TUNItag* t) { return num(t->Data().TagSize2); });
  b.Get(QStringLiteral("DurationF: string"), [str](TUNItag* t) { return str(t->DurationF()); });
  b.Get(QStringLiteral("AudioStart: Integer"), [num](TUNItag* t) { return num(t->AudioStart()); });
  b.Get(QStringLiteral("AudioSize: Integer"), [num](TUNItag* t) { return num(t->AudioSize()); });
  b.Get(QStringLiteral("HasPictures: Boolean"), [](TUNItag* t) { return V::FromBool(t->HasPictures()); });
  b.Get(QStringLiteral("HasLyrics: Boolean"), [](TUNItag* t) { return V::FromBool(t->HasLyrics()); });
  b.Get(QStringLiteral("PicCount: Integer"), [num](TUNItag* t) { return num(t->PicCount()); });
  b.Get(QStringLiteral("TagExists: Boolean"), [](TUNItag* t) { return V::FromBool(t->Data().TagExists); });
  b.Get(QStringLiteral("TagExists1: Boolean"), [](TUNItag* t) { return V::FromBool(t->Data().TagExists1); });
  b.Get(QStringLiteral("TagExists1LYR: Boolean"), [](TUNItag* t) { return V::FromBool(t->Data().TagExists1LYR); });
  b.Get(QStringLiteral("TagExists2: Boolean"), [](TUNItag* t) { return V::FromBool(t->Data().TagExists2); });
  b.Get(QStringLiteral("FileType: Integer"), [num](TUNItag* t) { return num(t->FileType()); });
  // The script name TagType reads TagFamily().
  b.Get(QStringLiteral("TagType: Integer"), [num](TUNItag* t) { return num(t->TagFamily()); });
  b.Get(QStringLiteral("Caption: string"), [str](TUNItag* t) { return str(t->Caption()); });
  b.Get(QStringLiteral("CaptionTag1: string"), [str](TUNItag* t) { return str(t->Data().TagCaption1); });
  b.Get(QStringLiteral("CaptionTag2: string"), [str](TUNItag* t) { return str(t->Data().TagCaption2); });
  b.Get(QStringLiteral("ResultStr: string"), [str](TUNItag* t) { return str(t->ResultStr()); });
  b.Get(QStringLiteral("FileDate: string"), [str](TUNItag* t) { return str(t->FileDate()); });
  b.Get(QStringLiteral("FileTime: string"), [str](TUNItag* t) { return str(t->FileTime()); });
  b.Get(QStringLiteral("Encoding: string"), [str](TUNItag* t) { return str(t->Encoding()); });
  b.Get(QStringLiteral("TagCaption: string"), [str](TUNItag* t) { return str(t->TagCaption()); });
}

}  // namespace

// Registers the picture class, then the TUNItag class with its methods and properties, then gTag.
// A failed step is recorded and the later steps still run, so an empty list means every
// declaration was accepted.
QStringList RegisterScriptTagClass(TScriptEngine& engine) {
  QStringList errors;
  TBinder b(engine, errors);
  RegisterPictureClass(engine, b);
  b.Check(engine.RegisterClass(QStringLiteral("TUNItag"), QStringLiteral("TObject")), QStringLiteral("TUNItag"));
  RegisterMethods(engine, b);
  RegisterProperties(b);
  // Declares gTag only; its value is set by BindScriptTag.
  b.Check(engine.RegisterVariable(QStringLiteral("gTag"), QStringLiteral("TUNItag")), QStringLiteral("gTag"));
  return errors;
}

void BindScriptTag(TScriptEngine& engine, TUNItag& tag) {
  // No deleter is passed, unlike Create, so the caller must keep tag alive for as long as scripts
  // can reach gTag.
  engine.SetVariable(QStringLiteral("gTag"), TScriptValue::FromObject(engine.NewObject(QStringLiteral("TUNItag"), &tag)));
}

}  // namespace zeb
