// The "-%d" rule when COUNT files in one directory share one name: the names
// picked by the run (TRunTargets: one listing, the stop of the last search)
// against the rule that looked at the disk for every candidate (lstat of
// name, name-2, ... until one is free), each name then created as a file.
// Both must give the same names; printed per count: CPU time per name of
// each (best of three rounds, interleaved) and how the time per name grew
// from the first count: flat means constant time per name, growing with the
// count means quadratic.
//
// usage: bench_names [COUNT...]    (default 500 1000 2000 4000)
#include "core/ExportTarget.h"
#include "core/FilenameTools.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace {

double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

void Create(const QString& path) {
  const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    std::perror(qPrintable(path));
    std::exit(1);
  }
  ::close(fd);
}

// Seconds of CPU for count names; the names picked go to names.
double Run(int count, bool byRun, QStringList& names) {
  QTemporaryDir dir;
  const QString path = dir.path() + QStringLiteral("/Re Quarterly report 2021.eml");
  TRunTargets run;
  names.clear();
  const double start = CpuSeconds();
  for (int i = 0; i < count; ++i) {
    QString name = path;
    if (byRun) {
      name = run.Pick(path, true);
      run.Add(name);
    } else {
      MakeUniqueFileName(name, true);
    }
    Create(name);
    names << name.mid(dir.path().size());
  }
  return CpuSeconds() - start;
}

}  // namespace

int main(int argc, char** argv) {
  QList<int> counts;
  for (int i = 1; i < argc; ++i) counts << std::atoi(argv[i]);
  if (counts.isEmpty()) counts = {500, 1000, 2000, 4000};
  std::printf("%8s %14s %14s %8s   growth of the time per name since %d: disk, run\n", "names", "disk us/name",
              "run us/name", "ratio", counts.first());
  double firstDisk = 0, firstRun = 0;
  for (int count : counts) {
    double disk = 1e9, byRun = 1e9;
    for (int round = 0; round < 3; ++round) {
      QStringList diskNames, runNames;
      disk = std::min(disk, Run(count, false, diskNames));
      byRun = std::min(byRun, Run(count, true, runNames));
      if (diskNames != runNames) {
        std::printf("%d names: the run's names differ from the rule's\n", count);
        return 1;
      }
    }
    disk = disk / count * 1e6;
    byRun = byRun / count * 1e6;
    if (firstDisk == 0) firstDisk = disk, firstRun = byRun;
    std::printf("%8d %14.1f %14.1f %7.1fx   %.2fx, %.2fx\n", count, disk, byRun, disk / byRun, disk / firstDisk,
                byRun / firstRun);
  }
  return 0;
}
