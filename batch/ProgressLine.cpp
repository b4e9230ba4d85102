#include "batch/ProgressLine.h"

#include <algorithm>
#include <cmath>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// "1:05" or "2:03:07".
QString Duration(double seconds) {
  const qint64 s = qint64(std::llround(seconds));
  if (s >= 3600) return QStringLiteral("%1:%2:%3").arg(s / 3600).arg(s / 60 % 60, 2, 10, QLatin1Char('0')).arg(s % 60, 2, 10, QLatin1Char('0'));
  return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

int TerminalWidth(std::FILE* out) {
  winsize ws{};
  if (::ioctl(::fileno(out), TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
  return 80;
}

}  // namespace

bool StdErrIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

TProgressLine::TProgressLine(std::FILE* out, int total) : FOut(out), FTotal(total) { FClock.start(); }

TProgressLine::~TProgressLine() {
  if (FDrawnAt < 0) return;
  Draw();
  std::fputc('\n', FOut);
  std::fflush(FOut);
}

void TProgressLine::Step(const QString& folder) {
  ++FDone;
  FFolder = folder;
  if (FDrawnAt < 0 || FClock.elapsed() - FDrawnAt >= 100) Draw();
}

void TProgressLine::Draw() {
  FDrawnAt = FClock.elapsed();
  const QString text = Text(FDone, FTotal, double(FDrawnAt) / 1000.0, FFolder, TerminalWidth(FOut) - 1);
  // Back to the line's start, the text, the rest of the old line cleared.
  const QByteArray bytes = "\r" + text.toUtf8() + "\x1b[K";
  std::fwrite(bytes.constData(), 1, size_t(bytes.size()), FOut);
  std::fflush(FOut);
}

QString TProgressLine::Text(int done, int total, double seconds, const QString& folder, int width) {
  // More may come in while the folders are walked than were counted; no
  // total at all (the folders could not be counted) shows none.
  const int of = total > 0 ? std::max(total, done) : 0;
  QString text = of > 0 ? QStringLiteral("%1/%2 e-mails %3%").arg(done).arg(of).arg(qint64(done) * 100 / of)
                        : QStringLiteral("%1 e-mails").arg(done);
  // A rate needs a moment of run behind it; before that it says nothing.
  if (seconds >= 0.5 && done > 0) {
    const double rate = done / seconds;
    text += QStringLiteral(", %1/s").arg(rate >= 10 ? QString::number(std::llround(rate)) : QString::number(rate, 'f', 1));
    if (of > 0) text += QStringLiteral(", %1 left").arg(Duration((of - done) / rate));
  }
  text += QStringLiteral(" - ") + folder;
  return width > 0 && text.size() > width ? text.left(width) : text;
}
