#pragma once

#include <QLatin1StringView>

// The page's inline style sheet: light and dark by the reader's setting, narrow screens, print.
QLatin1StringView HtmlPageStyleSheet();

// The page's inline script: sorting buttons in the headers of the sortable tables.
QLatin1StringView HtmlPageScript();
