/*
 * Provides the main window: a folder tree on the left, and on the right a message table over a
 * preview pane, with a ribbon area above that stays hidden until a tab is added. FolderChanged
 * reloads the message model and then calls SelectionChanged, which enables the Message menu's
 * actions and fills the preview. The table shows rows through a sort proxy, so each row taken from
 * the view is mapped back to the source model before its entry ID is read. The constructor
 * registers an OnNewMail callback on the session and the destructor clears it. Compose windows
 * opened here call NewMail when accepted, and sends go through one TMailSender.
 */
#include "host/ExplorerWindow.h"

#include "core/RDOSession.h"
#include "host/ComposeWindow.h"
#include "host/FolderTreeModel.h"
#include "host/MailSender.h"
#include "host/MessageListModel.h"
#include "host/PreviewPane.h"

#include <QCloseEvent>
#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QSortFilterProxyModel>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QToolBar>
#include <QTreeView>
#include <QVBoxLayout>

TExplorerWindow::TExplorerWindow(TRDOSession* session, QWidget* parent) : QMainWindow(parent), FSession(session) {
  setWindowTitle(QStringLiteral("Tarnwick"));
  FFolders = new TFolderTreeModel(this);
  FMessages = new TMessageListModel(this);
  FSorted = new QSortFilterProxyModel(this);
  FSorted->setSourceModel(FMessages);
  // The proxy sorts by the model's SortRole data rather than by the text shown.
  FSorted->setSortRole(TMessageListModel::SortRole);

  FFolderView = new QTreeView;
  FFolderView->setAccessibleName(QStringLiteral("Folders"));
  FFolderView->setModel(FFolders);
  FMessageView = new QTableView;
  FMessageView->setAccessibleName(QStringLiteral("Messages"));
  FMessageView->setModel(FSorted);
  FMessageView->setSelectionBehavior(QAbstractItemView::SelectRows);
  FMessageView->setSelectionMode(QAbstractItemView::ExtendedSelection);
  FMessageView->setSortingEnabled(true);
  // The list starts with the newest received mail first.
  FMessageView->sortByColumn(TMessageListModel::colReceived, Qt::DescendingOrder);
  FMessageView->verticalHeader()->hide();
  FMessageView->horizontalHeader()->setSectionResizeMode(TMessageListModel::colSubject, QHeaderView::Stretch);
  for (const int column : {TMessageListModel::colAttachment, TMessageListModel::colReceived, TMessageListModel::colSize})
    FMessageView->horizontalHeader()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
  FMessageView->horizontalHeader()->setSectionResizeMode(TMessageListModel::colFrom, QHeaderView::Interactive);
  FMessageView->horizontalHeader()->resizeSection(TMessageListModel::colFrom, 180);
  FMessageView->setShowGrid(false);
  FMessageView->setWordWrap(false);
  // Tab leaves the list (arrow keys move between its rows).
  FMessageView->setTabKeyNavigation(false);
  FPreview = new TPreviewPane;

  auto* right = new QSplitter(Qt::Vertical);
  right->addWidget(FMessageView);
  right->addWidget(FPreview);
  // The preview pane takes any extra height, and the folder tree keeps its width as the window
  // grows.
  right->setStretchFactor(1, 1);
  right->setSizes({300, 400});
  auto* split = new QSplitter(Qt::Horizontal);
  split->addWidget(FFolderView);
  split->addWidget(right);
  split->setStretchFactor(1, 1);
  split->setSizes({220, 780});

  FRibbon = new QTabWidget;
  FRibbon->setAccessibleName(QStringLiteral("Ribbon"));
  // The ribbon stays hidden until AddRibbonTab adds a tab.
  FRibbon->setVisible(false);
  auto* central = new QWidget;
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(FRibbon);
  layout->addWidget(split, 1);
  setCentralWidget(central);
  resize(1100, 720);

  // The bar lays its entries out at the width it has whenever it is asked
  // for its size or an entry's place, which may come before the window's
  // layout gives it the window's width (assistive tools ask as soon as they
  // meet it): at the default width of a new widget, every entry after "File"
  // would go to the bar's overflow menu.
  menuBar()->resize(width(), menuBar()->height());
  QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
  file->addAction(QStringLiteral("E&xit"), QKeySequence::Quit, this, &QWidget::close);
  QMenu* message = menuBar()->addMenu(QStringLiteral("&Message"));
  FReplyAction = message->addAction(QStringLiteral("&Reply"), this, [this] { Reply(); });
  FForwardAction = message->addAction(QStringLiteral("&Forward"), this, [this] { Forward(); });
  FSendAction = message->addAction(QStringLiteral("&Send"), this, [this] { SendDraft(); });
  // Every entry stays on the bar: the window's layout keeps the bar (and so
  // the window) no narrower than its entries.
  menuBar()->setMinimumWidth(menuBar()->sizeHint().width());
  // OnItemSend is read at each send, so a handler assigned after construction, as main does once
  // the add-ins are loaded, is still used.
  FSender = std::make_unique<TMailSender>(FSession, [this](IRDOMail* item, bool& cancel) {
    if (OnItemSend) OnItemSend(item, cancel);
  });
  // The actions stay disabled until SelectionChanged finds exactly one selected row.
  for (QAction* a : {FReplyAction, FForwardAction, FSendAction}) a->setEnabled(false);

  // The folder model is filled only when the session has a connected interface.
  if (FSession && FSession->Intf()) FFolders->SetSession(FSession->Intf());
  // New mail appears without a restart.
  if (FSession) FSession->OnNewMail = [this](const QString& entryID) { NewMail(entryID); };
  // Changing the current folder in the tree drives FolderChanged, and a row selection drives
  // SelectionChanged.
  connect(FFolderView->selectionModel(), &QItemSelectionModel::currentChanged, this, &TExplorerWindow::FolderChanged);
  connect(FMessageView->selectionModel(), &QItemSelectionModel::selectionChanged, this, &TExplorerWindow::SelectionChanged);
}

TExplorerWindow::~TExplorerWindow() {
  // Clearing the callback stops the session from calling into a destroyed window.
  if (FSession) FSession->OnNewMail = nullptr;
}

void TExplorerWindow::AddRibbonTab(QWidget* tab, const QString& caption) {
  FRibbon->addTab(tab, caption);
  FRibbon->setVisible(true);
  // Reading order for the keyboard: the ribbon's controls right after its
  // tabs, before the folder tree below.
  QWidget* previous = FRibbon;
  // Chains each tab-focusable descendant after the ribbon, in findChildren order. Top-level
  // windows are skipped.
  for (QWidget* w : tab->findChildren<QWidget*>())
    if (!w->isWindow() && (w->focusPolicy() & Qt::TabFocus)) {
      QWidget::setTabOrder(previous, w);
      previous = w;
    }
  // Capped at its preferred height, the ribbon leaves all the rest of the window to the splitter
  // below it.
  FRibbon->setMaximumHeight(FRibbon->sizeHint().height());
}

void TExplorerWindow::AddCommandBar(QToolBar* bar) {
  bar->setParent(this);
  addToolBar(Qt::TopToolBarArea, bar);
  FCommandBars.append(bar);
  // FolderChanged sets the new bar's visibility to match the current folder at once.
  FolderChanged();
}

void TExplorerWindow::ShowStatus(const QString& text) { statusBar()->showMessage(text); }

void TExplorerWindow::ShowInbox() {
  const QModelIndex inbox = FFolders->InboxIndex();
  if (!inbox.isValid()) return;
  // Each ancestor is expanded first so that the inbox row can be seen. With no inbox index,
  // nothing changes.
  for (QModelIndex i = inbox.parent(); i.isValid(); i = i.parent()) FFolderView->expand(i);
  FFolderView->setCurrentIndex(inbox);
}

TwkPtr<IRDOFolder> TExplorerWindow::CurrentFolder() { return FFolders->Folder(FFolderView->currentIndex()); }

QList<QPair<QString, QString>> TExplorerWindow::SelectedItems() {
  QList<QPair<QString, QString>> items;
  // Yields one pair of entry ID and message class per selected row. The view's order differs from
  // the model's, so each row is mapped through the proxy.
  for (const QModelIndex& index : FMessageView->selectionModel()->selectedRows()) {
    const int row = FSorted->mapToSource(index).row();
    items.append({FMessages->EntryID(row), FMessages->MessageClass(row)});
  }
  return items;
}

void TExplorerWindow::FolderChanged() {
  TwkPtr<IRDOFolder> folder;
  bool mail = false;
  try {
    folder = CurrentFolder();
    // A null folder, or one whose kind is not mail, leaves mail false.
    mail = folder && folder->Classification() == olFolderKindMail;
    FMessages->SetFolder(folder);
    statusBar()->showMessage(mail ? QStringLiteral("%1 items").arg(folder->Items()->Count()) : QString());
  } catch (const std::exception& e) {
    statusBar()->showMessage(QString::fromUtf8(e.what()));
  }
  // Command bars are shown for folders holding mail.
  for (QToolBar* bar : FCommandBars) bar->setVisible(mail);
  // The preview is cleared before SelectionChanged refills it for the new list.
  FPreview->ShowMail(nullptr);
  SelectionChanged();
}

void TExplorerWindow::SelectionChanged() {
  const QModelIndexList rows = FMessageView->selectionModel()->selectedRows();
  FReplyAction->setEnabled(rows.size() == 1);
  FForwardAction->setEnabled(rows.size() == 1);
  // Reply and Forward need exactly one row. Send also needs the current folder to be the Drafts
  // folder.
  FSendAction->setEnabled(rows.size() == 1 && InDrafts());
  // None or several rows, or no connected session, leave the preview empty.
  if (rows.size() != 1 || !FSession || !FSession->Intf()) {
    FPreview->ShowMail(nullptr);
    return;
  }
  const int row = FSorted->mapToSource(rows.first()).row();
  try {
    FPreview->ShowMail((*FSession)->GetMessageFromID(FMessages->EntryID(row)));
  } catch (const std::exception& e) {
    FPreview->ShowMail(nullptr);
    statusBar()->showMessage(QString::fromUtf8(e.what()));
  }
}

TwkPtr<IRDOMail> TExplorerWindow::SelectedMail() {
  const QList<QPair<QString, QString>> items = SelectedItems();
  // Returns null unless exactly one row is selected and the session is connected. A failed read
  // throws to the caller, and each caller catches it.
  if (items.size() != 1 || !FSession || !FSession->Intf()) return {};
  return (*FSession)->GetMessageFromID(items.first().first);
}

bool TExplorerWindow::InDrafts() {
  try {
    const TwkPtr<IRDOFolder> current = CurrentFolder();
    const TwkPtr<IRDOFolder> drafts = FindTopFolder(FSession, DraftFolderNames());
    // The folders are matched by entry ID against the top folder found under the draft folder
    // names.
    return current && drafts && current->EntryID() == drafts->EntryID();
  } catch (const std::exception&) {
    // A folder that cannot be read is no Drafts folder to send from.
    return false;
  }
}

TComposeWindow* TExplorerWindow::Compose(const TComposedMail& mail) {
  // The window is parented to this window and shown without blocking. The pointer is returned to
  // the caller.
  auto* w = new TComposeWindow(mail, FSession, FSender.get(), this);
  // Sent mail shows in the Sent folder's count.
  connect(w, &QDialog::accepted, this, [this] { NewMail(QString()); });
  w->show();
  return w;
}

TComposeWindow* TExplorerWindow::Reply() {
  try {
    // Returns null when no single mail is selected or the read throws. The error is shown in a
    // message box.
    if (const TwkPtr<IRDOMail> mail = SelectedMail()) return Compose(ReplyTo(mail.get()));
  } catch (const std::exception& e) {
    QMessageBox::critical(this, QStringLiteral("Tarnwick"), QString::fromUtf8(e.what()));
  }
  return nullptr;
}

TComposeWindow* TExplorerWindow::Forward() {
  try {
    // The same flow as Reply, with the forward built by ForwardOf.
    if (const TwkPtr<IRDOMail> mail = SelectedMail()) return Compose(ForwardOf(mail.get()));
  } catch (const std::exception& e) {
    QMessageBox::critical(this, QStringLiteral("Tarnwick"), QString::fromUtf8(e.what()));
  }
  return nullptr;
}

bool TExplorerWindow::SendDraft() {
  try {
    // Sends only from the Drafts folder. Elsewhere, or with no single selection, it returns false
    // without showing anything.
    const TwkPtr<IRDOMail> mail = InDrafts() ? SelectedMail() : TwkPtr<IRDOMail>();
    if (!mail) return false;
    if (!FSender->Send(mail.get(), true)) {
      statusBar()->showMessage(QStringLiteral("Sending was cancelled: the message was not sent"));
      return false;
    }
    // Reloads the folder's list and item count after the send.
    FolderChanged();
    return true;
  } catch (const std::exception& e) {
    QMessageBox::critical(this, QStringLiteral("Tarnwick"), QString::fromUtf8(e.what()));
    return false;
  }
}

void TExplorerWindow::NewMail(const QString&) {
  // The argument is unused: each call refreshes all folder counts and the whole list.
  FFolders->RefreshCounts();
  // Keeps the selection by entry ID across the re-read.
  QStringList selected;
  for (const auto& item : SelectedItems()) selected.append(item.first);
  FMessages->Refresh();
  while (FMessages->canFetchMore({})) FMessages->fetchMore({});
  // Each row whose entry ID was selected before is selected again through the proxy. Rows no
  // longer in the folder stay unselected.
  for (int row = 0; row < FMessages->rowCount(); ++row)
    if (selected.contains(FMessages->EntryID(row)))
      FMessageView->selectionModel()->select(FSorted->mapFromSource(FMessages->index(row, 0)),
                                             QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

void TExplorerWindow::closeEvent(QCloseEvent* event) {
  // FClosed makes OnClose run at most once even if the window is closed again. The close itself is
  // always accepted.
  if (!FClosed && OnClose) {
    FClosed = true;
    OnClose();
  }
  event->accept();
}
