/*
 * Reads and applies each destination's index choice, skipping empty destinations and those already
 * in the chosen state.
 */
#include "addin/forms/IndexChoice.h"

#include "core/ExportIndex.h"

bool DestKeepsIndex(const QString& dest) { return !dest.isEmpty() && TExportIndex(dest).Kept(); }

void ApplyIndexChoices(const QList<TIndexChoice>& choices) {
  for (const TIndexChoice& c : choices) {
    if (c.Dest.isEmpty()) continue;
    const TExportIndex index(c.Dest);
    if (c.Keep == index.Kept()) continue;
    if (!c.Keep) {
      index.Stop();
      continue;
    }
    index.Start();
    // A newly kept index is begun from what the task's log folders hold.
    index.Rebuild(c.LogDirs);
  }
}
