// The target file of an export, put in place through TFileBeside: written
// under a temporary name beside its final name, renamed into place once when
// complete. Under "append a number" the file is moved to its name in a way
// that never replaces anything: a file that appeared under that name in
// between stays, and the next number is taken. Under "overwrite" only a file
// that was there before the run is replaced: a name the same run has
// already written gets the "-%d" rule too (TRunTargets).
#pragma once

#include "core/FileBeside.h"

#include <QSet>
#include <QString>
#include <functional>
#include <memory>

// The final names one run has put files under, and what the run knows of
// its target directories, so that the "-%d" rule costs no look at the disk
// per candidate: each directory is listed once, at its first name under
// "append a number"; what the run put there, or found taken when putting a
// file in place (another program's file since the listing), is added as it
// happens. Names are only taken during a run, so for each name the search
// for a free number goes on from where the last one stopped. Safe to share
// between threads; the exclusive rename stays the final check.
class TRunTargets {
public:
  TRunTargets();
  ~TRunTargets();
  TRunTargets(const TRunTargets&) = delete;
  TRunTargets& operator=(const TRunTargets&) = delete;

  bool Contains(const QString& path) const;
  void Add(const QString& path);
  // A name found taken when a file was to be put under it: not picked again.
  void AddTaken(const QString& path);
  void Clear();
  // The name UniqueFileName gives path when a name counts as taken if it is
  // one of the run's (Contains) or, with unique, also if anything but a
  // directory is under it (as listed, or added since).
  QString Pick(const QString& path, bool unique);

private:
  struct TState;
  std::unique_ptr<TState> FState;
};

class TExportTarget {
public:
  // Makes the name (unique when asked, else unique among run's names),
  // creates its directory and picks the temporary name (the writer creates
  // the file); raises naming the directory or file that failed. Commit adds
  // the name taken to run.
  TExportTarget(const QString& path, bool unique, TRunTargets* run = nullptr);
  TExportTarget(const TExportTarget&) = delete;
  TExportTarget& operator=(const TExportTarget&) = delete;

  // The final name (after Commit the name actually taken).
  const QString& Path() const { return FPath; }
  // Where the writer writes.
  const QString& WritePath() const { return FBeside.TempPath(); }
  // Runs writer on WritePath(); its errors name the final path instead.
  void Write(const std::function<void(const QString& writePath)>& writer);
  // Size of what has been written so far; -1 when nothing exists.
  qint64 WrittenSize() const;
  // Raises naming the final path unless exactly size bytes were written.
  void RequireSize(qint64 size) const;
  // Puts the written file under its final name; Durable: on disk (data and
  // directory entry) before this returns. Raises on failure.
  void Commit(TSyncRule sync);

private:
  QString Pick() const;

  QString FRequested;
  bool FUnique;
  TRunTargets* FRun;
  QString FPath;
  TFileBeside FBeside;
};
