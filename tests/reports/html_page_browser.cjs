// The report page as readers get it: written by corvana-cli from a counted log, checked by an
// HTML checker, opened from its file by a real headless Chromium with the network off, wide and
// narrow, light and dark, and checked for accessibility by axe-core inside that browser.
//
// Usage: node html_page_browser.cjs CORVANA_CLI SAMPLE_LOG OUT_DIR
// (NODE_PATH names the folder that holds puppeteer-core and axe-core; CHROMIUM and TIDY the
// programs.) The screenshots are left in OUT_DIR to be looked at.
"use strict";

const assert = require("node:assert/strict");
const { test, before, after } = require("node:test");
const { execFileSync, spawnSync } = require("node:child_process");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const puppeteer = require("puppeteer-core");

const [cli, sampleLog, outDir] = process.argv.slice(2);
const KINDS = ["latest-in", "latest-out", "total-in", "total-out"];

// An address that tries markup, quotes, an entity, control characters and bytes that are not
// UTF-8. The log reader takes such a line as Latin-1, so the database holds "\u00ff\u00fe".
const HOSTILE = Buffer.concat([
  Buffer.from("<script>window.pwned=1</script><img src=x onerror=\"window.pwned=2\">'&amp;\x07\x1b[2J"),
  Buffer.from([0xff, 0xfe]),
  Buffer.from("@evil.example"),
]);
// What the page shows of it: the text as stored, control characters as \xHH.
const HOSTILE_SHOWN =
  "<script>window.pwned=1</script><img src=x onerror=\"window.pwned=2\">'&amp;\\x07\\x1B[2J\u00ff\u00fe@evil.example";

let dir, db, pagePath, browser, axeSource;

function corvana(...args) {
  return execFileSync(cli, ["--db", db, ...args], { encoding: "utf8" });
}

function hostileLog() {
  const lines = [];
  for (let i = 0; i < 120; ++i) {
    lines.push(Buffer.concat([
      Buffer.from("[I] Nov 28 23:30:00 SMTP Server: New mail posted to POP3 folder. To: "),
      HOSTILE, Buffer.from(", From: x@partner.example, Size: 10\n")]));
  }
  lines.push(Buffer.concat([
    Buffer.from("[I] Nov 28 23:31:00 SMTP Client: Sent To: y@partner.example, Size: 10, From: "),
    HOSTILE, Buffer.from("\n")]));
  return Buffer.concat([fs.readFileSync(sampleLog), ...lines]);
}

// Shown as the page shows text from the log.
function shown(text) {
  return text.replace(/[\x00-\x1f\x7f-\x9f]/g,
    (c) => "\\x" + c.charCodeAt(0).toString(16).toUpperCase().padStart(2, "0"));
}

before(async () => {
  dir = fs.mkdtempSync(path.join(os.tmpdir(), "corvana-page-"));
  db = path.join(dir, "Corvana.mdb");
  pagePath = path.join(dir, "index.html");
  fs.writeFileSync(path.join(dir, "mail.log"), hostileLog());
  corvana("init");
  corvana("process", path.join(dir, "mail.log"));
  corvana("html", "-o", pagePath);
  fs.mkdirSync(outDir, { recursive: true });
  axeSource = fs.readFileSync(require.resolve("axe-core/axe.min.js"), "utf8");
  browser = await puppeteer.launch({
    executablePath: process.env.CHROMIUM || "/usr/bin/chromium",
    headless: true,
    args: ["--no-sandbox", "--disable-gpu", "--hide-scrollbars", "--no-first-run"],
  });
});

after(async () => {
  if (browser) await browser.close();
  if (dir) fs.rmSync(dir, { recursive: true, force: true });
});

// Opens the page from its file with the network off; records every console error, page error,
// failed request and request for anything but the file itself.
async function open(width, height, scheme, { javaScript = true } = {}) {
  const page = await browser.newPage();
  const problems = [];
  page.on("console", (m) => { if (m.type() === "error") problems.push("console: " + m.text()); });
  page.on("pageerror", (e) => problems.push("page error: " + e.message));
  page.on("requestfailed", (r) => problems.push("failed request: " + r.url()));
  page.on("request", (r) => { if (r.url() !== "file://" + pagePath) problems.push("request: " + r.url()); });
  await page.setOfflineMode(true);
  await page.setJavaScriptEnabled(javaScript);
  await page.setViewport({ width, height });
  await page.emulateMediaFeatures([{ name: "prefers-color-scheme", value: scheme }]);
  await page.goto("file://" + pagePath, { waitUntil: "load" });
  return { page, problems };
}

function readTables(page) {
  return page.evaluate(() => {
    const rows = (selector) => Array.from(document.querySelectorAll(selector), (tr) =>
      Array.from(tr.cells, (cell) => cell.textContent));
    const lists = {};
    for (const table of document.querySelectorAll(".list table")) lists[table.id] = rows(`#${table.id} tbody tr`);
    return { months: rows("#months tbody tr"), total: rows("#months tfoot tr"), lists };
  });
}

test("the page passes the HTML checker with no errors", () => {
  const result = spawnSync(process.env.TIDY || "tidy", ["-errors", "-q", pagePath], { encoding: "utf8" });
  assert.ok(result.status === 0 || result.status === 1, `tidy exit ${result.status}: ${result.stderr}`);
  assert.equal(result.stderr.trim(), "");
});

test("the page is one file: no request leaves it, no error in any view", async () => {
  for (const [width, height] of [[1280, 900], [390, 844]]) {
    for (const scheme of ["light", "dark"]) {
      const { page, problems } = await open(width, height, scheme);
      assert.deepEqual(problems, [], `${width}x${height} ${scheme}`);
      const scroll = await page.evaluate(() => document.documentElement.scrollWidth);
      assert.ok(scroll <= width, `${width}x${height} ${scheme}: page is ${scroll} px wide`);
      await page.screenshot({ path: path.join(outDir, `page-${width}-${scheme}.png`), fullPage: true });
      await page.close();
    }
  }
});

test("the numbers on the page are those of report and activity --format json", async () => {
  const { page } = await open(1280, 900, "light");
  const shownTables = await readTables(page);
  await page.close();
  const activity = JSON.parse(corvana("activity", "--format", "json"));
  assert.deepEqual(shownTables.months, activity.months.map((m) =>
    [m.month, String(m.received), String(m.sent), m.last_update ?? "-"]));
  assert.deepEqual(shownTables.total, [[activity.total.month, String(activity.total.received),
    String(activity.total.sent), activity.total.last_update ?? "-"]]);
  for (const kind of KINDS) {
    const report = JSON.parse(corvana("report", kind, "--format", "json"));
    assert.ok(report.rows.length > 0, kind);
    assert.deepEqual(shownTables.lists[kind], report.rows.map((r) =>
      [String(r.rank), shown(r.address), String(r.messages)]), kind);
  }
});

test("the lists by domain and each kept month's lists are those of report --format json", async () => {
  const { page } = await open(1280, 900, "light");
  const seen = await page.evaluate(() => {
    const rows = (table) => Array.from(table.tBodies[0].rows, (tr) => Array.from(tr.cells, (c) => c.textContent));
    const domains = {};
    for (const table of document.querySelectorAll("#by-domain table")) domains[table.id] = rows(table);
    const months = Array.from(document.querySelectorAll("#month-choice option"), (o) => o.textContent);
    const monthTables = {};
    for (const table of document.querySelectorAll(".kept-month table")) monthTables[table.id] = rows(table);
    return { domains, months, monthTables };
  });
  await page.close();
  for (const kind of KINDS) {
    const report = JSON.parse(corvana("report", kind, "--by", "domain", "--format", "json"));
    assert.ok(report.rows.length > 0, kind);
    assert.deepEqual(seen.domains[`by-domain-${kind}`], report.rows.map((r) =>
      [String(r.rank), shown(r.domain), String(r.messages)]), kind);
  }
  assert.ok(seen.months.length >= 2, String(seen.months));
  assert.deepEqual(seen.months, [...seen.months].sort().reverse(), "newest first");
  for (const month of seen.months) {
    for (const kind of ["total-in", "total-out"]) {
      const report = JSON.parse(corvana("report", kind, "--month", month, "--format", "json"));
      const expected = report.rows.map((r) => [String(r.rank), shown(r.address), String(r.messages)]);
      assert.deepEqual(seen.monthTables[`m-${month}-${kind}`] ?? [], expected, `${month} ${kind}`);
    }
  }
});

test("the month picker shows one month at a time and works from the keyboard", async () => {
  const { page, problems } = await open(390, 844, "light");
  const visible = () => page.$$eval(".kept-month", (months) =>
    months.filter((m) => m.offsetParent !== null).map((m) => m.id));
  const options = await page.$$eval("#month-choice option", (o) => o.map((x) => x.value));
  assert.ok(options.length >= 2);
  assert.equal(await page.$eval("label[for=month-choice]", (l) => l.offsetParent !== null), true);
  assert.deepEqual(await visible(), [options[0]]);
  await page.focus("#month-choice");
  await page.keyboard.press("ArrowDown");
  assert.deepEqual(await visible(), [options[1]]);
  await page.emulateMediaType("print");
  assert.equal(await page.$eval(".picker", (p) => getComputedStyle(p).display), "none");
  await page.close();
  assert.deepEqual(problems, []);
});

test("the tables read without scripts", async () => {
  const { page, problems } = await open(390, 844, "light", { javaScript: false });
  const counts = await page.evaluate(() => ({
    months: document.querySelectorAll("#months tbody tr").length,
    lists: Array.from(document.querySelectorAll(".list tbody"), (b) => b.rows.length),
    buttons: document.querySelectorAll("button").length,
    picker: document.querySelector(".picker").offsetParent !== null,
    keptMonths: Array.from(document.querySelectorAll(".kept-month"), (m) => m.offsetParent !== null),
  }));
  await page.close();
  assert.deepEqual(problems, []);
  assert.equal(counts.months, 12);
  assert.equal(counts.lists.length, KINDS.length);
  assert.ok(counts.lists.every((n) => n > 0), String(counts.lists));
  assert.equal(counts.buttons, 0, "the sorting buttons come from the script alone");
  assert.equal(counts.picker, false, "the month picker comes with the script");
  assert.ok(counts.keptMonths.length >= 2 && counts.keptMonths.every((shownMonth) => shownMonth),
    "every kept month in view");
});

test("an address from the log stays inert text and reads as it is", async () => {
  const { page, problems } = await open(1280, 900, "light");
  const seen = await page.evaluate(() => ({
    pwned: window.pwned,
    images: document.images.length,
    scripts: document.scripts.length,
    first: document.querySelector("#total-in tbody tr td.a").textContent,
    sender: Array.from(document.querySelectorAll("#total-out td.a"), (td) => td.textContent),
  }));
  await page.close();
  assert.deepEqual(problems, []);
  assert.equal(seen.pwned, undefined);
  assert.equal(seen.images, 0);
  assert.equal(seen.scripts, 1);
  assert.equal(seen.first, HOSTILE_SHOWN);
  assert.ok(seen.sender.includes(HOSTILE_SHOWN));
});

test("sorting works from the keyboard", async () => {
  const { page } = await open(1280, 900, "light");
  const addresses = () => page.$$eval("#total-in tbody td.a", (cells) => cells.map((c) => c.textContent));
  const before = await addresses();
  await page.focus("#total-in thead th:nth-child(2) button");
  await page.keyboard.press("Enter");
  const ascending = await addresses();
  assert.equal(await page.$eval("#total-in thead th:nth-child(2)", (th) => th.getAttribute("aria-sort")), "ascending");
  assert.equal(await page.$eval("#total-in thead th:nth-child(3)", (th) => th.getAttribute("aria-sort")), null);
  const collator = new Intl.Collator(undefined, { sensitivity: "base" });
  assert.deepEqual(ascending, [...before].sort(collator.compare));
  await page.focus("#total-in thead th:nth-child(3) button");
  await page.keyboard.press("Space");
  assert.deepEqual(await addresses(), before, "messages, most first, is the order the page came in");
  await page.close();
});

test("axe-core finds no serious or critical violation, light or dark, wide or narrow", async () => {
  for (const [width, height] of [[1280, 900], [390, 844]]) {
    for (const scheme of ["light", "dark"]) {
      const { page } = await open(width, height, scheme);
      await page.evaluate(axeSource);
      const result = await page.evaluate(() => axe.run(document));
      await page.close();
      const bad = result.violations.filter((v) => v.impact === "serious" || v.impact === "critical")
        .map((v) => `${v.id}: ${v.help} (${v.nodes.map((n) => n.target.join(" ")).join(", ")})`);
      assert.deepEqual(bad, [], `${width}x${height} ${scheme}`);
    }
  }
});

test("print: no contents bar, each list on a page of its own", async () => {
  const { page } = await open(1280, 900, "light");
  await page.emulateMediaType("print");
  const printed = await page.evaluate(() => ({
    nav: getComputedStyle(document.querySelector("nav")).display,
    breaks: Array.from(document.querySelectorAll("section.list"), (s) => getComputedStyle(s).breakBefore),
  }));
  const pdf = await page.pdf({ format: "A4", printBackground: false });
  await page.screenshot({ path: path.join(outDir, "page-print.png"), fullPage: true });
  await page.close();
  assert.equal(printed.nav, "none");
  assert.deepEqual(printed.breaks, KINDS.map(() => "page"));
  const pages = (Buffer.from(pdf).toString("latin1").match(/\/Type\s*\/Page[^s]/g) || []).length;
  assert.ok(pages >= 1 + KINDS.length, `${pages} pages`);
});
