// Account safety on the page: today's actions per account beside the daily limits, the
// broadcast's preview, 从头开始, the export of a day range and the notice on WeChat's
// rules. Loaded after app.js, whose callHost, copyText, toast, failureText and JOBS it uses.
"use strict";

var SAFETY_KINDS = ["message", "like", "comment"];
var SAFETY_LIMIT_KEYS = { message: "contract_daily_limit", like: "moment_daily_like_limit", comment: "moment_daily_comment_limit" };
var safetyLimits = {}; // kind -> the limit as stored ("" or "0": none)
var safetyCountsTimer = null;
var safetyPreviewList = [];

JOBS.contract_preview = { name: "群发预览", target: "contract_num", counted: "已列出" };
JOBS.contract_send_preview = { name: "按预览发送", target: null, counted: "已发送" };

function safetyLimitText(value) {
  var text = String(value === undefined || value === null ? "" : value).trim();
  return text === "" || text === "0" ? "" : text;
}

// The table of today's counts: one row per account, each count beside its limit.
function showSafetyCounts(answer) {
  var rows = document.getElementById("safety-rows");
  if (!rows) return;
  var counts = (answer && answer.counts) || [];
  document.getElementById("safety-day").textContent = answer && answer.day ? answer.day : "";
  var accounts = {};
  var order = [];
  counts.forEach(function (row) {
    if (!accounts[row.account]) {
      accounts[row.account] = {};
      order.push(row.account);
    }
    accounts[row.account][row.kind] = row.count;
  });
  showSafetyToday(order, accounts);
  var unidentified = document.getElementById("safety-unidentified");
  if (unidentified) unidentified.hidden = !(answer && answer.unidentified) && order.indexOf("未识别的账号") < 0;
  rows.textContent = "";
  if (!order.length) {
    var none = document.createElement("tr");
    none.className = "safety-none";
    var cell = document.createElement("td");
    cell.colSpan = 4;
    cell.textContent = "今天还没有操作";
    none.appendChild(cell);
    rows.appendChild(none);
    return;
  }
  order.forEach(function (account) {
    var tr = document.createElement("tr");
    var name = document.createElement("td");
    name.textContent = account;
    tr.appendChild(name);
    SAFETY_KINDS.forEach(function (kind) {
      var td = document.createElement("td");
      var count = accounts[account][kind] || 0;
      var limit = safetyLimitText(safetyLimits[kind]);
      td.textContent = limit ? count + " / " + limit : String(count);
      if (limit && count >= Number(limit)) td.className = "at-limit";
      tr.appendChild(td);
    });
    rows.appendChild(tr);
  });
}

var SAFETY_KIND_NAMES = { message: "消息", like: "点赞", comment: "评论" };

// The first tab's line: each account's counts, each beside its limit.
function showSafetyToday(order, accounts) {
  var line = document.getElementById("safety-today");
  if (!line) return;
  if (!order.length) {
    line.textContent = "今日操作：还没有";
    return;
  }
  line.textContent = "今日操作：" + order.map(function (account) {
    return account + " " + SAFETY_KINDS.map(function (kind) {
      var limit = safetyLimitText(safetyLimits[kind]);
      var count = accounts[account][kind] || 0;
      return SAFETY_KIND_NAMES[kind] + " " + count + (limit ? "/" + limit : "");
    }).join(" · ");
  }).join("；");
}

function loadSafetyCounts() {
  return callHost("today_counts").then(showSafetyCounts, function () {});
}

// Status lines come one after the other while a task runs: the counts are read again
// once the lines pause for a moment.
function safetyCountsSoon() {
  clearTimeout(safetyCountsTimer);
  safetyCountsTimer = setTimeout(loadSafetyCounts, 300);
}

function showSafetyError(text) {
  var box = document.getElementById("safety-error");
  box.hidden = !text;
  box.textContent = text || "";
}

var SAFETY_GUARD_KEY = "contract_no_repeat_days";

// A limit: empty, or a whole number from 0 to 99999; the guard's days: a whole number
// from 0 to 99999 (0: off). Anything else is not saved, and the field says why.
function saveSafetyLimit(field) {
  var key = field.getAttribute("data-safety-key");
  var days = key === SAFETY_GUARD_KEY;
  var text = field.value.trim();
  if ((days || text !== "") && !/^\d{1,5}$/.test(text)) {
    var why = days ? "未保存：请输入 0 到 99999 之间的整数（0 = 关闭）" : "未保存：请输入 0 到 99999 之间的整数，留空表示不限";
    setFieldError(field, why);
    showSafetyError("“" + field.getAttribute("aria-label") + "”请填 0 到 99999 之间的整数" + (days ? "，0 表示关闭" : "，留空表示不限"));
    return;
  }
  setFieldError(field, "");
  showSafetyError("");
  var value = text === "" ? "" : String(Number(text));
  callHost("update_dict", key, value).then(function () {
    SAFETY_KINDS.forEach(function (kind) {
      if (SAFETY_LIMIT_KEYS[kind] === key) safetyLimits[kind] = value;
    });
    if (!days) loadSafetyCounts();
    // The field says that it was saved, as the other fields do.
    toast("“" + field.getAttribute("aria-label") + "”已保存", "ok");
  }, function (error) {
    showSafetyError("保存失败：" + failureText(error));
  });
}

// --- messages whose send was not seen ---

function showPending(rows) {
  rows = rows || [];
  var box = document.getElementById("safety-pending");
  var body = document.getElementById("safety-pending-rows");
  if (!box || !body) return;
  body.textContent = "";
  rows.forEach(function (row) {
    var tr = document.createElement("tr");
    [row.time, row.account, row.target, row.text].forEach(function (text) {
      var td = document.createElement("td");
      td.textContent = text;
      tr.appendChild(td);
    });
    body.appendChild(tr);
  });
  box.hidden = !rows.length;
}

// Read while the 账号安全 tab is shown: when it opens and after each task.
function loadPending() {
  var panel = document.getElementById("panel-safety");
  if (!panel || panel.hidden) return Promise.resolve();
  return callHost("pending_messages").then(showPending, function () {});
}

function clearPending() {
  confirmDialog({
    title: "清除没有确认发出的消息？",
    lines: ["清除后，下次群发会给这些好友再发一条。", "请先在微信里确认他们没有收到。"],
    ok: "清除",
  }).then(function (confirmed) {
    if (!confirmed) return;
    callHost("clear_pending", []).then(function () {
      toast("已清除，下次群发会再发给这些好友", "ok");
      loadPending();
      loadSafetyCounts();
    }, function (error) {
      toast("清除失败：" + failureText(error), "error");
    });
  });
}

// --- the notice ---

function showSafetyNotice(confirmed) {
  var box = document.getElementById("safety-notice");
  document.getElementById("safety-notice-close").hidden = !confirmed;
  document.getElementById("safety-notice-ok").hidden = confirmed;
  box.hidden = false;
  document.getElementById(confirmed ? "safety-notice-close" : "safety-notice-ok").focus();
}

function confirmSafetyNotice() {
  callHost("update_dict", "safety_notice_confirmed", "1").then(function () {
    document.getElementById("safety-notice").hidden = true;
  }, function (error) {
    toast("保存失败：" + failureText(error), "error");
  });
}

// --- the preview ---

function previewText() {
  return safetyPreviewList.map(function (entry) {
    return entry.account + "\t" + entry.name + "\t" + entry.message;
  }).join("\n");
}

var SAFETY_PASSED_REASONS = { no_id: "没有微信号", tag: "标签不符", greeted: "已经发过", pending: "上次没有确认发出", limit: "达到每日上限" };

function showPreview(answer) {
  safetyPreviewList = (answer && answer.recipients) || [];
  var rows = document.getElementById("safety-preview-rows");
  rows.textContent = "";
  safetyPreviewList.forEach(function (entry, index) {
    var tr = document.createElement("tr");
    var tick = document.createElement("td");
    var box = document.createElement("input");
    box.type = "checkbox";
    box.checked = true;
    box.setAttribute("data-row", String(entry.row || index + 1));
    box.setAttribute("aria-label", "发送给 " + entry.name);
    tick.appendChild(box);
    tr.appendChild(tick);
    [String(entry.row || index + 1), entry.account, entry.name, entry.message].forEach(function (text) {
      var td = document.createElement("td");
      td.textContent = text;
      tr.appendChild(td);
    });
    rows.appendChild(tr);
  });
  var passed = (answer && answer.passed) || [];
  var passedRows = document.getElementById("safety-passed-rows");
  passedRows.textContent = "";
  passed.forEach(function (entry) {
    var tr = document.createElement("tr");
    var reason = SAFETY_PASSED_REASONS[entry.reason] || entry.reason;
    [entry.account, entry.name || "（其余好友）", entry.line ? reason + "：" + entry.line : reason].forEach(function (text) {
      var td = document.createElement("td");
      td.textContent = text;
      tr.appendChild(td);
    });
    passedRows.appendChild(tr);
  });
  document.getElementById("safety-passed").hidden = !passed.length;
  document.getElementById("safety-passed-count").textContent = "跳过的好友 " + passed.length + " 个";
  document.getElementById("safety-preview-count").textContent = "预览：将发送 " + safetyPreviewList.length + " 条消息（没有发送任何消息）";
  document.getElementById("safety-preview-send").disabled = !safetyPreviewList.length;
  document.getElementById("safety-preview-box").hidden = false;
}

// The rows whose box is not ticked, by number.
function previewExcluded() {
  var excluded = [];
  document.querySelectorAll("#safety-preview-rows input[type=checkbox]").forEach(function (box) {
    if (!box.checked) excluded.push(Number(box.getAttribute("data-row")));
  });
  return excluded;
}

function sendPreview() {
  if (run.task || run.starting) return; // one job at a time
  var button = document.getElementById("safety-preview-send");
  button.disabled = true;
  callHost("contract_send_preview", previewExcluded())
    .then(function (answer) {
      if (!answer) return;
      var notSent = (answer.not_sent || []).length;
      toast("已按预览发送 " + answer.sent + " 条" + (notSent ? "，" + notSent + " 条没有发送" : ""), notSent ? "error" : "ok");
      // A preview is sent once: the next one starts from a new preview.
      document.getElementById("safety-preview-box").hidden = true;
      loadPending();
    }, function (error) {
      pageHistory("按预览发送出错: " + failureText(error), "e");
    })
    .then(function () {
      button.disabled = false;
    });
}

function startPreview() {
  if (run.task || run.starting) return; // one job at a time
  var button = document.getElementById("safety-preview");
  button.disabled = true;
  Promise.all(pendingSaves.slice())
    .then(function () {
      return callHost("contract_preview");
    })
    .then(function (answer) {
      if (answer) showPreview(answer);
    }, function (error) {
      pageHistory("预览出错: " + failureText(error), "e");
    })
    .then(function () {
      button.disabled = false;
    });
}

// --- 从头开始 ---

function restartBroadcast() {
  confirmDialog({
    title: "从头开始？",
    lines: ["跳过数量会设为 0，下次群发从通讯录的第一个好友开始。", "已经收到过消息的好友仍会被跳过，不会收到第二条。"],
    ok: "从头开始",
  }).then(function (confirmed) {
    if (!confirmed) return;
    callHost("update_dict", "contract_skip_num", "0").then(function () {
      loadSettings();
      toast("跳过数量已设为 0", "ok");
    }, function (error) {
      toast("保存失败：" + failureText(error), "error");
    });
  });
}

// --- the export ---

function isoDay(d) {
  return d.getFullYear() + "-" + two(d.getMonth() + 1) + "-" + two(d.getDate());
}

// The history's lines of the page, each with its day and time.
function historyForExport() {
  var lines = [];
  document.querySelectorAll("#history .line").forEach(function (line) {
    var time = line.querySelector(".time");
    var day = line.getAttribute("data-day-iso") || "";
    lines.push({
      time: day + " " + (time ? time.textContent : "00:00:00"),
      text: line.querySelector(".text").textContent,
      // A stop the user asked for is no error, in the export as on the page.
      kind: line.classList.contains("stopped") ? "stop" : (/kind-(\w)/.exec(line.className) || [])[1] || "n",
    });
  });
  return lines;
}

function exportRecords() {
  var folder = document.getElementById("safety-folder").value.trim();
  var from = document.getElementById("safety-from").value;
  var to = document.getElementById("safety-to").value;
  if (!folder) return showSafetyError("请填写导出到的文件夹");
  if (!from || !to) return showSafetyError("请选择导出的起止日期");
  showSafetyError("");
  callHost("export_records", folder, from, to, historyForExport()).then(function (path) {
    toast("已导出到 " + path, "ok");
    pageHistory("记录已导出到 " + path, "i");
  }, function (error) {
    showSafetyError(failureText(error));
  });
}

// --- wiring ---

// The lines that come with an action, or with an account at its limit.
var SAFETY_ACTION_LINE = /^(?:\d{2}:\d{2}:\d{2} : )?(?:已发送好友数量: |点赞: \[|评论: \[|\[.*\] 今日.*已达上限)/;

// Each history line keeps its calendar day, for the export; an action's line has the
// counts read again.
var safetyBaseWriteHistory = write_history;
write_history = function (text, kind) {
  safetyBaseWriteHistory(text, kind);
  var lines = document.querySelectorAll("#history .line");
  var last = lines[lines.length - 1];
  if (last && !last.hasAttribute("data-day-iso")) last.setAttribute("data-day-iso", isoDay(new Date()));
  if (SAFETY_ACTION_LINE.test(String(text))) whenDomReady(safetyCountsSoon);
};

// The limits and the notice's state come with the page's settings.
var safetyBaseApplySettings = applySettings;
applySettings = function (dict) {
  var result = safetyBaseApplySettings(dict);
  if (dict) safetyApplySettings(dict);
  return result;
};

var safetyFirstSettings = true;
function safetyApplySettings(dict) {
  SAFETY_KINDS.forEach(function (kind) {
    safetyLimits[kind] = dict[SAFETY_LIMIT_KEYS[kind]] || "";
  });
  document.querySelectorAll("[data-safety-key]").forEach(function (field) {
    if (field === document.activeElement) return;
    var key = field.getAttribute("data-safety-key");
    field.value = key === SAFETY_GUARD_KEY ? String(dict[key] === undefined ? "" : dict[key]).trim() : safetyLimitText(dict[key]);
  });
  if (!safetyFirstSettings) return;
  safetyFirstSettings = false;
  if (dict.safety_notice_confirmed !== "1") showSafetyNotice(false);
  loadSafetyCounts();
}

var safetyBaseJsFromPy = js_from_py;
js_from_py = function (name, value) {
  safetyBaseJsFromPy(name, value);
  if (name === "task_state") whenDomReady(safetyCountsSoon);
  if (name === "task_state" && value && typeof value === "object") {
    whenDomReady(function () {
      ["safety-preview", "safety-preview-send"].forEach(function (id) {
        var button = document.getElementById(id);
        if (button && !(id === "safety-preview-send" && !safetyPreviewList.length)) button.disabled = value.state === "running";
      });
      if (value.state !== "running") loadPending();
    });
  }
};

whenDomReady(function () {
  var today = isoDay(new Date());
  document.getElementById("safety-from").value = today;
  document.getElementById("safety-to").value = today;
  document.querySelectorAll("[data-safety-key]").forEach(function (field) {
    field.addEventListener("change", function () {
      saveSafetyLimit(field);
    });
  });
  document.getElementById("safety-explain").addEventListener("click", function () {
    showSafetyNotice(true);
  });
  document.getElementById("safety-notice-ok").addEventListener("click", confirmSafetyNotice);
  document.getElementById("safety-notice-close").addEventListener("click", function () {
    document.getElementById("safety-notice").hidden = true;
  });
  document.getElementById("safety-preview").addEventListener("click", startPreview);
  document.getElementById("safety-preview-copy").addEventListener("click", function () {
    copyText(previewText()).then(function () {
      toast("已复制预览列表", "ok");
    }, function (error) {
      toast("复制失败：" + failureText(error), "error");
    });
  });
  document.getElementById("safety-restart").addEventListener("click", restartBroadcast);
  document.getElementById("safety-preview-send").addEventListener("click", sendPreview);
  document.getElementById("safety-pending-clear").addEventListener("click", clearPending);
  document.getElementById("tab-safety").addEventListener("click", function () {
    setTimeout(loadPending, 0); // once the tab's panel is shown
  });
  document.getElementById("safety-export").addEventListener("click", exportRecords);
});
