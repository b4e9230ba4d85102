// TWKbat: runs one job file unattended against the mail store and reports on
// the console.
#include "batch/BatRun.h"

#include <QCoreApplication>
#include <clocale>

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  QCoreApplication app(argc, argv);
  return RunBatch(app.arguments().mid(1), QStringLiteral("Usage: TWKBAT.EXE TWK-def-file [/quiet] [/noprompt]"),
                  LoadJobFile);
}
