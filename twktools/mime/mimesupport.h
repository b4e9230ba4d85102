// Shared GMime helpers of the message side: one-time initialisation with the
// fallback charsets, an owning GObject pointer, text conversions, and the
// decoded content of a MIME part.
#pragma once

#include <QByteArray>
#include <QString>
#include <gmime/gmime.h>
#include <utility>

namespace twkmime {

// Initialises GMime once per process: fallback charsets for broken or
// unlabelled 8-bit text (UTF-8 first, then windows-1252).
void EnsureMimeInit();

// Owns one GObject reference.
template <class T>
class TGPtr {
public:
  TGPtr() = default;
  // Takes over a reference the caller owns.
  explicit TGPtr(T* p) : FP(p) {}
  TGPtr(const TGPtr& o) : FP(o.FP) {
    if (FP) g_object_ref(FP);
  }
  TGPtr(TGPtr&& o) noexcept : FP(std::exchange(o.FP, nullptr)) {}
  ~TGPtr() { reset(); }
  TGPtr& operator=(TGPtr o) noexcept {
    std::swap(FP, o.FP);
    return *this;
  }
  // Adds a reference of its own to a borrowed object.
  static TGPtr Ref(T* p) {
    if (p) g_object_ref(p);
    return TGPtr(p);
  }
  void reset() {
    if (FP) g_object_unref(std::exchange(FP, nullptr));
  }
  T* get() const { return FP; }
  explicit operator bool() const { return FP != nullptr; }

private:
  T* FP = nullptr;
};

// UTF-8 from GMime (may be null) as a QString.
QString FromUtf8(const char* text);
// Raw header or parameter bytes: UTF-8 when valid, else through the fallback charsets.
QString From8Bit(const char* text, qsizetype length);

// A header value with its encoded words rewritten for GMime's decoders,
// which join adjacent words before decoding them (a padded base64 word then
// ends the rest): each word is decoded by itself (raw 8-bit bytes in it
// taken as bytes of its charset), the bytes of adjacent words of one charset
// joined (a character split across them joins) and written back as one word.
QByteArray JoinedEncodedWords(QByteArrayView raw);
// An unstructured header value (Subject) as raw bytes, decoded.
QString DecodedHeaderText(const char* raw);
// The raw value of the first header of this name; null when none.
const char* RawHeader(GMimeObject* object, const char* name);
// The decoded text of the first header of this name; null when none. A
// repeated Subject reads as Python's email and mutt read it: the first counts.
QString FirstHeaderText(GMimeObject* object, const char* name);
// An address header's raw value parsed; null when GMime reads nothing.
InternetAddressList* ParsedAddressList(const char* raw);

// "type/subtype" in lower case; "text/plain" when the object has no type.
QByteArray MimeTypeOf(GMimeObject* object);
QByteArray MimeTypeOf(GMimeContentType* type);
bool IsType(GMimeObject* object, const char* type, const char* subtype);
bool IsType(GMimeContentType* ct, const char* type, const char* subtype);
// True for a Content-Disposition of "attachment".
bool IsAttachmentDisposition(GMimeObject* object);
bool IsAttachmentDisposition(GMimeContentDisposition* disposition);
// The declared file name (disposition filename, else Content-Type name), decoded.
QString DeclaredFileName(GMimeObject* object);
QString DeclaredFileName(GMimeContentDisposition* disposition, GMimeContentType* type);
// An attachment's file name: the declared one, else the last segment of its
// Content-Location (raw value, may be null); an opaque S/MIME message is one
// attachment under its conventional name.
QString AttachmentFileName(GMimeContentDisposition* disposition, GMimeContentType* type, const char* location);

// Everything an object writes as its content, decoded (a leaf's transfer
// encoding removed; a message part's message bytes), into stream.
gint64 WriteDecoded(GMimeObject* object, GMimeStream* stream);
QByteArray DecodedBytes(GMimeObject* object);
gint64 DecodedSize(GMimeObject* object);
// Base64 content decoded as WriteDecoded decodes a part's, into out, or only
// counted when out is null; -1 when out fails.
gint64 WriteBase64Decoded(QByteArrayView encoded, GMimeStream* out);
// The same into memory.
QByteArray Base64DecodedBytes(QByteArrayView encoded);
// Quoted-printable content decoded (RFC 2045: an "=" without two hex digits
// or a line end after it is kept).
QByteArray QuotedPrintableDecoded(QByteArrayView encoded);

// A message's bytes as GMime writes them (LF line ends, RFC 2231 parameters).
QByteArray SerializeMessage(GMimeMessage* message);
GMimeFormatOptions* WriteOptions();
// The options that write a parsed object with the line ends it was read with
// (CR LF when its header block has them).
GMimeFormatOptions* WriteOptionsAsRead(GMimeObject* object);

// Text with its RFC 822 comments "(...)" removed.
QByteArray WithoutComments(QByteArrayView value);
// A Content-Type (contentType) or Content-Disposition value as other readers
// take it: parameters without a value blanked, a type without subtype read
// as text/plain; the value unchanged when it needs none of this.
QByteArray LenientParameters(QByteArrayView raw, bool contentType);
// Parses bytes as a message; never null (an empty message for unparsable
// input). What GMime's parse reads otherwise than other readers (see
// LenientParameters, a commented transfer encoding, the CR before a close
// delimiter that ends the file) is mended.
TGPtr<GMimeMessage> ParseMessage(GMimeStream* stream, gint64* headersEnd = nullptr);

// The whole file of a message.
QByteArray ReadWholeFile(const QString& filePath);

}  // namespace twkmime
