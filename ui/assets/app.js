// The assistant's page: the settings forms, the task buttons, the account and the history.
//
// This script is loaded in the head, so the three functions the host calls (write_history,
// js_from_py, login_sucess) exist before the body is parsed and before the host bridge is
// ready. Everything that comes from the host or the user is shown with textContent only.
"use strict";

// ---------------------------------------------------------------------------------------
// Host bridge

// Resolves once window.pywebview.api can be called: at once when the bridge was there
// before this script ran, otherwise at the bridge's "pywebviewready" event.
var bridgeReady = new Promise(function (resolve) {
  function ready() {
    var bridge = window.pywebview;
    return !!(bridge && bridge.api && typeof bridge.api.get_dict === "function");
  }
  if (ready()) {
    resolve();
    return;
  }
  window.addEventListener("pywebviewready", function onReady() {
    window.removeEventListener("pywebviewready", onReady);
    resolve();
  });
});

// Calls a host API method once the bridge is ready; the promise rejects when the host
// reports a failed call.
function callHost(method) {
  var args = Array.prototype.slice.call(arguments, 1);
  return bridgeReady.then(function () {
    var fn = window.pywebview.api[method];
    if (typeof fn !== "function") throw new Error("宿主没有方法 " + method);
    return fn.apply(window.pywebview.api, args);
  });
}

// The text of a failed call, whatever form the bridge gives it.
function failureText(error) {
  if (error === undefined || error === null) return "未知错误";
  if (typeof error === "string") return error;
  if (error.message) return String(error.message);
  try {
    return JSON.stringify(error);
  } catch (e) {
    return String(error);
  }
}

function two(n) {
  return (n < 10 ? "0" : "") + n;
}

// Runs fn once the document's body exists.
function whenDomReady(fn) {
  if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", fn);
  else fn();
}

// ---------------------------------------------------------------------------------------
// History of status lines

var HISTORY_MAX_LINES = 500;
var HISTORY_KINDS = { n: true, i: true, w: true, e: true };
var pendingHistory = []; // lines that arrived before the body existed
var historyDay = ""; // the day of the last line shown: a new day gets its date first
var droppedLines = 0;

var WEEKDAYS = ["星期日", "星期一", "星期二", "星期三", "星期四", "星期五", "星期六"];

function dayText(d) {
  return d.getFullYear() + "年" + (d.getMonth() + 1) + "月" + d.getDate() + "日 " + WEEKDAYS[d.getDay()];
}

function historyLine(text, kind) {
  var line = document.createElement("div");
  kind = HISTORY_KINDS[kind] ? kind : "n";
  line.className = "line kind-" + kind;
  line.setAttribute("data-kind", kind);
  // The host's lines begin with the time, "HH:MM:SS : "; it is set apart, as text too.
  var match = /^(\d{2}:\d{2}:\d{2}) : /.exec(text);
  if (match) {
    var time = document.createElement("span");
    time.className = "time";
    time.textContent = match[1];
    line.appendChild(time);
    text = text.slice(match[0].length);
  }
  var body = document.createElement("span");
  body.className = "text";
  body.textContent = text;
  line.appendChild(body);
  return line;
}

// A mark of the page's own between the lines: the date where a day begins, a divider
// where a job or a WeChat instance begins.
function historyMark(className, text) {
  var mark = document.createElement("div");
  mark.className = className;
  mark.textContent = text;
  return mark;
}

// The history box follows the newest line unless the user has scrolled up to read older
// ones. That is decided from the user's scrolling, before the box changes its size (the
// run bar appearing, another tab), so a box that shrinks or grows keeps following.
var historyView = { following: true, pinnedTop: 0 };

function historyAtEnd(box) {
  return box.scrollHeight - box.scrollTop - box.clientHeight < 24;
}

// Whether the user has moved the box up from where it followed the newest line. A box
// whose height changed keeps its scroll offset, or is clamped to its end: neither reads
// as the user's move.
function noteHistoryScroll(box) {
  if (historyAtEnd(box)) historyView.following = true;
  else if (box.scrollTop < historyView.pinnedTop - 1) historyView.following = false;
  if (historyView.following) document.getElementById("history-newer").hidden = true;
}

function followHistory(box) {
  box.scrollTop = box.scrollHeight;
  historyView.pinnedTop = box.scrollTop;
  historyView.following = true;
  document.getElementById("history-newer").hidden = true;
}

// Adds an element at the end of the history (day: the date of its line, today when not
// given), and drops the oldest lines beyond the bound.
function appendToHistory(element, day) {
  var box = document.getElementById("history");
  noteHistoryScroll(box);
  day = day || dayText(new Date());
  if (day !== historyDay) {
    historyDay = day;
    box.appendChild(historyMark("day", day));
  }
  element.setAttribute("data-day", day);
  box.appendChild(element);
  var lines = box.getElementsByClassName("line");
  if (lines.length > HISTORY_MAX_LINES) {
    while (lines.length > HISTORY_MAX_LINES) {
      var first = box.firstElementChild;
      if (first.classList.contains("line")) ++droppedLines;
      box.removeChild(first);
    }
    // The oldest line kept still shows its date above it.
    var oldest = box.firstElementChild;
    if (!oldest.classList.contains("day")) box.insertBefore(historyMark("day", oldest.getAttribute("data-day")), oldest);
  }
  var dropped = document.getElementById("history-dropped");
  dropped.hidden = droppedLines === 0;
  dropped.textContent = droppedLines ? "较早的 " + droppedLines + " 条记录已不再显示，这里只保留最近 " + HISTORY_MAX_LINES + " 条。" : "";
  if (historyView.following) followHistory(box);
  else document.getElementById("history-newer").hidden = false;
}

// A stop the user asked for is no error: its line, and what the task still writes while it
// stops (a comment cut short, say), show in the stop's own neutral colour.
var STOP_LINE = "手动退出, 任务结束";
var stoppedByUser = false; // the job under way has had its stop line

function lineBody(text) {
  return text.replace(/^\d{2}:\d{2}:\d{2} : /, "");
}

function markStop(line, text, live) {
  if (lineBody(text) === STOP_LINE) {
    line.classList.add("stopped");
    if (live && run.task) stoppedByUser = true;
  } else if (live && stoppedByUser && run.task && /^[ew]$/.test(line.getAttribute("data-kind")) &&
             !/^\d+ 个微信: /.test(lineBody(text))) {  // the run's summary was cut short by nothing
    line.classList.add("stopped", "after-stop");
    line.title = "任务停止时中断的步骤";
  }
}

// extraClass: a class of the page's own for the line ("stopped").
function appendHistory(text, kind, extraClass) {
  if (!document.getElementById("history")) {
    pendingHistory.push([text, kind, extraClass]);
    return;
  }
  noteProgress(text);
  var line = historyLine(text, kind);
  markStop(line, text, true);
  if (extraClass) line.classList.add(extraClass);
  appendToHistory(line);
  keepHistoryLine(text, line.getAttribute("data-kind"));
}

// ---------------------------------------------------------------------------------------
// The history kept across restarts: the host keeps the lines of the last days in app.db.
// Lines are handed over in batches, one batch at a time, so they keep their order.

var HISTORY_KEEP_DELAY_MS = 300;
var historyToKeep = [];
var historyKeepTimer = null;
var historyKeeping = Promise.resolve();

function keepHistoryLine(text, kind) {
  historyToKeep.push({ at: Date.now(), text: text, kind: kind });
  if (!historyKeepTimer) historyKeepTimer = setTimeout(flushHistory, HISTORY_KEEP_DELAY_MS);
}

// Hands the lines not yet kept to the host; resolves when the host has them (or failed).
function flushHistory() {
  clearTimeout(historyKeepTimer);
  historyKeepTimer = null;
  var lines = historyToKeep.splice(0);
  if (lines.length) {
    historyKeeping = historyKeeping.then(function () {
      return callHost("history_add", lines);
    }).catch(function () {});
  }
  return historyKeeping;
}

// Shows the kept lines, each under its date, above the lines that came since the page
// opened.
function restoreHistory() {
  return callHost("history_get").then(function (kept) {
    if (!Array.isArray(kept) || !kept.length) return;
    var box = document.getElementById("history");
    var since = Array.prototype.slice.call(box.children);
    box.textContent = "";
    historyDay = "";
    kept.forEach(function (entry) {
      var text = String(entry.text);
      var line = historyLine(text, String(entry.kind));
      markStop(line, text, false);
      appendToHistory(line, dayText(new Date(Number(entry.at))));
    });
    box.appendChild(historyMark("divider", "以上是之前的记录"));
    since.forEach(function (element) {
      if (!element.classList.contains("day")) box.appendChild(element);
      else if (element.textContent !== historyDay) {
        historyDay = element.textContent;
        box.appendChild(element);
      }
    });
    followHistory(box);
  }, function () {});
}

function historyDivider(text) {
  if (document.getElementById("history")) appendToHistory(historyMark("divider", text));
}

// The whole history as text, one line each, the dates and dividers included.
function historyText() {
  var history = document.getElementById("history");
  return Array.prototype.map.call(history.children, function (element) {
    if (!element.classList.contains("line")) return "—— " + element.textContent + " ——";
    var time = element.querySelector(".time");
    var body = element.querySelector(".text").textContent;
    return time ? time.textContent + " " + body : body;
  }).join("\n");
}

// Copies text through the clipboard API, or, where the page may not use it (a page
// from a file in some web views), through a selected text area.
function copyText(text) {
  function byTextArea() {
    var area = document.createElement("textarea");
    area.value = text;
    area.setAttribute("readonly", "");
    area.style.position = "fixed";
    area.style.opacity = "0";
    document.body.appendChild(area);
    area.select();
    var done = false;
    try {
      done = document.execCommand("copy");
    } catch (e) {
      done = false;
    }
    document.body.removeChild(area);
    return done ? Promise.resolve() : Promise.reject(new Error("复制失败"));
  }
  if (navigator.clipboard && navigator.clipboard.writeText) {
    return navigator.clipboard.writeText(text).catch(byTextArea);
  }
  return byTextArea();
}

// Empties the history, here and the lines kept by the host, once the user has said so.
function clearHistory() {
  confirmDialog({
    title: "清空运行记录？",
    lines: ["运行记录里的所有行（包括之前几天保存的）都会被删除，不能恢复。"],
    ok: "清空",
    danger: true,
  }).then(function (confirmed) {
    if (!confirmed) return;
    historyToKeep = [];
    flushHistory().then(function () {
      return callHost("history_clear");
    }).then(function () {
      document.getElementById("history").textContent = "";
      historyDay = "";
      droppedLines = 0;
      document.getElementById("history-dropped").hidden = true;
      document.getElementById("history-newer").hidden = true;
      historyView.following = true;
    }, function (error) {
      toast("清空失败：" + failureText(error), "error");
    });
  });
}

function nowText() {
  var d = new Date();
  return two(d.getHours()) + ":" + two(d.getMinutes()) + ":" + two(d.getSeconds());
}

// A line of the page's own, in the host's form.
function pageHistory(text, kind, extraClass) {
  appendHistory(nowText() + " : " + text, kind, extraClass);
}

// Called by the host for every status line.
function write_history(text, kind) {
  appendHistory(text === undefined || text === null ? "" : String(text), kind);
}

// ---------------------------------------------------------------------------------------
// Settings

var storedSettings = {}; // key -> the value last read from or written to the host
var requestedSettings = {}; // key -> the newest value to save, not yet answered by the host
var saveChains = {}; // key -> the last save of that key: one at a time, in the order typed
var pendingSaves = []; // saves not yet answered by the host

function settingFields() {
  return Array.prototype.slice.call(document.querySelectorAll("[data-key]"));
}

function fieldLabel(field) {
  var label = field.closest(".field");
  var text = label && label.querySelector(".field-label");
  return text ? text.textContent : field.getAttribute("data-key");
}

// A field's message slot shows its error, or else its note (why the field does not apply,
// or what the chosen combination will do), or else, for a moment after a save, "已保存".
function showFieldMessage(field) {
  var label = field.closest(".field");
  var slot = label && label.querySelector(".field-error");
  var error = field.getAttribute("data-error") || "";
  var saved = !error && field.hasAttribute("data-saved");
  var note = field.getAttribute("data-note") || "";
  // A note (what the setting will do) outweighs the passing "已保存".
  var message = error || note || (saved ? "已保存" : "");
  if (slot) {
    slot.textContent = message;
    slot.title = message;
    slot.classList.toggle("saved", !error && !note && saved);
    slot.classList.toggle("note", !error && !!note);
    slot.classList.toggle("warning", !error && !!note && field.getAttribute("data-note-tone") === "warning");
  }
  if (error) {
    field.setAttribute("aria-invalid", "true");
    if (label) label.classList.add("invalid");
  } else {
    field.removeAttribute("aria-invalid");
    if (label) label.classList.remove("invalid");
  }
}

function setFieldError(field, message) {
  if (message) field.setAttribute("data-error", message);
  else field.removeAttribute("data-error");
  showFieldMessage(field);
}

var SAVED_SHOWN_MS = 1500;
var savedTimers = {}; // key -> the timer that takes "已保存" away again

function showSaved(field) {
  var key = field.getAttribute("data-key");
  field.setAttribute("data-saved", "");
  showFieldMessage(field);
  clearTimeout(savedTimers[key]);
  savedTimers[key] = setTimeout(function () {
    field.removeAttribute("data-saved");
    showFieldMessage(field);
  }, SAVED_SHOWN_MS);
}

// tone: "info" (the field does not apply) or "warning" (nothing would be done).
function setFieldNote(field, message, tone) {
  if (message) {
    field.setAttribute("data-note", message);
    field.setAttribute("data-note-tone", tone || "info");
  } else {
    field.removeAttribute("data-note");
    field.removeAttribute("data-note-tone");
  }
  showFieldMessage(field);
}

// Returns {value} for a value the host may store, or {error} with the reason.
function checkField(field) {
  var raw = field.value;
  if (field.getAttribute("data-type") !== "int") return { value: raw };
  var min = Number(field.getAttribute("data-min"));
  var max = Number(field.getAttribute("data-max"));
  var range = "未保存：请输入 " + min + " 到 " + max + " 之间的整数";
  var text = raw.trim();
  if (text === "") return { error: "未保存：不能为空，请输入 " + min + " 到 " + max + " 之间的整数" };
  if (!/^\d+$/.test(text)) return { error: range };
  var number = Number(text);
  if (number < min || number > max) return { error: range };
  return { value: String(number) };
}

// Shows a value read from the host in its field.
function showValue(field, value) {
  if (field.tagName === "SELECT") {
    var known = Array.prototype.some.call(field.options, function (o) {
      return o.value === value;
    });
    if (!known) {
      // A stored mode this page does not know: shown as it is, so that nothing is changed
      // behind the user's back.
      var option = document.createElement("option");
      option.value = value;
      option.textContent = "其他（" + value + "）";
      option.className = "unknown";
      field.appendChild(option);
    }
  }
  field.value = value;
}

function applySettings(dict) {
  var error = document.getElementById("settings-error");
  var form = document.getElementById("settings");
  form.removeAttribute("aria-busy");
  if (!dict || typeof dict !== "object") {
    error.textContent = "读取设置失败，请重启程序后再试。";
    error.hidden = false;
    return;
  }
  error.hidden = true;
  var previous = storedSettings;
  storedSettings = {};
  settingFields().forEach(function (field) {
    var key = field.getAttribute("data-key");
    if (!Object.prototype.hasOwnProperty.call(dict, key)) {
      field.disabled = true;
      field.title = "设置表中没有这一项";
      return;
    }
    var value = dict[key] === null || dict[key] === undefined ? "" : String(dict[key]);
    storedSettings[key] = value;
    field.disabled = false;
    // A field the user is editing (it has the focus, or holds a change not yet saved)
    // keeps what the user typed.
    var editing = field === document.activeElement ||
      (Object.prototype.hasOwnProperty.call(previous, key) && field.value !== previous[key]);
    if (!editing) {
      showValue(field, value);
      setFieldError(field, "");
    }
  });
  storedWindowSize = Object.prototype.hasOwnProperty.call(dict, "main_window_size") ? String(dict.main_window_size) : null;
  applyFieldRules();
  showStopKey();
  showAccount(dict.wechat_nickname ? String(dict.wechat_nickname) : "");
}

function fieldOf(key) {
  return document.querySelector('[data-key="' + key + '"]');
}

// The fields that do not apply in the chosen mode are disabled and say why; a
// combination that would do nothing is flagged. Runs whenever a mode or a list changes.
var FIELD_RULES = [
  // [the field, the mode field, the modes it applies in, why not otherwise]
  ["moment_nickname_in", "moment_nickname_mode", ["1"], "只在好友筛选为“只点赞…”时使用"],
  ["moment_nickname_out", "moment_nickname_mode", ["2"], "只在好友筛选为“不点赞…”时使用"],
  ["contract_tag_in", "contract_tag_mode", ["1"], "只在标签筛选为“只发给…”时使用"],
  ["contract_tag_out", "contract_tag_mode", ["2"], "只在标签筛选为“不发给…”时使用"],
  ["moment_content1", "moment_mode", ["2"], ""],
  ["moment_content2", "moment_mode", ["2"], ""],
  ["moment_content3", "moment_mode", ["2"], ""],
  ["moment_content4", "moment_mode", ["2"], ""],
];
// [the list field, the mode in which an empty list means nothing is done, what then]
var EMPTY_LIST_WARNINGS = [
  ["moment_nickname_in", "1", "没有填写关键词：填写后才能开始"],
  ["moment_nickname_out", "2", "没有填写关键词：填写后才能开始"],
  ["contract_tag_in", "1", "没有填写标签：填写后才能开始"],
  ["contract_tag_out", "2", "没有填写标签：填写后才能开始"],
];

function applyFieldRules() {
  FIELD_RULES.forEach(function (rule) {
    var target = fieldOf(rule[0]);
    var mode = fieldOf(rule[1]);
    if (!target || !mode || !Object.prototype.hasOwnProperty.call(storedSettings, rule[0])) return;
    var applies = rule[2].indexOf(mode.value) >= 0;
    target.disabled = !applies;
    target.title = applies ? "" : rule[3];
    setFieldNote(target, applies ? "" : rule[3], "info");
  });
  var commenting = fieldOf("moment_mode") && fieldOf("moment_mode").value === "2";
  var hint = document.querySelector("#panel-moment .templates .legend-hint");
  if (hint) hint.textContent = commenting ? hint.getAttribute("data-hint") : "“点赞方式”为“只点赞”时不使用评论内容";
  EMPTY_LIST_WARNINGS.forEach(function (rule) {
    var list = fieldOf(rule[0]);
    var mode = fieldOf(rule[0].replace(/_(in|out)$/, "_mode"));
    if (!list || !mode || list.disabled) return;
    var empty = mode.value === rule[1] && listEntries(list.value).length === 0;
    setFieldNote(list, empty ? rule[2] : "", "warning");
  });
  document.querySelectorAll("[data-list]").forEach(showListEntries);
}

// ---------------------------------------------------------------------------------------
// Lists typed into a field: shown under it as the tasks will read them

// The white space the tasks trim from an entry's ends: ASCII blanks and controls and the
// Unicode spaces an input method types.
var BLANK = "[\\t-\\r \\x1c-\\x1f\\u0085\\u00a0\\u1680\\u2000-\\u200a\\u2028\\u2029\\u202f\\u205f\\u3000]";
var EDGE_BLANKS = new RegExp("^" + BLANK + "+|" + BLANK + "+$", "g");
var INNER_BLANK = new RegExp(BLANK);

function stripBlanks(text) {
  return text.replace(EDGE_BLANKS, "");
}

// Every list field is read by one rule, the tasks' own: commas, semicolons (full width
// too), the enumeration comma 、 and line breaks separate; blanks around an entry are
// dropped, and so is an entry left empty (it would match every name).
var LIST_SEPARATORS = /[,，;；、\r\n]+/;

function listEntries(text) {
  return String(text || "").split(LIST_SEPARATORS).map(stripBlanks).filter(function (entry) {
    return entry !== "";
  });
}

// The entries of a list field and what may be wrong with them.
function readList(kind, text) {
  var entries = listEntries(text);
  var warnings = [];
  entries.forEach(function (entry) {
    if (INNER_BLANK.test(entry))
      warnings.push("“" + entry + "”是一整项：空格不是分隔符；要分成几项请用逗号、顿号或分号隔开");
  });
  if (!entries.length && stripBlanks(text) !== "")
    warnings.push("只有分隔符，没有" + (kind === "tag" ? "标签" : "关键词"));
  return { entries: entries, warnings: warnings };
}

// Shows, under a list field, its entries as the tasks will read them, and its warnings.
function showListEntries(field) {
  var slot = field.closest(".field").querySelector(".field-entries");
  if (!slot) return;
  slot.textContent = "";
  var text = field.value;
  if (stripBlanks(text) === "") return;
  var read = readList(field.getAttribute("data-list"), text);
  var entries = document.createElement("span");
  entries.className = "entries";
  entries.textContent = "将识别为 " + read.entries.length + " 项" + (read.entries.length ? "：" : "") +
    read.entries.join(" | ");
  slot.appendChild(entries);
  read.warnings.forEach(function (warning) {
    var line = document.createElement("span");
    line.className = "entries-warning";
    line.textContent = warning;
    slot.appendChild(line);
  });
}

function loadSettings() {
  return callHost("get_dict").then(applySettings, function (error) {
    applySettings(null);
    pageHistory("读取设置失败: " + failureText(error), "e");
  });
}

// Saves a field's value when the whole of it is valid, and says at the field that it was
// saved, or why not. quiet: while the user types: no toast for a value refused.
function saveField(field, quiet) {
  var key = field.getAttribute("data-key");
  if (!Object.prototype.hasOwnProperty.call(storedSettings, key)) return;
  var checked = checkField(field);
  if (checked.error) {
    setFieldError(field, checked.error);
    if (!quiet) toast("“" + fieldLabel(field) + "”" + checked.error, "error");
    return;
  }
  setFieldError(field, "");
  if (field.getAttribute("data-type") === "int" && !quiet) field.value = checked.value;
  var current = Object.prototype.hasOwnProperty.call(requestedSettings, key) ? requestedSettings[key] : storedSettings[key];
  if (checked.value === current) return;
  var value = checked.value;
  requestedSettings[key] = value;
  // The host runs calls side by side, so two saves of one key in flight could land in
  // either order: each waits for the one before, and one that a newer value has
  // overtaken is not sent at all.
  var save = (saveChains[key] || Promise.resolve()).then(function () {
    if (requestedSettings[key] !== value) return;
    return callHost("update_dict", key, value).then(
      function () {
        if (requestedSettings[key] === value) delete requestedSettings[key];
        storedSettings[key] = value;
        if (field.value === value || checkField(field).value === value) showSaved(field);
      },
      function (error) {
        if (requestedSettings[key] === value) delete requestedSettings[key];
        setFieldError(field, "保存失败：" + failureText(error));
        toast("“" + fieldLabel(field) + "”保存失败：" + failureText(error), "error");
      }
    );
  });
  saveChains[key] = save;
  pendingSaves.push(save);
  save.then(function () {
    pendingSaves.splice(pendingSaves.indexOf(save), 1);
  });
}

// ---------------------------------------------------------------------------------------
// Tasks

// The jobs by their host API entry: the name shown, the setting that holds the number
// wanted per WeChat, and what is counted.
var JOBS = {
  moment_run: { name: "朋友圈点赞", target: "moment_num", counted: "已点赞" },
  moment_run_refresh: { name: "朋友圈秒赞", target: "moment_num_2", counted: "本轮已点赞" },
  contract_run: { name: "通讯录群发", target: "contract_num", counted: "已发送" },
  multi_run: { name: "微信多开", target: null, counted: "" },
  contract_preview: { name: "通讯录群发预览", target: "contract_num", counted: "已列出" },
};

// The stop key the user chose (stop_key), as the keyboard names it.
var STOP_KEYS = { shift: "Shift", f12: "F12", pause: "Pause" };

function stopKeyName() {
  return STOP_KEYS[storedSettings.stop_key] || "Shift";
}

// The key's name wherever the page tells how to stop a job.
function showStopKey() {
  var name = stopKeyName();
  document.querySelectorAll(".stop-key-name").forEach(function (element) {
    element.textContent = name;
  });
  var key = document.getElementById("run-key");
  if (key) key.textContent = "按 " + name + " 停止";
}
var QUIET_AFTER_SECONDS = 60; // this long without a status line: the bar says so

// The job under way as the host tells it (task_state), and the start asked for and not
// yet answered.
var run = { task: null, starting: null, stopping: false, started: 0, lastLine: 0, instance: 0, done: 0,
  target: null, waitUntil: 0, timer: null, notStarted: "", summary: "" };

function jobName(method) {
  return JOBS[method] ? JOBS[method].name : method;
}

function durationText(seconds) {
  seconds = Math.max(0, Math.floor(seconds));
  return two(Math.floor(seconds / 3600)) + ":" + two(Math.floor(seconds / 60) % 60) + ":" + two(seconds % 60);
}

// Reads the progress from a status line of the job under way.
function noteProgress(text) {
  if (!run.task) return;
  run.lastLine = Date.now();
  run.waitUntil = 0;
  var body = text.replace(/^\d{2}:\d{2}:\d{2} : /, "");
  var match;
  if (body === "打开朋友圈" || body === "打开通讯录") {
    ++run.instance;
    run.done = 0;
    historyDivider("第 " + run.instance + " 个微信");
  } else if ((match = /已完成数量\[(\d+)\]$/.exec(body))) {
    // The refresh liker writes no opening line: a count that starts again is the next
    // instance (or the next round).
    var count = Number(match[1]);
    if (run.task === "moment_run_refresh" && (run.instance === 0 || count <= run.done)) ++run.instance;
    run.done = count;
  } else if ((match = /^已发送好友数量: \[(\d+)\]$/.exec(body))) {
    run.done = Number(match[1]);
  } else if (run.task === "contract_preview" && /^预览: \[/.test(body)) {
    ++run.done;
  } else if (/^\d+ 个微信: /.test(body)) {
    run.summary = body; // the task's own sum of the run, shown on the result card
  } else if ((match = /^需要发送好友数量: \[(\d+)\]$/.exec(body))) {
    run.target = Number(match[1]);
  } else if ((match = /等待(\d+)分钟/.exec(body))) {
    // The wait belongs to the cycle that has just liked: its count stays until the
    // next cycle's first like.
    run.waitUntil = Date.now() + Number(match[1]) * 60000;
  } else if (run.task === "multi_run" && /不启动/.test(body)) {
    run.notStarted = body;
  }
  showRunBar();
}

function progressText() {
  var job = JOBS[run.task];
  if (!job || !job.target) return "";
  var parts = [];
  if (run.instance > 0 && run.task !== "moment_run_refresh") parts.push("第 " + run.instance + " 个微信");
  var target = run.target !== null ? run.target : storedSettings[job.target];
  parts.push(job.counted + " " + run.done + " / " + (target === undefined ? "?" : target));
  return parts.join(" · ");
}

// Shows the bar of the job under way and the start buttons' state.
function showRunBar() {
  var bar = document.getElementById("runbar");
  if (!bar) return;
  var busy = run.task || run.starting;
  document.querySelectorAll("[data-run]").forEach(function (button) {
    var method = button.getAttribute("data-run");
    var mine = method === busy;
    button.disabled = !!busy;
    button.classList.toggle("running", mine);
    button.textContent = mine ? (run.task ? "运行中…" : "正在开始…") : "开始" + jobName(method);
  });
  bar.hidden = !run.task;
  if (run.task) document.getElementById("result").hidden = true;
  showBarSpace();
  var restart = document.getElementById("safety-restart");
  if (restart) {
    // A run under way writes the skip count after every message: 0 would be undone.
    restart.disabled = !!run.task;
    restart.title = run.task ? "任务运行中，停止后才能从头开始" : "把跳过数量设为 0；已经发过的好友仍会跳过";
  }
  if (!run.task) return;
  var now = Date.now();
  document.getElementById("run-job").textContent = jobName(run.task);
  document.getElementById("run-elapsed").textContent = durationText((now - run.started) / 1000);
  document.getElementById("run-progress").textContent = progressText();
  var quiet = "";
  if (run.waitUntil > now) quiet = "等待中，还有 " + durationText(Math.ceil((run.waitUntil - now) / 1000));
  else if (now - run.lastLine >= QUIET_AFTER_SECONDS * 1000)
    quiet = "已 " + Math.floor((now - run.lastLine) / 60000 || 1) + " 分钟没有新进度";
  document.getElementById("run-quiet").textContent = quiet;
  var stop = document.getElementById("run-stop");
  // Multi-open is done within seconds and takes no stop.
  stop.hidden = run.task === "multi_run";
  document.getElementById("run-key").hidden = run.task === "multi_run";
  stop.disabled = run.stopping;
  stop.textContent = run.stopping ? "正在停止…" : "停止";
}

function taskStarted(method) {
  run.task = method;
  run.starting = null;
  run.stopping = false;
  run.started = run.lastLine = Date.now();
  run.instance = run.done = run.waitUntil = 0;
  run.target = null;
  run.notStarted = "";
  run.summary = "";
  stoppedByUser = false;
  if (method === "multi_run") showMultiOutcome("");
  historyDivider(jobName(method) + " 开始");
  clearInterval(run.timer);
  run.timer = setInterval(showRunBar, 1000);
  showRunBar();
}

// [what the page says, the kind, a class of the page's own]: a stop the user asked for
// is no error and shows in the stop's neutral colour.
var END_LINES = { finished: ["任务已结束", "w"], stopped: ["已停止", "w", "stopped"], failed: ["任务出错结束", "e"] };

// The run bar's place holds the bar while a job runs and its result card afterwards:
// the page keeps its layout, and the history takes the height that is free.
function showBarSpace() {
  var app = document.querySelector(".app");
  if (!app) return;
  var shown = !document.getElementById("runbar").hidden || !document.getElementById("result").hidden;
  app.classList.toggle("bar-shown", shown);
}

// The card of the job that ended: its summary line (or the page's own word on its end),
// with the way to its lines and to the export.
var resultOf = { divider: null };
function showResult(method, state, text) {
  var card = document.getElementById("result");
  if (!card) return;
  card.setAttribute("data-state", state);
  document.getElementById("result-mark").textContent = state === "failed" ? "!" : state === "stopped" ? "■" : "✓";
  document.getElementById("result-job").textContent = jobName(method) + (state === "stopped" ? " 已停止" : state === "failed" ? " 出错" : " 完成");
  document.getElementById("result-text").textContent = text;
  var dividers = document.querySelectorAll("#history .divider");
  resultOf.divider = null;
  for (var i = dividers.length - 1; i >= 0; --i) {
    if (dividers[i].textContent === jobName(method) + " 开始") {
      resultOf.divider = dividers[i];
      break;
    }
  }
  card.hidden = false;
  showBarSpace();
}

function closeResult() {
  document.getElementById("result").hidden = true;
  showBarSpace();
}

// 查看记录: the history from the ended job's first line on.
function showResultLines() {
  var box = document.getElementById("history");
  var divider = resultOf.divider && resultOf.divider.isConnected ? resultOf.divider : null;
  if (!divider) return followHistory(box);
  historyView.following = false;
  box.scrollTop = divider.offsetTop - box.offsetTop;
  document.getElementById("history-newer").hidden = false;
}

// 导出: today's records, from the 账号安全 tab's export.
function exportFromResult() {
  selectTab(document.getElementById("tab-safety"));
  var folder = document.getElementById("safety-folder");
  if (!folder) return;
  if (folder.value.trim() === "") {
    folder.focus();
    toast("请先填写或选择导出到的文件夹", "ok");
    return;
  }
  document.getElementById("safety-export").click();
}

function taskEnded(method, state) {
  var elapsed = durationText((Date.now() - run.started) / 1000);
  var line = END_LINES[state] || END_LINES.finished;
  if (run.task === method) {
    run.task = null;
    run.stopping = false;
    clearInterval(run.timer);
  }
  var notStarted = run.notStarted;
  pageHistory("“" + jobName(method) + "” " + line[0] + "，用时 " + elapsed, line[1], line[2]);
  stoppedByUser = false;
  showResult(method, state, run.summary || line[0] + "，用时 " + elapsed);
  showRunBar();
  // Multi-open may have found and stored WeChat.exe's path: show it, or say plainly
  // that nothing was started and why.
  if (method === "multi_run") {
    loadSettings().then(function () {
      explainMultiOpen(notStarted);
    });
  }
}

function explainMultiOpen(notStarted) {
  var why = notStarted ? notStarted.replace(/, 没有关闭任何微信$/, "").replace(/, 不启动: /, "：").replace(/, 不启动$/, "") + "。正在运行的微信都没有关闭。"
    : storedSettings.wechat_path === "" ? "“WeChat.exe 的位置”为空，注册表里也没有已安装的微信目录。" : "";
  if (!why) return;
  var text = "没有启动任何微信：" + why + "请在“WeChat.exe 的位置”填写完整路径，或点“浏览…”选择 WeChat.exe，然后再试。";
  pageHistory(text, "w");
  showMultiOutcome(text);
  var path = fieldOf("wechat_path");
  if (path) {
    selectTab(document.getElementById("tab-multi"));
    path.focus();
  }
}

// The multi-open panel's own word on its last run (empty: none).
function showMultiOutcome(text) {
  var box = document.getElementById("multi-outcome");
  if (!box) return;
  box.textContent = text;
  box.hidden = !text;
  var path = fieldOf("wechat_path");
  if (path) path.closest(".field").classList.toggle("attention", !!text);
}

// The system's file chooser for WeChat.exe; the chosen path goes into the field and is
// saved like a typed one.
function browseWechatPath() {
  var field = fieldOf("wechat_path");
  callHost("choose_wechat_exe").then(function (path) {
    if (typeof path !== "string" || path === "") return; // the user cancelled
    field.value = path;
    saveField(field);
    applyFieldRules();
    showMultiOutcome("");
  }, function (error) {
    toast("打开文件选择窗口失败：" + failureText(error), "error");
  });
}

// The size the user gives the window is kept for the next start (main_window_size), once
// the resize has come to rest.
var WINDOW_SIZE_SETTLE_MS = 700;
var windowSizeTimer = null;
var storedWindowSize = null; // the setting's value; null: the host has no such setting
function keepWindowSizeSoon() {
  clearTimeout(windowSizeTimer);
  windowSizeTimer = setTimeout(keepWindowSize, WINDOW_SIZE_SETTLE_MS);
}

function keepWindowSize() {
  if (storedWindowSize === null) return;
  if (innerWidth < 400 || innerHeight < 300) return; // minimised, or on its way there
  var size = innerWidth + "x" + innerHeight;
  if (storedWindowSize === size) return;
  callHost("update_dict", "main_window_size", size).then(function () {
    storedWindowSize = size;
  }, function () {});
}

// The system's folder chooser for the export.
function browseExportFolder() {
  callHost("choose_folder").then(function (path) {
    if (typeof path !== "string" || path === "") return; // the user cancelled
    document.getElementById("safety-folder").value = path;
  }, function (error) {
    toast("打开文件夹选择窗口失败：" + failureText(error), "error");
  });
}

function stopTask() {
  if (!run.task || run.stopping) return;
  run.stopping = true;
  showRunBar();
  callHost("stop_task").catch(function (error) {
    run.stopping = false;
    showRunBar();
    toast("停止失败：" + failureText(error), "error");
  });
}

// What the user is asked before a job that acts on many people or ends programs;
// nothing for the other jobs.
// What the user is asked before a job that acts on many people or ends programs, or
// why it cannot start (refuse); nothing for the other jobs. running: how many WeChats
// are running now (null when unknown).
function confirmationFor(method, running) {
  function option(key) {
    var select = fieldOf(key);
    var chosen = select && select.options[select.selectedIndex];
    return chosen ? chosen.textContent : "";
  }
  // A filter mode's list: its entries, or the refusal of a list without one.
  function filterLine(label, modeKey, inKey, outKey, what) {
    var mode = storedSettings[modeKey];
    if (mode !== "1" && mode !== "2") return { line: label + "：" + option(modeKey) + "。" };
    var entries = listEntries(storedSettings[mode === "1" ? inKey : outKey]);
    if (!entries.length)
      return { refuse: "“" + option(modeKey) + "”需要至少一个" + what + "：请填写" + what + "（用逗号、顿号或分号隔开），或把" + label + "改为不筛选。", field: mode === "1" ? inKey : outKey };
    return { line: label + "：" + option(modeKey) + "【" + entries.join("、") + "】（" + entries.length + " 项）。" };
  }
  if (method === "contract_run") {
    var skip = Number(storedSettings.contract_skip_num || 0);
    var tags = filterLine("标签筛选", "contract_tag_mode", "contract_tag_in", "contract_tag_out", "标签");
    if (tags.refuse) return tags;
    return {
      title: "开始通讯录群发？",
      lines: [
        "每个微信最多发给 " + storedSettings.contract_num + " 位好友，第一个微信从通讯录第 " + (skip + 1) + " 位好友开始" +
          (skip ? "（跳过前 " + skip + " 位）" : "") + "，其余微信从第 1 位开始。",
        tags.line,
        "消息前的称呼：" + option("contract_nickname_mode") + "；每条消息后等待约 " + storedSettings.contract_delay_time + " 秒。",
        "消息发出后不能撤回。",
      ],
      ok: "开始群发",
    };
  }
  if (method === "moment_run" || method === "moment_run_refresh") {
    var names = filterLine("好友筛选", "moment_nickname_mode", "moment_nickname_in", "moment_nickname_out", "关键词");
    if (names.refuse) return names;
    if (storedSettings.moment_nickname_mode !== "1" && storedSettings.moment_nickname_mode !== "2") return null;
    return {
      title: "开始" + jobName(method) + "？",
      lines: [names.line, "点赞方式：" + option("moment_mode") + "。"],
      ok: "开始",
    };
  }
  if (method === "multi_run") {
    return {
      title: "开始微信多开？",
      lines: [
        running === null || running === undefined
          ? "所有正在运行的微信都会被关闭，未发送的消息会丢失。"
          : running > 0 ? "正在运行的 " + running + " 个微信都会被关闭，未发送的消息会丢失。" : "现在没有正在运行的微信，不会关闭任何微信。",
        "然后同时启动 " + storedSettings.wechat_count + " 个微信，请在每个窗口里扫码登录。",
        "先检查 WeChat.exe 的位置和数量，检查不通过时不关闭任何微信。",
      ],
      ok: running === 0 ? "开始多开" : "关闭微信并多开",
    };
  }
  return null;
}

// The page's own dialog: resolves true when the user confirms, false otherwise.
var dialogOpen = null;
function confirmDialog(question) {
  var box = document.getElementById("dialog");
  if (dialogOpen) dialogOpen(false);
  document.getElementById("dialog-title").textContent = question.title;
  var body = document.getElementById("dialog-body");
  body.textContent = "";
  question.lines.forEach(function (text) {
    var p = document.createElement("p");
    p.textContent = text;
    body.appendChild(p);
  });
  var ok = document.getElementById("dialog-ok");
  ok.textContent = question.ok || "确定";
  ok.classList.toggle("danger", !!question.danger);
  box.hidden = false;
  var returnFocus = document.activeElement;
  document.getElementById("dialog-cancel").focus();
  return new Promise(function (resolve) {
    dialogOpen = function (answer) {
      dialogOpen = null;
      box.hidden = true;
      if (returnFocus && returnFocus.focus) returnFocus.focus();
      resolve(answer);
    };
  });
}

function answerDialog(answer) {
  if (dialogOpen) dialogOpen(answer);
}

function startTask(button) {
  var method = button.getAttribute("data-run");
  if (run.task || run.starting) return; // one job at a time (the host refuses a second as well)
  // The panels whose settings the task reads: its own, and those named in data-uses.
  var panels = [button.closest(".panel")];
  (button.getAttribute("data-uses") || "").split(" ").forEach(function (job) {
    if (job) panels.push(document.getElementById("panel-" + job));
  });
  function firstInvalid() {
    for (var i = 0; i < panels.length; ++i) {
      var field = panels[i] && panels[i].querySelector("[aria-invalid=true]");
      if (field) return field;
    }
    return null;
  }
  function refuse(field) {
    var panel = field.closest(".panel");
    if (panel.hidden) selectTab(document.getElementById("tab-" + panel.getAttribute("data-job")));
    toast("“" + fieldLabel(field) + "”的设置有误，请改正后再开始", "error");
    field.focus();
  }
  var invalid = firstInvalid();
  if (invalid) return refuse(invalid);
  run.starting = method;
  showRunBar();
  function giveUp() {
    if (run.starting === method) run.starting = null;
    showRunBar();
  }
  // A change the user just made is saved before the task reads the settings.
  Promise.all(pendingSaves.slice())
    .then(function () {
      var invalid = firstInvalid();
      if (invalid) {
        giveUp();
        return refuse(invalid);
      }
      var counted = method === "multi_run" ? callHost("running_wechats").catch(function () { return null; }) : Promise.resolve(null);
      return counted.then(function (running) {
        return confirmationFor(method, running);
      }).then(function (question) {
        if (question && question.refuse) {
          giveUp();
          toast(question.refuse, "error");
          var field = question.field && fieldOf(question.field);
          if (field) {
            var panel = field.closest(".panel");
            if (panel.hidden) selectTab(document.getElementById("tab-" + panel.getAttribute("data-job")));
            setFieldNote(field, "请填写后再开始", "warning");
            field.focus();
          }
          return false;
        }
        return question ? confirmDialog(question) : true;
      }).then(function (confirmed) {
        if (!confirmed) return giveUp();
        toast("已开始“" + jobName(method) + "”" + (method === "multi_run" ? "" : "，按 " + stopKeyName() + " 键或点击“停止”结束"), "ok");
        // The call ends with the task; a start the host refused ends at once.
        return callHost(method).then(giveUp, function (error) {
          giveUp();
          pageHistory("任务出错: " + failureText(error), "e");
        });
      });
    });
}

// Saves the field being edited and waits for every save, then closes the window:
// nothing typed is lost. A job under way is named and the user asked first.
function closeWindow() {
  var active = document.activeElement;
  if (active && active.hasAttribute && active.hasAttribute("data-key")) saveField(active);
  Promise.all(pendingSaves.concat([flushHistory()])).then(function () {
    if (!run.task) return true;
    return confirmDialog({
      title: "关闭窗口？",
      lines: ["“" + jobName(run.task) + "”正在运行，关闭窗口会让它立即停止。"],
      ok: "停止并关闭",
    });
  }).then(function (close) {
    if (close) callHost("close");
  });
}

// A press of the primary button on the title bar, not on its controls, moves the
// window (the window has no frame of its own); the host starts the window manager's move.
function beginMove(event) {
  if (event.button !== 0 || event.target.closest("button, a, input, select, .account")) return;
  event.preventDefault();
  callHost("begin_move").catch(function () {});
}

// ---------------------------------------------------------------------------------------
// Account

function showAccount(nickname) {
  var account = document.getElementById("account");
  if (!account) return;
  var signedIn = nickname !== "";
  account.setAttribute("data-state", signedIn ? "in" : "out");
  document.getElementById("account-name").textContent = signedIn ? nickname : "助手账号未登录";
  document.getElementById("sign-in").hidden = signedIn;
  document.getElementById("sign-out").hidden = !signedIn;
}

// Called by the host with the sign-in record once the user has signed in.
function login_sucess(user_info) {
  var nickname = user_info && user_info.nickname !== undefined && user_info.nickname !== null
    ? String(user_info.nickname)
    : "";
  whenDomReady(function () {
    showAccount(nickname === "" ? "已登录" : nickname);
    toast("登录成功", "ok");
  });
}

function signOut() {
  callHost("login_out")
    .then(loadSettings)
    .catch(function (error) {
      toast("退出登录失败：" + failureText(error), "error");
    });
}

// ---------------------------------------------------------------------------------------
// Signals from the host

// "reload": the settings changed in the host; "task_state": a job started or ended,
// {task: the host API entry, state: "running", "finished", "stopped" or "failed"}.
function js_from_py(name, value) {
  if (name === "reload") whenDomReady(loadSettings);
  if (name === "task_state" && value && typeof value === "object") {
    var task = String(value.task);
    var state = String(value.state);
    whenDomReady(function () {
      if (state === "running") taskStarted(task);
      else taskEnded(task, state);
    });
  }
}

// ---------------------------------------------------------------------------------------
// Small messages

var toastTimer = null;
function toast(text, tone) {
  var box = document.getElementById("toast");
  if (!box) return;
  box.textContent = text;
  box.className = "toast " + (tone || "ok");
  box.hidden = false;
  clearTimeout(toastTimer);
  toastTimer = setTimeout(function () {
    box.hidden = true;
  }, tone === "error" ? 5000 : 2000);
}

// ---------------------------------------------------------------------------------------
// Wiring

// A preview made with other broadcast settings no longer shows what a run would do.
function forgetPreview(field) {
  var box = document.getElementById("safety-preview-box");
  if (box && /^contract_/.test(field.getAttribute("data-key") || "")) box.hidden = true;
}

function selectTab(tab) {
  document.querySelectorAll(".tab").forEach(function (t) {
    var selected = t === tab;
    t.setAttribute("aria-selected", selected ? "true" : "false");
    t.tabIndex = selected ? 0 : -1;
    document.getElementById("panel-" + t.getAttribute("data-panel")).hidden = !selected;
  });
}

whenDomReady(function () {
  pendingHistory.splice(0).forEach(function (line) {
    appendHistory(line[0], line[1], line[2]);
  });

  var tabs = Array.prototype.slice.call(document.querySelectorAll(".tab"));
  tabs.forEach(function (tab, index) {
    tab.addEventListener("click", function () {
      selectTab(tab);
    });
    tab.addEventListener("keydown", function (event) {
      var step = event.key === "ArrowRight" ? 1 : event.key === "ArrowLeft" ? -1 : 0;
      if (!step) return;
      var next = tabs[(index + step + tabs.length) % tabs.length];
      selectTab(next);
      next.focus();
    });
  });
  selectTab(tabs[0]);

  settingFields().forEach(function (field) {
    field.disabled = true; // until the settings have been read
    field.addEventListener("change", function () {
      saveField(field);
      applyFieldRules();
      forgetPreview(field);
    });
    if (field.getAttribute("data-type") === "int") {
      // A number is saved when the user leaves the field or presses Enter: on the way
      // to 9999 the field holds 999, which is valid but not what the user means. While
      // typing, the field says at once when the value would not be saved.
      field.addEventListener("input", function () {
        setFieldError(field, checkField(field).error || "");
      });
    } else {
      // Text is saved as the user types, so that nothing typed is lost however the
      // window closes.
      field.addEventListener("input", function () {
        saveField(field, true);
        applyFieldRules();
        forgetPreview(field);
      });
    }
    if (field.tagName === "INPUT") {
      field.addEventListener("keydown", function (event) {
        if (event.key === "Enter") saveField(field);
      });
    }
  });

  document.querySelectorAll("[data-run]").forEach(function (button) {
    button.addEventListener("click", function () {
      startTask(button);
    });
  });

  document.getElementById("sign-in").addEventListener("click", function () {
    callHost("open_wechat_login").catch(function (error) {
      toast("打开登录窗口失败：" + failureText(error), "error");
    });
  });
  document.getElementById("sign-out").addEventListener("click", signOut);
  document.getElementById("window-minimize").addEventListener("click", function () {
    callHost("minimize");
  });
  document.getElementById("window-close").addEventListener("click", closeWindow);
  document.getElementById("titlebar").addEventListener("mousedown", beginMove);
  document.getElementById("run-stop").addEventListener("click", stopTask);
  document.getElementById("dialog-ok").addEventListener("click", function () {
    answerDialog(true);
  });
  document.getElementById("dialog-cancel").addEventListener("click", function () {
    answerDialog(false);
  });
  document.addEventListener("keydown", function (event) {
    if (event.key !== "Escape") return;
    if (dialogOpen) return answerDialog(false);
    // The notice read again from 说明 closes as its 关闭 does; the first one is confirmed.
    var close = document.getElementById("safety-notice-close");
    if (close && !close.hidden && !document.getElementById("safety-notice").hidden) close.click();
  });
  document.getElementById("result-close").addEventListener("click", closeResult);
  document.getElementById("result-history").addEventListener("click", showResultLines);
  document.getElementById("result-export").addEventListener("click", exportFromResult);
  document.querySelectorAll(".edge").forEach(function (edge) {
    edge.addEventListener("mousedown", function (event) {
      if (event.button !== 0) return;
      event.preventDefault();
      callHost("begin_resize", edge.getAttribute("data-edge")).catch(function () {});
    });
  });
  window.addEventListener("resize", keepWindowSizeSoon);
  var folderBrowse = document.getElementById("safety-folder-browse");
  if (folderBrowse) folderBrowse.addEventListener("click", browseExportFolder);
  document.getElementById("history-clear").addEventListener("click", clearHistory);
  var historyBox = document.getElementById("history");
  historyBox.addEventListener("scroll", function () {
    noteHistoryScroll(historyBox);
  });
  // A turn of the wheel upwards is the user's intent at once, before its scroll arrives.
  historyBox.addEventListener("wheel", function (event) {
    if (event.deltaY < 0) historyView.following = false;
  }, { passive: true });
  document.getElementById("history-newer").addEventListener("click", function () {
    followHistory(historyBox);
  });
  // The box changes its height when the run bar comes or goes, or the tab changes: it
  // stays on the newest line when it followed it, and on the same lines otherwise.
  if (window.ResizeObserver) {
    new ResizeObserver(function () {
      if (historyView.following) followHistory(historyBox);
    }).observe(historyBox);
  }
  document.getElementById("wechat-path-browse").addEventListener("click", browseWechatPath);
  document.getElementById("history-copy").addEventListener("click", function () {
    copyText(historyText()).then(
      function () {
        toast("已复制全部运行记录", "ok");
      },
      function (error) {
        toast("复制失败：" + failureText(error), "error");
      }
    );
  });

  loadSettings();
  restoreHistory();
});
