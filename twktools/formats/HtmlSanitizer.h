// Takes everything that can run or load a page out of an e-mail's HTML
// before it is written to a file that a browser opens from local disk.
#pragma once

#include <QString>

namespace twkformats {

// The policy every written HTML document declares first in its head: no
// script, no objects, no frames, no form submission, no base URL, no remote
// images (opening the file must not tell a sender it was read); embedded
// images and inline styles stay.
extern const QLatin1String kContentSecurityPolicy;
// The same with remote images allowed (http: and https:), for a user who
// asked for them.
extern const QLatin1String kContentSecurityPolicyRemoteImages;
// The meta element that declares the one or the other.
QString ContentSecurityPolicyMeta(bool remoteImages = false);

// The HTML written anew from its tokens: only the markup written here
// reaches the file, text and attribute values escaped, so a browser reads
// the same elements and attributes that were checked. Dropped: script and
// iframe elements with their content; frame, frameset, object, embed,
// applet, param, base, link, portal, plaintext, the SVG animation elements
// and meta elements with http-equiv (refresh and the like) without theirs;
// event-handler (on...), srcdoc, action and formaction attributes, attribute
// values with a script URL (javascript:, vbscript:, data: other than an
// image, CSS expression()), external references of SVG use; comments,
// doctypes, CDATA and processing instructions. Style sheets keep their text
// without "<". A remote image (http:, https:, //) becomes a placeholder
// naming its address, unless remoteImages; remoteCount, when given, counts
// the placeholders.
QString SanitizeHtml(const QString& html, bool remoteImages = false, int* remoteCount = nullptr);

}  // namespace twkformats
