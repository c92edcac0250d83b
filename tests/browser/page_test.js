// The control page in headless Chromium against the real program, once with
// a Chinese and once with an English browser. Screenshots of each language
// land in TALLYBOX_ARTEFACT_DIR (default: ./artefacts).
"use strict";

const harness = require("./harness");

harness.skipUnlessReady();

const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { test } = require("node:test");
const { Tallybox, launchBrowser, waitFor } = harness;

const ARTEFACTS = process.env.TALLYBOX_ARTEFACT_DIR || path.join(process.cwd(), "artefacts");
// Two polls of 1.5 s, with slack for answers on a loaded machine (the
// suites run in parallel, also under sanitizers).
const TWO_POLLS = 4000;

// The month-end print pack's section.
const PACK_LABELS = {
  zh: {
    packTitle: "🖨️ 月末报销打印包",
    packMonth: "月份",
    btnPack: "生成打印包",
    packNone: "归档中还没有发票。",
    packMaking: "正在生成打印包…",
    packWritten: "已生成：",
    packInvoices: "张发票",
    btnPackFolder: "打开文件夹",
    packDownload: "下载",
  },
  en: {
    packTitle: "🖨️ Month-end Print Pack",
    packMonth: "Month",
    btnPack: "Make print pack",
    packNone: "No invoices in the archive yet.",
    packMaking: "Making the print pack…",
    packWritten: "Written:",
    packInvoices: "invoice(s)",
    btnPackFolder: "Open folder",
    packDownload: "Download",
  },
};

const LABELS = {
  zh: {
    appTitle: "Tallybox 实时发票监控归档引擎",
    editionBadge: "Brindlecraft",
    subTitle: "单文件零依赖 · 纯本地安全处理",
    langBtn: "🌐 Switch to English",
    watchLabel: "📂 监控源文件夹（微信接收目录 / 浏览器下载目录）",
    outLabel: "🗄️ 归档目标文件夹（自动按年月分类 + 生成报销Excel）",
    btnStart: "▶ 启动实时监控",
    btnStop: "⏹ 停止监控",
    optSubfolders: "包含子文件夹",
    btnOpen: "📁 打开归档文件夹",
    btnScan: "⚡ 立即扫描现有存量PDF",
    btnClear: "🧹 清空日志",
    btnLedgerAdd: "补登台账",
    stat1: "本次已归档发票",
    stat2: "累计识别总金额",
    stat3: "拦截重复发票",
    invTitle: "本次归档发票",
    invDate: "日期",
    invSeller: "销售方",
    invAmount: "金额",
    invNumber: "发票号码",
    invCategory: "分类",
    invState: "状态",
    invEmpty: "本次尚未归档发票。",
    ...PACK_LABELS.zh,
  },
  en: {
    appTitle: "Tallybox Real-time Archiver",
    editionBadge: "Brindlecraft",
    subTitle: "Single Binary · 100% Local Privacy",
    langBtn: "🌐 切换为简体中文",
    watchLabel: "📂 Watch Directory (Downloads / Messenger Folder)",
    outLabel: "🗄️ Archive Destination (Auto Folder & Excel Ledger)",
    btnStart: "▶ Start Monitoring",
    btnStop: "⏹ Stop Monitoring",
    optSubfolders: "Include subfolders",
    btnOpen: "📁 Open Archive Folder",
    btnScan: "⚡ Scan Existing PDFs",
    btnClear: "🧹 Clear Logs",
    btnLedgerAdd: "Add missing rows",
    stat1: "Archived Invoices",
    stat2: "Total Amount Recognized",
    stat3: "Duplicates Blocked",
    invTitle: "Invoices Archived This Run",
    invDate: "Date",
    invSeller: "Seller",
    invAmount: "Amount",
    invNumber: "Number",
    invCategory: "Category",
    invState: "Status",
    invEmpty: "No invoices archived in this run yet.",
    ...PACK_LABELS.en,
  },
};

const TEXTS = {
  zh: {
    unit: " 张",
    ready: "引擎已就绪，请确认目录后点击“启动实时监控”。",
    started: "🚀 实时监控已启动！正在监听: ",
    archived: "✅ 已归档: [示例餐饮管理有限公司] | 金额: ¥1234.50 | 分类: 餐饮招待",
    stopped: "⏹ 实时监控已停止。",
    scanning: "⚡ 开始扫描目录中的存量 PDF...",
    duplicate: "⚠️ 拦截重复发票 [again.pdf] (号码: 24112000000012345678)",
    cleared: "日志已清空。",
  },
  en: {
    unit: "",
    ready: "Engine ready. Confirm directories and click Start Monitoring.",
    started: "🚀 Real-time monitoring started on: ",
    archived: "✅ Archived: [示例餐饮管理有限公司] | Amount: ¥1234.50 | Category: Dining",
    stopped: "⏹ Real-time monitoring stopped.",
    scanning: "⚡ Scanning existing PDFs in watch folder...",
    duplicate: "⚠️ Duplicate invoice blocked [again.pdf] (No: 24112000000012345678)",
    cleared: "Logs cleared.",
  },
};

// A VAT e-invoice printed by the browser itself, so the fixture comes from
// a real producer and needs nothing committed.
const INVOICE_HTML = `<!DOCTYPE html><meta charset="utf-8">
<body style="font-family: 'WenQuanYi Zen Hei', 'Noto Sans CJK SC', sans-serif">
<h1>电子发票（普通发票）</h1>
<p>发票号码：24112000000012345678</p>
<p>开票日期：2024年05月03日</p>
<p>购买方信息 名称： 示例科技有限公司</p>
<p>销售方信息 名称： 示例餐饮管理有限公司</p>
<p>餐饮服务 餐费 ¥1164.62 ¥69.88</p>
<p>价税合计（大写） 壹仟贰佰叁拾肆圆伍角 （小写）¥1234.50</p>
</body>`;

async function printInvoice(context, file, html = INVOICE_HTML) {
  const page = await context.newPage();
  await page.setContent(html);
  await page.pdf({ path: file, format: "A5" });
  await page.close();
}

// What the page shows, read in one go.
function snapshot(page) {
  return page.evaluate(() => {
    const $ = (id) => document.getElementById(id);
    const shown = (el) => getComputedStyle(el).display !== "none";
    const labels = {};
    document.querySelectorAll("[data-i18n]").forEach((el) => {
      labels[el.getAttribute("data-i18n")] = el.textContent;
    });
    return {
      title: document.title,
      labels,
      langBtn: $("langBtn").textContent,
      active: $("dot").classList.contains("active"),
      startShown: shown($("btnStart")),
      stopShown: shown($("btnStop")),
      watchDir: $("watchDir").value,
      outputDir: $("outputDir").value,
      watchDisabled: $("watchDir").disabled,
      outputDisabled: $("outputDir").disabled,
      subfolders: $("includeSubfolders").checked,
      subfoldersDisabled: $("includeSubfolders").disabled,
      count: $("statCount").textContent,
      amount: $("statAmount").textContent,
      dup: $("statDup").textContent,
      rows: Array.from($("logBox").children).map((r) => ({
        cls: r.className,
        text: r.textContent,
        level: r.lastElementChild ? r.lastElementChild.className : "",
      })),
      invoices: Array.from($("invRows").children).map((r) => ({
        check: r.classList.contains("check"),
        cells: Array.from(r.children).slice(0, 6).map((c) => c.textContent),
      })),
      invChecks: $("invChecks").textContent,
      atBottom: (() => {
        const b = $("logBox");
        return b.scrollHeight - b.scrollTop - b.clientHeight <= 1;
      })(),
    };
  });
}

async function until(page, what, predicate, timeoutMs = TWO_POLLS) {
  return waitFor(what, async () => {
    const s = await snapshot(page);
    return predicate(s) ? s : false;
  }, timeoutMs);
}

const lastRow = (s) => s.rows[s.rows.length - 1] || { text: "", level: "" };
const hasRow = (s, text) => s.rows.some((r) => r.text.includes(text));

async function pageInLanguage(t, locale, lang, other) {
  const texts = TEXTS[lang];
  const tb = await Tallybox.start();
  let context = null;
  t.after(async () => {
    if (context) await context.close();
    tb.close();
  });
  context = await launchBrowser(locale, path.join(tb.root, "profile"));
  // The server starts out in the other language, so the page's first call
  // has something to switch.
  await tb.api("/api/lang", { lang: other });
  assert.equal((await tb.status()).lang, other);

  const page = context.pages()[0] || (await context.newPage());
  const calls = [];
  page.on("request", (r) => {
    const u = new URL(r.url());
    if (u.pathname.startsWith("/api/")) {
      calls.push({ event: "request", method: r.method(), path: u.pathname,
                   body: r.postData(), type: r.headers()["content-type"] });
    }
  });
  page.on("response", (r) => {
    const u = new URL(r.url());
    if (u.pathname.startsWith("/api/")) {
      calls.push({ event: "response", path: u.pathname, status: r.status(),
                   tag: r.request().headers()["if-none-match"] });
    }
  });
  await page.goto(tb.url);

  // The default folders, typed in again: the page sends what the inputs hold.
  const watch = path.join(tb.home, "Downloads");
  const archive = path.join(tb.home, "Documents", "Tallybox-Archive");
  fs.mkdirSync(watch);
  const invoice = path.join(tb.root, "invoice.pdf");
  await printInvoice(context, invoice);

  await t.test("labels, title and language of the first call", async () => {
    const s = await until(page, "the first status document", (s) => s.rows.length === 1);
    assert.equal(s.title, LABELS[lang].appTitle);
    assert.equal(s.langBtn, LABELS[lang].langBtn);
    assert.deepEqual(s.labels, LABELS[lang]);
    assert.equal(lastRow(s).level, "log-ok");
    assert.ok(lastRow(s).text.endsWith(texts.ready), lastRow(s).text);
    assert.equal((await tb.status()).lang, lang);

    const first = calls[0];
    assert.deepEqual(first, { event: "request", method: "POST", path: "/api/lang",
                              body: JSON.stringify({ lang }), type: "application/json" });
    const langAnswered = calls.findIndex((c) => c.event === "response" && c.path === "/api/lang");
    const firstStatus = calls.findIndex((c) => c.event === "request" && c.path === "/api/status");
    assert.ok(langAnswered >= 0 && firstStatus > langAnswered, JSON.stringify(calls));
  });

  await t.test("idle state, filled inputs and counters", async () => {
    const s = await snapshot(page);
    assert.equal(s.active, false);
    assert.equal(s.startShown, true);
    assert.equal(s.stopShown, false);
    assert.equal(s.watchDir, watch);
    assert.equal(s.outputDir, archive);
    assert.equal(s.watchDisabled, false);
    assert.equal(s.count, "0" + texts.unit);
    assert.equal(s.dup, "0" + texts.unit);
    assert.equal(s.amount, "¥ 0.00");
  });

  await t.test("idle polls name the answer held and get 304, and skip the ledger check", async () => {
    const from = calls.length;
    const answers = () => calls.slice(from).filter((c) => c.event === "response");
    await waitFor("two more polls", () =>
      answers().filter((c) => c.path === "/api/status").length >= 2, TWO_POLLS);
    const polls = answers().filter((c) => c.path === "/api/status" || c.path === "/api/invoices");
    assert.ok(polls.every((c) => c.status === 304 && c.tag), JSON.stringify(polls));
    assert.ok(!answers().some((c) => c.path === "/api/ledger-check"), JSON.stringify(answers()));
  });

  await t.test("an emptied input is filled again, a typed one is kept", async () => {
    await page.fill("#watchDir", "/typed/not/started");
    await page.fill("#outputDir", "");
    const s = await until(page, "the refilled input", (s) => s.outputDir === archive);
    assert.equal(s.watchDir, "/typed/not/started");
    const polls = calls.filter((c) => c.path === "/api/status").length;
    await waitFor("another poll", () =>
      calls.filter((c) => c.path === "/api/status").length >= polls + 2, TWO_POLLS);
    assert.equal((await snapshot(page)).watchDir, "/typed/not/started");
  });

  await t.test("start: running state, disabled inputs, started line", async () => {
    // Sent exactly as typed; the server trims.
    await page.fill("#watchDir", watch + "  ");
    await page.fill("#outputDir", archive);
    await page.click("#btnStart");
    const s = await until(page, "the running state", (s) => s.active);
    assert.equal(s.startShown, false);
    assert.equal(s.stopShown, true);
    assert.equal(s.watchDisabled, true);
    assert.equal(s.outputDisabled, true);
    assert.equal(s.subfoldersDisabled, true);
    assert.equal(s.subfolders, false);
    assert.equal(s.watchDir, watch + "  ");
    const start = calls.find((c) => c.path === "/api/start");
    assert.deepEqual(JSON.parse(start.body), { watchDir: watch + "  ", outputDir: archive, lang });
    assert.equal(start.type, "application/json");
    assert.ok(lastRow(s).text.endsWith(texts.started + watch), lastRow(s).text);
    const doc = await tb.status();
    assert.equal(doc.running, true);
    assert.equal(doc.outputDir, archive);
  });

  await t.test("an archived invoice shows within two polls", async () => {
    fs.copyFileSync(invoice, path.join(watch, "invoice.pdf"));
    await waitFor("the archived invoice", async () => (await tb.status()).count === 1, 20000);
    const s = await until(page, "the new counters",
                          (s) => s.count === "1" + texts.unit && hasRow(s, texts.archived));
    assert.equal(s.amount, "¥ 1234.50");
    assert.equal(s.dup, "0" + texts.unit);
    assert.equal(lastRow(s).level, "log-ok");
    assert.ok(s.atBottom);
    fs.mkdirSync(ARTEFACTS, { recursive: true });
    await page.screenshot({ path: path.join(ARTEFACTS, `page-${lang}.png`), fullPage: true });
  });

  await t.test("stop: idle state, enabled inputs, stopped line", async () => {
    await page.click("#btnStop");
    const s = await until(page, "the idle state", (s) => !s.active);
    assert.equal(s.startShown, true);
    assert.equal(s.stopShown, false);
    assert.equal(s.watchDisabled, false);
    assert.equal(s.outputDisabled, false);
    assert.equal(lastRow(s).level, "log-warn");
    assert.ok(lastRow(s).text.endsWith(texts.stopped), lastRow(s).text);
    assert.equal((await tb.status()).running, false);
  });

  await t.test("scan: a duplicate is blocked and counted", async () => {
    fs.copyFileSync(invoice, path.join(watch, "again.pdf"));
    await page.click("text=" + LABELS[lang].btnScan);
    await until(page, "the scan line", (s) => hasRow(s, texts.scanning));
    const s = await until(page, "the duplicate", (s) => s.dup === "1" + texts.unit, 20000);
    assert.ok(hasRow(s, texts.duplicate), JSON.stringify(s.rows));
    assert.equal(s.count, "1" + texts.unit);
    assert.equal(s.amount, "¥ 1234.50");
    assert.ok(fs.existsSync(path.join(watch, "again.pdf")));
  });

  await t.test("open: the file manager gets the archive root, the page stays", async () => {
    const before = await snapshot(page);
    await page.click("text=" + LABELS[lang].btnOpen);
    await waitFor("the file manager", () => tb.opened().length === 2);
    assert.deepEqual(tb.opened().slice(1), [archive]);
    const after = await snapshot(page);
    assert.deepEqual(after.rows, before.rows);
  });

  await t.test("clear: one cleared line, counters kept", async () => {
    await page.click("text=" + LABELS[lang].btnClear);
    const s = await until(page, "the cleared log", (s) => s.rows.length === 1);
    assert.equal(s.rows[0].cls, "log-item");
    assert.ok(s.rows[0].text.endsWith(texts.cleared), s.rows[0].text);
    assert.equal(s.count, "1" + texts.unit);
    assert.equal(s.dup, "1" + texts.unit);
  });

  await t.test("stop, scan, clear and open send no body", async () => {
    const sent = calls.filter((c) => c.event === "request" &&
                              ["/api/stop", "/api/scan", "/api/clear", "/api/open"].includes(c.path));
    assert.deepEqual(sent.map((c) => c.path).sort(),
                     ["/api/clear", "/api/open", "/api/scan", "/api/stop"]);
    for (const c of sent) {
      assert.equal(c.method, "POST", c.path);
      assert.ok(c.body === null || c.body === undefined || c.body === "", c.path);
    }
  });

  await t.test("language button switches page and server", async () => {
    await page.click("#langBtn");
    const s = await until(page, "the other language", (s) =>
      s.title === LABELS[other].appTitle && s.count === "1" + TEXTS[other].unit &&
      lastRow(s).text.endsWith(TEXTS[other].cleared));
    assert.deepEqual(s.labels, LABELS[other]);
    assert.equal((await tb.status()).lang, other);
    // A later load in the same browser sets its own language again.
    await page.reload();
    await until(page, "the reloaded page", (s) => s.title === LABELS[lang].appTitle &&
                lastRow(s).text.endsWith(texts.cleared));
    assert.equal((await tb.status()).lang, lang);
  });

  if (lang === "en") {
    await t.test("narrow window: cards stack, buttons wrap", async () => {
      await page.setViewportSize({ width: 390, height: 844 });
      const layout = await page.evaluate(() => {
        const box = (el) => el.getBoundingClientRect();
        const cards = Array.from(document.querySelectorAll(".card")).map(box);
        const buttons = Array.from(document.querySelectorAll(".actions button"))
          .filter((b) => getComputedStyle(b).display !== "none").map(box);
        return {
          stacked: cards[1].top >= cards[0].bottom,
          rows: new Set(buttons.map((b) => Math.round(b.top))).size,
          overflow: document.documentElement.scrollWidth > window.innerWidth,
        };
      });
      assert.equal(layout.stacked, true);
      assert.ok(layout.rows > 1, JSON.stringify(layout));
      assert.equal(layout.overflow, false);
      await page.screenshot({ path: path.join(ARTEFACTS, "page-narrow.png"), fullPage: true });
    });
  }
}

test("page in a Chinese browser (zh-CN)", async (t) => {
  await pageInLanguage(t, "zh-CN", "zh", "en");
});

test("page in an English browser (en-US)", async (t) => {
  await pageInLanguage(t, "en-US", "en", "zh");
});

test("status documents shown as sent; failures leave the page", async (t) => {
  const tb = await Tallybox.start();
  let context = null;
  t.after(async () => {
    if (context) await context.close();
    tb.close();
  });
  context = await launchBrowser("fr-FR", path.join(tb.root, "profile"));
  const page = context.pages()[0] || (await context.newPage());
  // Served as sent by this route; null means refuse, a string is sent raw.
  let answer = null;
  await page.route("**/api/status", (route) => {
    if (answer === null) return route.abort();
    return route.fulfill({
      status: 200,
      contentType: "application/json",
      body: typeof answer === "string" ? answer : JSON.stringify(answer),
    });
  });
  const logs = [];
  for (let i = 0; i < 100; i++) {
    logs.push(`<span class="log-time">[09:00:${String(i % 60).padStart(2, "0")}]</span>` +
              `<span class="log-${i % 2 ? "warn" : "err"}">line ${i} &lt;b&gt; &amp;</span>`);
  }
  answer = { running: true, watchDir: "/in", outputDir: "/out", count: 3, dupCount: 12,
             totalAmount: 1234.5, logs };
  await page.goto(tb.url);

  await t.test("an fr-FR browser gets the English page", async () => {
    const s = await until(page, "the routed document", (s) => s.rows.length === 100);
    assert.equal(s.title, LABELS.en.appTitle);
    assert.equal((await tb.status()).lang, "en");
    assert.equal(s.count, "3");
    assert.equal(s.dup, "12");
    assert.equal(s.amount, "¥ 1234.50");
    assert.equal(s.active, true);
    assert.equal(s.rows[99].text, "[09:00:39]line 99 <b> &");
    assert.equal(s.rows[99].level, "log-warn");
    assert.ok(s.atBottom, "the log box is scrolled to its bottom");
  });

  await t.test("scrolling up lasts until the next document", async () => {
    await page.evaluate(() => { document.getElementById("logBox").scrollTop = 0; });
    answer = { ...answer, totalAmount: 1234567.125, count: 4 };
    const s = await until(page, "the next document", (s) => s.count === "4");
    assert.equal(s.amount, "¥ 1234567.13");
    assert.ok(s.atBottom);
  });

  await t.test("refused, non-JSON and null answers leave the page", async () => {
    const before = await snapshot(page);
    for (const bad of [null, "<html>oops</html>", "null", "[]"]) {
      answer = bad;
      const requests = [];
      const listener = (r) => { if (r.url().endsWith("/api/status")) requests.push(r); };
      page.on("request", listener);
      await waitFor("two more polls", () => requests.length >= 2, TWO_POLLS + 1000);
      page.off("request", listener);
      assert.deepEqual(await snapshot(page), before, String(bad));
    }
  });

  await t.test("an empty log empties the box", async () => {
    answer = { running: false, watchDir: "/in", outputDir: "/out", count: 0, dupCount: 0,
               totalAmount: 0, logs: [] };
    const s = await until(page, "the empty log", (s) => s.rows.length === 0);
    assert.equal(s.amount, "¥ 0.00");
    assert.equal(s.active, false);
  });
});

// The same invoice with its issue date left out and another number.
const NO_DATE_HTML = INVOICE_HTML.replace("<p>开票日期：2024年05月03日</p>", "")
  .replace("24112000000012345678", "24112000000087654321");

const INVOICE_TEXTS = {
  zh: { check: "待核对", ok: "✓ 已识别", why: "未找到日期", checks: "待核对 1 张" },
  en: { check: "Check", ok: "✓ Read", why: "date not found", checks: "1 to check" },
};

test("this run's invoices: a row without a date is marked, in both languages", async (t) => {
  const tb = await Tallybox.start();
  let context = null;
  t.after(async () => {
    if (context) await context.close();
    tb.close();
  });
  context = await launchBrowser("zh-CN", path.join(tb.root, "profile"));
  const page = context.pages()[0] || (await context.newPage());
  const queries = [];
  page.on("request", (r) => {
    const u = new URL(r.url());
    if (u.pathname === "/api/invoices") queries.push(u.searchParams.get("since"));
  });
  const watch = path.join(tb.root, "watch");
  const archive = path.join(tb.root, "archive");
  fs.mkdirSync(watch);
  await page.goto(tb.url);
  await until(page, "the empty table", (s) => s.rows.length === 1 && s.invoices.length === 0);
  await page.fill("#watchDir", watch);
  await page.fill("#outputDir", archive);
  await page.click("#btnStart");
  await waitFor("the running state", async () => (await tb.status()).running);
  await printInvoice(context, path.join(watch, "full.pdf"));
  await waitFor("the first invoice", async () => (await tb.status()).count === 1, 20000);
  await printInvoice(context, path.join(watch, "nodate.pdf"), NO_DATE_HTML);
  await waitFor("the second invoice", async () => (await tb.status()).count === 2, 20000);
  const today = new Date();
  const todayText = [today.getFullYear(), String(today.getMonth() + 1).padStart(2, "0"),
                     String(today.getDate()).padStart(2, "0")].join("-");

  for (const lang of ["zh", "en"]) {
    await t.test(`table in ${lang}`, async () => {
      if (lang === "en") await page.click("#langBtn");
      const texts = INVOICE_TEXTS[lang];
      const s = await until(page, "both rows", (s) =>
        s.invoices.length === 2 && s.labels.invTitle === LABELS[lang].invTitle &&
        s.invoices[0].cells[5].startsWith(texts.check));
      // Newest first: the one without a date, filed under today. The
      // category is the filed record's, in the language it was filed in.
      assert.deepEqual(s.invoices[0], {
        check: true,
        cells: [todayText, "示例餐饮管理有限公司", "¥ 1234.50", "24112000000087654321",
                "餐饮招待", texts.check + texts.why],
      });
      assert.deepEqual(s.invoices[1], {
        check: false,
        cells: ["2024-05-03", "示例餐饮管理有限公司", "¥ 1234.50", "24112000000012345678",
                "餐饮招待", texts.ok],
      });
      assert.equal(s.invChecks, texts.checks);
      fs.mkdirSync(ARTEFACTS, { recursive: true });
      await page.screenshot({ path: path.join(ARTEFACTS, `page-invoices-${lang}.png`),
                              fullPage: true });
    });
  }

  await t.test("polls ask only for newer entries", async () => {
    const n = queries.length;
    await waitFor("two more polls", () => queries.length >= n + 2, TWO_POLLS);
    assert.equal(queries[0], "0");
    assert.equal(queries[queries.length - 1], "2");
    assert.equal((await snapshot(page)).invoices.length, 2);
  });

  await t.test("a row's button shows that invoice's folder", async () => {
    await page.click("#invRows tr:nth-child(2) button");
    await waitFor("the file manager", () => tb.opened().length === 2);
    assert.equal(tb.opened()[1], path.join(archive, "2024-05", "餐饮招待"));
  });
});

test("folders typed and started come back after a restart", async (t) => {
  const first = await Tallybox.start();
  let second = null;
  let context = null;
  t.after(async () => {
    if (context) await context.close();
    if (second) second.close();
    first.close();
  });
  context = await launchBrowser("en-US", path.join(first.root, "profile"));
  const page = context.pages()[0] || (await context.newPage());
  await page.goto(first.url);
  await until(page, "the defaults", (s) => s.watchDir === path.join(first.home, "Downloads"));
  const watch = path.join(first.root, "my-inbox");
  const archive = path.join(first.root, "my-archive");
  fs.mkdirSync(watch);
  await page.fill("#watchDir", watch);
  await page.fill("#outputDir", archive);
  await page.check("#includeSubfolders");
  const started = page.waitForRequest((r) => r.url().endsWith("/api/start"));
  await page.click("#btnStart");
  assert.deepEqual(JSON.parse((await started).postData()),
                   { watchDir: watch, outputDir: archive, lang: "en", includeSubfolders: true });
  const running = await until(page, "the running state", (s) => s.active);
  assert.equal(running.subfolders, true);
  assert.equal((await first.status()).includeSubfolders, true);

  // The same user starts the program again after it was ended.
  first.proc.kill("SIGKILL");
  await new Promise((resolve) => first.proc.once("exit", resolve));
  second = await Tallybox.start(first.home);
  // The same address, so the browser's storage for it is the same.
  assert.equal(second.url, first.url);
  const doc = await second.status();
  assert.equal(doc.watchDir, path.join(first.home, "Downloads"));
  await page.reload();
  const s = await until(page, "the remembered folders", (s) =>
    s.rows.length === 1 && s.watchDir !== "");
  assert.equal(s.watchDir, watch);
  assert.equal(s.outputDir, archive);
  assert.equal(s.subfolders, true);
  assert.equal(s.active, false);

  await t.test("a program that holds other folders keeps them", async () => {
    const other = path.join(first.root, "other");
    await second.api("/api/start", { watchDir: other, outputDir: other, lang: "en" });
    await second.api("/api/stop", {});
    await page.reload();
    const s = await until(page, "the program's folders", (s) => s.watchDir !== "");
    assert.equal(s.watchDir, other);
    assert.equal(s.outputDir, other);
    assert.equal(s.subfolders, false);
  });
});

// The month-end print pack's section: the months to choose from, the pack
// made and downloaded in the page's language, a refusal shown in it.
const PACK_TEXTS = {
  zh: { file: "2024-05_报销打印包.pdf", refused: "2024-13 没有已归档的发票" },
  en: { file: "2024-05_Reimbursement_Pack.pdf", refused: "No archived invoices in 2024-13" },
};

function packView(page) {
  return page.evaluate(() => {
    const $ = (id) => document.getElementById(id);
    const shown = (el) => getComputedStyle(el).display !== "none";
    return {
      months: Array.from($("packMonth").options).map((o) => o.value),
      none: shown($("packNone")),
      disabled: $("btnPack").disabled,
      done: shown($("packDone")),
      file: $("packFile").textContent,
      invoices: $("packInvoices").textContent,
      total: $("packTotal").textContent,
      href: $("packDownload").getAttribute("href"),
      error: shown($("packError")) ? $("packError").textContent : "",
    };
  });
}

test("the month's print pack from the page, in both languages", async (t) => {
  const tb = await Tallybox.start();
  let context = null;
  t.after(async () => {
    if (context) await context.close();
    tb.close();
  });
  context = await launchBrowser("zh-CN", path.join(tb.root, "profile"));
  const page = context.pages()[0] || (await context.newPage());
  const watch = path.join(tb.root, "watch");
  const archive = path.join(tb.root, "archive");
  fs.mkdirSync(watch);
  await page.goto(tb.url);

  await t.test("nothing to choose before anything is filed", async () => {
    const v = await waitFor("the empty choice", async () => {
      const v = await packView(page);
      return v.none ? v : false;
    });
    assert.deepEqual(v.months, []);
    assert.equal(v.disabled, true);
  });

  await page.fill("#watchDir", watch);
  await page.fill("#outputDir", archive);
  await page.click("#btnStart");
  await waitFor("the running state", async () => (await tb.status()).running);
  await printInvoice(context, path.join(watch, "full.pdf"));
  await waitFor("the invoice", async () => (await tb.status()).count === 1, 20000);

  for (const lang of ["zh", "en"]) {
    await t.test(`made and downloaded in ${lang}`, async () => {
      if (lang === "en") await page.click("#langBtn");
      await waitFor("the month to choose", async () => {
        const v = await packView(page);
        return v.months[0] === "2024-05" && !v.disabled;
      }, 8000);
      await page.click("#btnPack");
      const v = await waitFor("the pack", async () => {
        const v = await packView(page);
        return v.done ? v : false;
      }, 20000);
      const file = PACK_TEXTS[lang].file;
      assert.equal(v.file, file);
      assert.equal(v.invoices, "1");
      assert.equal(v.total, "1234.50");
      assert.equal(v.href, `/api/pack/file?month=2024-05&lang=${lang}`);
      assert.equal(v.error, "");
      const [download] = await Promise.all([page.waitForEvent("download"),
                                            page.click("#packDownload")]);
      assert.equal(download.suggestedFilename(), file);
      assert.deepEqual(fs.readFileSync(await download.path()),
                       fs.readFileSync(path.join(archive, file)));
      fs.mkdirSync(ARTEFACTS, { recursive: true });
      await page.screenshot({ path: path.join(ARTEFACTS, `page-pack-${lang}.png`), fullPage: true });
      if (lang === "zh") {
        const opened = tb.opened().length;
        await page.click("text=" + PACK_LABELS.zh.btnPackFolder);
        await waitFor("the file manager", () => tb.opened().length === opened + 1);
        assert.equal(tb.opened()[opened], archive);
      }
    });
  }

  await t.test("a refusal in the page's language", async () => {
    await page.route("**/api/pack", (route) => route.fulfill({
      status: 400,
      contentType: "application/json",
      body: JSON.stringify({ error: PACK_TEXTS.en.refused, errorZh: PACK_TEXTS.zh.refused,
                             errorEn: PACK_TEXTS.en.refused }),
    }));
    await page.click("#btnPack");
    const v = await waitFor("the refusal", async () => {
      const v = await packView(page);
      return v.error === PACK_TEXTS.en.refused ? v : false;
    });
    assert.equal(v.done, false);
    await page.click("#langBtn");
    await waitFor("the refusal in Chinese",
                  async () => (await packView(page)).error === PACK_TEXTS.zh.refused);
  });
});
