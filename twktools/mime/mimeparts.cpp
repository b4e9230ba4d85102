/*
 * Adapts GMime's parsed objects to the generic WalkLayout through TGMimeTree's static callbacks,
 * which AnalyseLayout instantiates. The walk uses them to recognise containers, find the root of
 * multipart/related, and test whether the HTML references a part. IsBodyTextLeaf is the leaf rule
 * shared with other callers.
 */
#include "twktools/mime/mimeparts.h"

#include "twktools/mime/mimesupport.h"

namespace twkmime {

// These report types count as readable text, so a leaf of one of them can be body.
bool IsReportText(const QByteArray& type) {
  return type == "message/delivery-status" || type == "message/disposition-notification" ||
         type == "message/global-delivery-status" || type == "message/global-disposition-notification" ||
         type == "message/feedback-report" || type == "text/rfc822-headers";
}

bool IsBodyTextLeaf(const QByteArray& type, bool attachmentDisposition, bool hasDeclaredName) {
  // An attachment disposition or a declared file name makes any leaf an attachment, text/plain
  // included.
  if (attachmentDisposition || hasDeclaredName) return false;
  return type.startsWith("text/") || IsReportText(type);
}

namespace {

// GMime's parsed objects as a tree for the layout walk.
struct TGMimeTree {
  using Node = GMimeObject*;
  static bool IsMultipart(Node n) { return GMIME_IS_MULTIPART(n); }
  static bool IsSigned(Node n) { return GMIME_IS_MULTIPART_SIGNED(n); }
  static bool IsEncrypted(Node n) { return GMIME_IS_MULTIPART_ENCRYPTED(n); }
  static bool IsRelated(Node n) { return IsType(n, "multipart", "related"); }
  static int Count(Node n) { return g_mime_multipart_get_count(GMIME_MULTIPART(n)); }
  static Node Child(Node n, int i) { return g_mime_multipart_get_part(GMIME_MULTIPART(n), i); }
  static bool IsHtml(Node n) { return IsType(n, "text", "html"); }
  // Lower-cased so that IsReferenced can use plain substring tests without regard to case.
  static QByteArray LowerHtml(Node n) { return DecodedBytes(n).toLower(); }

  static bool IsBodyText(Node part) {
    // Only single parts qualify. Multiparts and embedded messages are never body text here.
    return GMIME_IS_PART(part) &&
           IsBodyTextLeaf(MimeTypeOf(part), IsAttachmentDisposition(part), !DeclaredFileName(part).isEmpty());
  }

  static Node RelatedRoot(Node n) {
    GMimeMultipart* related = GMIME_MULTIPART(n);
    const char* start = g_mime_object_get_content_type_parameter(n, "start");
    if (start) {
      QByteArray id(start);
      // Lookup needs the bare id: start="<root@x>" becomes "root@x". With no match, the first
      // child is the root.
      if (id.startsWith('<') && id.endsWith('>')) id = id.mid(1, id.size() - 2);
      if (GMimeObject* byId = g_mime_multipart_get_subpart_from_content_id(related, id.constData())) return byId;
    }
    // An empty multipart/related has no root.
    return g_mime_multipart_get_count(related) > 0 ? g_mime_multipart_get_part(related, 0) : nullptr;
  }

  static bool IsReferenced(Node part, const QByteArray& lowerHtml) {
    // With no HTML, nothing counts as referenced.
    if (lowerHtml.isEmpty()) return false;
    const char* id = g_mime_object_get_content_id(part);
    // Case-insensitive on both sides: Content-ID "Img1@x" matches src="CID:img1@x" in the HTML.
    if (id && *id && lowerHtml.contains("cid:" + QByteArray(id).toLower())) return true;
    const char* location = g_mime_object_get_header(part, "Content-Location");
    if (location) {
      const QByteArray loc = QByteArray(location).trimmed().toLower();
      if (!loc.isEmpty() && lowerHtml.contains(loc)) return true;
    }
    return false;
  }
};

}  // namespace

TMimeLayout AnalyseLayout(GMimeObject* root) { return WalkLayout<TGMimeTree>(root); }

}  // namespace twkmime
