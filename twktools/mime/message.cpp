/*
 * Reads one MIME message, kept on disk by path or held in memory, for a mail object that answers
 * each property as cheaply as it can. The first access reads the header block, or the whole file
 * when it is small enough, into a memory stream. Getters ask the light reader first. If it
 * declines, they fall back to a header-only GMime parse. Full() is the complete parse, which
 * edits, bodies and the layout need. Any edit goes through Full() and Changed(), which turns the
 * light answers off. Save serializes the message and makes those bytes the new source. The
 * destructor hands GMime objects to the walk's disposal queue.
 */
#include "twktools/mime/message.h"

#include "twktools/formats/FileWrite.h"
#include "twktools/formats/SaveAs.h"
#include "twktools/mime/decrypt.h"

#include "twktools/mime/attachment.h"
#include "twktools/mime/bodytext.h"
#include "twktools/mime/containers.h"
#include "twktools/mime/datevalue.h"
#include "twktools/mime/mimeclass.h"
#include "twktools/mime/recipient.h"
#include "twktools/MessageDestination.h"

#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace twkmime {

namespace {

// The header block's reading unit; a longer block is read on until its end.
constexpr qsizetype kHeadChunk = 128 * 1024;

// The offset just past the blank line that ends the header block, from
// `from` on; -1 when the bytes hold none.
qsizetype BlankLineEnd(const guint8* data, qsizetype length, qsizetype from) {
  // Scans for a '\n' followed by "\n" or "\r\n" and returns the offset just past it. For example,
  // "A: b\n\nX" has its '\n' at index 4 and data[5] is '\n', so the result is 6. A negative `from`
  // is clamped to 0.
  for (qsizetype i = std::max<qsizetype>(from, 0); i < length; ++i) {
    if (data[i] != '\n') continue;
    if (i + 1 < length && data[i + 1] == '\n') return i + 2;
    if (i + 2 < length && data[i + 1] == '\r' && data[i + 2] == '\n') return i + 3;
  }
  // Reached only when no blank line was found: bytes that open with a lone '\n' have an empty
  // header block ending after that byte. Any other input gives -1, so callers fall back to the
  // whole length.
  return length > 0 && data[0] == '\n' ? 1 : -1;
}

// The cast requires `stream` to be a GMime memory stream.
GByteArray* ArrayOf(GMimeStream* stream) { return g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(stream)); }

TGPtr<GMimeStream> MemStream(const QByteArray& bytes) {
  return TGPtr<GMimeStream>(g_mime_stream_mem_new_with_buffer(bytes.constData(), size_t(bytes.size())));
}

// Lower-cases the charset and maps it to its code page. A null or unlisted charset gives 65001
// (UTF-8). For example, "ISO-8859-1" becomes "iso-8859-1", which gives 28591, and "gbk" and
// "gb2312" both give 936.
int CodePageOf(const char* charset) {
  if (!charset) return 65001;
  const QByteArray c = QByteArray(charset).toLower();
  static const QList<QPair<QByteArray, int>> table = {
      {"utf-8", 65001},      {"us-ascii", 20127},     {"iso-8859-1", 28591}, {"iso-8859-2", 28592},
      {"iso-8859-15", 28605}, {"windows-1250", 1250}, {"windows-1251", 1251}, {"windows-1252", 1252},
      {"koi8-r", 20866},     {"iso-2022-jp", 50220},  {"shift_jis", 932},    {"euc-jp", 51932},
      {"gb2312", 936},       {"gbk", 936},            {"big5", 950},         {"euc-kr", 949},
      {"utf-16", 1200}};
  for (const auto& [name, page] : table)
    if (c == name) return page;
  return 65001;
}

}  // namespace

// Nothing is read here: the file is first opened when LoadHead or Light needs it.
TwkPtr<IRDOMail> TMessage::OpenFile(const QString& filePath) {
  EnsureMimeInit();
  auto* m = new TMessage;
  m->FPath = filePath;
  return TwkPtr<IRDOMail>::Adopt(m);
}

// ReplaceSource clears FParsedAhead, so it must run before the parse done ahead is taken below.
// FLightTried is set even when the light result is empty, so Light() does not read the bytes
// again.
void TMessage::TakePrepared(std::unique_ptr<TReadAheadResult> ahead) {
  ReplaceSource(std::move(ahead->Source));
  FFileSize = ahead->File.Size;
  FMTime = ahead->File.MTime.tv_sec;
  // Nanoseconds to whole milliseconds: 123,456,789 ns gives 123.
  FMTimeMSec = int(ahead->File.MTime.tv_nsec / 1000000);
  FStatDone = true;
  FLightTried = true;
  FLight = std::move(ahead->Light);
  FParsedAhead = std::move(ahead->Parsed);
  FParsedAheadHeadersEnd = ahead->HeadersEnd;
}

// Loose bytes have no path, so FWhole is set and UnRead() is false.
TwkPtr<IRDOMail> TMessage::OpenLoose(const QByteArray& mime, const QString& originPath, int depth) {
  EnsureMimeInit();
  auto* m = new TMessage;
  m->FOrigin = originPath;
  m->FDepth = depth;
  m->ReplaceSource(mime);
  return TwkPtr<IRDOMail>::Adopt(m);
}

TMessage::~TMessage() {
  // Without hints, or without any GMime parse held, members are destroyed here as usual.
  if (!FHints || !(FFull || FHeadOnly || FParsedAhead)) return;
  // GMime's parse and what points into it, freed together by a worker of the walk.
  struct TRemains {
    TGPtr<GMimeStream> Source;
    TGPtr<GMimeMessage> HeadOnly, Full, ParsedAhead;
    std::vector<TGPtr<GMimeObject>> Derived, InitialParts;
  };
  auto remains = std::make_shared<TRemains>();
  remains->Source = std::move(FSource);
  remains->HeadOnly = std::move(FHeadOnly);
  remains->Full = std::move(FFull);
  remains->ParsedAhead = std::move(FParsedAhead);
  remains->Derived = std::move(FDerived);
  remains->InitialParts = std::move(FInitialParts);
  // The layout is reset while `remains` still holds the parse it points into, before the remains
  // leave this thread.
  FLayout.reset();  // only points into the parse
  FHints->Disposals.Put(std::move(remains));
}

void TMessage::ReplaceSource(const QByteArray& bytes) { ReplaceSource(MemStream(bytes)); }

// Any parse done ahead belongs to the old bytes and is dropped. A source with no blank line counts
// as all header.
void TMessage::ReplaceSource(TGPtr<GMimeStream> whole) {
  FSource = std::move(whole);
  FWhole = true;
  FParsedAhead.reset();
  GByteArray* a = ArrayOf(FSource.get());
  const qsizetype end = BlankLineEnd(a->data, qsizetype(a->len), 0);
  FHeaderEnd = end < 0 ? gint64(a->len) : gint64(end);
}

void TMessage::LoadHead() {
  // Reads only once: a source set by OpenLoose, TakePrepared or an earlier read is kept.
  if (!FSource) OnFile([&] { ReadHead(); });
}

bool TMessage::FollowRename(int) { return false; }

// -1 means no delivery time, so DeliveryTime and ArrivalSeconds fall back to the modification
// time.
std::int64_t TMessage::DeliverySeconds() { return -1; }

QByteArray TMessage::ReadFile() { return ReadWholeFile(FPath); }

// Reads chunks of at most kHeadChunk until a blank line is found or the stat size is reached. For
// example, a 300 KiB file with its blank line at 10 KiB stops after one 128 KiB read, with FWhole
// false. A 50 KiB file is read in one call with FWhole true.
void TMessage::ReadHead() {
  const QByteArray native = QFile::encodeName(FPath);
  const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) twkformats::RaiseFileWriteError(QStringLiteral("read the message file"), FPath, errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int error = errno;
    ::close(fd);
    twkformats::RaiseFileWriteError(QStringLiteral("read the message file"), FPath, error);
  }
  FMTime = st.st_mtim.tv_sec;
  FMTimeMSec = int(st.st_mtim.tv_nsec / 1000000);
  FStatDone = true;
  const qsizetype size = qsizetype(st.st_size);
  FFileSize = qint64(size);
  // Initial capacity is the smaller of the file size and one chunk.
  GByteArray* array = g_byte_array_sized_new(guint(std::min(size, kHeadChunk)));
  qsizetype end = -1;
  bool eof = false;
  while (end < 0 && !eof) {
    const qsizetype before = qsizetype(array->len);
    // Once the stat size has been read (a file that grew), reading goes on in whole chunks, so
    // `want` is never 0.
    const qsizetype want = before < size ? std::min(kHeadChunk, size - before) : kHeadChunk;
    g_byte_array_set_size(array, guint(before + want));
    const ssize_t n = ::read(fd, array->data + before, size_t(want));
    // An interrupted read restores the length and retries the same chunk.
    if (n < 0 && errno == EINTR) {
      g_byte_array_set_size(array, guint(before));
      continue;
    }
    if (n < 0) {
      const int error = errno;
      g_byte_array_free(array, TRUE);
      ::close(fd);
      twkformats::RaiseFileWriteError(QStringLiteral("read the message file"), FPath, error);
    }
    g_byte_array_set_size(array, guint(before + n));
    // The end is reached either on a zero-byte read or once the stat size has been read.
    eof = n == 0 || before + n >= size;
    // Scanning restarts two bytes before the new data, so a blank line split across two reads is
    // still found. When nothing is found at the end of the file, `end` stays -1 and the whole read
    // counts as header.
    end = BlankLineEnd(array->data, qsizetype(array->len), before - 2);
  }
  ::close(fd);
  FWhole = eof && qsizetype(array->len) >= size;
  FHeaderEnd = end < 0 ? gint64(array->len) : gint64(end);
  FSource = TGPtr<GMimeStream>(g_mime_stream_mem_new_with_byte_array(array));
}

GMimeMessage* TMessage::Headers() {
  // A full parse is preferred once it exists: it holds every header, including any set by edits.
  if (FFull) return FFull.get();
  if (FHeadOnly) return FHeadOnly.get();
  LoadHead();
  // A file read whole is parsed whole at once: one parse instead of two.
  if (FWhole) return Full();
  // Only the bytes up to FHeaderEnd are parsed, so the body is neither read nor parsed.
  TGPtr<GMimeStream> head(g_mime_stream_substream(FSource.get(), 0, FHeaderEnd));
  gint64 headersEnd = -1;
  FHeadOnly = ParseMessage(head.get(), &headersEnd);
  HeadersEndFound(headersEnd);
  return FHeadOnly.get();
}

// The parse comes from, in order: the one done ahead, the in-memory whole source, or the file
// reopened as a stream. The memory stream is reset because earlier reads may have moved its
// position.
GMimeMessage* TMessage::Full() {
  if (FFull) return FFull.get();
  LoadHead();
  gint64 headersEnd = -1;
  // A parse the light reader could not spare tells nothing of what the job asks.
  if (FHints && (FLight || !FLightTried)) FHints->Parsed.store(true, std::memory_order_relaxed);
  if (FParsedAhead) {
    FFull = std::move(FParsedAhead);
    headersEnd = FParsedAheadHeadersEnd;
  } else if (FWhole) {
    g_mime_stream_reset(FSource.get());
    FFull = ParseMessage(FSource.get(), &headersEnd);
  } else {
    TGPtr<GMimeStream> file = OnFile([&] {
      GError* error = nullptr;
      TGPtr<GMimeStream> opened(g_mime_stream_fs_open(QFile::encodeName(FPath).constData(), O_RDONLY, 0, &error));
      if (!opened) {
        // A failure without a GError is reported as EIO.
        const int code = error ? error->code : EIO;
        if (error) g_error_free(error);
        twkformats::RaiseFileWriteError(QStringLiteral("read the message file"), FPath, code);
      }
      return opened;
    });
    FFull = ParseMessage(file.get(), &headersEnd);
  }
  HeadersEndFound(headersEnd);
  // The header-only parse is dropped because Headers() now returns the full one.
  FHeadOnly.reset();
  // The light result is dropped here, since Light() returns null once FFull exists. FInitialParts
  // keeps each attachment part in layout order, so an index handed out by the light reader still
  // reaches its part after later deletions change the layout.
  if (FLight) {
    // Attachments handed out by the light reader name their parts by this order.
    for (const TAttachmentPart& a : Layout().Attachments) FInitialParts.push_back(TGPtr<GMimeObject>::Ref(a.Part));
    FLight.reset();
    FLightBytes.clear();
  }
  return FFull.get();
}

// Transport headers end where GMime found the header block to end, however
// much of the file was read (a file without headers has none).
void TMessage::HeadersEndFound(gint64 headersEnd) {
  // Only narrows FHeaderEnd, and only for unchanged bytes. A negative value means GMime reported
  // no header end.
  if (!FChanged && headersEnd >= 0 && headersEnd <= FHeaderEnd) FHeaderEnd = headersEnd;
}

const TLightMessage* TMessage::Light() {
  // Edited or fully parsed messages are answered from GMime, so the light result is never mixed
  // with edits.
  if (FFull || FChanged) return nullptr;
  if (!FLightTried) {
    FLightTried = true;
    LoadHead();
    // A whole source is read in place. A bigger file is read once, and only up to kLightMaxSize;
    // beyond that the light reader is skipped.
    if (FWhole) {
      GByteArray* a = ArrayOf(FSource.get());
      FLight = ReadLight(reinterpret_cast<const char*>(a->data), qsizetype(a->len));
    } else if (FFileSize <= kLightMaxSize) {
      // The structure needs every byte; a bigger file is read once for it and let go.
      QByteArray whole = OnFile([&] { return ReadFile(); });
      FLight = ReadLight(whole.constData(), whole.size());
      // A header block longer than the one read earlier means the bytes differ from the head read
      // before.
      if (FLight && FLight->HeadersEnd > FHeaderEnd) FLight.reset();  // the file changed meanwhile
      // Kept only when attachments will be decoded from it: the file is read once.
      if (FLight && std::any_of(FLight->Attachments.begin(), FLight->Attachments.end(),
                                [](const TLightAttachment& a) { return a.ContentBegin >= 0; }))
        FLightBytes = std::move(whole);
    }
  }
  return FLight ? &*FLight : nullptr;
}

// Full() fills FInitialParts only if a light result existed when it ran. An index outside the list
// raises MAPI_E_NOT_FOUND.
GMimeObject* TMessage::InitialAttachmentPart(int index) {
  Full();
  if (index < 0 || size_t(index) >= FInitialParts.size())
    throw EComError(MAPI_E_NOT_FOUND, QStringLiteral("The attachment was already deleted"));
  return FInitialParts[size_t(index)].get();
}

// Slices the encoded base64 content out of the bytes the light reader saw: the memory source when
// whole, otherwise FLightBytes. For example, ContentBegin 500 and ContentEnd 800 give a 300-byte
// view. Offsets past the bytes held give an empty view.
QByteArrayView TMessage::LightBase64Content(int index) {
  const TLightMessage* light = Light();
  if (!light || index < 0 || size_t(index) >= light->Attachments.size()) return {};
  const TLightAttachment& a = light->Attachments[size_t(index)];
  if (a.ContentBegin < 0) return {};
  const QByteArrayView bytes = FWhole ? QByteArrayView(reinterpret_cast<const char*>(ArrayOf(FSource.get())->data),
                                                       qsizetype(ArrayOf(FSource.get())->len))
                                      : QByteArrayView(FLightBytes);
  if (a.ContentEnd > bytes.size()) return {};
  return bytes.sliced(a.ContentBegin, a.ContentEnd - a.ContentBegin);
}

const TMimeLayout& TMessage::Layout() {
  if (!FLayout) {
    // FDerived holds the objects that unpacking containers creates. It is cleared before a new
    // layout is filled in.
    FLayout = AnalyseLayout(g_mime_message_get_mime_part(Full()));
    FDerived.clear();
    UnpackContainers(*FLayout, FDerived);
  }
  return *FLayout;
}

void TMessage::Changed() {
  // FChanged turns off light answers and header-end narrowing. Prepared conversions are dropped
  // because they describe the old content.
  FChanged = true;
  FLayout.reset();
  FPrepared.clear();
  FPreparedFormat = -1;
}

QString TMessage::FileName() const { return QFileInfo(FPath).fileName(); }

QString TMessage::EntryID() { return {}; }

QString TMessage::StoreID() { return {}; }

TwkPtr<IRDOFolder> TMessage::Parent() { return {}; }

QString TMessage::MessageClass() {
  if (!FClass) {
    // The cached class comes first, then the light reader. Next comes the root type from the
    // header parse, while no full parse exists. Only then does the full layout analysis run.
    if (const TLightMessage* light = Light()) return *(FClass = light->Class);
    if (!FFull) {
      const QString quick = MessageClassFromRootType(g_mime_message_get_mime_part(Headers()));
      if (!quick.isEmpty()) return *(FClass = quick);
    }
    FClass = MessageClassOf(g_mime_message_get_mime_part(Full()), Layout());
  }
  return *FClass;
}

QString TMessage::Subject() {
  if (!FSubject) {
    const TLightMessage* light = Light();
    FSubject = light ? light->Subject : FirstHeaderText(GMIME_OBJECT(Headers()), "Subject");
  }
  return *FSubject;
}

void TMessage::SetSubject(const QString& subject) {
  g_mime_message_set_subject(Full(), subject.toUtf8().constData(), "utf-8");
  FSubject = subject;
  Changed();
}

// Outside a store a message was sent; a file of one is unread, loose bytes are not.
bool TMessage::Sent() { return true; }

// Only a message backed by a file counts as unread.
bool TMessage::UnRead() { return !FPath.isEmpty(); }

std::vector<TAddress> TMessage::SenderList() {
  if (const TLightMessage* light = Light()) return light->Sender;
  return AddressesOf(Headers(), "Sender", g_mime_message_get_sender(Headers()));
}

std::vector<TAddress> TMessage::FromList() {
  if (const TLightMessage* light = Light()) return light->From;
  return AddressesOf(Headers(), "From", g_mime_message_get_from(Headers()));
}

TwkPtr<IRDOAddressEntry> TMessage::Sender() {
  // With no Sender, the first From address is answered instead.
  const std::vector<TAddress> sender = SenderList();
  if (!sender.empty()) return NewAddressEntry(sender.front());
  return SentOnBehalfOf();
}

TwkPtr<IRDOAddressEntry> TMessage::SentOnBehalfOf() {
  const std::vector<TAddress> from = FromList();
  if (!from.empty()) return NewAddressEntry(from.front());
  return {};
}

TDateTimeValue TMessage::SentOn() {
  if (const TLightMessage* light = Light()) return light->Date;
  return DateValueFromGDateTime(g_mime_message_get_date(Headers()));
}

// Takes the newest date among all Received headers: dates of 1000 and 2000 give 2000. With none,
// the delivery time is used.
TDateTimeValue TMessage::ReceivedTime() {
  std::optional<std::int64_t> newest;
  if (const TLightMessage* light = Light()) {
    newest = light->NewestReceived;
  } else {
    GMimeHeaderList* headers = g_mime_object_get_header_list(GMIME_OBJECT(Headers()));
    const int count = g_mime_header_list_get_count(headers);
    for (int i = 0; i < count; ++i) {
      GMimeHeader* h = g_mime_header_list_get_header_at(headers, i);
      if (g_ascii_strcasecmp(g_mime_header_get_name(h), "Received") != 0) continue;
      if (const auto t = ReceivedDateOf(g_mime_header_get_raw_value(h)); t && (!newest || *t > *newest)) newest = t;
    }
  }
  return newest ? DateValueFromUnix(*newest) : DeliveryTime();
}

void TMessage::StatFile() {
  if (FStatDone) return;
  // A loose message stats its origin path. A failure leaves FStatDone false, so a later call tries
  // again, and LastModificationTime gives 0.
  const QString path = FPath.isEmpty() ? FOrigin : FPath;
  struct stat st {};
  if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0) return;
  FMTime = st.st_mtim.tv_sec;
  FMTimeMSec = int(st.st_mtim.tv_nsec / 1000000);
  FStatDone = true;
}

TDateTimeValue TMessage::DeliveryTime() {
  // Loose bytes have no delivery time: 0.
  if (FPath.isEmpty()) return 0;
  const std::int64_t seconds = DeliverySeconds();
  if (seconds > 0) return DateValueFromUnix(seconds);
  return LastModificationTime();
}

TDateTimeValue TMessage::LastModificationTime() {
  StatFile();
  return FStatDone ? DateValueFromUnix(FMTime, FMTimeMSec) : 0;
}

TDateTimeValue TMessage::CreationTime() { return DeliveryTime(); }

std::optional<QString> TMessage::HeaderValue(const char* name) {
  // Read from the header parse, decoded as UTF-8 and trimmed. An absent header gives nullopt.
  const char* value = g_mime_object_get_header(GMIME_OBJECT(Headers()), name);
  if (!value) return std::nullopt;
  return QString::fromUtf8(value).trimmed();
}

QVariant TMessage::Fields(std::uint32_t propTag) {
  switch (propTag) {
    case PR_TRANSPORT_MESSAGE_HEADERS: {
      // Only a delivered message has transport headers; a draft has none.
      if (!Sent()) return {};
      // An edited message serializes the headers of its full parse, because the raw bytes no
      // longer match.
      if (FChanged) {
        char* text = g_mime_object_get_headers(GMIME_OBJECT(Full()), WriteOptions());
        QString result = From8Bit(text, qsizetype(std::strlen(text)));
        g_free(text);
        return result;
      }
      const TLightMessage* light = Light();
      // Headers() runs first so that HeadersEndFound can narrow FHeaderEnd to where GMime ended
      // the block. The end is then capped at the bytes held.
      if (!light) Headers();
      const gint64 end = light ? gint64(light->HeadersEnd) : FHeaderEnd;
      GByteArray* a = ArrayOf(FSource.get());
      return From8Bit(reinterpret_cast<const char*>(a->data), qsizetype(std::min<gint64>(end, a->len)));
    }
    case PR_INTERNET_MESSAGE_ID:
      if (auto v = HeaderValue("Message-ID")) return *v;
      return {};
    case PR_IN_REPLY_TO_ID:
      if (auto v = HeaderValue("In-Reply-To")) return *v;
      return {};
    case PR_INTERNET_REFERENCES:
      if (auto v = HeaderValue("References")) return v->simplified();
      return {};
    case PR_MESSAGE_FLAGS: {
      // Bit 1 is set when the message is not unread, 8 when it is not sent, and 16 when any
      // attachment is not hidden. For example, loose bytes with one visible attachment give 1 | 16
      // = 17.
      int flags = 0;
      if (!UnRead()) flags |= 1;
      if (!Sent()) flags |= 8;
      if (const TLightMessage* light = Light()) {
        for (const TLightAttachment& a : light->Attachments)
          if (!a.Hidden) flags |= 16;
      } else {
        for (const TAttachmentPart& a : Layout().Attachments)
          if (!a.Hidden) flags |= 16;
      }
      return flags;
    }
    // Importance wins over X-Priority. "X-Priority: 2 (High)" starts with '2' and gives 2. A
    // missing or other value gives 1.
    case PR_IMPORTANCE: {
      const QString importance = HeaderValue("Importance").value_or(QString()).toLower();
      if (importance == QLatin1String("high")) return 2;
      if (importance == QLatin1String("low")) return 0;
      const QString priority = HeaderValue("X-Priority").value_or(QString());
      if (priority.startsWith(QLatin1Char('1')) || priority.startsWith(QLatin1Char('2'))) return 2;
      if (priority.startsWith(QLatin1Char('4')) || priority.startsWith(QLatin1Char('5'))) return 0;
      return 1;
    }
    case PR_MESSAGE_SIZE: {
      // A stored message unchanged is its file: the size without reading it.
      if (!FChanged && !FPath.isEmpty()) {
        const QFileInfo info(FPath);
        if (info.exists()) return qint64(info.size());
      }
      return qint64(MimeContent().size());
    }
    case PR_INTERNET_CPID: {
      // The charset of the first text part in the body layout decides. With none, 65001 is
      // answered.
      for (GMimeObject* part : Layout().Body)
        if (GMIME_IS_TEXT_PART(part)) return CodePageOf(g_mime_text_part_get_charset(GMIME_TEXT_PART(part)));
      return 65001;
    }
    default:
      return {};
  }
}

TwkPtr<IRDORecipients> TMessage::Recipients() {
  if (const TLightMessage* light = Light()) return NewRecipients(light->Recipients);
  return NewRecipients(RecipientsOf(Headers()));
}

TwkPtr<IRDOAttachments> TMessage::Attachments() { return NewAttachments(TwkPtr<TMessage>(this)); }

QString TMessage::Body() { return ComposedPlainBody(g_mime_message_get_mime_part(Full()), Layout()); }

QString TMessage::HTMLBody() { return ComposedHtmlBody(g_mime_message_get_mime_part(Full()), Layout()); }

int TMessage::IndexOfAttachment(GMimeObject* part) {
  // Matches by pointer in the current layout. -1 means the part is no longer there.
  const auto& parts = Layout().Attachments;
  for (size_t i = 0; i < parts.size(); ++i)
    if (parts[i].Part == part) return int(i);
  return -1;
}

void TMessage::DeleteAttachment(GMimeObject* part) {
  const int index = IndexOfAttachment(part);
  if (index < 0) throw EComError(MAPI_E_NOT_FOUND, QStringLiteral("The attachment was already deleted"));
  if (Layout().Attachments[size_t(index)].Container)
    throw EComError(MAPI_E_NO_SUPPORT,
                    QStringLiteral("The attachment \"%1\" is carried inside another part of the e-mail and cannot "
                                   "be removed on its own")
                        .arg(DeclaredFileName(part)));
  GMimeObject* parent = Layout().Attachments[size_t(index)].Parent;
  // A part with a multipart parent is removed from it. Otherwise the attachment was the root, and
  // an empty text/plain replaces it.
  if (parent && GMIME_IS_MULTIPART(parent)) {
    g_mime_multipart_remove(GMIME_MULTIPART(parent), part);
  } else {
    // The attachment was the whole message: an empty text takes its place.
    TGPtr<GMimePart> empty(g_mime_part_new_with_type("text", "plain"));
    g_mime_message_set_mime_part(Full(), GMIME_OBJECT(empty.get()));
  }
  Changed();
}

QString TMessage::AttachmentHeader(GMimeObject* part, const QString& name) {
  const int index = IndexOfAttachment(part);
  // Unknown parts and files carried inside another part give an empty value.
  if (index < 0 || Layout().Attachments[size_t(index)].Container) return {};
  return FirstHeaderText(part, name.toLatin1().constData());
}

void TMessage::SetAttachmentHeader(GMimeObject* part, const QString& name, const QString& value) {
  const int index = IndexOfAttachment(part);
  if (index < 0) throw EComError(MAPI_E_NOT_FOUND, QStringLiteral("The attachment was already deleted"));
  // A file carried inside another part (TNEF, uuencode) has no header of its own.
  if (Layout().Attachments[size_t(index)].Container)
    throw EComError(MAPI_E_NO_SUPPORT, QStringLiteral("The attachment \"%1\" is carried inside another part of the "
                                                      "e-mail and has no header of its own")
                                           .arg(DeclaredFileName(part)));
  // GMime writes text other than ASCII as encoded words in UTF-8.
  g_mime_object_set_header(part, name.toLatin1().constData(), value.toUtf8().constData(), "utf-8");
  Changed();
}

GMimeObject* TMessage::AddFileAttachment(const QString& sourcePath, const QString& displayName) {
  QFile source(sourcePath);
  if (!source.open(QIODevice::ReadOnly))
    throw EComError(MAPI_E_NOT_FOUND, QStringLiteral("Cannot read the attachment source file \"%1\": %2")
                                          .arg(sourcePath, source.errorString()));
  const QByteArray content = source.readAll();
  const QString name = displayName.isEmpty() ? QFileInfo(sourcePath).fileName() : displayName;
  // The type comes from the file extension. A type without '/' falls back to
  // application/octet-stream; "report.pdf", for example, gives application/pdf.
  const QByteArray mimeType =
      QMimeDatabase().mimeTypeForFile(sourcePath, QMimeDatabase::MatchExtension).name().toLatin1();
  const qsizetype slash = mimeType.indexOf('/');
  TGPtr<GMimePart> part(slash > 0 ? g_mime_part_new_with_type(mimeType.left(slash).constData(),
                                                               mimeType.mid(slash + 1).constData())
                                  : g_mime_part_new_with_type("application", "octet-stream"));
  g_mime_object_set_disposition(GMIME_OBJECT(part.get()), "attachment");
  g_mime_part_set_filename(part.get(), name.toUtf8().constData());
  TGPtr<GMimeStream> stream = MemStream(content);
  TGPtr<GMimeDataWrapper> wrapper(g_mime_data_wrapper_new_with_stream(stream.get(), GMIME_CONTENT_ENCODING_DEFAULT));
  g_mime_part_set_content(part.get(), wrapper.get());
  g_mime_part_set_content_encoding(part.get(), GMIME_CONTENT_ENCODING_BASE64);

  GMimeMessage* message = Full();
  GMimeObject* root = g_mime_message_get_mime_part(message);
  // A multipart/mixed root takes the new part last. Any other root is wrapped in a new mixed
  // multipart, the old root first and the file after it.
  if (root && IsType(root, "multipart", "mixed")) {
    g_mime_multipart_add(GMIME_MULTIPART(root), GMIME_OBJECT(part.get()));
  } else {
    TGPtr<GMimeMultipart> mixed(g_mime_multipart_new_with_subtype("mixed"));
    if (root) g_mime_multipart_add(mixed.get(), root);
    g_mime_multipart_add(mixed.get(), GMIME_OBJECT(part.get()));
    g_mime_message_set_mime_part(message, GMIME_OBJECT(mixed.get()));
  }
  Changed();
  return GMIME_OBJECT(part.get());
}

QByteArray TMessage::MimeContent() {
  // Edited content is serialized. Unedited content is the memory source when whole, or the file
  // read again.
  if (FChanged) return SerializeMessage(Full());
  LoadHead();
  if (!FWhole) return OnFile([&] { return ReadFile(); });
  GByteArray* a = ArrayOf(FSource.get());
  return QByteArray(reinterpret_cast<const char*>(a->data), qsizetype(a->len));
}

void TMessage::Save() {
  if (!FChanged) return;
  const QByteArray bytes = SerializeMessage(Full());
  // Written to the path, or to the origin of loose bytes. ReplaceSource makes later reads and
  // sizes use the saved bytes, and FChanged is cleared only after both succeed.
  StoreSaved(bytes);
  ReplaceSource(bytes);
  FChanged = false;
}

void TMessage::StoreSaved(const QByteArray& bytes) {
  const QString path = FPath.isEmpty() ? FOrigin : FPath;
  if (path.isEmpty()) return;
  const QString what = QStringLiteral("write the message file");
  twkformats::WriteFile(path, twkformats::TWriteRule::Durable, what,
                        [&](QFile& file) { twkformats::WriteAllTo(file, bytes.constData(), bytes.size(), what, path); });
  // The write changes the file's modification time, so the next query stats again.
  FStatDone = false;
}

void TMessage::PrepareSaveAs(int format) {
  try {
    // FPreparedFormat is set only when the conversion reports success.
    if (twkformats::ConvertMessage(this, format, FPrepared)) FPreparedFormat = format;
  } catch (...) {
    // Left for SaveAs: it converts again and reports what goes wrong.
    FPrepared.clear();
  }
}

void TMessage::PrepareAttachments() {
  const TLightMessage* light = Light();
  if (!light) return;
  // One slot per light attachment. Parts without base64 content keep a null slot, which
  // DecodedAhead answers as null.
  FDecodedAhead.resize(light->Attachments.size());
  for (size_t i = 0; i < FDecodedAhead.size(); ++i)
    if (const QByteArrayView content = LightBase64Content(int(i)); !content.isNull())
      FDecodedAhead[i] = Base64DecodedBytes(content);
}

const QByteArray* TMessage::DecodedAhead(int index) const {
  if (index < 0 || size_t(index) >= FDecodedAhead.size() || FDecodedAhead[size_t(index)].isNull()) return nullptr;
  return &FDecodedAhead[size_t(index)];
}

void TMessage::DropDecodedAhead(int index) {
  if (index >= 0 && size_t(index) < FDecodedAhead.size()) FDecodedAhead[size_t(index)] = QByteArray();
}

void TMessage::NoteAttachmentSaved() {
  if (FHints) FHints->SavedAttachments.store(true, std::memory_order_relaxed);
}

void TMessage::SaveAs(const QString& path, int format) {
  if (format != olRFC822) {
    if (FHints) FHints->SavedAs.store(format, std::memory_order_relaxed);
    // Prepared bytes are used only for the same format and unedited content. std::exchange empties
    // them, so they are written once.
    if (FPreparedFormat != format || FChanged) return twkformats::SaveMessageAs(this, path, format);
    const QByteArray bytes = std::exchange(FPrepared, {});
    FPreparedFormat = -1;
    return twkformats::WriteConverted(path, format, bytes);
  }
  // Streamed: a big message is never held whole.
  twkformats::WriteFile(path, twkformats::TWriteRule::Plain, QStringLiteral("write"),
                        [&](QFile& file) { WriteMimeTo(file, path); });
}

void TMessage::WriteMimeTo(QFile& file, const QString& path) {
  const QString what = QStringLiteral("write");
  // Unedited content is copied byte for byte, from the file or the memory source. Edited content
  // is written from the full parse.
  if (!FChanged) {
    LoadHead();
    if (!FWhole) return OnFile([&] { twkformats::CopyFileInto(file, FPath, what, path); });
    GByteArray* a = ArrayOf(FSource.get());
    return twkformats::WriteAllTo(file, reinterpret_cast<const char*>(a->data), qint64(a->len), what, path);
  }
  WriteGMimeTo(file, what, path, [&](GMimeStream* stream) {
    return g_mime_object_write_to_stream(GMIME_OBJECT(Full()), WriteOptions(), stream);
  });
}

namespace {

// The decrypted copy of a signed or encrypted message, as a tear-off of the
// mail object.
class TEncryptedView final : public twktools::TComObject<IRDOEncryptedMessage> {
public:
  explicit TEncryptedView(IRDOMail* mail) : FMail(mail) {}
  // Decrypts the mail's current MIME content on every call and opens the result as loose bytes.
  TwkPtr<IRDOMail> GetDecryptedMessage() override {
    return OpenLooseMessage(DecryptedMime(FMail->MimeContent()), QString());
  }

protected:
  bool AnswersInterface(const IID& iid) override { return iid == IID_IRDOEncryptedMessage; }

private:
  TwkPtr<IRDOMail> FMail;
};

}  // namespace

HRESULT TMessage::QueryInterface(const IID& iid, void** object) {
  // *object is cleared before the class check, so a refusal leaves it null. The interface is only
  // given for classes starting with IPM.Note.SMIME.
  if (object && iid == IID_IRDOEncryptedMessage) {
    *object = nullptr;
    if (!MessageClass().startsWith(QLatin1String("IPM.Note.SMIME"))) return E_NOINTERFACE;
    *object = static_cast<IRDOEncryptedMessage*>(new TEncryptedView(this));
    return S_OK;
  }
  return twktools::TComObject<IRDOMail>::QueryInterface(iid, object);
}

std::int64_t TMessage::ArrivalSeconds() {
  // The delivery time comes first, then the modification time, and 0 when neither is known.
  const std::int64_t seconds = FPath.isEmpty() ? -1 : DeliverySeconds();
  if (seconds > 0) return seconds;
  StatFile();
  return FStatDone ? FMTime : 0;
}

// A message outside a store has no original to remove: a move is a copy.
TwkPtr<IRDOMail> TMessage::CopyTo(IRDOFolder* folder) {
  return twktools::StoreInto(folder, MimeContent(), UnRead(), ArrivalSeconds());
}

TwkPtr<IRDOMail> TMessage::Move(IRDOFolder* folder) { return CopyTo(folder); }

TwkPtr<IRDOMail> OpenLooseMessage(const QByteArray& mime, const QString& originPath) {
  // Depth 0: the bytes are opened as a top-level message.
  return TMessage::OpenLoose(mime, originPath, 0);
}

}  // namespace twkmime
