/*
 * Replaces carried containers with the files inside them. Each visible GMime attachment that looks
 * like TNEF and reads whole is swapped for one new attachment per file it holds, keeping the
 * container's parent and recording the container as the file's origin. Each plain text body leaf
 * holding uuencoded blocks gets one new attachment per block, with no parent. Its remaining text
 * goes to layout.TextRests. Every part made here is held by `owned`, so the raw pointers placed in
 * the layout stay valid only as long as `owned` does.
 */
#include "twktools/mime/containers.h"

#include "twktools/mime/tnef.h"
#include "twktools/mime/uuencode.h"

#include <QMimeDatabase>

namespace twkmime {

namespace {

// A leaf made for a carried file: its name, its type from the name, its bytes.
GMimeObject* FilePart(const QString& name, const QByteArray& data, std::vector<TGPtr<GMimeObject>>& owned) {
  // The type comes from the file name's extension alone; the bytes are never inspected.
  const QByteArray type = QMimeDatabase().mimeTypeForFile(name, QMimeDatabase::MatchExtension).name().toLatin1();
  const qsizetype slash = type.indexOf('/');
  // A type without a usable slash falls back to application/octet-stream, so the part always gets
  // a type.
  TGPtr<GMimePart> part(slash > 0 ? g_mime_part_new_with_type(type.left(slash).constData(), type.mid(slash + 1).constData())
                                  : g_mime_part_new_with_type("application", "octet-stream"));
  g_mime_object_set_disposition(GMIME_OBJECT(part.get()), "attachment");
  if (!name.isEmpty()) g_mime_part_set_filename(part.get(), name.toUtf8().constData());
  TGPtr<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(data.constData(), size_t(data.size())));
  TGPtr<GMimeDataWrapper> content(g_mime_data_wrapper_new_with_stream(stream.get(), GMIME_CONTENT_ENCODING_DEFAULT));
  g_mime_part_set_content(part.get(), content.get());
  // `owned` takes its own reference before the local TGPtr lets go, so the returned pointer
  // outlives this call.
  owned.push_back(TGPtr<GMimeObject>::Ref(GMIME_OBJECT(part.get())));
  return owned.back().get();
}

}  // namespace

void UnpackContainers(TMimeLayout& layout, std::vector<TGPtr<GMimeObject>>& owned) {
  std::vector<TAttachmentPart> attachments;
  for (const TAttachmentPart& a : layout.Attachments) {
    if (!a.Hidden && GMIME_IS_PART(a.Part) && IsTnefPart(MimeTypeOf(a.Part), DeclaredFileName(a.Part))) {
      // If ReadTnef gives nothing, the container drops through to the plain copy below and stays
      // an ordinary attachment.
      if (std::optional<TTnefContent> tnef = ReadTnef(DecodedBytes(a.Part))) {
        for (const TTnefFile& f : tnef->Files)
          attachments.push_back({FilePart(f.Name, f.Data, owned), a.Parent, false, a.Part, f.Modified});
        // Only the first readable TNEF body is kept; it serves as the message body only when no
        // body leaf exists.
        if (layout.ContainerBody.isEmpty()) layout.ContainerBody = tnef->Body;
        continue;
      }
    }
    attachments.push_back(a);
  }
  for (GMimeObject* leaf : layout.Body) {
    if (!IsType(leaf, "text", "plain")) continue;
    const QByteArray text = DecodedBytes(leaf);
    // This quick test skips the full split for most texts.
    if (!MayHoldUuencoded(text.constData(), text.size())) continue;
    TUuSplit split = SplitUuencoded(text);
    if (split.Files.empty()) continue;
    for (const TUuFile& f : split.Files) attachments.push_back({FilePart(f.Name, f.Data, owned), nullptr, false, leaf, 0});
    // BodyLeafText reads this rest in place of the leaf's decoded bytes.
    layout.TextRests.emplace_back(leaf, std::move(split.Rest));
  }
  // New order: the original attachments with their TNEF files in place, then all uuencoded files.
  layout.Attachments = std::move(attachments);
}

}  // namespace twkmime
