// An e-mail as a PDF: the header block and the body laid out by Qt's rich
// text (QTextDocument) and written by its PDF engine (QPdfWriter).
#pragma once

#include "twktools/TWKtools.h"

#include <QByteArray>
#include <QPageSize>

namespace twkformats {

// The header block (with "Remote images not loaded: N" when the body named
// any), then the HTML body sanitized as for the .htm file, its cid: images
// shown, or the text body. Nothing is loaded from the network or the disk.
// Fonts embedded (PDF/A-1b output of the engine), the title the subject.
// Needs the program's QGuiApplication (the font database): without one,
// EComError naming what is missing. With a sourceName, source (the
// message as stored) is embedded first under that name, as the PDF's
// source (relationship "Source").
QByteArray PdfFile(IRDOMail* mail, const QString& sourceName = QString(), const QByteArray& source = QByteArray());

// Installs (once) the filter of Qt's messages that keeps their noise off
// standard error: warnings while this thread writes a PDF, and Qt's note
// of a missing XDG_RUNTIME_DIR; everything else passes on.
void InstallPdfMessageFilter();

// Letter where the locale's paper is (LC_PAPER; its territory when that is
// the C locale), A4 everywhere else.
QPageSize::PageSizeId LocalePaperSize();

}  // namespace twkformats
