/*
 * Helpers around GMime: one-time library setup with fallback charsets, header text decoding that
 * first merges adjacent encoded words, address-list parsing that copes with "<>" and unbracketed
 * addresses, content-type and file-name queries, and decoding of a part's transfer-encoded
 * content. Header text goes RawHeader, then DecodedHeaderText (unfold, JoinedEncodedWords, GMime's
 * decoder). Content goes through WriteDecoded, which DecodedBytes and DecodedSize wrap with a
 * memory or a counting stream; base64 takes TBase64Sink and quoted-printable takes
 * QuotedPrintableDecoded. WriteOptions and WriteOptionsAsRead hand out process-wide format objects
 * built on first use.
 */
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

// call_once makes concurrent first callers wait until g_mime_init and the fallback list are set;
// every later call returns at once.
void EnsureMimeInit() {
  static std::once_flag once;
  std::call_once(once, [] {
    g_mime_init();
    // Static so the array outlives the lambda; GMime reads the list up to its nullptr.
    static const char* fallback[] = {"UTF-8", "windows-1252", nullptr};
    g_mime_parser_options_set_fallback_charsets(g_mime_parser_options_get_default(), fallback);
  });
}

QString FromUtf8(const char* text) { return text ? QString::fromUtf8(text) : QString(); }

QString From8Bit(const char* text, qsizetype length) {
  // Null text or a length of zero or less gives an empty QString without calling GMime.
  if (!text || length <= 0) return {};
  if (g_utf8_validate(text, length, nullptr)) return QString::fromUtf8(text, length);
  // Bytes that are not valid UTF-8 go through GMime's 8-bit decoder with null options, so the
  // default parser options, whose fallback charsets EnsureMimeInit set, choose the charset.
  char* utf8 = g_mime_utils_decode_8bit(nullptr, text, size_t(length));
  QString result = QString::fromUtf8(utf8);
  g_free(utf8);
  return result;
}

namespace {

bool IsHeaderSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Returns -1 for a non-hex character; every caller checks both digits before combining them.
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
  // Needs "=?" at i and a charset ended by '?', not by a blank or the end, followed by one
  // encoding letter and another '?'.
  if (i + 1 >= s.size() || s[i] != '=' || s[i + 1] != '?') return std::nullopt;
  qsizetype p = i + 2;
  const qsizetype charsetBegin = p;
  while (p < s.size() && s[p] != '?' && !IsHeaderSpace(s[p])) ++p;
  if (p == charsetBegin || p + 2 >= s.size() || s[p] != '?' || s[p + 2] != '?') return std::nullopt;
  // OR with 0x20 lowercases an ASCII letter, so 'B' and 'b', 'Q' and 'q' match; no other byte maps
  // to 'b' or 'q'.
  const char encoding = char(s[p + 1] | 0x20);
  if (encoding != 'b' && encoding != 'q') return std::nullopt;
  TEncodedWord word;
  word.Charset = s.sliced(charsetBegin, p - charsetBegin).toByteArray();
  // A language suffix such as "utf-8*en" leaves "utf-8"; a charset that is only "*en" becomes
  // empty and is rejected below.
  if (const qsizetype star = word.Charset.indexOf('*'); star >= 0) word.Charset.truncate(star);
  if (word.Charset.isEmpty()) return std::nullopt;
  const qsizetype payloadBegin = p + 3;
  p = payloadBegin;
  // The payload runs to the first "?="; a blank or a stray '?' before it means this is no encoded
  // word, and the caller copies the bytes literally.
  while (p + 1 < s.size() && !(s[p] == '?' && s[p + 1] == '=')) {
    if (IsHeaderSpace(s[p]) || s[p] == '?') return std::nullopt;
    ++p;
  }
  if (p + 1 >= s.size()) return std::nullopt;
  const QByteArrayView payload = s.sliced(payloadBegin, p - payloadBegin);
  if (encoding == 'b') {
    word.Bytes = Base64DecodedBytes(payload);
  } else {
    // For example, "caf=C3=A9_x" gives the bytes "caf", 0xC3, 0xA9, " x"; an "=" without two hex
    // digits after it is kept as a byte.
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
  // The caller resumes scanning here.
  word.End = p + 2;
  return word;
}

}  // namespace

QByteArray JoinedEncodedWords(QByteArrayView raw) {
  // Without any "=?" the value is returned as it came.
  if (raw.indexOf("=?") < 0) return raw.toByteArray();
  QByteArray out;
  out.reserve(raw.size());
  QByteArray charset, bytes;  // the run of joined words not yet written
  // Writes the pending run as a single base64 word under the first word's charset; a null charset
  // means nothing is pending.
  auto flush = [&] {
    if (charset.isNull()) return;
    out += "=?" + charset + "?B?" + bytes.toBase64() + "?=";
    charset = QByteArray();
    bytes.clear();
  };
  qsizetype i = 0;
  // For example, "=?utf-8?Q?a?= =?UTF-8?Q?b?=" becomes "=?utf-8?B?YWI=?=": charsets match
  // case-insensitively, the blank between is dropped and the bytes "ab" are re-encoded.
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
      // Blanks are skipped only when another encoded word follows them; otherwise the next loop
      // pass copies them after flushing.
      if (j > i && EncodedWordAt(raw, j)) i = j;
      continue;
    }
    // Any byte outside an encoded word ends the pending run, so words separated by text are never
    // merged.
    flush();
    out += raw[i++];
  }
  flush();
  return out;
}

QString DecodedHeaderText(const char* raw) {
  // Unfolding comes first so that a fold inside a header does not leave line ends between encoded
  // words for JoinedEncodedWords to meet.
  if (!raw) return {};
  char* unfolded = g_mime_utils_header_unfold(raw);
  const QByteArray joined = JoinedEncodedWords(QByteArrayView(unfolded, qsizetype(std::strlen(unfolded))));
  g_free(unfolded);
  // GMime's text decoder then sees each merged run as one word.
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

// Tracks double quotes so that "<>" inside a quoted display name stays; an escaped pair inside
// quotes is copied whole so that \" does not end the quote. For example, "a<>b" <> gets only its
// last "<>" replaced by "<" + kNullAddressStandIn + ">".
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
  // Groups are entered recursively; mailboxes whose address equals kNullAddressStandIn get an
  // empty address, and all others are left untouched.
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
  // Encoded words are merged first, as for unstructured text, so a display name split over several
  // words parses as one.
  QByteArray joined = JoinedEncodedWords(QByteArrayView(raw, qsizetype(std::strlen(raw))));
  if (joined.contains("<>")) {
    // With a "<>" present this parse is returned even when it yields null; the unbracketed
    // fallback below is not tried.
    InternetAddressList* list = internet_address_list_parse(nullptr, WithNullAddressStandIn(joined).constData());
    EmptyNullAddresses(list, 0);
    return list;
  }
  if (InternetAddressList* list = internet_address_list_parse(nullptr, joined.constData())) return list;
  // "Name addr@domain" without angle brackets, as some mailers write it:
  // the name, then the address (what mail programs show).
  const QByteArray value = joined.trimmed();
  // The later of the last space and the last tab, so either separates the address; -1 when there
  // is neither.
  const qsizetype blank = std::max(value.lastIndexOf(' '), value.lastIndexOf('\t'));
  // Not tried when the address would start the value, or when brackets, commas or quotes show a
  // structure GMime already refused.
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
  // Lowercased so that callers can compare with lower-case literals.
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
  // A missing disposition or value gives false; the comparison ignores ASCII case.
  return d && g_ascii_strcasecmp(d, "attachment") == 0;
}

QString DeclaredFileName(GMimeObject* object) {
  return DeclaredFileName(g_mime_object_get_content_disposition(object), g_mime_object_get_content_type(object));
}

QString DeclaredFileName(GMimeContentDisposition* disposition, GMimeContentType* type) {
  const char* name = disposition ? g_mime_content_disposition_get_parameter(disposition, "filename") : nullptr;
  // An empty filename parameter counts as missing, so Content-Type's name is used then.
  if ((!name || !*name) && type) name = g_mime_content_type_get_parameter(type, "name");
  return FromUtf8(name);
}

// Falls back from the declared name to the location, then to a fixed name for S/MIME types, else
// an empty string.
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
  // Feeds the input in slices of at most kStep characters, so one Step's output fits FDecoded.
  bool Put(const char* data, size_t length) {
    while (length > 0) {
      const size_t step = std::min(length, kStep);
      const size_t n = FDecoder.Step(data, step, FDecoded);
      // With a null FOut the bytes are only counted; a failed write stops at once and surfaces as
      // -1 from Finish or the caller.
      if (FOut && n > 0 && g_mime_stream_write(FOut, FDecoded, n) < 0) return false;
      FTotal += gint64(n);
      data += step;
      length -= step;
    }
    return true;
  }
  // The total counts every decoded byte, whether written or only counted.
  gint64 Finish() { return Put("==", 2) ? FTotal : -1; }

private:
  static constexpr size_t kStep = 4096;
  TBase64Decoder FDecoder;
  GMimeStream* FOut;
  // 4096 characters give at most 3072 bytes; the four extra bytes are margin.
  char FDecoded[kStep / 4 * 3 + 4];
  gint64 FTotal = 0;
};

gint64 WriteBase64Decoded(GMimeStream* encoded, GMimeStream* out) {
  if (!encoded) return 0;
  // Reset before reading and again afterwards, so the wrapper's stream is left at its start for
  // the next reader.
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

// For example, "a=3Db=\r\nc" gives "a=bc": "=3D" becomes '=', and "=" followed by CR LF is a soft
// break that is dropped.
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
      // An "=" followed only by blanks at the very end is dropped; the loop's ++i then ends it.
      i = j - 1;
      continue;
    }
    if (encoded[j] == '\n' || (encoded[j] == '\r' && j + 1 < n && encoded[j + 1] == '\n')) {
      // Leaves i on the LF, so the loop continues after the line end.
      i = encoded[j] == '\n' ? j : j + 1;
      continue;
    }
    out += c;  // RFC 2045: an "=" that starts nothing is kept as it is
  }
  return out;
}

gint64 WriteDecoded(GMimeObject* object, GMimeStream* stream) {
  // Returns the bytes written, or a negative value from GMime or the base64 sink when writing
  // fails.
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
    // Quoted-printable content is copied whole and decoded in one piece, so a soft break is always
    // seen with its line end.
    if (g_mime_data_wrapper_get_encoding(content) == GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE) {
      GMimeStream* encoded = g_mime_data_wrapper_get_stream(content);
      if (!encoded) return 0;
      TGPtr<GMimeStream> whole(g_mime_stream_mem_new());
      g_mime_stream_reset(encoded);
      g_mime_stream_write_to_stream(encoded, whole.get());
      g_mime_stream_reset(encoded);
      GByteArray* a = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(whole.get()));
      const QByteArray decoded = QuotedPrintableDecoded(QByteArrayView(reinterpret_cast<const char*>(a->data), qsizetype(a->len)));
      // Empty output returns 0 without a write call.
      return decoded.isEmpty() ? 0 : g_mime_stream_write(stream, decoded.constData(), size_t(decoded.size()));
    }
    return g_mime_data_wrapper_write_to_stream(content, stream);
  }
  // Anything else, such as a multipart, is written with LF line ends.
  return g_mime_object_write_content_to_stream(object, WriteOptions(), stream);
}

QByteArray DecodedBytes(GMimeObject* object) {
  TGPtr<GMimeStream> mem(g_mime_stream_mem_new());
  // The result is ignored; after a failure the bytes hold whatever was written before it.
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
  // Capacity covers the full quanta plus margin for the "==" completion; "YWJjZA", which lacks its
  // padding, gives "abcd" (capacity 11, length 4).
  QByteArray out(encoded.size() / 4 * 3 + 8, Qt::Uninitialized);
  TBase64Decoder decoder;
  size_t n = decoder.Step(encoded.data(), size_t(encoded.size()), out.data());
  n += decoder.Step("==", 2, out.data() + n);  // as TBase64Sink::Finish
  out.truncate(qsizetype(n));
  return out;
}

gint64 DecodedSize(GMimeObject* object) {
  TGPtr<GMimeStream> null(g_mime_stream_null_new());
  // The null stream keeps no bytes but counts them, so the size costs a full decode without
  // memory.
  WriteDecoded(object, null.get());
  return gint64(GMIME_STREAM_NULL(null.get())->written);
}

GMimeFormatOptions* WriteOptions() {
  static GMimeFormatOptions* options = [] {
    // Called here too because these options may be GMime's first use in the process.
    EnsureMimeInit();
    GMimeFormatOptions* o = g_mime_format_options_new();
    g_mime_format_options_set_newline_format(o, GMIME_NEWLINE_FORMAT_UNIX);
    g_mime_format_options_set_param_encoding_method(o, GMIME_PARAM_ENCODING_METHOD_RFC2231);
    return o;
  }();
  return options;
}

GMimeFormatOptions* WriteOptionsAsRead(GMimeObject* object) {
  // Cloned from WriteOptions so that only the line-end format differs.
  static GMimeFormatOptions* dos = [] {
    GMimeFormatOptions* o = g_mime_format_options_clone(WriteOptions());
    g_mime_format_options_set_newline_format(o, GMIME_NEWLINE_FORMAT_DOS);
    return o;
  }();
  GMimeHeaderList* headers = g_mime_object_get_header_list(object);
  GMimeHeader* first = g_mime_header_list_get_count(headers) > 0 ? g_mime_header_list_get_header_at(headers, 0) : nullptr;
  const char* raw = first ? g_mime_header_get_raw_value(first) : nullptr;
  const size_t n = raw ? std::strlen(raw) : 0;
  // CR LF at the end of the first header's raw value selects CR LF output; an object without
  // headers gets LF.
  return n >= 2 && raw[n - 2] == '\r' && raw[n - 1] == '\n' ? dos : WriteOptions();
}

QByteArray SerializeMessage(GMimeMessage* message) {
  TGPtr<GMimeStream> mem(g_mime_stream_mem_new());
  // Always LF, whatever line ends the message was read with.
  g_mime_object_write_to_stream(GMIME_OBJECT(message), WriteOptions(), mem.get());
  GByteArray* array = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(mem.get()));
  return QByteArray(reinterpret_cast<const char*>(array->data), qsizetype(array->len));
}

QByteArray ReadWholeFile(const QString& filePath) {
  // O_CLOEXEC keeps the descriptor out of child processes started meanwhile.
  const int fd = ::open(QFile::encodeName(filePath).constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) twkformats::RaiseFileWriteError(QStringLiteral("read the message file"), filePath, errno);
  QByteArray bytes;
  struct stat st {};
  // The size only reserves memory; reading continues until read returns 0, so a file reporting
  // size 0 is still read whole.
  if (::fstat(fd, &st) == 0 && st.st_size > 0) bytes.reserve(qsizetype(st.st_size));
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    // A read interrupted by a signal is retried rather than reported.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // errno is saved before close, which may overwrite it.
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
