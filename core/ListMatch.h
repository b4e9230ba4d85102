// Matching against lists of masks, include/exclude conditions, and the
// clean-up of a mask list typed by the user. Case is ignored here (both sides
// upper-cased with the user's locale).
#pragma once

#include <QString>
#include <QStringList>

// True when text matches at least one mask of the list; false for an empty list.
bool MatchMaskList(const QString& text, const QStringList& list);
// False when a non-empty include list has no match or a non-empty exclude
// list has one; otherwise true.
bool IncludeExcludeMatch(const QString& text, const QStringList& includeList, const QStringList& excludeList);
// True when at least one value passes IncludeExcludeMatch; false for no values.
bool AnyIncludeExcludeMatch(const QStringList& values, const QStringList& includeList,
                            const QStringList& excludeList);
// The include/exclude test on the values that name one person (a sender's
// name and address, on whose behalf; a recipient's name and address): one
// of them matches a non-empty include list, and none matches the exclude
// list, so a person excluded by address is not let through by name.
bool FilterListsPass(const QStringList& values, const QStringList& includeList, const QStringList& excludeList);
// Every line trimmed, empty lines removed, order kept.
void CleanMaskList(QStringList& list);
