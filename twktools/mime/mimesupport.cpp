#include "twktools/mime/mimesupport.h"

#include "twktools/formats/FileWrite.h"
#include "twktools/mime/base64decode.h"

#include <QFile>
#include <QRegularExpression>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <mutex>

namespace twkmime {

void EnsureMimeInit() {
  static std::once_flag once;
  std::call_once(once, [] {
    g_mime_init();
    static const char* fallback[] = {"UTF-8", "windows-1252", nullptr};
    g_mime_parser_options_set_fallback_charsets(g_mime_parser_options_get_default(), fallback);
  });
}

QString FromUtf8(const char* text) { return text ? QString::fromUtf8(text) : QString(); }

QString From8Bit(const char* text, qsizetype length) {
  if (!text || length <= 0) return {};
  if (g_utf8_validate(text, length, nullptr)) return QString::fromUtf8(text, length);
  char* utf8 = g_mime_utils_decode_8bit(nullptr, text, size_t(length));
  QString result = QString::fromUtf8(utf8);
  g_free(utf8);
  return result;
}

namespace {

bool IsHeaderSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

struct TEncodedWord {
  qsizetype End = 0;   // just past its "?="
  QByteArray Charset;  // without an RFC 2231 language
  QByteArray Bytes;    // the payload decoded
};

// The encoded word "=?charset?B|Q?payload?=" at i, if one is there.
std::optional<TEncodedWord> EncodedWordAt(QByteArrayView s, qsizetype i) {
  if (i + 1 >= s.size() || s[i] != '=' || s[i + 1] != '?') return std::nullopt;
  qsizetype p = i + 2;
  const qsizetype charsetBegin = p;
  while (p < s.size() && s[p] != '?' && !IsHeaderSpace(s[p])) ++p;
  if (p == charsetBegin || p + 2 >= s.size() || s[p] != '?' || s[p + 2] != '?') return std::nullopt;
  const char encoding = char(s[p + 1] | 0x20);
  if (encoding != 'b' && encoding != 'q') return std::nullopt;
  TEncodedWord word;
  word.Charset = s.sliced(charsetBegin, p - charsetBegin).toByteArray();
  if (const qsizetype star = word.Charset.indexOf('*'); star >= 0) word.Charset.truncate(star);
  if (word.Charset.isEmpty()) return std::nullopt;
  const qsizetype payloadBegin = p + 3;
  p = payloadBegin;
  while (p + 1 < s.size() && !(s[p] == '?' && s[p + 1] == '=')) {
    if (IsHeaderSpace(s[p]) || s[p] == '?') return std::nullopt;
    ++p;
  }
  if (p + 1 >= s.size()) return std::nullopt;
  const QByteArrayView payload = s.sliced(payloadBegin, p - payloadBegin);
  if (encoding == 'b') {
    word.Bytes = Base64DecodedBytes(payload);
  } else {
    for (qsizetype k = 0; k < payload.size(); ++k) {
      const char c = payload[k];
      if (c == '_') {
        word.Bytes += ' ';
      } else if (c == '=' && k + 2 < payload.size() && HexValue(payload[k + 1]) >= 0 &&
                 HexValue(payload[k + 2]) >= 0) {
        word.Bytes += char(HexValue(payload[k + 1]) * 16 + HexValue(payload[k + 2]));
        k += 2;
      } else {
        word.Bytes += c;
      }
    }
  }
  word.End = p + 2;
  return word;
}

}  // namespace

QByteArray JoinedEncodedWords(QByteArrayView raw) {
  if (raw.indexOf("=?") < 0) return raw.toByteArray();
  QByteArray out;
  out.reserve(raw.size());
  QByteArray charset, bytes;  // the run of joined words not yet written
  auto flush = [&] {
    if (charset.isNull()) return;
    out += "=?" + charset + "?B?" + bytes.toBase64() + "?=";
    charset = QByteArray();
    bytes.clear();
  };
  qsizetype i = 0;
  while (i < raw.size()) {
    if (auto word = EncodedWordAt(raw, i)) {
      if (!charset.isNull() && word->Charset.compare(charset, Qt::CaseInsensitive) != 0) {
        flush();
        out += ' ';  // between words of two charsets: ignored by the decoder
      }
      if (charset.isNull()) charset = word->Charset;
      bytes += word->Bytes;
      i = word->End;
      // Blanks between two encoded words are not part of the text.
      qsizetype j = i;
      while (j < raw.size() && IsHeaderSpace(raw[j])) ++j;
      if (j > i && EncodedWordAt(raw, j)) i = j;
      continue;
    }
    flush();
    out += raw[i++];
  }
  flush();
  return out;
}

QString DecodedHeaderText(const char* raw) {
  if (!raw) return {};
  char* unfolded = g_mime_utils_header_unfold(raw);
  const QByteArray joined = JoinedEncodedWords(QByteArrayView(unfolded, qsizetype(std::strlen(unfolded))));
  g_free(unfolded);
  char* decoded = g_mime_utils_header_decode_text(nullptr, joined.constData());
  QString result = FromUtf8(decoded);
  g_free(decoded);
  return result;
}

const char* RawHeader(GMimeObject* object, const char* name) {
  GMimeHeader* h = g_mime_header_list_get_header(g_mime_object_get_header_list(object), name);
  return h ? g_mime_header_get_raw_value(h) : nullptr;
}

QString FirstHeaderText(GMimeObject* object, const char* name) { return DecodedHeaderText(RawHeader(object, name)); }

namespace {

// The null address "<>" (a bounce's "MAILER DAEMON <>") makes GMime drop the
// mailbox and its name: it is parsed as this stand-in, emptied afterwards.
constexpr char kNullAddressStandIn[] = "null-address@null.invalid";

QByteArray WithNullAddressStandIn(const QByteArray& value) {
  if (!value.contains("<>")) return value;
  QByteArray out;
  bool quoted = false;
  for (qsizetype i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (quoted && c == '\\' && i + 1 < value.size()) {
      out += c;
      out += value[++i];
      continue;
    }
    if (c == '"') quoted = !quoted;
    if (!quoted && c == '<' && i + 1 < value.size() && value[i + 1] == '>') {
      out += QByteArray("<") + kNullAddressStandIn + '>';
      ++i;
      continue;
    }
    out += c;
  }
  return out;
}

void EmptyNullAddresses(InternetAddressList* list, int depth) {
  if (!list || depth > 16) return;  // as deep as recipient.cpp expands groups
  for (int i = 0; i < internet_address_list_length(list); ++i) {
    InternetAddress* a = internet_address_list_get_address(list, i);
    if (INTERNET_ADDRESS_IS_GROUP(a)) {
      EmptyNullAddresses(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(a)), depth + 1);
    } else if (INTERNET_ADDRESS_IS_MAILBOX(a)) {
      const char* addr = internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(a));
      if (addr && std::strcmp(addr, kNullAddressStandIn) == 0)
        internet_address_mailbox_set_addr(INTERNET_ADDRESS_MAILBOX(a), "");
    }
  }
}

}  // namespace

InternetAddressList* ParsedAddressList(const char* raw) {
  if (!raw) return nullptr;
  QByteArray joined = JoinedEncodedWords(QByteArrayView(raw, qsizetype(std::strlen(raw))));
  if (joined.contains("<>")) {
    InternetAddressList* list = internet_address_list_parse(nullptr, WithNullAddressStandIn(joined).constData());
    EmptyNullAddresses(list, 0);
    return list;
  }
  if (InternetAddressList* list = internet_address_list_parse(nullptr, joined.constData())) return list;
  // "Name addr@domain" without angle brackets, as some mailers write it:
  // the name, then the address (what mail programs show).
  const QByteArray value = joined.trimmed();
  const qsizetype blank = std::max(value.lastIndexOf(' '), value.lastIndexOf('\t'));
  if (blank <= 0 || value.contains('<') || value.contains(',') || value.contains('"')) return nullptr;
  const QByteArray last = value.mid(blank + 1);
  if (!last.contains('@')) return nullptr;
  const QByteArray bracketed = value.left(blank) + " <" + last + '>';
  return internet_address_list_parse(nullptr, bracketed.constData());
}

QByteArray MimeTypeOf(GMimeObject* object) { return MimeTypeOf(object ? g_mime_object_get_content_type(object) : nullptr); }

QByteArray MimeTypeOf(GMimeContentType* ct) {
  if (!ct) return QByteArrayLiteral("text/plain");
  char* type = g_mime_content_type_get_mime_type(ct);
  QByteArray result = QByteArray(type).toLower();
  g_free(type);
  return result;
}

bool IsType(GMimeObject* object, const char* type, const char* subtype) {
  return IsType(object ? g_mime_object_get_content_type(object) : nullptr, type, subtype);
}

bool IsType(GMimeContentType* ct, const char* type, const char* subtype) {
  return ct && g_mime_content_type_is_type(ct, type, subtype);
}

bool IsAttachmentDisposition(GMimeObject* object) {
  return IsAttachmentDisposition(g_mime_object_get_content_disposition(object));
}

bool IsAttachmentDisposition(GMimeContentDisposition* disposition) {
  const char* d = disposition ? g_mime_content_disposition_get_disposition(disposition) : nullptr;
  return d && g_ascii_strcasecmp(d, "attachment") == 0;
}

QString DeclaredFileName(GMimeObject* object) {
  return DeclaredFileName(g_mime_object_get_content_disposition(object), g_mime_object_get_content_type(object));
}

QString DeclaredFileName(GMimeContentDisposition* disposition, GMimeContentType* type) {
  const char* name = disposition ? g_mime_content_disposition_get_parameter(disposition, "filename") : nullptr;
  if ((!name || !*name) && type) name = g_mime_content_type_get_parameter(type, "name");
  return FromUtf8(name);
}

QString AttachmentFileName(GMimeContentDisposition* disposition, GMimeContentType* type, const char* location) {
  const QString declared = DeclaredFileName(disposition, type);
  if (!declared.isEmpty()) return declared;
  if (location) {
    // "Photo25.jpg", or the last segment of a URL without its query.
    QString where = DecodedHeaderText(location).trimmed();
    static const QRegularExpression queryStart(QStringLiteral("[?#]"));
    if (const qsizetype cut = where.indexOf(queryStart); cut >= 0) where.truncate(cut);
    const QString last = where.section(QLatin1Char('/'), -1);
    if (!last.isEmpty()) return last;
  }
  if (IsType(type, "application", "pkcs7-mime") || IsType(type, "application", "x-pkcs7-mime"))
    return QStringLiteral("smime.p7m");
  return {};
}

namespace {

// Steps of the encoded content through one decoder into out (or counted);
// the "==" fed after the end completes a last quantum that lacks its
// padding, so every byte the characters carry comes out, as other decoders
// give it.
class TBase64Sink {
public:
  explicit TBase64Sink(GMimeStream* out) : FOut(out) {}
  bool Put(const char* data, size_t length) {
    while (length > 0) {
      const size_t step = std::min(length, kStep);
      const size_t n = FDecoder.Step(data, step, FDecoded);
      if (FOut && n > 0 && g_mime_stream_write(FOut, FDecoded, n) < 0) return false;
      FTotal += gint64(n);
      data += step;
      length -= step;
    }
    return true;
  }
  gint64 Finish() { return Put("==", 2) ? FTotal : -1; }

private:
  static constexpr size_t kStep = 4096;
  TBase64Decoder FDecoder;
  GMimeStream* FOut;
  char FDecoded[kStep / 4 * 3 + 4];
  gint64 FTotal = 0;
};

gint64 WriteBase64Decoded(GMimeStream* encoded, GMimeStream* out) {
  if (!encoded) return 0;
  g_mime_stream_reset(encoded);
  TBase64Sink sink(out);
  char in[4096];
  // A bounded stream answers -1 when read at its end: ask for the end first.
  while (!g_mime_stream_eos(encoded)) {
    const ssize_t n = g_mime_stream_read(encoded, in, sizeof in);
    if (n < 0) return -1;
    if (n == 0) break;
    if (!sink.Put(in, size_t(n))) return -1;
  }
  const gint64 total = sink.Finish();
  g_mime_stream_reset(encoded);
  return total;
}

}  // namespace

QByteArray QuotedPrintableDecoded(QByteArrayView encoded) {
  QByteArray out;
  out.reserve(encoded.size());
  const qsizetype n = encoded.size();
  for (qsizetype i = 0; i < n; ++i) {
    const char c = encoded[i];
    if (c != '=') {
      out += c;
      continue;
    }
    if (i + 2 < n && HexValue(encoded[i + 1]) >= 0 && HexValue(encoded[i + 2]) >= 0) {
      out += char(HexValue(encoded[i + 1]) * 16 + HexValue(encoded[i + 2]));
      i += 2;
      continue;
    }
    // A soft line break: "=", blanks a sender may have left, the line end.
    qsizetype j = i + 1;
    while (j < n && (encoded[j] == ' ' || encoded[j] == '\t')) ++j;
    if (j == n) {
      i = j - 1;
      continue;
    }
    if (encoded[j] == '\n' || (encoded[j] == '\r' && j + 1 < n && encoded[j + 1] == '\n')) {
      i = encoded[j] == '\n' ? j : j + 1;
      continue;
    }
    out += c;  // RFC 2045: an "=" that starts nothing is kept as it is
  }
  return out;
}

gint64 WriteDecoded(GMimeObject* object, GMimeStream* stream) {
  if (GMIME_IS_MESSAGE_PART(object)) {
    // The attached message's own bytes: written with the line ends it has.
    GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object));
    return inner ? g_mime_object_write_to_stream(GMIME_OBJECT(inner), WriteOptionsAsRead(GMIME_OBJECT(inner)), stream)
                 : 0;
  }
  if (GMIME_IS_PART(object)) {
    GMimeDataWrapper* content = g_mime_part_get_content(GMIME_PART(object));
    if (!content) return 0;
    if (g_mime_data_wrapper_get_encoding(content) == GMIME_CONTENT_ENCODING_BASE64)
      return WriteBase64Decoded(g_mime_data_wrapper_get_stream(content), stream);
    if (g_mime_data_wrapper_get_encoding(content) == GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE) {
      GMimeStream* encoded = g_mime_data_wrapper_get_stream(content);
      if (!encoded) return 0;
      TGPtr<GMimeStream> whole(g_mime_stream_mem_new());
      g_mime_stream_reset(encoded);
      g_mime_stream_write_to_stream(encoded, whole.get());
      g_mime_stream_reset(encoded);
      GByteArray* a = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(whole.get()));
      const QByteArray decoded = QuotedPrintableDecoded(QByteArrayView(reinterpret_cast<const char*>(a->data), qsizetype(a->len)));
      return decoded.isEmpty() ? 0 : g_mime_stream_write(stream, decoded.constData(), size_t(decoded.size()));
    }
    return g_mime_data_wrapper_write_to_stream(content, stream);
  }
  return g_mime_object_write_content_to_stream(object, WriteOptions(), stream);
}

QByteArray DecodedBytes(GMimeObject* object) {
  TGPtr<GMimeStream> mem(g_mime_stream_mem_new());
  WriteDecoded(object, mem.get());
  GByteArray* array = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(mem.get()));
  return QByteArray(reinterpret_cast<const char*>(array->data), qsizetype(array->len));
}

gint64 WriteBase64Decoded(QByteArrayView encoded, GMimeStream* out) {
  TBase64Sink sink(out);
  if (!sink.Put(encoded.data(), size_t(encoded.size()))) return -1;
  return sink.Finish();
}

QByteArray Base64DecodedBytes(QByteArrayView encoded) {
  QByteArray out(encoded.size() / 4 * 3 + 8, Qt::Uninitialized);
  TBase64Decoder decoder;
  size_t n = decoder.Step(encoded.data(), size_t(encoded.size()), out.data());
  n += decoder.Step("==", 2, out.data() + n);  // as TBase64Sink::Finish
  out.truncate(qsizetype(n));
  return out;
}

gint64 DecodedSize(GMimeObject* object) {
  TGPtr<GMimeStream> null(g_mime_stream_null_new());
  WriteDecoded(object, null.get());
  return gint64(GMIME_STREAM_NULL(null.get())->written);
}

GMimeFormatOptions* WriteOptions() {
  static GMimeFormatOptions* options = [] {
    EnsureMimeInit();
    GMimeFormatOptions* o = g_mime_format_options_new();
    g_mime_format_options_set_newline_format(o, GMIME_NEWLINE_FORMAT_UNIX);
    g_mime_format_options_set_param_encoding_method(o, GMIME_PARAM_ENCODING_METHOD_RFC2231);
    return o;
  }();
  return options;
}

GMimeFormatOptions* WriteOptionsAsRead(GMimeObject* object) {
  static GMimeFormatOptions* dos = [] {
    GMimeFormatOptions* o = g_mime_format_options_clone(WriteOptions());
    g_mime_format_options_set_newline_format(o, GMIME_NEWLINE_FORMAT_DOS);
    return o;
  }();
  GMimeHeaderList* headers = g_mime_object_get_header_list(object);
  GMimeHeader* first = g_mime_header_list_get_count(headers) > 0 ? g_mime_header_list_get_header_at(headers, 0) : nullptr;
  const char* raw = first ? g_mime_header_get_raw_value(first) : nullptr;
  const size_t n = raw ? std::strlen(raw) : 0;
  return n >= 2 && raw[n - 2] == '\r' && raw[n - 1] == '\n' ? dos : WriteOptions();
}

QByteArray SerializeMessage(GMimeMessage* message) {
  TGPtr<GMimeStream> mem(g_mime_stream_mem_new());
  g_mime_object_write_to_stream(GMIME_OBJECT(message), WriteOptions(), mem.get());
  GByteArray* array = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(mem.get()));
  return QByteArray(reinterpret_cast<const char*>(array->data), qsizetype(array->len));
}

QByteArray WithoutComments(QByteArrayView value) {
  QByteArray out;
  int depth = 0;
  bool quoted = false;
  for (qsizetype i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (c == '\\' && i + 1 < value.size() && (quoted || depth > 0)) {
      if (depth == 0) out += value.sliced(i, 2);
      ++i;
    } else if (c == '"' && depth == 0) {
      quoted = !quoted;
      out += c;
    } else if (c == '(' && !quoted) {
      ++depth;
    } else if (c == ')' && !quoted && depth > 0) {
      --depth;
    } else if (depth == 0) {
      out += c;
    }
  }
  return out;
}

QByteArray LenientParameters(QByteArrayView raw, bool contentType) {
  QByteArray out = raw.toByteArray();
  // The parameters GMime's parser stops at (a name without a value, as in
  // "flag;" or "attachment; inline; filename=..."): blanked, so the ones after them count.
  qsizetype start = 0, typeEnd = -1;
  bool quoted = false, first = true, untyped = false;
  for (qsizetype i = 0; i <= out.size(); ++i) {
    const char c = i < out.size() ? out[i] : ';';
    if (c == '"' && (i == 0 || out[i - 1] != '\\')) quoted = !quoted;
    if (c != ';' || quoted) continue;
    const QByteArray segment = out.mid(start, i - start).trimmed();
    if (first) {
      // A type without a subtype ("unknown; name=..."): read as text/plain,
      // as other readers do, its parameters kept (without any, GMime reads it so).
      untyped = contentType && !segment.isEmpty() && !segment.contains('/') && i < out.size();
      typeEnd = i;
    } else if (!segment.isEmpty() && !segment.contains('=')) {
      for (qsizetype k = start; k < std::min(i + 1, out.size()); ++k) out[k] = ' ';
    }
    first = false;
    start = i + 1;
  }
  return untyped ? " text/plain" + out.mid(typeEnd) : out;
}

namespace {

// The line end before a delimiter belongs to the delimiter; GMime keeps the
// CR of the last part when the close delimiter ends the file without a line
// end: that CR is taken off.
void TrimCrBeforeDelimiter(GMimeDataWrapper* content) {
  GMimeStream* s = content ? g_mime_data_wrapper_get_stream(content) : nullptr;
  if (!s || !GMIME_IS_STREAM_MEM(s) || s->bound_end <= s->bound_start) return;
  GByteArray* a = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(s));
  const gint64 e = s->bound_end;
  if (!a || e + 3 > gint64(a->len) || a->data[e - 1] != '\r' || a->data[e] != '\n' || a->data[e + 1] != '-' ||
      a->data[e + 2] != '-')
    return;
  TGPtr<GMimeStream> trimmed(g_mime_stream_substream(s, s->bound_start, e - 1));
  g_mime_data_wrapper_set_stream(content, trimmed.get());
}

// Mends what GMime's parse got wrong of a part's headers: sets needsReparse
// for a multipart whose boundary it could not read.
void RepairParsed(GMimeObject* object, int depth, std::vector<std::pair<QByteArray, QByteArray>>& patches) {
  if (!object || depth > 64) return;
  if (const char* raw = RawHeader(object, "Content-Type")) {
    const QByteArray cleaned = LenientParameters(raw, true);
    if (cleaned != raw) {
      if (GMIME_IS_MULTIPART(object)) {
        patches.emplace_back(raw, cleaned);
        return;
      }
      TGPtr<GMimeContentType> type(g_mime_content_type_parse(nullptr, cleaned.constData()));
      if (type) g_mime_object_set_content_type(object, type.get());
    }
  }
  if (const char* raw = RawHeader(object, "Content-Disposition")) {
    const QByteArray cleaned = LenientParameters(raw, false);
    if (cleaned != raw) {
      TGPtr<GMimeContentDisposition> d(g_mime_content_disposition_parse(nullptr, cleaned.constData()));
      if (d) g_mime_object_set_content_disposition(object, d.get());
    }
  }
  if (GMIME_IS_PART(object)) {
    GMimeDataWrapper* content = g_mime_part_get_content(GMIME_PART(object));
    const char* raw = RawHeader(object, "Content-Transfer-Encoding");
    if (content && raw && std::strchr(raw, '(')) {
      // "(comment) base64": the encoding without the comment.
      const GMimeContentEncoding encoding =
          g_mime_content_encoding_from_string(WithoutComments(raw).trimmed().constData());
      if (encoding != GMIME_CONTENT_ENCODING_DEFAULT && encoding != g_mime_data_wrapper_get_encoding(content)) {
        g_mime_data_wrapper_set_encoding(content, encoding);
        g_mime_part_set_content_encoding(GMIME_PART(object), encoding);
      }
    }
    TrimCrBeforeDelimiter(content);
  } else if (GMIME_IS_MULTIPART(object)) {
    const int count = g_mime_multipart_get_count(GMIME_MULTIPART(object));
    for (int i = 0; i < count; ++i) RepairParsed(g_mime_multipart_get_part(GMIME_MULTIPART(object), i), depth + 1, patches);
  } else if (GMIME_IS_MESSAGE_PART(object)) {
    GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object));
    if (inner) RepairParsed(g_mime_message_get_mime_part(inner), depth + 1, patches);
  }
}

TGPtr<GMimeMessage> ParseOnce(GMimeStream* stream, gint64* headersEnd) {
  TGPtr<GMimeParser> parser(g_mime_parser_new_with_stream(stream));
  TGPtr<GMimeMessage> message(g_mime_parser_construct_message(parser.get(), nullptr));
  if (headersEnd) *headersEnd = message ? g_mime_parser_get_headers_end(parser.get()) : 0;
  return message;
}


// The bytes of a stream from its start, as a memory stream of their own.
TGPtr<GMimeStream> CopyOf(GMimeStream* stream, gint64 length = -1) {
  TGPtr<GMimeStream> copy(g_mime_stream_mem_new());
  g_mime_stream_reset(stream);
  if (length < 0) {
    g_mime_stream_write_to_stream(stream, copy.get());
  } else {
    TGPtr<GMimeStream> head(g_mime_stream_substream(stream, stream->bound_start, stream->bound_start + length));
    g_mime_stream_write_to_stream(head.get(), copy.get());
  }
  g_mime_stream_reset(stream);
  g_mime_stream_reset(copy.get());
  return copy;
}

GByteArray* BytesOf(GMimeStream* memory) { return g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(memory)); }

// The length of the header block (up to its blank line) at the start of
// bytes when it holds a NUL byte; 0 otherwise.
gint64 HeaderBlockWithNul(const guint8* data, gint64 length) {
  bool nul = false;
  for (gint64 i = 0; i < length; ++i) {
    if (data[i] == 0) nul = true;
    if (data[i] == '\n' && (i == 0 || (i + 1 < length && data[i + 1] == '\n') ||
                            (i + 2 < length && data[i + 1] == '\r' && data[i + 2] == '\n')))
      return nul ? i : 0;
  }
  return nul ? length : 0;
}

// GMime ends a header block at a NUL byte (the rest of the field and the
// fields after it are lost); is there one in the first header block?
bool HoldsHeaderNul(GMimeStream* stream) {
  if (GMIME_IS_STREAM_MEM(stream)) {
    GByteArray* a = BytesOf(stream);
    const gint64 start = std::min<gint64>(stream->bound_start, a->len);
    const gint64 end = stream->bound_end < 0 ? gint64(a->len) : std::min<gint64>(stream->bound_end, a->len);
    return HeaderBlockWithNul(a->data + start, end - start) > 0;
  }
  // A file (a big message, read in parts): its first 64 KiB.
  TGPtr<GMimeStream> head = CopyOf(stream, 64 * 1024);
  GByteArray* a = BytesOf(head.get());
  return HeaderBlockWithNul(a->data, a->len) > 0;
}

}  // namespace

TGPtr<GMimeMessage> ParseMessage(GMimeStream* stream, gint64* headersEnd) {
  gint64 end = 0;
  TGPtr<GMimeMessage> message = ParseOnce(stream, &end);
  TGPtr<GMimeStream> patched;
  // GMime cuts a header value at a NUL byte; other readers keep what follows:
  // parsed again with the header block's NULs as blanks.
  if (HoldsHeaderNul(stream)) {
    patched = CopyOf(stream);
    GByteArray* a = BytesOf(patched.get());
    const gint64 block = HeaderBlockWithNul(a->data, a->len);
    for (gint64 i = 0; i < block; ++i)
      if (a->data[i] == 0) a->data[i] = ' ';
    message = ParseOnce(patched.get(), &end);
  }
  // A multipart whose boundary GMime could not read is parsed again from a
  // copy whose Content-Type values are mended in place (same length, so
  // every offset holds); each round may uncover a nested one.
  for (int round = 0; message && round < 8; ++round) {
    std::vector<std::pair<QByteArray, QByteArray>> patches;
    RepairParsed(g_mime_message_get_mime_part(message.get()), 0, patches);
    if (patches.empty()) break;
    TGPtr<GMimeStream> copy = CopyOf(patched ? patched.get() : stream);
    GByteArray* a = BytesOf(copy.get());
    QByteArrayView bytes(reinterpret_cast<const char*>(a->data), qsizetype(a->len));
    bool changed = false;
    for (auto& [raw, cleaned] : patches) {
      // The value itself: after the colon of its field.
      qsizetype at = bytes.indexOf(raw);
      while (at > 0 && bytes[at - 1] != ':') at = bytes.indexOf(raw, at + 1);
      if (at < 0 || cleaned.size() > raw.size()) continue;
      // Padded with blanks before the line end.
      QByteArray same = cleaned.trimmed();
      same += QByteArray(raw.size() - same.size() - (raw.endsWith("\r\n") ? 2 : raw.endsWith('\n') ? 1 : 0), ' ');
      same += raw.endsWith("\r\n") ? "\r\n" : raw.endsWith('\n') ? "\n" : "";
      if (same.size() != raw.size()) continue;
      std::memcpy(a->data + at, same.constData(), size_t(same.size()));
      changed = true;
    }
    if (!changed) break;
    patched = std::move(copy);
    message = ParseOnce(patched.get(), &end);
  }
  if (headersEnd) *headersEnd = message ? end : 0;
  if (!message) {
    // Nothing GMime could read as a message: an empty one, so every field reads empty.
    message = TGPtr<GMimeMessage>(g_mime_message_new(TRUE));
    TGPtr<GMimePart> body(g_mime_part_new_with_type("text", "plain"));
    g_mime_message_set_mime_part(message.get(), GMIME_OBJECT(body.get()));
  }
  return message;
}

QByteArray ReadWholeFile(const QString& filePath) {
  const int fd = ::open(QFile::encodeName(filePath).constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) twkformats::RaiseFileWriteError(QStringLiteral("read the message file"), filePath, errno);
  QByteArray bytes;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && st.st_size > 0) bytes.reserve(qsizetype(st.st_size));
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      ::close(fd);
      twkformats::RaiseFileWriteError(QStringLiteral("read the message file"), filePath, error);
    }
    if (n == 0) break;
    bytes.append(buffer, n);
  }
  ::close(fd);
  return bytes;
}

}  // namespace twkmime
