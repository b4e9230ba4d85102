/*
 * Builds the modal About dialog: the product icon, the product name in a bold font one and a half
 * times the normal size, and the version compiled in as TWK_VERSION. The layout is fixed in size,
 * and a Close button accepts the dialog. ShowAbout creates the form on the stack and runs Execute,
 * which centres the form and blocks until it closes.
 */
#include "addin/forms/FrmAbout.h"

#include "addin/forms/DM.h"
#include "addin/forms/FormTools.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

const char* const kTarnwickVersion = TWK_VERSION;

TFormAbout::TFormAbout(QWidget* owner) : QDialog(owner) {
  setWindowTitle(QStringLiteral("About Tarnwick"));
  const QIcon icon = ProductIcon();
  setWindowIcon(icon);

  auto* image = new QLabel(this);
  image->setPixmap(icon.pixmap(64, 64));
  Name(image, QStringLiteral("Tarnwick"), QStringLiteral("ImageProduct"));
  auto* product = new QLabel(QStringLiteral("Tarnwick"), this);
  QFont font = product->font();
  font.setBold(true);
  font.setPointSizeF(font.pointSizeF() * 1.5);
  product->setFont(font);
  auto* versionLabel = new QLabel(QStringLiteral("Version:"), this);
  auto* version = new QLabel(QString::fromLatin1(kTarnwickVersion), this);
  Name(version, QString::fromLatin1(kTarnwickVersion), QStringLiteral("LabelVersion"));
  auto* close = new QPushButton(QStringLiteral("Close"), this);
  // As the default button, Close is pressed by Enter.
  close->setDefault(true);
  Name(close, QStringLiteral("Close"), QStringLiteral("ButtonClose"));
  connect(close, &QPushButton::clicked, this, &QDialog::accept);

  auto* grid = new QGridLayout(this);
  // The icon spans rows 0 and 1 of column 0, beside both the name and the version line.
  grid->addWidget(image, 0, 0, 2, 1, Qt::AlignTop);
  grid->addWidget(product, 0, 1, 1, 2);
  grid->addWidget(versionLabel, 1, 1);
  grid->addWidget(version, 1, 2);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(close);
  grid->addLayout(buttons, 2, 0, 1, 3);
  // Only column 2 stretches, so extra width goes to the version text.
  grid->setColumnStretch(2, 1);
  // The width is at least 300 and the height comes from the layout. A fixed size means the user
  // cannot resize the box.
  setFixedSize(sizeHint().expandedTo(QSize(300, 0)));
}

int TFormAbout::Execute() {
  CenterOnOwner(this);
  return exec();
}

void ShowAbout(QWidget* owner) {
  TFormAbout form(owner);
  form.Execute();
}
