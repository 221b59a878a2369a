/*
 * Supplies the two fixed texts that the HTML report places inline in its page: a style sheet and a
 * script. Both are returned as views over string literals with static storage, so a caller can
 * append them to a page without copying or owning anything. The style sheet keys on the class
 * names and attributes the section writers put out (chart, series, month, sortable, kept-month,
 * picker, cut, none). The script acts on ids and attributes of the same markup (month-choice,
 * kept-month, table.sortable, data-sort, data-v, aria-sort). Renaming any of these in one place
 * needs the same change in the others.
 */
#include "reports/HtmlPageStyle.h"

// The series keep the chart window's blue and red, and the plot its white ground with black grid
// lines, in the dark scheme too: the picture reads the same everywhere, and pure blue would not
// stand out on a dark ground.
QLatin1StringView HtmlPageStyleSheet() {
    // Colours come from custom properties on :root, which are redefined for a dark preference and
    // again for print, so each rule that uses var(--...) follows the scheme without its own
    // variant. The page grid and the .lists grid use minmax(min(100%,Nrem),1fr), so a column never
    // grows wider than a narrow screen. Setting min-width:0 on sections, figures and list cells,
    // with overflow-wrap:anywhere on td.a, lets long addresses wrap instead of widening the grid.
    // The header marker glyphs come from ::after and depend on the aria-sort values the script
    // sets.
    return QLatin1StringView(R"css(
:root{color-scheme:light dark;--bg:#fff;--fg:#1b1b1b;--muted:#595959;--line:#c4c4c4;
--head:#ececec;--link:#0645ad;--focus:#0645ad}
@media (prefers-color-scheme:dark){:root{--bg:#141414;--fg:#e6e6e6;--muted:#b3b3b3;
--line:#474747;--head:#262626;--link:#9cc2ff;--focus:#9cc2ff}}
*{box-sizing:border-box}
html{-webkit-text-size-adjust:100%;text-size-adjust:100%}
body{margin:0;background:var(--bg);color:var(--fg);
font:16px/1.45 system-ui,-apple-system,"Segoe UI",Roboto,"Noto Sans","DejaVu Sans",sans-serif}
header,main{max-width:76rem;margin:0 auto;padding:0 1rem}
h1{font-size:1.5rem;margin:1rem 0 .25rem}
h2{font-size:1.2rem;margin:0 0 .5rem}
header p{margin:.25rem 0;color:var(--muted)}
a{color:var(--link)}
nav ul{list-style:none;margin:.5rem 0 0;padding:0;display:flex;flex-wrap:wrap;gap:.25rem 1.25rem}
main{display:grid;grid-template-columns:repeat(auto-fit,minmax(min(100%,32rem),1fr));
gap:1.5rem 2.5rem;padding-bottom:2rem}
section{min-width:0;margin-top:1rem}
.wide{grid-column:1/-1}
.activity{display:flex;flex-wrap:wrap;gap:1rem 2.5rem;align-items:flex-start}
figure{margin:0;flex:1 1 26rem;min-width:0;max-width:46rem}
figure svg{display:block;width:100%;height:auto}
figcaption{font-size:.9rem;color:var(--muted)}
.chart text{fill:var(--fg);font-family:inherit}
.chart .legend text{fill:#fff;font-weight:700}
.chart .plot{fill:#fff;stroke:#000}
.chart .grid{stroke:#000}
.chart .series{fill:none;stroke-linejoin:miter;stroke-linecap:square}
.chart .received{stroke:#00f}
.chart .sent{stroke:#f00}
.chart .month:hover{fill:rgba(128,128,128,.18)}
table{border-collapse:collapse;font-variant-numeric:tabular-nums}
caption{text-align:left;font-weight:600;padding:0 0 .35rem}
th,td{padding:.2rem .5rem;border-bottom:1px solid var(--line);text-align:left;vertical-align:top}
thead th{background:var(--head)}
tfoot th,tfoot td{font-weight:700;border-top:2px solid var(--line)}
.n{text-align:right}
.list table{width:100%}
.list .a{width:100%}
.list .n{white-space:nowrap}
.lists{display:grid;grid-template-columns:repeat(auto-fit,minmax(min(100%,30rem),1fr));
gap:1rem 2.5rem}
.lists>div{min-width:0}
.lists table{width:100%}
.lists .a{width:100%}
.lists .n{white-space:nowrap}
h3{font-size:1.05rem;margin:1rem 0 .35rem}
.picker{margin:0 0 .5rem}
.picker select{font:inherit;color:inherit;background:var(--bg);border:1px solid var(--muted);
border-radius:.25rem;padding:.15rem .35rem;margin-left:.35rem}
.picker select:focus-visible{outline:2px solid var(--focus);outline-offset:2px}
td.a{overflow-wrap:anywhere;word-break:break-word}
.cut{font-style:italic;color:var(--muted)}
.none{color:var(--muted)}
th button{font:inherit;color:inherit;background:none;border:0;padding:0;margin:0;cursor:pointer;
text-align:inherit}
th button:focus-visible{outline:2px solid var(--focus);outline-offset:2px}
th[aria-sort=ascending] button::after{content:" \25B2";font-size:.75em}
th[aria-sort=descending] button::after{content:" \25BC";font-size:.75em}
@media (max-width:30rem){th,td{padding:.2rem .3rem}h1{font-size:1.3rem}}
@media print{
:root{--bg:#fff;--fg:#000;--muted:#333;--line:#999;--head:#eee}
body{font-size:11pt}
nav{display:none}
main{display:block;max-width:none}
.list,#month-picker,#by-domain{break-before:page}
.picker{display:none!important}
figure,tr{break-inside:avoid}
th button{cursor:auto}
th button::after{content:none!important}
a{color:inherit;text-decoration:none}
}
)css");
}

// Shows one kept month at a time, chosen in the list box the script reveals (without scripts every
// month stays in view, one after another). Turns the header cells of each sortable table into
// buttons. A column marked data-sort=number sorts by the cell's digits (or its data-v), the rest by
// their text; the first press on a number column puts the largest first.
QLatin1StringView HtmlPageScript() {
    // Runs once as soon as it is parsed, so it only finds markup that already exists at that
    // point. The month picker's parent is unhidden only here, and show hides every .kept-month
    // whose id differs from the selected option's value. In sortBy, a header that already has
    // aria-sort flips direction; an unmarked header starts ascending for text and descending for
    // numbers. For example, the Month header is written with aria-sort=ascending, so its first
    // press sorts descending. Sorted rows are re-appended, which moves the existing nodes into the
    // new order.
    return QLatin1StringView(R"js(
(function () {
  "use strict";
  function key(cell, numeric) {
    var text = cell.hasAttribute("data-v") ? cell.getAttribute("data-v") : cell.textContent;
    return numeric ? Number(text) : text;
  }
  function sortBy(table, column, head) {
    var numeric = head.getAttribute("data-sort") === "number";
    var now = head.getAttribute("aria-sort");
    var up = now ? now === "descending" : !numeric;
    var body = table.tBodies[0];
    var rows = Array.prototype.slice.call(body.rows);
    var collator = new Intl.Collator(undefined, {sensitivity: "base"});
    rows.sort(function (a, b) {
      var x = key(a.cells[column], numeric), y = key(b.cells[column], numeric);
      var order = numeric ? x - y : collator.compare(x, y);
      return up ? order : -order;
    });
    rows.forEach(function (row) { body.appendChild(row); });
    Array.prototype.forEach.call(table.tHead.rows[0].cells, function (cell) {
      cell.removeAttribute("aria-sort");
    });
    head.setAttribute("aria-sort", up ? "ascending" : "descending");
  }
  var choice = document.getElementById("month-choice");
  if (choice) {
    var months = document.querySelectorAll(".kept-month");
    var show = function () {
      Array.prototype.forEach.call(months, function (month) {
        month.hidden = month.id !== choice.value;
      });
    };
    choice.addEventListener("change", show);
    choice.parentNode.hidden = false;
    show();
  }
  Array.prototype.forEach.call(document.querySelectorAll("table.sortable"), function (table) {
    if (!table.tBodies.length) return;
    Array.prototype.forEach.call(table.tHead.rows[0].cells, function (head, column) {
      var button = document.createElement("button");
      button.type = "button";
      while (head.firstChild) button.appendChild(head.firstChild);
      head.appendChild(button);
      button.addEventListener("click", function () { sortBy(table, column, head); });
    });
  });
})();
)js");
}
