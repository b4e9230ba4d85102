#include "core/MboxRecords.h"

#include "core/Exception.h"

#include <QCryptographicHash>
#include <QFile>

namespace {

bool EmptyLine(const QByteArray& line) { return line == "\n" || line == "\r\n"; }

// Feeds lines to the hash of the record they belong to; empty lines are
// held back until a line with text shows they lie inside the record.
class TRecordHasher {
public:
  void Line(const QByteArray& line) {
    if (line.startsWith("From ")) {
      End();
      FIn = true;
    }
    if (!FIn) return;
    if (EmptyLine(line)) {
      FHeld.append(line);
      return;
    }
    FHash.addData(FHeld);
    FHeld.clear();
    FHash.addData(line);
  }
  void End() {
    if (FIn) FHashes << FHash.result().toHex();
    FHash.reset();
    FHeld.clear();
    FIn = false;
  }
  QList<QByteArray> Hashes() const { return FHashes; }

private:
  QCryptographicHash FHash{QCryptographicHash::Sha256};
  QByteArray FHeld;
  bool FIn = false;
  QList<QByteArray> FHashes;
};

}  // namespace

QList<QByteArray> MboxRecordHashes(const QString& path, qint64 from) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) {
    if (!f.exists()) return {};
    throw Exception(QStringLiteral("%1: %2").arg(path, f.errorString()));
  }
  if (from > 0 && !f.seek(from)) throw Exception(QStringLiteral("%1: %2").arg(path, f.errorString()));
  TRecordHasher hasher;
  // A line longer than the buffer is gathered whole before it is judged.
  QByteArray line;
  char buffer[1 << 16];
  for (;;) {
    const qint64 n = f.readLine(buffer, sizeof buffer);
    if (n < 0) {
      if (f.atEnd()) break;
      throw Exception(QStringLiteral("%1: %2").arg(path, f.errorString()));
    }
    if (n == 0) break;
    line.append(buffer, n);
    if (buffer[n - 1] != '\n' && !f.atEnd()) continue;
    hasher.Line(line);
    line.clear();
  }
  hasher.End();
  return hasher.Hashes();
}
