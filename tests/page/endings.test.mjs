// How a job ends on the page and what frames it: the result card in the run bar's place,
// the stop key's choice, the window's edges and size, the lists' refusals at the start,
// and the smaller mends (the notice's Esc, 从头开始 during a run, the preview's count,
// the export folder's chooser); with screenshots in the artifacts folder.
import { describe, test } from "node:test";
import assert from "node:assert/strict";
import path from "node:path";

import { artifactsDir, defaultDict, pageSuite, settle } from "./harness.mjs";

const suite = pageSuite();
const withPage = suite.withPage;

function taskState(page, task, state) {
  return page.evaluate(([task, state]) => js_from_py("task_state", { task, state }), [task, state]);
}

function tops(page) {
  return page.evaluate(() => ({
    tabs: document.querySelector(".tabs").getBoundingClientRect().top,
    panels: document.querySelector(".panels").getBoundingClientRect().top,
  }));
}

describe("the result card", () => {
  test("the summary shows where the run bar was, the page does not move, 查看记录 and 导出 lead on", async () => {
    await withPage({}, async ({ page, calls }) => {
      const before = await tops(page);
      await taskState(page, "moment_run", "running");
      const running = await tops(page);
      await page.evaluate(() => {
        write_history("10:00:00 : 朋友圈点赞 任务开始", "i");
        write_history("10:00:05 : 打开朋友圈", "i");
        write_history("10:00:09 : 点赞: [安娜], 已完成数量[1]", "n");
        write_history("10:00:20 : → [安娜] 新年好！本店年货节…", "n");
        write_history("10:00:59 : 任务结束", "w");
        write_history("10:00:59 : 2 个微信: 点赞 4, 评论 4, 消息 0, 用时 00:59", "w");
      });
      await taskState(page, "moment_run", "finished");
      await page.waitForSelector("#result:not([hidden])");
      const ended = await tops(page);
      assert.deepEqual(ended, running, "the card takes the run bar's place and height");
      assert.ok(before.tabs < running.tabs, "the run bar's place opens when the job starts");
      assert.ok(await page.isHidden("#runbar"));
      assert.equal(await page.textContent("#result-text"), "2 个微信: 点赞 4, 评论 4, 消息 0, 用时 00:59");
      assert.equal(await page.textContent("#result-job"), "朋友圈点赞 完成");
      await page.screenshot({ path: path.join(artifactsDir, "result-card.png") });

      // 查看记录: the history from the job's first line.
      await page.evaluate(() => { for (let i = 0; i < 60; ++i) write_history("10:01:00 : 之后的一行 " + i, "n"); });
      await page.click("#result-history");
      const shown = await page.evaluate(() => {
        const box = document.getElementById("history").getBoundingClientRect();
        const start = [...document.querySelectorAll("#history .divider")].find((d) => d.textContent === "朋友圈点赞 开始");
        const r = start.getBoundingClientRect();
        return r.top >= box.top - 1 && r.bottom <= box.bottom + 1;
      });
      assert.ok(shown, "the job's start is in view");
      // 导出: the export on the account-safety tab, which asks for a folder first.
      await page.click("#result-export");
      assert.equal(await page.getAttribute("#tab-safety", "aria-selected"), "true");
      assert.equal(await page.evaluate(() => document.activeElement.id), "safety-folder");
      assert.deepEqual(await calls("export_records"), []);
      await page.fill("#safety-folder", "/tmp/exports");
      await page.click("#result-export");
      await page.waitForFunction(() => window.__calls.some((c) => c.name === "export_records"));
      // The next job takes the place back; ✕ closes the card.
      await taskState(page, "moment_run", "running");
      assert.ok(await page.isHidden("#result"));
      await taskState(page, "moment_run", "stopped");
      assert.equal(await page.getAttribute("#result", "data-state"), "stopped");
      assert.match(await page.textContent("#result-text"), /已停止，用时/);  // no summary line came
      await page.click("#result-close");
      assert.ok(await page.isHidden("#result"));
      assert.deepEqual(await tops(page), before);
    });
  });
});

describe("the stop key", () => {
  test("the choice is saved, the run bar and the notice name the key", async () => {
    await withPage({ dict: { ...defaultDict, stop_key: "f12" } }, async ({ page, calls, waitForCall }) => {
      assert.equal(await page.inputValue('[data-key="stop_key"]'), "f12");
      await taskState(page, "moment_run", "running");
      assert.equal(await page.textContent("#run-key"), "按 F12 停止");
      assert.match(await page.textContent(".notice"), /按 F12 键或点击“停止”/);
      await taskState(page, "moment_run", "finished");
      await page.selectOption('[data-key="stop_key"]', "pause");
      await waitForCall("update_dict");
      assert.deepEqual((await calls("update_dict")).at(-1).args, ["stop_key", "pause"]);
      await page.evaluate(() => js_from_py("reload", ""));
      await page.waitForFunction(() => document.getElementById("run-key").textContent === "按 Pause 停止");
      await taskState(page, "multi_run", "running");
      assert.ok(await page.isHidden("#run-key"), "multi-open takes no stop");
    });
  });
});

describe("the window", () => {
  test("a press on an edge asks the host for the resize from that edge; the size given is kept", async () => {
    await withPage({}, async ({ page, calls, waitForCall }) => {
      for (const [edge, x, y] of [["se", 718, 838], ["w", 1, 400], ["n", 360, 1]]) {
        await page.mouse.move(x, y);
        await page.mouse.down();
        await page.mouse.up();
        await waitForCall("begin_resize", ["se", "w", "n"].indexOf(edge) + 1);
        assert.deepEqual((await calls("begin_resize")).at(-1).args, [edge]);
      }
      assert.deepEqual(await calls("begin_move"), [], "an edge of the title bar resizes, it does not move");
      await page.setViewportSize({ width: 900, height: 700 });
      await waitForCall("update_dict");
      assert.deepEqual((await calls("update_dict")).at(-1).args, ["main_window_size", "900x700"]);
      await page.screenshot({ path: path.join(artifactsDir, "resized-900x700.png") });
    });
  });
});

describe("lists at the start", () => {
  test("a filter mode without entries refuses to start; the confirmation shows the entries", async () => {
    const refusals = [
      ["moment_run", "moment", { moment_nickname_mode: "1", moment_nickname_in: " , ；、" }, "moment_nickname_in"],
      ["moment_run_refresh", "refresh", { moment_nickname_mode: "2", moment_nickname_out: "" }, "moment_nickname_out"],
      ["contract_run", "contract", { contract_tag_mode: "1", contract_tag_in: "" }, "contract_tag_in"],
    ];
    for (const [method, tab, settings, field] of refusals) {
      await withPage({ dict: { ...defaultDict, ...settings } }, async ({ page, calls }) => {
        await page.click(`#tab-${tab}`);
        await page.click(`[data-run="${method}"]`);
        await page.waitForSelector("#toast:not([hidden])");
        assert.match(await page.textContent("#toast"), /需要至少一个/);
        assert.ok(await page.isHidden("#dialog"));
        await settle(page);
        assert.deepEqual(await calls(method), []);
        assert.equal(await page.evaluate(() => document.activeElement.dataset.key), field);
      });
    }
    await withPage({ dict: { ...defaultDict, moment_nickname_mode: "1", moment_nickname_in: "安娜、白露, ,陈总 ;" } },
      async ({ page, waitForCall }) => {
        await page.click('[data-run="moment_run"]');
        await page.waitForSelector("#dialog:not([hidden])");
        assert.match(await page.textContent("#dialog"), /只点赞昵称包含关键词的好友【安娜、白露、陈总】（3 项）/);
        await page.click("#dialog-ok");
        await waitForCall("moment_run");
      });
  });
});

describe("smaller mends", () => {
  test("说明 closes with Esc; 清空 is red; 从头开始 waits for the run's end; the preview counts what it lists", async () => {
    await withPage({}, async ({ page }) => {
      await page.click("#tab-safety");
      await page.click("#safety-explain");
      assert.ok(await page.isVisible("#safety-notice"));
      await page.keyboard.press("Escape");
      assert.ok(await page.isHidden("#safety-notice"));

      await page.click("#history-clear");
      const ok = await page.evaluate(() => getComputedStyle(document.getElementById("dialog-ok")).backgroundColor);
      assert.equal(ok, "rgb(217, 48, 37)");
      await page.click("#dialog-cancel");

      await page.click("#tab-contract");
      await taskState(page, "contract_run", "running");
      assert.ok(await page.isDisabled("#safety-restart"));
      await taskState(page, "contract_run", "finished");
      assert.ok(await page.isEnabled("#safety-restart"));

      await taskState(page, "contract_preview", "running");
      await page.evaluate(() => {
        write_history("10:00:00 : 需要发送好友数量: [100]", "n");
        write_history("10:00:01 : 预览: [安娜] 将收到 [你好]", "n");
        write_history("10:00:02 : 预览: [白露] 将收到 [您好]", "n");
      });
      assert.match(await page.textContent("#run-progress"), /已列出 2 \/ 100/);
    });
  });

  test("a daily limit that is saved says so", async () => {
    await withPage({}, async ({ page, waitForCall }) => {
      await page.click("#tab-safety");
      await page.fill('[data-safety-key="contract_daily_limit"]', "30");
      await page.press('[data-safety-key="contract_daily_limit"]', "Tab");
      await waitForCall("update_dict");
      await page.waitForSelector("#toast:not([hidden])");
      assert.equal(await page.textContent("#toast"), "“每个微信每天最多发送消息”已保存");
    });
  });

  test("a preview made with other settings leaves the screen; the export folder has 浏览…", async () => {
    await withPage({ answers: { choose_folder: "/home/用户/导出", contract_preview: { count: 1, recipients: [{ account: "第 1 个微信", name: "安娜", message: "你好" }] } } },
      async ({ page, calls, waitForCall }) => {
        await page.click("#tab-contract");
        await page.click("#safety-preview");
        await page.waitForSelector("#safety-preview-box:not([hidden])");
        await page.fill('[data-key="contract_content1"]', "新的问候");
        assert.ok(await page.isHidden("#safety-preview-box"));
        await page.click("#tab-safety");
        await page.click("#safety-folder-browse");
        await waitForCall("choose_folder");
        await page.waitForFunction(() => document.getElementById("safety-folder").value === "/home/用户/导出");
        assert.equal((await calls("choose_folder"))[0].args.length, 0);
      });
  });
});
