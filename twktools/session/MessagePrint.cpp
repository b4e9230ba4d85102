#include "twktools/session/MessagePrint.h"

#include <QCryptographicHash>
#include <cstring>

namespace twksession {

namespace {

// Digest and size of mime with CR LF line ends, hashed in runs between bare LFs.
void Measure(const QByteArray& mime, TMessagePrint& print) {
  QCryptographicHash hash(QCryptographicHash::Sha1);
  const char* p = mime.constData();
  const char* end = p + mime.size();
  const char* run = p;
  print.Size = mime.size();
  print.BareLf = 0;
  while (const char* lf = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)))) {
    if (lf == mime.constData() || lf[-1] != '\r') {
      hash.addData(QByteArrayView(run, lf - run));
      hash.addData(QByteArrayView("\r\n", 2));
      run = lf + 1;
      ++print.BareLf;
    }
    p = lf + 1;
  }
  hash.addData(QByteArrayView(run, end - run));
  print.Size += print.BareLf;
  print.Digest = hash.result();
}

QByteArray MessageIdOf(const QByteArray& mime) {
  // The header block only; a folded value is joined.
  qsizetype at = 0;
  while (at < mime.size()) {
    qsizetype eol = mime.indexOf('\n', at);
    if (eol < 0) eol = mime.size();
    const QByteArrayView line = QByteArrayView(mime).sliced(at, eol - at);
    if (line.isEmpty() || line == "\r") break;
    if (line.size() >= 11 && line.first(11).compare("Message-ID:", Qt::CaseInsensitive) == 0) {
      QByteArray value = line.sliced(11).toByteArray();
      for (qsizetype next = eol + 1; next < mime.size() && (mime[next] == ' ' || mime[next] == '\t');) {
        qsizetype e = mime.indexOf('\n', next);
        if (e < 0) e = mime.size();
        value += mime.mid(next, e - next);
        next = e + 1;
      }
      return value.simplified();
    }
    at = eol + 1;
  }
  return {};
}

}  // namespace

TMessagePrint TMessagePrint::Of(const QByteArray& mime) {
  TMessagePrint print;
  Measure(mime, print);
  print.MessageId = MessageIdOf(mime);
  return print;
}

bool TMessagePrint::Matches(const QByteArray& mime) const {
  if (!SizeFits(mime.size())) return false;
  TMessagePrint other;
  Measure(mime, other);
  return other.Size == Size && other.Digest == Digest;
}

}  // namespace twksession
