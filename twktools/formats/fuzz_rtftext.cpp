// The RTF body reader on any bytes: it ends, its text is never longer than
// the RTF, and reading twice gives the same body.
#include "fuzz/FuzzSupport.h"
#include "twktools/formats/RtfText.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  const QByteArray rtf = twkfuzz::Bytes(data, size);
  const twkformats::TRtfBody body = twkformats::ReadRtfBody(rtf);
  twkfuzz::Require(body.Text.size() <= rtf.size(), "the body is never longer than the RTF", body.Text);
  const twkformats::TRtfBody again = twkformats::ReadRtfBody(rtf);
  twkfuzz::Require(again.IsHtml == body.IsHtml && again.Text == body.Text, "reading is repeatable", body.Text);
  return 0;
}
