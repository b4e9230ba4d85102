/*
 * Implements the folders of a store file, their subfolder lists and their item lists, all keyed by
 * node numbers. The store object resolves these to parents, children, display names and items, and
 * a folder's items are opened as messages by node only when asked for.
 */
#include "twktools/pst/folder.h"

#include "twktools/pst/ids.h"
#include "twktools/pst/message.h"

namespace twkpst {

QString TPstFolder::EntryID() { return FolderEntryID(FStore->StoreKey(), FKey); }

TwkPtr<IRDOFolder> TPstFolder::Parent() {
  const std::uint32_t parent = FStore->ParentOf(FKey);
  // Node 0 stands for no parent, so the root folder returns an empty pointer.
  if (!parent) return {};
  return FStore->FolderOf(parent);
}

QString TPstFolder::FolderPath() {
  QString path;
  // The loop climbs from this folder up to, but not including, the node whose parent is 0,
  // prepending each name. For example, Inbox under Top under the root gives two backslashes, the
  // store name, then "\Top\Inbox".
  for (std::uint32_t n = FKey; FStore->ParentOf(n) != 0; n = FStore->ParentOf(n))
    path.prepend(QLatin1Char('\\') + FStore->DisplayNameOf(n));
  return QStringLiteral("\\\\") + FStore->Name() + path;
}

TwkPtr<IRDOItems> TPstFolder::Items() {
  // The node list is taken now, so later changes to the file are not seen by this collection.
  return TwkPtr<IRDOItems>::Adopt(new TPstItems(TwkPtr<TPstFolder>(this), FStore->ItemsOf(FKey)));
}

TwkPtr<IRDOFolders> TPstFolder::Folders() { return TwkPtr<IRDOFolders>::Adopt(new TPstFolders(FStore, FKey)); }

TwkPtr<IRDOFolder> TPstFolders::Item(int index) {
  // Indexes start at 1; 0 or more than the number of subfolders throws E_INVALIDARG.
  if (index < 1 || index > FNodes.size())
    throw EComError(E_INVALIDARG, QStringLiteral("Folder index %1 out of range (1..%2)").arg(index).arg(FNodes.size()));
  return FStore->FolderOf(FNodes[index - 1]);
}

TwkPtr<IRDOFolder> TPstFolders::ItemByName(const QString& name) {
  // The first subfolder whose name matches without regard to case wins; no match gives an empty
  // pointer.
  for (const std::uint32_t node : FNodes)
    if (FStore->DisplayNameOf(node).compare(name, Qt::CaseInsensitive) == 0) return FStore->FolderOf(node);
  return {};
}

TwkPtr<IRDOMail> TPstItems::Item(int index) {
  if (index < 1 || index > Count())
    throw EComError(E_INVALIDARG, QStringLiteral("Item index %1 out of range (1..%2)").arg(index).arg(Count()));
  return TPstMessage::OpenStored(FFolder, FNodes[index - 1]);
}

}  // namespace twkpst
