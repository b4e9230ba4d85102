// The About box: the product icon and the version.
#pragma once

#include <QDialog>

class TFormAbout : public QDialog {
  Q_OBJECT

public:
  explicit TFormAbout(QWidget* owner = nullptr);
  int Execute();
};

// The version the About box shows (the project's, from CMakeLists.txt).
extern const char* const kTarnwickVersion;

void ShowAbout(QWidget* owner);
