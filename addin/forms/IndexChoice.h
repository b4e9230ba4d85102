// Whether an export destination keeps an index (index.html, index.csv) is
// the destination's own state, not a member of the job (the job files of
// Windows have no place for it). The export editors show it and take the
// user's choice; the dialog that saves or starts the job (or the inbox list
// that saves its tasks) applies it to the destination the task then has.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

struct TIndexChoice {
  QString Dest;
  bool Keep = false;
  QStringList LogDirs;  // the task's log folder, read when an index begins
};

// True when dest keeps an index now.
bool DestKeepsIndex(const QString& dest);

// Keep: a destination without an index gets one, begun from what is on
// record there and in LogDirs (as `twk index`); one that keeps it is left
// alone. Not keep: the index is no longer kept, its two files stay as
// they are. Raises naming the file that failed.
void ApplyIndexChoices(const QList<TIndexChoice>& choices);

// The choices the editors took for a job's two export tasks (a manual job
// or an inbox task): nothing for a task that is off or was not chosen for.
template <typename TJob>
QList<TIndexChoice> IndexChoicesOf(const TJob& job, const std::optional<bool>& emails,
                                   const std::optional<bool>& atts) {
  QList<TIndexChoice> choices;
  if (job.ExportEmails() && emails) {
    const auto& d = job.JobDef_ExportEmails();
    choices << TIndexChoice{d.DestFolder(), *emails, d.LogExport() ? QStringList{d.LogFolder()} : QStringList{}};
  }
  if (job.ExportAtts() && atts) choices << TIndexChoice{job.JobDef_ExportAtts().DestFolder(), *atts, {}};
  return choices;
}
