// The progress of a run on a terminal: one line on standard error, redrawn in
// place (e-mails done of the total, percent, rate, time left, the folder),
// instead of a line per e-mail, which scrolls thousands of lines past.
#pragma once

#include <QElapsedTimer>
#include <QString>
#include <cstdio>

class TProgressLine {
public:
  // total: the e-mails of all folders of the run; 0 when unknown.
  TProgressLine(std::FILE* out, int total);
  // Ends the line, so what follows starts on a line of its own.
  ~TProgressLine();
  TProgressLine(const TProgressLine&) = delete;
  TProgressLine& operator=(const TProgressLine&) = delete;

  // One e-mail more, in folder; redrawn at most ten times a second.
  void Step(const QString& folder);

  // The line for done of total after seconds, at most width characters
  // (a longer line would wrap and the redraw would scroll).
  static QString Text(int done, int total, double seconds, const QString& folder, int width);

private:
  void Draw();
  std::FILE* FOut;
  int FTotal;
  int FDone = 0;
  QString FFolder;
  QElapsedTimer FClock;
  qint64 FDrawnAt = -1;
};

// Whether standard error is a terminal, where twk draws the progress line.
bool StdErrIsTerminal();
