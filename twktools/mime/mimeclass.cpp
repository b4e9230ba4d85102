/*
 * Works out a message class string from a parsed MIME tree. MessageClassFromRootType decides from
 * the root's content type alone and returns empty for multipart and text/calendar roots.
 * MessageClassOf then settles those from the structure: a multipart/report by its report-type and
 * delivery actions, other roots by the iCalendar method and attendee status of their calendar body
 * parts. Anything still undecided is IPM.Note.
 */
#include "twktools/mime/mimeclass.h"

#include "twktools/mime/mimesupport.h"

#include <QList>

namespace twkmime {

namespace {

const QString kNote = QStringLiteral("IPM.Note");

// Unfolded upper-case lines of a calendar or a status report.
QList<QByteArray> UnfoldedLines(GMimeObject* part) {
  // CRLF is turned into LF first, so one pass can remove folds (a newline followed by a space or
  // tab). "ATTENDEE;PARTSTAT=\n ACCEPTED" becomes "ATTENDEE;PARTSTAT=ACCEPTED". Upper-casing lets
  // callers compare keys regardless of case.
  QByteArray text = DecodedBytes(part);
  text.replace("\r\n", "\n");
  text.replace("\n ", "").replace("\n\t", "");
  return text.toUpper().split('\n');
}

QString MeetingClass(GMimeObject* calendar) {
  // The Content-Type method parameter wins. The METHOD line inside the calendar is read only when
  // that parameter is missing or empty.
  QByteArray method = QByteArray(g_mime_object_get_content_type_parameter(calendar, "method")).toUpper();
  const QList<QByteArray> lines = UnfoldedLines(calendar);
  if (method.isEmpty())
    for (const QByteArray& line : lines)
      if (line.startsWith("METHOD:")) {
        // mid(7) skips the seven characters of "METHOD:". The first such line decides.
        method = line.mid(7).trimmed();
        break;
      }
  if (method == "REQUEST") return QStringLiteral("IPM.Schedule.Meeting.Request");
  if (method == "CANCEL") return QStringLiteral("IPM.Schedule.Meeting.Canceled");
  // Any other method, such as PUBLISH, gives empty, so the caller tries the next calendar part or
  // falls back to IPM.Note.
  if (method != "REPLY") return {};
  // The first ATTENDEE line with one of these three statuses decides. Lines with any other status,
  // such as NEEDS-ACTION, are skipped.
  for (const QByteArray& line : lines) {
    if (!line.startsWith("ATTENDEE")) continue;
    if (line.contains("PARTSTAT=ACCEPTED")) return QStringLiteral("IPM.Schedule.Meeting.Resp.Pos");
    if (line.contains("PARTSTAT=DECLINED")) return QStringLiteral("IPM.Schedule.Meeting.Resp.Neg");
    if (line.contains("PARTSTAT=TENTATIVE")) return QStringLiteral("IPM.Schedule.Meeting.Resp.Tent");
  }
  return {};
}

// Looks only at direct children and returns the first match, or null.
GMimeObject* ChildOfType(GMimeObject* multipart, const char* type, const char* subtype) {
  const int count = g_mime_multipart_get_count(GMIME_MULTIPART(multipart));
  for (int i = 0; i < count; ++i) {
    GMimeObject* part = g_mime_multipart_get_part(GMIME_MULTIPART(multipart), i);
    if (IsType(part, type, subtype)) return part;
  }
  return nullptr;
}

QString ReportClass(GMimeObject* report) {
  const QByteArray reportType =
      QByteArray(g_mime_object_get_content_type_parameter(report, "report-type")).toLower();
  if (reportType == "disposition-notification") return QStringLiteral("REPORT.IPM.Note.IPNRN");
  // Report types other than these two are treated as an ordinary note.
  if (reportType != "delivery-status") return kNote;
  GMimeObject* status = ChildOfType(report, "message", "delivery-status");
  if (!status) status = ChildOfType(report, "message", "global-delivery-status");
  bool delivered = false;
  if (status)
    for (const QByteArray& line : UnfoldedLines(status)) {
      if (!line.startsWith("ACTION:")) continue;
      const QByteArray action = line.mid(7).trimmed();
      // A FAILED action returns at once, even if an earlier line marked a delivery.
      if (action == "FAILED") return QStringLiteral("REPORT.IPM.Note.NDR");
      if (action == "DELIVERED" || action == "RELAYED" || action == "EXPANDED") delivered = true;
    }
  // A status report that names no successful delivery is read as a failure.
  return delivered ? QStringLiteral("REPORT.IPM.Note.DR") : QStringLiteral("REPORT.IPM.Note.NDR");
}

}  // namespace

QString MessageClassFromRootType(GMimeObject* root) {
  return MessageClassFromRootType(root ? g_mime_object_get_content_type(root) : nullptr);
}

QString MessageClassFromRootType(GMimeContentType* root) {
  if (IsType(root, "multipart", "signed")) return QStringLiteral("IPM.Note.SMIME.MultipartSigned");
  if (IsType(root, "multipart", "encrypted") || IsType(root, "application", "pkcs7-mime") ||
      IsType(root, "application", "x-pkcs7-mime"))
    return QStringLiteral("IPM.Note.SMIME");
  // Empty tells MessageClassOf that the structure must decide.
  if (IsType(root, "multipart", "*") || IsType(root, "text", "calendar")) return {};
  return kNote;
}

QString MessageClassOf(GMimeObject* root, const TMimeLayout& layout) {
  const QString quick = MessageClassFromRootType(root);
  if (!quick.isEmpty()) return quick;
  // Reports are settled before any calendar part is looked at.
  if (IsType(root, "multipart", "report")) return ReportClass(root);
  // Only body parts are scanned, in layout order. The first calendar that yields a meeting class
  // wins.
  for (GMimeObject* part : layout.Body)
    if (IsType(part, "text", "calendar")) {
      const QString meeting = MeetingClass(part);
      if (!meeting.isEmpty()) return meeting;
    }
  return kNote;
}

}  // namespace twkmime
