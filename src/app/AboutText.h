#pragma once

#include <QString>

// The About window's credit text: eight lines joined by CR LF, no line end after the last.
QString AboutText();
