// Drives the viewer page in headless Chromium for page_net_test.cpp (see there for the line protocol).
// usage: node page_driver.js <scenario> <XDG_CONFIG_HOME> <source dir> <screenshot dir>
"use strict";
const crypto = require("crypto");
const fs = require("fs");
const path = require("path");
const readline = require("readline");

const [scenario, configHome, sourceDir, shotsDir] = process.argv.slice(2);
const puppeteer = require(path.join(sourceDir, "tests/tools/npm/node_modules/puppeteer-core"));
const msgpack = require(path.join(sourceDir, "assets/web/node_modules/@msgpack/msgpack"));
const URL = "https://127.0.0.1:8443/";

// ---- talking to the test ----
const replies = [];
let wake = null;
readline.createInterface({ input: process.stdin }).on("line", (line) => {
  replies.push(line);
  if (wake) wake();
});
function say(line) { process.stdout.write(line.replace(/\n/g, " ") + "\n"); }
async function host(request) {
  say("do " + JSON.stringify(request));
  while (!replies.length) await new Promise((r) => (wake = r));
  return JSON.parse(replies.shift().slice(5));
}
function check(what, ok, detail) { say((ok ? "ok " : "fail ") + what + (ok ? "" : ": " + JSON.stringify(detail))); }
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// ---- the browser ----
function spki() {
  const pem = fs.readFileSync(path.join(configHome, "NembraViewerPro", "webserver-cert.pem"));
  const der = new crypto.X509Certificate(pem).publicKey.export({ type: "spki", format: "der" });
  return crypto.createHash("sha256").update(der).digest("base64");
}
async function launch() {
  return puppeteer.launch({
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: ["--no-sandbox", "--disable-dev-shm-usage", "--ignore-certificate-errors-spki-list=" + spki()],
    defaultViewport: { width: 1280, height: 800 },
  });
}
async function open(context, viewport) {
  const page = await context.newPage();
  if (viewport) await page.setViewport(viewport);
  page.on("console", (m) => { if (m.type() === "error") say("console: " + m.text()); });
  page.on("pageerror", (e) => say("fail page script error: " + e.message));
  await page.goto(URL, { waitUntil: "load" });
  await connected(page);
  return page;
}
async function until(page, fn, arg, timeout = 5000) {
  try {
    await page.waitForFunction(fn, { timeout, polling: 20 }, arg);
    return true;
  } catch (e) {
    return false;
  }
}
const connected = (page, timeout) => until(page, () => document.getElementById("status").textContent === "● Connected", null, timeout);
const textOf = (page, sel) => page.$eval(sel, (e) => e.textContent);
const shown = (page, sel) => page.$eval(sel, (e) => e.checkVisibility());
const textIs = (page, sel, want, timeout) => until(page, ([s, w]) => document.querySelector(s).textContent === w, [sel, want], timeout);

// ---- display ----
async function display(browser) {
  const page = await open(browser.defaultBrowserContext());
  const source = await page.evaluate(() => document.documentElement.outerHTML);
  check("the page puts no text in as markup", !/innerHTML|outerHTML\s*=|insertAdjacentHTML|document\.write|\beval\(|new Function/.test(source));
  check("secure context with crypto.subtle", await page.evaluate(() => window.isSecureContext && !!crypto.subtle));
  check("starts in Big Display without the grid", !(await shown(page, "#decks")) && (await page.evaluate(() => document.body.dataset.mode || "0")) === "0");

  await host({ do: "timecode", h: 1, m: 2, s: 3, f: 4 });
  check("master timecode", await textIs(page, "#tc", "01:02:03:04"), await textOf(page, "#tc"));

  await host({ do: "cue", beat: true, time: 7, name: "Drop" });
  check("beat cue", await until(page, () => document.getElementById("cue-value").textContent === "07" &&
    document.getElementById("cue-unit").textContent === "Beats" && document.getElementById("cue-name").textContent === "Drop"));
  await host({ do: "cue", beat: false, time: 3725, name: "Outro" });
  check("seconds cue", await until(page, () => document.getElementById("cue-value").textContent === "01:02:05" &&
    document.getElementById("cue-unit").textContent === "Secs"), await textOf(page, "#cue-value"));

  check("now playing hidden at start", !(await shown(page, "#np")));
  await host({ do: "track", title: "Song <b>one</b>", artist: "Artist & co", elapsed: 59, remaining: 3600 });
  check("track with times", await until(page, () => document.getElementById("np-elapsed").textContent === "0:59" &&
    document.getElementById("np-remaining").textContent === "-1:00:00") && await shown(page, "#np-times"));
  check("track title and artist as text", (await textOf(page, "#np-title")) === "Song <b>one</b>" &&
    (await textOf(page, "#np-artist")) === "Artist & co" && (await page.$$("#np b")).length === 0);
  await host({ do: "track", title: "Song two", artist: "" });
  check("times row hidden while elapsed is nil", await until(page, () => document.getElementById("np-title").textContent === "Song two") &&
    !(await shown(page, "#np-times")) && !(await shown(page, "#np-artist")) && await shown(page, "#np"));
  await host({ do: "track", title: "", artist: "x" });
  check("empty title hides the panel", await until(page, () => !document.getElementById("np").checkVisibility()));

  await host({ do: "mode", mode: 1 });
  check("mode 1 shows the grid", await until(page, () => document.getElementById("decks").checkVisibility()));
  const visibleCards = () => page.$$eval(".card", (cs) => cs.filter((c) => c.checkVisibility()).map((c) => c.dataset.block));
  check("cards 1 to 4 before any deck frame", JSON.stringify(await visibleCards()) === JSON.stringify(["deck-1", "deck-2", "deck-3", "deck-4"]), await visibleCards());
  await host({ do: "deck", deck: 5, h: 10, m: 20, s: 30, f: 15, elapsed: 65.7, remaining: 3.5, title: "Five", artist: "" });
  await host({ do: "deck", deck: 6, h: 0, m: 0, s: 0, f: 0, elapsed: 3600, remaining: 0, title: "", artist: "Six artist" });
  await host({ do: "deck", deck: 7, h: 9, m: 9, s: 9, f: 9, elapsed: 1, remaining: 1, title: "Seven", artist: "" });
  await host({ do: "timecode", h: 5, m: 6, s: 7, f: 8 });
  await textIs(page, "#tc", "05:06:07:08");
  const card5 = await page.$eval('[data-block="deck-5"]', (c) => [...c.querySelectorAll(".card-title,.card-tc,.time-value")].map((e) => e.textContent));
  check("deck 5 appears on its first frame", JSON.stringify(card5) === JSON.stringify(["Five", "10:20:30:15", "1:05", "-0:03"]), card5);
  const card6 = await page.$eval('[data-block="deck-6"]', (c) => [c.querySelector(".card-title").textContent, c.querySelector(".card-artist").textContent, c.querySelectorAll(".time-value")[0].textContent]);
  check("deck 6 with an em dash for no title", JSON.stringify(card6) === JSON.stringify(["—", "Six artist", "1:00:00"]), card6);
  check("deck 7 ignored", (await visibleCards()).length === 6 && !(await page.evaluate(() => document.body.textContent.includes("Seven"))));

  await host({ do: "mode", mode: 0 });
  check("mode 0 removes the grid", await until(page, () => !document.getElementById("decks").checkVisibility()) && await shown(page, "#tc"));
  check("no markup from frames in the page", (await page.$$("#np b, .card b")).length === 0);
}

// ---- context menu ----
const menuLabels = (page) => page.$$eval("#menu .menu-item", (items) => items.map((i) => i.textContent));
const menuOpen = (page) => page.$eval("#menu", (m) => !m.hidden);
async function rightClick(page, x, y, shift) {
  if (shift) await page.keyboard.down("Shift");
  await page.mouse.click(x, y, { button: "right" });
  if (shift) await page.keyboard.up("Shift");
}
const cookie = (page) => page.evaluate(() => (document.cookie.match(/(?:^|; )nbv_hidden=([^;]*)/) || [null, null])[1]);
async function clickItem(page, label) {
  const items = await page.$$("#menu .menu-item");
  for (const item of items) if ((await item.evaluate((i) => i.textContent)).endsWith(label)) return item.click();
  throw new Error("no menu item " + label);
}

async function menu(browser) {
  const page = await open(browser.defaultBrowserContext());
  await rightClick(page, 640, 300);
  check("right-click lists what Big Display allows", JSON.stringify(await menuLabels(page)) === JSON.stringify(["✓Timecode", "✓Next cue", "Show all"]), await menuLabels(page));
  await page.keyboard.press("Escape");
  check("Escape closes the menu", !(await menuOpen(page)));

  await host({ do: "track", title: "Song", artist: "A", elapsed: 1, remaining: 2 });
  await host({ do: "mode", mode: 1 });
  await host({ do: "deck", deck: 5, h: 0, m: 0, s: 1, f: 0, elapsed: 1, remaining: 2, title: "Five", artist: "" });
  await until(page, () => document.querySelector('[data-block="deck-5"]').checkVisibility());
  await rightClick(page, 640, 300);
  const want = ["Timecode", "Now playing", "Now playing times", "Next cue", "Deck 1", "Deck 2", "Deck 3", "Deck 4", "Deck 5", "Deck timecodes", "Show all"];
  check("Deck Grid lists cards that have shown and the deck timecodes", JSON.stringify((await menuLabels(page)).map((l) => l.replace("✓", ""))) === JSON.stringify(want), await menuLabels(page));
  check("the first item has the focus", await page.evaluate(() => document.activeElement === document.querySelector("#menu .menu-item")));

  await clickItem(page, "Timecode");
  await clickItem(page, "Deck 2");
  check("items hide blocks and the menu stays open", await menuOpen(page) && !(await shown(page, "#tc")) &&
    !(await shown(page, '[data-block="deck-2"]')) && !(await menuLabels(page)).includes("✓Timecode"));
  check("the cookie holds the hidden ids", decodeURIComponent(await cookie(page)) === "timecode,deck-2", await cookie(page));
  await clickItem(page, "Deck timecodes");
  check("deck timecodes hide on every card, titles stay", await page.$$eval(".card-tc", (t) => t.every((e) => !e.checkVisibility())) &&
    await page.$eval('[data-block="deck-1"] .card-title', (e) => e.checkVisibility()));
  await clickItem(page, "Deck timecodes");
  await page.mouse.click(200, 200);
  check("a press outside closes the menu", !(await menuOpen(page)));

  await page.reload({ waitUntil: "domcontentloaded" });
  check("a reload starts with timecode and deck 2 hidden", await page.evaluate(() =>
    document.querySelector('[data-block="timecode"]').hasAttribute("data-hidden") &&
    document.querySelector('[data-block="deck-2"]').hasAttribute("data-hidden")));
  await connected(page);
  await rightClick(page, 1278, 798);
  const box = await page.$eval("#menu", (m) => m.getBoundingClientRect().toJSON());
  check("the menu stays 4 px inside the window", box.right <= 1276.5 && box.bottom <= 796.5 && box.left >= 4 && box.top >= 4, box);
  await clickItem(page, "Show all");
  check("Show all shows everything, deletes the cookie and closes", !(await menuOpen(page)) && (await cookie(page)) === null && await shown(page, "#tc"));

  await rightClick(page, 640, 300, true);
  check("Shift+right-click keeps the browser's menu", !(await menuOpen(page)));
  await rightClick(page, 1200, 770);  // on the chat hint
  check("right-click on the chat hint keeps the browser's menu", !(await menuOpen(page)));

  const client = await page.createCDPSession();
  await client.send("Emulation.setTouchEmulationEnabled", { enabled: true, maxTouchPoints: 1 });
  const touch = (type, x, y) => client.send("Input.dispatchTouchEvent", { type, touchPoints: type === "touchEnd" ? [] : [{ x, y }] });
  await touch("touchStart", 640, 300);
  await sleep(650);
  check("a 500 ms touch opens the menu", await menuOpen(page));
  await touch("touchEnd");
  await page.keyboard.press("Escape");
  await touch("touchStart", 640, 300);
  await sleep(200);
  await touch("touchEnd");
  await sleep(500);
  check("a short touch does not", !(await menuOpen(page)));
  await touch("touchStart", 640, 300);
  await touch("touchMove", 660, 300);
  await sleep(650);
  await touch("touchEnd");
  check("a touch that moves does not", !(await menuOpen(page)));
}

// ---- reconnect ----
async function reconnect(browser) {
  const context = browser.defaultBrowserContext();
  const page = await context.newPage();
  await page.evaluateOnNewDocument(() => {
    const Real = window.WebSocket;
    window.__sockets = 0;
    window.WebSocket = function (...a) { window.__sockets++; return new Real(...a); };
    Object.assign(window.WebSocket, { CONNECTING: 0, OPEN: 1, CLOSING: 2, CLOSED: 3 });
  });
  await page.goto(URL);
  await connected(page);
  await host({ do: "timecode", h: 1, m: 2, s: 3, f: 4 });
  await textIs(page, "#tc", "01:02:03:04");
  await host({ do: "stop" });
  check("stopping the server shows Disconnected", await textIs(page, "#status", "● Disconnected"));
  const before = await page.evaluate(() => window.__sockets);
  await sleep(3500);
  const tries = (await page.evaluate(() => window.__sockets)) - before;
  check("one attempt a second while the server is away", tries >= 2 && tries <= 5, tries);
  await host({ do: "start" });
  const back = Date.now();
  const again = await connected(page, 4000);
  check("reconnects about a second after the server returns", again && Date.now() - back < 2500, Date.now() - back);
  check("values kept", (await textOf(page, "#tc")) === "01:02:03:04");

  // A background tab whose socket closed while it slept.
  const other = await open(context);
  const client = await other.createCDPSession();
  await client.send("Page.setWebLifecycleState", { state: "frozen" });
  await host({ do: "stop" });
  await sleep(500);
  await host({ do: "start" });
  await sleep(1500);
  await client.send("Page.setWebLifecycleState", { state: "active" });
  await other.bringToFront();
  await host({ do: "timecode", h: 2, m: 0, s: 0, f: 0 });
  const shownAt = Date.now();
  check("a background tab reconnects when shown again", await connected(other, 4000) && Date.now() - shownAt < 2500);
  await sleep(300);
  await host({ do: "timecode", h: 3, m: 0, s: 0, f: 0 });
  check("and gets frames again", await textIs(other, "#tc", "03:00:00:00", 3000));
}

// ---- chat ----
const rowsOf = (page) => page.$$eval("#chat-list .row", (rows) => rows.map((r) => r.textContent));
async function openPanel(page) {
  if (!(await page.$eval("#chat", (c) => c.classList.contains("open")))) {
    await page.click("body", { offset: { x: 5, y: 5 } }).catch(() => {});
    await page.keyboard.press("/");
  }
}
async function setKey(page, key) {
  await openPanel(page);
  await page.click("#chat-gear");
  await page.$eval("#key-field", (f, k) => (f.value = k), key);
  await page.click("#key-save");
  await until(page, () => document.getElementById("key-backdrop").hidden);
  await sleep(100);
}
async function send(page, name, message) {
  await openPanel(page);
  await page.$eval("#chat-name", (f, n) => (f.value = n), name);
  await page.click("#chat-message");
  await page.keyboard.type(message);
  await page.keyboard.press("Enter");
}
const hasRow = (page, text, timeout = 4000) => until(page, (t) => [...document.querySelectorAll("#chat-list .row")].some((r) => r.textContent === t), text, timeout);
const countRows = (page, text) => page.$$eval("#chat-list .row", (rows, t) => rows.filter((r) => r.textContent === t).length, text);
function sealFor(key, line) {
  const raw = Buffer.alloc(32);
  Buffer.from(key, "utf8").copy(raw, 0, 0, 32);
  const nonce = crypto.randomBytes(12);
  const c = crypto.createCipheriv("aes-256-gcm", raw, nonce);
  const body = Buffer.concat([c.update(Buffer.from(msgpack.encode(line))), c.final()]);
  return Buffer.concat([nonce, body, c.getAuthTag()]).toString("hex");
}

async function chat(browser) {
  const a = await open(await browser.createBrowserContext());
  const b = await open(await browser.createBrowserContext());
  await a.keyboard.press("/");
  check("\"/\" opens the panel with the focus in the empty name field", await a.evaluate(() =>
    document.getElementById("chat").classList.contains("open") && document.activeElement.id === "chat-name" && document.getElementById("hint").hidden));
  check("the all-zero key is announced", await hasRow(a, "Chat is not encrypted: no encryption key is set."));

  const k40 = "0123456789abcdef0123456789abcdef01234567";
  await host({ do: "program_key", key: k40 });
  await setKey(a, k40);
  await setKey(b, k40);
  check("the key text is stored nowhere readable", !(await a.evaluate((k) => JSON.stringify(localStorage) + document.cookie, k40)).includes("0123"));
  check("lan peer ready", (await host({ do: "lan_listen", key: k40, seconds: 6 })) === "ready");
  await send(a, "Ann <i>", "hi <b>there</b> & /x");
  const line = "Ann <i>: hi <b>there</b> & /x";
  check("page A's message comes back once to A and B", await hasRow(a, line) && await hasRow(b, line) && (await countRows(a, line)) === 1 && (await countRows(b, line)) === 1);
  check("markup stays text", (await a.$$("#chat-list i, #chat-list .row b b")).length === 0);
  const lan = await host({ do: "lan_lines" });
  check("the LAN peer decrypts page A's message", lan.length === 1 && lan[0].includes('"message": "hi <b>there</b> & /x"') && lan[0].includes('"sender": "Ann <i>"'), lan);
  const rows = await host({ do: "program_rows" });
  check("the program decrypts page A's message", rows.some((r) => r.sender === "Ann <i>" && r.message === "hi <b>there</b> & /x"), rows);
  await sleep(300);
  check("and shows it once", (await countRows(a, line)) === 1);

  await host({ do: "program_send", sender: "Desk", message: "from the desk" });
  check("the program's message shows on both pages", await hasRow(a, "Desk: from the desk") && await hasRow(b, "Desk: from the desk"));
  await host({ do: "lan_seal", key: k40, sender: "Peer", message: "from the LAN" });
  check("the LAN peer's message shows on both pages", await hasRow(a, "Peer: from the LAN") && await hasRow(b, "Peer: from the LAN"));

  // Key sizes and texts both ends must agree on.
  for (const key of ["0123456789abcdef", "", "ключ-ключ-ключ-ключ-ключ-ключ"]) {
    await host({ do: "program_key", key });
    await setKey(a, key);
    const m = "key of " + Buffer.byteLength(key) + " bytes";
    await send(a, "Ann", m);
    let ok = false;
    for (let i = 0; i < 100 && !ok; i++) {
      ok = (await host({ do: "program_rows" })).some((r) => r.message === m);
      if (!ok) await sleep(50);
    }
    await host({ do: "program_send", sender: "Desk", message: "back: " + m });
    check(m + " works both ways", ok && await hasRow(a, "Desk: back: " + m));
  }

  // B keeps the 40-byte key: three frames it cannot read set the alert, one it can clears it.
  await setKey(b, k40);
  const gear = (page) => page.$eval("#chat-gear", (g) => [g.classList.contains("alert"), g.title]);
  for (let i = 0; i < 2; i++) await host({ do: "program_send", sender: "Desk", message: "unreadable " + i });
  await hasRow(a, "Desk: unreadable 1");
  check("two failures leave the gear alone", JSON.stringify(await gear(b)) === JSON.stringify([false, "Settings"]), await gear(b));
  await host({ do: "program_send", sender: "Desk", message: "unreadable 2" });
  check("the third failure sets the alert", await until(b, () => document.getElementById("chat-gear").title === "Wrong encryption key — click to update") &&
    (await gear(b))[0] && await b.$eval("#chat-gear", (g) => getComputedStyle(g).color === "rgb(239, 68, 68)"));
  await host({ do: "chat_data", hex: sealFor(k40, { sender: "Desk", message: "readable", timestamp: 1 }) });
  check("one good frame clears it", await hasRow(b, "Desk: readable") && JSON.stringify(await gear(b)) === JSON.stringify([false, "Settings"]));
  for (let i = 0; i < 3; i++) await host({ do: "chat_data", hex: sealFor("other", { sender: "X", message: "y", timestamp: 1 }) });
  await until(b, () => document.getElementById("chat-gear").classList.contains("alert"));
  await setKey(b, "anything");
  check("a save clears it", JSON.stringify(await gear(b)) === JSON.stringify([false, "Settings"]));

  // The list keeps the newest 200 rows.
  const last = "ключ-ключ-ключ-ключ-ключ-ключ";
  for (let i = 0; i < 201; i++) await host({ do: "chat_data", hex: sealFor(last, { sender: "N", message: "row " + i, timestamp: 1 }) });
  await hasRow(a, "N: row 200", 8000);
  const list = await rowsOf(a);
  check("the 201st row evicts the oldest", list.length === 200 && list[0] === "N: row 1" && list[199] === "N: row 200", [list.length, list[0], list[199]]);

  await a.$eval("#chat-message", (f) => (f.value = "   "));
  await a.focus("#chat-message");
  await a.keyboard.press("Enter");
  await sleep(200);
  check("a message of spaces is not sent and stays", (await a.$eval("#chat-message", (f) => f.value)) === "   " && (await rowsOf(a)).length === 200);
  await a.$eval("#chat-message", (f) => (f.value = ""));
  await a.type("#chat-message", "a/b");
  check("\"/\" in the message field is text", (await a.$eval("#chat-message", (f) => f.value)) === "a/b");

  await a.$eval("#chat-message", (f) => (f.value = ""));
  await send(a, "  ", "who am i");
  check("an empty name goes out as anonymous", await hasRow(a, "anonymous: who am i") && (await a.evaluate(() => localStorage.getItem("nbv.username"))) === "anonymous");
  await a.reload();
  await connected(a);
  check("the name is kept across a reload", (await a.$eval("#chat-name", (f) => f.value)) === "anonymous");
  await host({ do: "program_send", sender: "Desk", message: "after reload" });
  await openPanel(a);
  check("the saved key works after a reload", await hasRow(a, "Desk: after reload"));
  await a.click("#chat-gear");
  check("the key dialog opens empty with the focus", await a.evaluate(() => document.activeElement.id === "key-field" && document.activeElement.value === ""));
  await a.keyboard.press("Escape");
  check("Escape closes the dialog and the panel", await a.evaluate(() => document.getElementById("key-backdrop").hidden && !document.getElementById("chat").classList.contains("open")));
}

// ---- the whole program, fed by the YRP sender ----
async function program(browser) {
  const page = await open(browser.defaultBrowserContext());
  check("connected to the program", (await textOf(page, "#status")) === "● Connected");
  await host({ do: "yrp_play" });
  check("the program's timecode reaches the page", await until(page, () => document.getElementById("tc").textContent !== "00:00:00:00", null, 15000), await textOf(page, "#tc"));
  check("the live track reaches the page", await textIs(page, "#np-title", "Song", 15000), await textOf(page, "#np-title"));
  await setKey(page, "0123456789abcdef0123456789abcdef01234567");
  await send(page, "Ann <i>", "hello <b>program</b>");
  const line = "Ann <i>: hello <b>program</b>";
  check("the program decrypts the page's message and sends it back once", await hasRow(page, line, 8000) && (await sleep(300), (await countRows(page, line)) === 1));
  check("the program logs it", (await host({ do: "chat_log" })).includes("hello <b>program</b>"));
  await host({ do: "lan_chat", sender: "Peer", message: "from the LAN" });
  check("a LAN peer's message reaches the page through the program", await hasRow(page, "Peer: from the LAN", 8000));
}

// ---- screenshots for eyes ----
async function shots(browser) {
  fs.mkdirSync(shotsDir, { recursive: true });
  await host({ do: "timecode", h: 1, m: 2, s: 3, f: 4 });
  await host({ do: "cue", beat: false, time: 3725, name: "Drop the lights" });
  await host({ do: "track", title: "Midnight Express", artist: "Rida Dodu", elapsed: 125, remaining: 214 });
  await host({ do: "program_send", sender: "Desk", message: "Doors in five minutes <b>not bold</b>" });
  for (const [name, viewport] of [["wide", { width: 1280, height: 800 }], ["phone", { width: 390, height: 844, isMobile: true, hasTouch: true, deviceScaleFactor: 1 }]]) {
    const context = await browser.createBrowserContext();
    const page = await open(context, viewport);
    await host({ do: "mode", mode: 0 });
    await host({ do: "timecode", h: 1, m: 2, s: 3, f: 4 });
    await host({ do: "cue", beat: false, time: 3725, name: "Drop the lights" });
    await host({ do: "track", title: "Midnight Express", artist: "Rida Dodu", elapsed: 125, remaining: 214 });
    await textIs(page, "#tc", "01:02:03:04");
    await page.evaluate(() => document.fonts.ready);
    await page.screenshot({ path: path.join(shotsDir, name + "-big-display.png") });
    await host({ do: "mode", mode: 1 });
    for (let d = 1; d <= 6; d++)
      await host({ do: "deck", deck: d, h: d, m: 10 + d, s: 20 + d, f: d, elapsed: 30 * d, remaining: 400 - 30 * d, title: d === 3 ? "" : "Track number " + d, artist: d % 2 ? "Artist " + d : "" });
    await until(page, () => document.querySelector('[data-block="deck-6"]').checkVisibility());
    await page.screenshot({ path: path.join(shotsDir, name + "-deck-grid.png"), fullPage: true });
    await page.evaluate(() => window.scrollTo(0, 0));
    if (name === "phone") await page.tap("#hint"); else await page.click("#hint");
    check(name + ": no sideways scrolling", await page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth));
    await host({ do: "program_send", sender: "Desk", message: "Doors in five minutes <b>not bold</b>" });
    await host({ do: "program_send", sender: "Lights", message: "Strobe ready" });
    await hasRow(page, "Lights: Strobe ready");
    await sleep(400);
    await page.screenshot({ path: path.join(shotsDir, name + "-chat.png") });
    // Big Display with the chat still open, then back to the grid for the menu.
    await host({ do: "mode", mode: 0 });
    check(name + ": Big Display keeps the chat open", await until(page, () => !document.querySelector("#decks").checkVisibility()) &&
      await page.evaluate(() => document.getElementById("chat").classList.contains("open")));
    await sleep(200);
    await page.screenshot({ path: path.join(shotsDir, name + "-big-display-chat.png") });
    await host({ do: "mode", mode: 1 });
    await until(page, () => document.querySelector('[data-block="deck-6"]').checkVisibility());
    await page.mouse.click(Math.floor(viewport.width / 2), 200, { button: "right" });
    await page.click("#chat-close").catch(() => {});
    await sleep(100);
    await page.mouse.click(Math.floor(viewport.width / 2), 200, { button: "right" });
    await page.screenshot({ path: path.join(shotsDir, name + "-menu.png") });
    await context.close();
  }
  check("screenshots written to " + shotsDir, true);
}

(async () => {
  const browser = await launch();
  try {
    await { display, menu, reconnect, chat, shots, program }[scenario](browser);
  } catch (e) {
    say("fail " + scenario + " threw: " + (e && e.stack ? e.stack : e));
  } finally {
    await browser.close().catch(() => {});
    say("end");
    process.exit(0);
  }
})();
