// The first run on a new machine: the rehearsal of each task (its steps as a list with
// their captures), the guided remedy for a 4.x that hides its tree (with its countdown),
// calibration by pointing, and the diagnostics file (what goes in first, then the
// folder). Loaded after app.js, whose callHost, failureText, pageHistory, toast, run and
// JOBS it uses.
"use strict";

JOBS.rehearse = { name: "预演", target: null, counted: "" };
JOBS.expose_tree = { name: "开放控件树", target: null, counted: "" };
JOBS.calibrate = { name: "校准", target: null, counted: "" };

// The countdown of the tree remedy comes as a page signal beside the others.
var firstrunBaseSignal = js_from_py;
js_from_py = function (name, value) {
  // Calibration asks the user to point at the control in WeChat and press F9.
  if (name === "calibrate_prompt" && value && typeof value === "object") {
    whenDomReady(function () {
      firstrunOutcome("calibrate-outcome", String(value.text || "请把鼠标指到控件上，然后按 F9；按 Esc 取消"), "");
      toast("请到微信里指向控件并按 F9（Esc 取消）", "ok");
    });
    return;
  }
  if (name === "expose_countdown" && value && typeof value === "object") {
    whenDomReady(function () {
      var seconds = Number(value.seconds) || 0;
      document.getElementById("expose-countdown").textContent =
        seconds > 0 ? "还剩 " + Math.floor(seconds / 60) + " 分 " + two(seconds % 60) + " 秒（可按停止）" : "";
    });
    return;
  }
  firstrunBaseSignal(name, value);
};

function firstrunOutcome(id, text, tone) {
  var box = document.getElementById(id);
  box.textContent = text;
  box.className = "outcome " + (tone || "");
  box.hidden = false;
}

// One step of a rehearsal: found or not, what was looked for, the key to correct and the
// capture, all as text and an image element, never as markup.
function rehearsalStep(step) {
  var item = document.createElement("li");
  item.className = step.found ? "step-found" : "step-missing";
  var line = document.createElement("span");
  line.textContent = (step.found ? "✓ " : "✗ ") + step.step + (step.target ? " [" + step.target + "]" : "") +
    "：" + step.looked_for + (step.found ? "" : "，没有找到；请校准或修改控件表的 " + step.key);
  item.appendChild(line);
  if (typeof step.capture === "string" && step.capture.indexOf("data:image/png;base64,") === 0) {
    var picture = document.createElement("img");
    picture.src = step.capture;
    picture.alt = step.looked_for;
    picture.className = "step-capture";
    item.appendChild(picture);
  }
  return item;
}

function startRehearsal(button) {
  if (run.task || run.starting) return; // one job at a time
  var task = button.getAttribute("data-task");
  var list = document.getElementById("rehearsal-" + task);
  button.disabled = true;
  list.textContent = "";
  callHost("rehearse", task)
    .then(function (answer) {
      if (!answer || !answer.steps) return;
      answer.steps.forEach(function (step) { list.appendChild(rehearsalStep(step)); });
      if (!answer.steps.length) {
        var none = document.createElement("li");
        none.textContent = "没有走到任何需要点击的地方（请看运行记录）";
        list.appendChild(none);
      }
    }, function (error) {
      pageHistory("预演出错: " + failureText(error), "e");
    })
    .then(function () { button.disabled = false; });
}

function startExpose(button) {
  if (run.task || run.starting) return;
  var ok = window.confirm("将启动讲述人，关闭并重新启动微信 4.x，请在微信重启后扫码登录，然后等待 5 分钟。继续吗？");
  if (!ok) return;
  button.disabled = true;
  callHost("expose_tree")
    .then(function (answer) {
      if (!answer) return;
      if (answer.worked) firstrunOutcome("expose-outcome", "成功：微信 4.x 的控件树现在可以读取。", "ok");
      else firstrunOutcome("expose-outcome", "没有成功：这个账号的微信 4.x 可能根本不开放控件树。", "error");
    }, function (error) {
      firstrunOutcome("expose-outcome", "出错：" + failureText(error), "error");
    })
    .then(function () {
      button.disabled = false;
      document.getElementById("expose-countdown").textContent = "";
    });
}

// The keys placed by offset or by looks, their current source and a button each.
function loadCalibrationKeys() {
  var rows = document.getElementById("calibrate-rows");
  callHost("calibration_keys").then(function (keys) {
    rows.textContent = "";
    (keys || []).forEach(function (entry) {
      var tr = document.createElement("tr");
      [entry.about || entry.key, entry.source === "controls.json" ? "controls.json" : "内置"].forEach(function (text) {
        var td = document.createElement("td");
        td.textContent = text;
        tr.appendChild(td);
      });
      var cell = document.createElement("td");
      var button = document.createElement("button");
      button.type = "button";
      button.className = "link-button";
      button.textContent = "校准";
      button.addEventListener("click", function () { startCalibration(entry.key, button); });
      cell.appendChild(button);
      tr.appendChild(cell);
      rows.appendChild(tr);
    });
  }, function () {
    document.getElementById("calibrate-box").hidden = true;
  });
}

function startCalibration(key, button) {
  if (run.task || run.starting) return;
  firstrunOutcome("calibrate-outcome", "正在打开微信的朋友圈…", "");
  button.disabled = true;
  callHost("calibrate", key)
    .then(function (answer) {
      if (!answer) return;
      if (!answer.saved) {
        firstrunOutcome("calibrate-outcome", answer.reason || "校准已取消", "");
        return;
      }
      firstrunOutcome("calibrate-outcome", "已把 " + key + " 的位置写入 controls.json（原文件保存为 controls.json.bak）", "ok");
      if (typeof answer.capture === "string" && answer.capture.indexOf("data:image/png;base64,") === 0) {
        var picture = document.createElement("img");
        picture.src = answer.capture;
        picture.alt = key;
        picture.className = "step-capture";
        document.getElementById("calibrate-outcome").appendChild(picture);
      }
      loadCalibrationKeys();
    }, function (error) {
      firstrunOutcome("calibrate-outcome", "校准出错：" + failureText(error), "error");
    })
    .then(function () { button.disabled = false; });
}

function startDiagnostics() {
  callHost("diagnostics_contents").then(function (lines) {
    var list = document.getElementById("diagnostics-contents");
    list.textContent = "";
    (lines || []).forEach(function (line) {
      var item = document.createElement("li");
      item.textContent = line;
      list.appendChild(item);
    });
    document.getElementById("diagnostics-form").hidden = false;
    document.getElementById("diagnostics-folder").focus();
  }, function (error) {
    firstrunOutcome("diagnostics-outcome", "出错：" + failureText(error), "error");
  });
}

function saveDiagnostics(button) {
  var folder = document.getElementById("diagnostics-folder").value.trim();
  if (!folder) return firstrunOutcome("diagnostics-outcome", "请填写保存到的文件夹", "error");
  button.disabled = true;
  callHost("save_diagnostics", folder)
    .then(function (path) {
      firstrunOutcome("diagnostics-outcome", "已保存：" + path, "ok");
    }, function (error) {
      firstrunOutcome("diagnostics-outcome", "保存失败：" + failureText(error), "error");
    })
    .then(function () { button.disabled = false; });
}

whenDomReady(function () {
  document.querySelectorAll(".rehearse").forEach(function (button) {
    button.addEventListener("click", function () { startRehearsal(button); });
  });
  var expose = document.getElementById("expose-tree");
  expose.addEventListener("click", function () { startExpose(expose); });
  document.getElementById("diagnostics-start").addEventListener("click", startDiagnostics);
  var save = document.getElementById("diagnostics-save");
  save.addEventListener("click", function () { saveDiagnostics(save); });
  // The keys are asked for when the tab is first shown, not at every page load.
  var keysAsked = false;
  document.getElementById("tab-firstrun").addEventListener("click", function () {
    if (keysAsked) return;
    keysAsked = true;
    loadCalibrationKeys();
  });
});
