#pragma once

#include "ground/UiPort.h"

#include <QString>

class QPagedPaintDevice;

// Lays text out in a monospace font over as many pages as it needs.
bool RenderTextPages(QPagedPaintDevice& device, const QString& text, QString* error);

// Print: the printer check first, then the empty-text check, then one print job.
void PrintReport(UiPort& port, const QString& text);
