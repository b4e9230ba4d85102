#include "twktools/mime/mimesupport.h"

#include "twktools/formats/FileWrite.h"
#include "twktools/mime/base64decode.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

QString AttachmentFileName(GMimeContentDisposition* disposition, GMimeContentType* type) {
  const QString declared = DeclaredFileName(disposition, type);
  if (!declared.isEmpty()) return declared;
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

gint64 WriteDecoded(GMimeObject* object, GMimeStream* stream) {
  if (GMIME_IS_MESSAGE_PART(object)) {
    GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object));
    return inner ? g_mime_object_write_to_stream(GMIME_OBJECT(inner), WriteOptions(), stream) : 0;
  }
  if (GMIME_IS_PART(object)) {
    GMimeDataWrapper* content = g_mime_part_get_content(GMIME_PART(object));
    if (!content) return 0;
    if (g_mime_data_wrapper_get_encoding(content) == GMIME_CONTENT_ENCODING_BASE64)
      return WriteBase64Decoded(g_mime_data_wrapper_get_stream(content), stream);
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

QByteArray SerializeMessage(GMimeMessage* message) {
  TGPtr<GMimeStream> mem(g_mime_stream_mem_new());
  g_mime_object_write_to_stream(GMIME_OBJECT(message), WriteOptions(), mem.get());
  GByteArray* array = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(mem.get()));
  return QByteArray(reinterpret_cast<const char*>(array->data), qsizetype(array->len));
}

TGPtr<GMimeMessage> ParseMessage(GMimeStream* stream, gint64* headersEnd) {
  TGPtr<GMimeParser> parser(g_mime_parser_new_with_stream(stream));
  TGPtr<GMimeMessage> message(g_mime_parser_construct_message(parser.get(), nullptr));
  if (headersEnd) *headersEnd = message ? g_mime_parser_get_headers_end(parser.get()) : 0;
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
