// Browser side of web_page_bench.cpp: loads the viewer page, times its frame handler, and answers
// "stop <last timecode> <frames sent>" with one JSON line of figures.
// usage: node web_page_bench.js <XDG_CONFIG_HOME> <source dir>
"use strict";
const crypto = require("crypto");
const fs = require("fs");
const path = require("path");
const readline = require("readline");

const [configHome, sourceDir] = process.argv.slice(2);
const puppeteer = require(path.join(sourceDir, "tests/tools/npm/node_modules/puppeteer-core"));
const say = (line) => process.stdout.write(line + "\n");
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function spki() {
  const pem = fs.readFileSync(path.join(configHome, "NembraViewerPro", "webserver-cert.pem"));
  const der = new crypto.X509Certificate(pem).publicKey.export({ type: "spki", format: "der" });
  return crypto.createHash("sha256").update(der).digest("base64");
}

// Installed before the page's own script: times every call of a socket's message handler and
// notes when the master timecode first changes.
function instrument() {
  const bench = (window.__bench = { times: new Float64Array(1 << 17), n: 0, measuring: false, firstTimecode: -1 });
  // Wraps whatever handler the page sets on a socket's `on<event>`.
  const wrap = (event, around) => {
    const slot = Object.getOwnPropertyDescriptor(WebSocket.prototype, event);
    Object.defineProperty(WebSocket.prototype, event, {
      configurable: true,
      get() { return slot.get.call(this); },
      set(handler) { slot.set.call(this, function (e) { around(() => handler.call(this, e)); }); },
    });
  };
  wrap("onopen", (call) => {
    if (bench.socketOpen === undefined) bench.socketOpen = performance.now();
    call();
  });
  wrap("onmessage", (call) => {
    const t0 = performance.now();
    call();
    if (bench.measuring && bench.n < bench.times.length) bench.times[bench.n++] = performance.now() - t0;
  });
  document.addEventListener("DOMContentLoaded", () => {
    const tc = document.getElementById("tc");
    const seen = new MutationObserver(() => {
      seen.disconnect();
      requestAnimationFrame(() => (bench.firstTimecode = performance.now()));
    });
    seen.observe(tc, { childList: true, characterData: true, subtree: true });
  });
}

(async () => {
  const browser = await puppeteer.launch({
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: ["--no-sandbox", "--disable-dev-shm-usage", "--ignore-certificate-errors-spki-list=" + spki()],
    defaultViewport: { width: 1280, height: 800 },
  });
  try {
    const page = await browser.newPage();
    const cdp = await page.createCDPSession();
    const heap = async () => {
      await cdp.send("HeapProfiler.collectGarbage");
      return (await cdp.send("Runtime.getHeapUsage")).usedSize;
    };
    await page.evaluateOnNewDocument(instrument);
    await page.goto("https://127.0.0.1:8443/", { waitUntil: "load" });
    await page.waitForFunction(() => window.__bench.firstTimecode >= 0, { timeout: 10000 });
    const [firstTimecode, socketOpen, pageParsed] = await page.evaluate(() => [window.__bench.firstTimecode, window.__bench.socketOpen,
      performance.getEntriesByType("navigation")[0].domInteractive]);
    await sleep(1000);
    const heapBefore = await heap();
    await page.evaluate(() => (window.__bench.measuring = true));
    say("measuring");

    const [, lastText, sent] = await new Promise((resolve) =>
      readline.createInterface({ input: process.stdin }).on("line", (l) => { if (l.startsWith("stop ")) resolve(l.split(" ")); }));
    const stopAt = Date.now();
    await page.waitForFunction((t) => document.getElementById("tc").textContent === t, { polling: "raf", timeout: 10000 }, lastText);
    const lastFrameMs = Date.now() - stopAt;
    await page.evaluate(() => (window.__bench.measuring = false));
    const times = await page.evaluate(() => Array.from(window.__bench.times.subarray(0, window.__bench.n)));
    const heapAfter = await heap();
    times.sort((a, b) => a - b);
    const at = (q) => (times.length ? times[Math.min(times.length - 1, Math.floor(q * times.length))] : NaN);
    say(JSON.stringify({
      frames_sent: Number(sent),
      frames_handled: times.length,
      handling_p50_ms: at(0.5),
      handling_p99_ms: at(0.99),
      handling_max_ms: times.length ? times[times.length - 1] : NaN,
      last_frame_on_screen_ms: lastFrameMs,
      js_heap_growth_MB: (heapAfter - heapBefore) / (1024 * 1024),
      first_timecode_ms: firstTimecode,
      page_parsed_ms: pageParsed,
      socket_open_ms: socketOpen,
    }));
  } catch (e) {
    say(JSON.stringify({ error: String(e && e.message ? e.message : e) }));
    say("error " + String(e && e.message ? e.message : e));
  } finally {
    await browser.close().catch(() => {});
    process.exit(0);
  }
})();
