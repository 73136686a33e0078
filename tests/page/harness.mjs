// Test support for the page: assembles it with the built program, opens it in headless
// Chromium and stands in for the host bridge.
import { execFileSync } from "node:child_process";
import assert from "node:assert/strict";
import { after, before } from "node:test";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { createRequire } from "node:module";

const env = (name) => {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set; run these tests through ctest or tests/page/run`);
  return value;
};

export const sourceDir = env("WX_SOURCE_DIR");
export const mainExe = env("WX_MAIN_EXE");
export const artifactsDir = env("WX_ARTIFACTS_DIR");
const require = createRequire(path.join(env("WX_PAGE_DEPS"), "package.json"));
const { chromium } = require("playwright-core");

// The settings table as a fresh database holds it, with the entries the host adds (the
// screen-reader switch's setting, account safety's, the device identifier and the
// software mark).
export const defaultDict = Object.freeze({
  wechat_count: "2", moment_num: "100", moment_nickname_mode: "0", moment_nickname_in: "",
  moment_nickname_out: "", moment_mode: "1", moment_delay_time: "8", moment_num_2: "5",
  moment_refresh_time: "4", moment_delay_time_2: "12", moment_content1: "点赞", moment_content2: "1",
  moment_content3: "来了", moment_content4: "点赞点赞!", contract_num: "100", contract_skip_num: "0",
  contract_tag_mode: "0", contract_tag_in: "", contract_tag_out: "", contract_nickname_mode: "0",
  contract_message_mode: "0", contract_delay_time: "8", contract_content1: "你好",
  contract_content2: "您好", contract_content3: "好呀", contract_content4: "好久不见", wechat_path: "",
  share_code: "", wechat_token: "", wechat_nickname: "", wechat_screen_reader: "0", wechat4_send_key: "enter",
  // Account safety's settings, with the notice already confirmed (its own tests start unconfirmed).
  contract_daily_limit: "", moment_daily_like_limit: "", moment_daily_comment_limit: "",
  contract_no_repeat_days: "30", contract_templates_seen: "", contract_templates_since: "",
  safety_notice_confirmed: "1", mac: "A1b2C3d4E5f6G7h8I9j0K1l2M3n4O5",
  software: "wxassist", main_window_size: "", stop_key: "shift",
});

// Every method of the host API.
export const hostMethods = [
  "get_dict", "update_dict", "insert", "update", "select", "select_one", "remove",
  "wechat_login_sucess", "open_wechat_login", "login_out", "test_env", "load_html", "paste", "print",
  "install_edge", "minimize", "close", "begin_move", "begin_resize", "history_add", "history_get", "history_clear",
  "choose_wechat_exe", "choose_folder", "stop_task", "contract_run", "moment_run_refresh",
  "moment_run", "multi_run", "contract_preview", "contract_send_preview", "today_counts",
  "pending_messages", "clear_pending", "export_records", "running_wechats",
  "rehearse", "expose_tree", "diagnostics_contents", "save_diagnostics", "calibration_keys", "calibrate",
];

function findOnPath(name) {
  for (const dir of (process.env.PATH || "").split(path.delimiter)) {
    const candidate = path.join(dir, name);
    try {
      fs.accessSync(candidate, fs.constants.X_OK);
      return candidate;
    } catch {}
  }
  return null;
}

// Assembles the page the way the program does: the built program's load_html in a program
// root of its own, with the fragments and assets of the source tree.
export function assemblePage() {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), "wxpage-"));
  fs.copyFileSync(mainExe, path.join(root, "main"));
  fs.chmodSync(path.join(root, "main"), 0o755);
  fs.copyFileSync(path.join(sourceDir, "config.ini"), path.join(root, "config.ini"));
  fs.cpSync(path.join(sourceDir, "ui"), path.join(root, "ui"), {
    recursive: true,
    filter: (src) => path.basename(src) !== "index.html",
  });
  fs.mkdirSync(path.join(root, "appdata"));
  execFileSync(path.join(root, "main"), ["--headless", "--call", "load_html"], {
    cwd: root,
    stdio: "pipe",
    env: { ...process.env, APPDATA: path.join(root, "appdata") },
  });
  return { root, index: path.join(root, "ui", "index.html") };
}

export async function launchBrowser() {
  const executablePath = findOnPath("chromium");
  if (!executablePath) throw new Error("chromium is not on PATH");
  return chromium.launch({
    executablePath,
    headless: true,
    args: [
      "--headless", "--disable-gpu", "--disable-background-networking", "--disable-component-update",
      "--disable-sync", "--no-first-run",
    ],
  });
}

// Runs in the page before any of its scripts: a recording stand-in for the host API.
//   dict       what get_dict answers (null: a failed read); update_dict and login_out change it
//   ready      "early": window.pywebview.api is complete before the page's scripts run and
//              its "pywebviewready" has already fired; "manual": the object is there without
//              methods until window.__bridgeReady() fills it and fires the event
//   fail       method -> message: that method's calls fail with the message
//   holdSaves  update_dict answers only when window.__releaseSaves() is called
//   unanswered methods whose calls never answer (a task that runs on)
//   answers    method -> the value its calls answer (others answer null)
//   history    the lines history_get answers with (kept from earlier runs); none: []
//   fileChoice what choose_wechat_exe answers (the path chosen; null: the user cancelled)
function installBridge(cfg) {
  const calls = [];
  const held = [];
  window.__calls = calls;
  window.__dict = cfg.dict === null ? null : Object.assign({}, cfg.dict);
  window.__releaseSaves = () => held.splice(0).forEach((release) => release());
  const api = {};
  const methods = {};
  for (const name of cfg.methods) {
    methods[name] = function (...args) {
      calls.push({ name, args: JSON.parse(JSON.stringify(args)) });
      if (cfg.fail && Object.prototype.hasOwnProperty.call(cfg.fail, name)) {
        return Promise.reject(new Error(cfg.fail[name]));
      }
      if (cfg.unanswered.includes(name)) return new Promise(() => {});
      const dict = window.__dict;
      switch (name) {
        case "get_dict":
          return Promise.resolve(dict && Object.assign({}, dict));
        case "update_dict":
          if (dict && Object.prototype.hasOwnProperty.call(dict, args[0])) dict[args[0]] = String(args[1]);
          if (cfg.holdSaves) return new Promise((resolve) => held.push(() => resolve(null)));
          return Promise.resolve(null);
        case "login_out":
          if (dict) for (const key of ["wechat_token", "wechat_nickname", "share_code"]) dict[key] = "";
          return Promise.resolve(null);
        case "test_env":
          return Promise.resolve("test");
        case "history_get":
          return Promise.resolve(cfg.history.slice());
        case "choose_wechat_exe":
          return Promise.resolve(cfg.fileChoice);
        default:
          if (Object.prototype.hasOwnProperty.call(cfg.answers, name)) return Promise.resolve(cfg.answers[name]);
          return Promise.resolve(null);
      }
    };
  }
  window.__bridgeReady = () => {
    Object.assign(api, methods);
    window.dispatchEvent(new Event("pywebviewready"));
  };
  window.pywebview = { api };
  if (cfg.ready !== "manual") window.__bridgeReady();
}

// Opens the assembled page in a new 720 x 840 page (options.viewport: another size) with
// the stand-in bridge.
export async function openPage(browser, indexPath, options = {}) {
  const cfg = {
    dict: options.dict === undefined ? defaultDict : options.dict,
    ready: options.ready || "early",
    fail: options.fail || {},
    holdSaves: !!options.holdSaves,
    unanswered: options.unanswered || [],
    answers: options.answers || {},
    history: options.history || [],
    fileChoice: options.fileChoice === undefined ? null : options.fileChoice,
    methods: hostMethods,
  };
  const context = await browser.newContext({ viewport: options.viewport || { width: 720, height: 840 } });
  const page = await context.newPage();
  // The page's own timers and Date on a clock the test moves (page.clock.fastForward).
  if (options.fakeClock) await page.clock.install();
  const record = { dialogs: [], errors: [], failedRequests: [] };
  page.on("dialog", (dialog) => {
    record.dialogs.push(dialog.message());
    dialog.dismiss().catch(() => {});
  });
  page.on("pageerror", (error) => record.errors.push(String(error)));
  page.on("console", (message) => {
    if (message.type() === "error") record.errors.push(message.text());
  });
  page.on("requestfailed", (request) => record.failedRequests.push(request.url()));
  await page.addInitScript(installBridge, cfg);
  await page.goto("file://" + indexPath);
  if (cfg.ready !== "manual" && cfg.dict !== null && !cfg.fail.get_dict) {
    // Loaded: the fields are enabled once get_dict has answered.
    await page.waitForSelector('[data-key="moment_num"]:not([disabled])');
  }
  const calls = (name) =>
    page.evaluate((n) => window.__calls.filter((c) => !n || c.name === n), name || null);
  const waitForCall = (name, count = 1) =>
    page.waitForFunction(([n, k]) => window.__calls.filter((c) => c.name === n).length >= k, [name, count]);
  const close = () => context.close();
  return { page, record, calls, waitForCall, close };
}

// Shows the panel that holds a setting's field and returns the field.
export async function settingField(page, key) {
  const field = page.locator(`[data-key="${key}"]`);
  const panel = await field.evaluate((el) => el.closest(".panel").getAttribute("data-job"));
  await page.click(`#tab-${panel}`);
  return field;
}

// Lets the page run what it has queued (promise reactions, timers due now).
export function settle(page) {
  return page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 0)));
}

// The set-up of a test file: the page assembled once and one browser for its tests.
// Returns withPage(options, body): opens the page, runs body with the session, and
// checks that the page raised no error and opened no native dialog on the way.
export function pageSuite() {
  let browser;
  const suite = { root: null, index: null };
  before(async () => {
    ({ root: suite.root, index: suite.index } = assemblePage());
    browser = await launchBrowser();
  });
  after(async () => {
    if (browser) await browser.close();
    if (suite.root) fs.rmSync(suite.root, { recursive: true, force: true });
  });
  suite.withPage = async (options, body) => {
    const session = await openPage(browser, suite.index, options);
    try {
      await body(session);
      assert.deepEqual(session.record.errors, [], "errors in the page");
      assert.deepEqual(session.record.dialogs, [], "native dialogs opened by the page");
    } finally {
      await session.close();
    }
  };
  return suite;
}
