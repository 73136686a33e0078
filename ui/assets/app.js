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

function historyLine(text, kind) {
  var line = document.createElement("div");
  line.className = "line kind-" + (HISTORY_KINDS[kind] ? kind : "n");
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

function appendHistory(text, kind) {
  var history = document.getElementById("history");
  if (!history) {
    pendingHistory.push([text, kind]);
    return;
  }
  // Follow the newest line unless the user has scrolled up to read older ones.
  var atBottom = history.scrollHeight - history.scrollTop - history.clientHeight < 24;
  history.appendChild(historyLine(text, kind));
  while (history.childElementCount > HISTORY_MAX_LINES) history.removeChild(history.firstElementChild);
  if (atBottom) history.scrollTop = history.scrollHeight;
}

function nowText() {
  var d = new Date();
  function two(n) {
    return (n < 10 ? "0" : "") + n;
  }
  return two(d.getHours()) + ":" + two(d.getMinutes()) + ":" + two(d.getSeconds());
}

// A line of the page's own, in the host's form.
function pageHistory(text, kind) {
  appendHistory(nowText() + " : " + text, kind);
}

// Called by the host for every status line.
function write_history(text, kind) {
  appendHistory(text === undefined || text === null ? "" : String(text), kind);
}

// ---------------------------------------------------------------------------------------
// Settings

var storedSettings = {}; // key -> the value last read from or written to the host
var requestedSettings = {}; // key -> a value sent to the host and not yet answered
var pendingSaves = []; // saves not yet answered by the host

function settingFields() {
  return Array.prototype.slice.call(document.querySelectorAll("[data-key]"));
}

function fieldLabel(field) {
  var label = field.closest(".field");
  var text = label && label.querySelector(".field-label");
  return text ? text.textContent : field.getAttribute("data-key");
}

function setFieldError(field, message) {
  var label = field.closest(".field");
  var slot = label && label.querySelector(".field-error");
  if (slot) {
    slot.textContent = message || "";
    slot.title = message || "";
  }
  if (message) {
    field.setAttribute("aria-invalid", "true");
    if (label) label.classList.add("invalid");
  } else {
    field.removeAttribute("aria-invalid");
    if (label) label.classList.remove("invalid");
  }
}

// Returns {value} for a value the host may store, or {error} with the reason.
function checkField(field) {
  var raw = field.value;
  if (field.getAttribute("data-type") !== "int") return { value: raw };
  var min = Number(field.getAttribute("data-min"));
  var max = Number(field.getAttribute("data-max"));
  var range = "请输入 " + min + " 到 " + max + " 之间的整数";
  var text = raw.trim();
  if (text === "") return { error: "不能为空，" + range };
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
    // A field the user is editing keeps what the user typed; it is saved when they leave it.
    var editing = Object.prototype.hasOwnProperty.call(previous, key) && field.value !== previous[key];
    if (!editing) {
      showValue(field, value);
      setFieldError(field, "");
    }
  });
  showAccount(dict.wechat_nickname ? String(dict.wechat_nickname) : "");
}

function loadSettings() {
  return callHost("get_dict").then(applySettings, function (error) {
    applySettings(null);
    pageHistory("读取设置失败: " + failureText(error), "e");
  });
}

function saveField(field) {
  var key = field.getAttribute("data-key");
  if (!Object.prototype.hasOwnProperty.call(storedSettings, key)) return;
  var checked = checkField(field);
  if (checked.error) {
    setFieldError(field, checked.error);
    toast("「" + fieldLabel(field) + "」未保存：" + checked.error, "error");
    return;
  }
  setFieldError(field, "");
  if (field.getAttribute("data-type") === "int") field.value = checked.value;
  var current = Object.prototype.hasOwnProperty.call(requestedSettings, key) ? requestedSettings[key] : storedSettings[key];
  if (checked.value === current) return;
  requestedSettings[key] = checked.value;
  var save = callHost("update_dict", key, checked.value).then(
    function () {
      if (requestedSettings[key] === checked.value) delete requestedSettings[key];
      storedSettings[key] = checked.value;
      toast("已保存「" + fieldLabel(field) + "」", "ok");
    },
    function (error) {
      if (requestedSettings[key] === checked.value) delete requestedSettings[key];
      setFieldError(field, "保存失败：" + failureText(error));
      toast("「" + fieldLabel(field) + "」保存失败：" + failureText(error), "error");
    }
  );
  pendingSaves.push(save);
  save.then(function () {
    pendingSaves.splice(pendingSaves.indexOf(save), 1);
  });
}

// ---------------------------------------------------------------------------------------
// Tasks

function startTask(button) {
  var method = button.getAttribute("data-run");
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
    toast("「" + fieldLabel(field) + "」的设置有误，请改正后再开始", "error");
    field.focus();
  }
  var invalid = firstInvalid();
  if (invalid) return refuse(invalid);
  // A change the user just made is saved before the task reads the settings.
  Promise.all(pendingSaves.slice()).then(function () {
    var invalid = firstInvalid();
    if (invalid) return refuse(invalid);
    toast("已开始「" + button.textContent.replace(/^开始/, "") + "」，按 Shift 键停止", "ok");
    callHost(method).catch(function (error) {
      pageHistory("任务出错: " + failureText(error), "e");
    });
  });
}

// ---------------------------------------------------------------------------------------
// Account

function showAccount(nickname) {
  var account = document.getElementById("account");
  if (!account) return;
  var signedIn = nickname !== "";
  account.setAttribute("data-state", signedIn ? "in" : "out");
  document.getElementById("account-name").textContent = signedIn ? nickname : "未登录";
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

function js_from_py(name, value) {
  if (name === "reload") whenDomReady(loadSettings);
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
    appendHistory(line[0], line[1]);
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
    });
    if (field.getAttribute("data-type") === "int") {
      // Clear a shown error as soon as the value is acceptable again.
      field.addEventListener("input", function () {
        if (field.getAttribute("aria-invalid") === "true" && !checkField(field).error) setFieldError(field, "");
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
  document.getElementById("window-close").addEventListener("click", function () {
    callHost("close");
  });
  document.getElementById("history-clear").addEventListener("click", function () {
    document.getElementById("history").textContent = "";
  });

  loadSettings();
});
