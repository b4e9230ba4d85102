// GMime's parse of a message, mended where it reads otherwise than other
// mail readers: parameters without a value, a commented transfer encoding,
// the CR before a close delimiter that ends the file, NUL bytes in a header
// block, a header block that starts indented or ends without its blank line
// (mimesupport.h declares these).
#include "twktools/mime/mimesupport.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace twkmime {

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
      // A type without a subtype ("unknown; name=...") or none at all
      // (";name=x.pdf"): read as text/plain, as other readers do, its
      // parameters kept (without any, GMime reads it so).
      untyped = contentType && !segment.contains('/') && i < out.size();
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

// The first bytes of a stream: a memory stream's own, a file's (a big
// message, read in parts) first 64 KiB copied.
struct THead {
  TGPtr<GMimeStream> Copy;
  const guint8* Data = nullptr;
  gint64 Length = 0;
};

THead HeadOf(GMimeStream* stream) {
  THead head;
  if (GMIME_IS_STREAM_MEM(stream)) {
    GByteArray* a = BytesOf(stream);
    const gint64 start = std::min<gint64>(stream->bound_start, a->len);
    const gint64 end = stream->bound_end < 0 ? gint64(a->len) : std::min<gint64>(stream->bound_end, a->len);
    head.Data = a->data + start;
    head.Length = end - start;
  } else {
    head.Copy = CopyOf(stream, 64 * 1024);
    GByteArray* a = BytesOf(head.Copy.get());
    head.Data = a->data;
    head.Length = a->len;
  }
  return head;
}

// GMime ends a header block at a NUL byte (the rest of the field and the
// fields after it are lost); is there one in the first header block?
bool HoldsHeaderNul(GMimeStream* stream) {
  const THead head = HeadOf(stream);
  return HeaderBlockWithNul(head.Data, head.Length) > 0;
}

// Where the first header block is shaped so that GMime loses what other
// readers keep: Indent, the blanks before the first field (GMime then reads
// no field and no body); Break, the offset of a line that is no field
// (before the blank line: GMime drops it, Python and mutt start the body
// there), else -1.
struct THeaderShape {
  gint64 Indent = 0, Break = -1;
  bool Crlf = false;
};

// A field's line: a name of printable characters, blanks allowed before
// its colon (the obsolete syntax); with envelope, an envelope "From " line
// too, also quoted (">From ", which mutt skips too).
bool IsFieldLine(const guint8* line, gint64 length, bool envelope) {
  const QByteArrayView text(line, length);
  if (envelope && (text.startsWith("From ") || text.startsWith(">From "))) return true;
  gint64 i = 0;
  while (i < length && line[i] > 32 && line[i] < 127 && line[i] != ':') ++i;
  if (i == 0) return false;
  while (i < length && (line[i] == ' ' || line[i] == '\t')) ++i;
  return i < length && line[i] == ':';
}

THeaderShape HeaderShapeOf(const guint8* data, gint64 length) {
  THeaderShape shape;
  for (gint64 pos = 0; pos < length;) {
    const guint8* nl = static_cast<const guint8*>(std::memchr(data + pos, '\n', size_t(length - pos)));
    const gint64 end = nl ? nl - data : length;  // the line without its LF
    const gint64 size = end - pos - (end > pos && data[end - 1] == '\r' ? 1 : 0);
    if (size == 0 || !nl) break;  // the blank line, or a header block without one
    const guint8* line = data + pos;
    if (pos == 0) {
      while (shape.Indent < size && (line[shape.Indent] == ' ' || line[shape.Indent] == '\t')) ++shape.Indent;
      // A field with its colon on this line: the mend moves the blanks there.
      if (shape.Indent > 0 && !IsFieldLine(line + shape.Indent, size - shape.Indent, false)) shape.Indent = 0;
    } else if (line[0] != ' ' && line[0] != '\t' && !IsFieldLine(line, size, true)) {
      shape.Break = pos;
      shape.Crlf = pos >= 2 && data[pos - 2] == '\r';
      break;
    }
    pos = end + 1;
  }
  return shape;
}

// A copy of bytes with the header block's shape mended: the first field's
// blanks moved after its colon (same length), a line end put before a line
// that is no field.
TGPtr<GMimeStream> WithHeaderShapeMended(GMimeStream* stream, const THeaderShape& shape) {
  TGPtr<GMimeStream> copy = CopyOf(stream);
  GByteArray* a = BytesOf(copy.get());
  if (shape.Indent > 0) {
    const guint8* colon = static_cast<const guint8*>(std::memchr(a->data, ':', a->len));
    if (!colon) return copy;  // not the bytes the shape was read from
    const gint64 name = colon - a->data - shape.Indent;
    std::memmove(a->data, a->data + shape.Indent, size_t(name + 1));
    std::memset(a->data + name + 1, ' ', size_t(shape.Indent));
  }
  if (shape.Break >= 0 && shape.Break <= gint64(a->len)) {
    const char* lineEnd = shape.Crlf ? "\r\n" : "\n";
    TGPtr<GMimeStream> out(g_mime_stream_mem_new());
    g_mime_stream_write(out.get(), reinterpret_cast<const char*>(a->data), size_t(shape.Break));
    g_mime_stream_write_string(out.get(), lineEnd);
    g_mime_stream_write(out.get(), reinterpret_cast<const char*>(a->data + shape.Break), size_t(a->len - shape.Break));
    g_mime_stream_reset(out.get());
    return out;
  }
  return copy;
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
  const THead head = HeadOf(patched ? patched.get() : stream);
  const THeaderShape shape = HeaderShapeOf(head.Data, head.Length);
  if (shape.Indent > 0 || shape.Break >= 0) {
    patched = WithHeaderShapeMended(patched ? patched.get() : stream, shape);
    message = ParseOnce(patched.get(), &end);
    // The header block of the bytes as stored ends where the body begins.
    if (shape.Break >= 0) end = std::min(end, shape.Break);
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

}  // namespace twkmime
