/*
 * Matches text against mask lists with case ignored, runs include/exclude tests on one value or on
 * a set of values, and cleans typed mask lists. Every test goes through MatchMaskList, which
 * upper-cases both sides with the system locale before calling MatchMask.
 */
#include "core/ListMatch.h"

#include "core/FilenameTools.h"
#include "core/MatchStr.h"

#include <QLocale>

bool MatchMaskList(const QString& text, const QStringList& list) {
  if (list.isEmpty()) return false;
  const QLocale locale = QLocale::system();
  // The text is upper-cased once per call; each mask is upper-cased as it is tried.
  const QString upperText = locale.toUpper(text);
  for (const QString& mask : list)
    if (MatchMask(upperText, locale.toUpper(mask))) return true;
  return false;
}

bool IncludeExcludeMatch(const QString& text, const QStringList& includeList, const QStringList& excludeList) {
  if (!includeList.isEmpty() && !MatchMaskList(text, includeList)) return false;
  if (!excludeList.isEmpty() && MatchMaskList(text, excludeList)) return false;
  return true;
}

bool AnyIncludeExcludeMatch(const QStringList& values, const QStringList& includeList,
                            const QStringList& excludeList) {
  for (const QString& value : values)
    if (IncludeExcludeMatch(value, includeList, excludeList)) return true;
  return false;
}

// Unlike AnyIncludeExcludeMatch, an exclude match on any one value fails the whole set. A name and
// an address where only the address is excluded give false, even when the name is included. An
// empty exclude list never matches.
bool FilterListsPass(const QStringList& values, const QStringList& includeList, const QStringList& excludeList) {
  bool included = includeList.isEmpty();
  for (const QString& value : values) {
    if (MatchMaskList(value, excludeList)) return false;
    included = included || MatchMaskList(value, includeList);
  }
  return included;
}

void CleanMaskList(QStringList& list) {
  // Walks backwards so that removeAt does not shift the indices still to be visited.
  for (qsizetype i = list.size() - 1; i >= 0; --i) {
    const QString trimmed = TrimStr(list[i]);
    if (trimmed.isEmpty())
      list.removeAt(i);
    else
      list[i] = trimmed;
  }
}
