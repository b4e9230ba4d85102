# Precompiled headers. Parsing the Qt, GMime and GoogleTest headers is most
# of the compile time of a unit (1.7 to 2.3 of the 1.8 to 6 CPU seconds of
# those measured), so each group of targets with the same flags parses them
# once.
#
# Default: on, unless a compiler launcher (ccache) is set: ccache caches no
# object compiled against a precompiled header unless told to be sloppy, and
# a warm cache beats a precompiled header. -DTWK_PCH=OFF also shows a unit
# that forgets an include of its own.
if(CMAKE_CXX_COMPILER_LAUNCHER)
  set(TWK_PCH_DEFAULT OFF)
else()
  set(TWK_PCH_DEFAULT ON)
endif()
option(TWK_PCH "Precompile the Qt, GMime and GoogleTest headers (off with a compiler launcher)" ${TWK_PCH_DEFAULT})

# What nearly every unit includes, by what its target links.
set(TWK_PCH_QTCORE
  <algorithm> <functional> <memory> <optional> <vector>
  <QByteArray> <QDateTime> <QDir> <QFile> <QFileInfo> <QHash> <QList> <QSet> <QString> <QStringList> <QVariant>)
set(TWK_PCH_STORE ${TWK_PCH_QTCORE} <gmime/gmime.h>)
set(TWK_PCH_WIDGETS ${TWK_PCH_QTCORE}
  <QCheckBox> <QComboBox> <QDialog> <QGridLayout> <QGroupBox> <QHBoxLayout> <QLabel> <QLineEdit>
  <QMessageBox> <QPlainTextEdit> <QPushButton> <QTreeWidget> <QVBoxLayout> <QWidget>)
set(TWK_PCH_TESTS ${TWK_PCH_QTCORE}
  <gtest/gtest.h> <QElapsedTimer> <QJsonArray> <QJsonDocument> <QJsonObject> <QProcess> <QThread>)

# twk_pch(target HEADERS...): the target's own precompiled header.
function(twk_pch target)
  if(TWK_PCH)
    target_precompile_headers(${target} PRIVATE ${ARGN})
  endif()
endfunction()

# twk_pch_reuse(target from): the precompiled header of `from`, whose
# compile flags and definitions are the same (GCC refuses one made with
# other definitions: -Winvalid-pch with -Werror fails the build then).
function(twk_pch_reuse target from)
  if(TWK_PCH)
    target_precompile_headers(${target} REUSE_FROM ${from})
  endif()
endfunction()
