// The page while jobs run: the running state the host tells, the stop button, the
// confirmations, progress, the fields that do not apply, the layout of every tab and the
// history's marks; with screenshots of each state in the artifacts folder.
import { describe, test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";

import { artifactsDir, defaultDict, pageSuite, settingField, settle } from "./harness.mjs";

const suite = pageSuite();
const withPage = suite.withPage;


const jobs = { moment_run: "moment", moment_run_refresh: "refresh", contract_run: "contract", multi_run: "multi" };

function taskState(page, task, state) {
  return page.evaluate(([task, state]) => js_from_py("task_state", { task, state }), [task, state]);
}

function lines(page) {
  return page.evaluate(() => [...document.querySelectorAll("#history .line .text")].map((l) => l.textContent));
}

async function startButtons(page) {
  return page.evaluate(() =>
    Object.fromEntries([...document.querySelectorAll("[data-run]")].map((b) =>
      [b.dataset.run, { disabled: b.disabled, running: b.classList.contains("running"), text: b.textContent }])));
}

async function dialogText(page) {
  await page.waitForSelector("#dialog:not([hidden])");
  return page.textContent("#dialog");
}

describe("running state", () => {
  test("the host's running state shows the job, disables the other starts, and 停止 calls stop_task", async () => {
    await withPage({}, async ({ page, calls, waitForCall }) => {
      await taskState(page, "moment_run_refresh", "running");
      await page.waitForSelector("#runbar:not([hidden])");
      assert.match(await page.textContent("#runbar"), /运行中\s*朋友圈秒赞\s*00:00:0\d/);
      const buttons = await startButtons(page);
      assert.deepEqual(buttons.moment_run_refresh, { disabled: true, running: true, text: "运行中…" });
      for (const method of ["moment_run", "contract_run", "multi_run"]) {
        assert.deepEqual(buttons[method].disabled, true, method);
        assert.deepEqual(buttons[method].running, false, method);
      }
      // A start of any job meanwhile calls nothing.
      await page.click("#tab-moment");
      await page.evaluate(() => document.querySelector('[data-run="moment_run"]').click());
      await settle(page);
      assert.deepEqual(await calls("moment_run"), []);

      await page.click("#run-stop");
      await waitForCall("stop_task");
      assert.equal(await page.textContent("#run-stop"), "正在停止…");
      await page.click("#run-stop", { force: true });
      await settle(page);
      assert.equal((await calls("stop_task")).length, 1, "one stop request");

      await taskState(page, "moment_run_refresh", "stopped");
      await page.waitForSelector("#runbar[hidden]", { state: "attached" });
      assert.ok(Object.values(await startButtons(page)).every((b) => !b.disabled && !b.running));
      assert.match((await lines(page)).at(-1), /“朋友圈秒赞” 已停止，用时 00:00:0\d/);
    });
  });

  test("a double click starts one call; a start the host refuses leaves the page ready again", async () => {
    await withPage({ unanswered: ["moment_run"] }, async ({ page, calls, waitForCall }) => {
      await page.evaluate(() => {
        const button = document.querySelector('[data-run="moment_run"]');
        button.click();
        button.click();
      });
      await waitForCall("moment_run");
      await settle(page);
      assert.equal((await calls("moment_run")).length, 1);
      assert.equal((await startButtons(page)).contract_run.disabled, true, "starting: every start waits");
    });
    // The stand-in answers at once with null and tells no state: the host's refusal.
    await withPage({}, async ({ page, calls, waitForCall }) => {
      await page.click('[data-run="moment_run"]');
      await waitForCall("moment_run");
      await page.waitForFunction(() => !document.querySelector('[data-run="moment_run"]').disabled);
      await page.click('[data-run="moment_run"]');
      await waitForCall("moment_run", 2);
      assert.equal((await calls("moment_run")).length, 2);
    });
  });

  test("each end is marked in the history with its kind; multi-open has no stop button", async () => {
    const cases = [
      ["moment_run", "finished", /“朋友圈点赞” 任务已结束/, "kind-w"],
      ["contract_run", "failed", /“通讯录群发” 任务出错结束/, "kind-e"],
      // A stop the user asked for is no error: the stop's own neutral mark.
      ["moment_run_refresh", "stopped", /“朋友圈秒赞” 已停止/, "kind-w stopped"],
    ];
    await withPage({}, async ({ page }) => {
      for (const [task, state, line, kind] of cases) {
        await taskState(page, task, "running");
        await taskState(page, task, state);
        assert.match((await lines(page)).at(-1), line);
        assert.equal(await page.evaluate(() => document.querySelector("#history .line:last-child").className), `line ${kind}`);
      }
      await taskState(page, "multi_run", "running");
      assert.ok(!(await page.isVisible("#run-stop")));
    });
  });
});

describe("progress", () => {
  test("likes per WeChat as n / N, a divider at each instance, the elapsed time and a sign of a quiet job", async () => {
    await withPage({ fakeClock: true }, async ({ page }) => {
      await page.clock.pauseAt(Date.now() + 1000); // time moves only when the test moves it
      await taskState(page, "moment_run", "running");
      await page.evaluate(() => {
        write_history("10:00:01 : 朋友圈点赞 任务开始", "i");
        write_history("10:00:03 : 打开朋友圈", "i");
        write_history("10:00:06 : 点赞: [张三], 已完成数量[1]", "n");
        write_history("10:00:15 : 点赞: [李四], 已完成数量[2]", "n");
      });
      assert.equal(await page.textContent("#run-progress"), "第 1 个微信 · 已点赞 2 / 100");
      await page.evaluate(() => write_history("10:01:03 : 打开朋友圈", "i"));
      assert.equal(await page.textContent("#run-progress"), "第 2 个微信 · 已点赞 0 / 100");
      const dividers = await page.evaluate(() => [...document.querySelectorAll("#history .divider")].map((d) => d.textContent));
      assert.deepEqual(dividers, ["朋友圈点赞 开始", "第 1 个微信", "第 2 个微信"]);

      // A nickname filter that takes nobody likes nothing and writes nothing: the bar says so.
      await page.clock.fastForward(65000);
      assert.equal(await page.textContent("#run-elapsed"), "00:01:05");
      assert.equal(await page.textContent("#run-quiet"), "已 1 分钟没有新进度");
      await page.evaluate(() => write_history("10:02:10 : 点赞: [王五], 已完成数量[1]", "n"));
      assert.equal(await page.textContent("#run-quiet"), "");
    });
  });

  test("the broadcast counts against the number it was set, the refresh liker per round with its wait", async () => {
    await withPage({ fakeClock: true }, async ({ page }) => {
      await page.clock.pauseAt(Date.now() + 1000);
      await taskState(page, "contract_run", "running");
      await page.evaluate(() => {
        write_history("10:00:01 : 打开通讯录", "n");
        write_history("10:00:02 : 需要发送好友数量: [3]", "n");
        write_history("10:00:12 : 已发送好友数量: [2]", "n");
      });
      assert.equal(await page.textContent("#run-progress"), "第 1 个微信 · 已发送 2 / 3");
      await taskState(page, "contract_run", "finished");

      await taskState(page, "moment_run_refresh", "running");
      await page.evaluate(() => {
        write_history("10:00:06 : 点赞: [张三], 已完成数量[1]", "n");
        write_history("10:00:07 : 没有更多新帖需要点赞, 等待4分钟, 请勿操作键盘鼠标", "i");
      });
      // The wait belongs to the cycle that liked: its count stays, and the countdown shows
      // from the wait's first second.
      assert.equal(await page.textContent("#run-progress"), "本轮已点赞 1 / 5");
      assert.equal(await page.textContent("#run-quiet"), "等待中，还有 00:04:00");
      await page.clock.fastForward(60000);
      assert.equal(await page.textContent("#run-quiet"), "等待中，还有 00:03:00");
      // The next cycle's first like starts its count again.
      await page.evaluate(() => write_history("10:04:08 : 点赞: [李四], 已完成数量[1]", "n"));
      await page.evaluate(() => write_history("10:04:18 : 点赞: [王五], 已完成数量[2]", "n"));
      assert.equal(await page.textContent("#run-progress"), "本轮已点赞 2 / 5");
      assert.equal(await page.textContent("#run-quiet"), "");
    });
  });
});

describe("confirmations", () => {
  test("the broadcast says how many contacts each WeChat gets, from where, with which filter and prefix", async () => {
    const dict = { ...defaultDict, contract_num: "25", contract_skip_num: "40", contract_tag_mode: "1",
      contract_tag_in: "同事,客户", contract_nickname_mode: "2" };
    await withPage({ dict }, async ({ page, calls, waitForCall }) => {
      await page.click("#tab-contract");
      await page.click('[data-run="contract_run"]');
      const text = await dialogText(page);
      assert.match(text, /每个微信最多发给 25 位好友，第一个微信从通讯录第 41 位好友开始（跳过前 40 位），其余微信从第 1 位开始/);
      assert.match(text, /标签筛选：只发给带以下标签的好友【同事、客户】（2 项）/);
      assert.match(text, /消息前的称呼：好友备注/);
      assert.equal(await page.evaluate(() => document.activeElement.id), "dialog-cancel", "the safe answer has the focus");
      await page.click("#dialog-cancel");
      await settle(page);
      assert.deepEqual(await calls("contract_run"), []);
      assert.equal((await startButtons(page)).contract_run.disabled, false);

      await page.click('[data-run="contract_run"]');
      await dialogText(page);
      await page.keyboard.press("Escape");
      await page.waitForSelector("#dialog[hidden]", { state: "attached" });
      await settle(page);
      assert.deepEqual(await calls("contract_run"), []);

      await page.click('[data-run="contract_run"]');
      await dialogText(page);
      await page.click("#dialog-ok");
      await waitForCall("contract_run");
    });
  });

  test("multi-open says how many running WeChats it will close", async () => {
    for (const [running, says] of [[2, /正在运行的 2 个微信都会被关闭/], [0, /现在没有正在运行的微信，不会关闭任何微信/],
      [null, /所有正在运行的微信都会被关闭/]]) {
      await withPage({ answers: { running_wechats: running } }, async ({ page }) => {
        await page.click("#tab-multi");
        await page.click('[data-run="multi_run"]');
        const text = await dialogText(page);
        assert.match(text, says);
        assert.match(text, /检查不通过时不关闭任何微信/);
      });
    }
    await withPage({ dict: { ...defaultDict, wechat_count: "3" } }, async ({ page, calls, waitForCall }) => {
      await page.click("#tab-multi");
      await page.click('[data-run="multi_run"]');
      const text = await dialogText(page);
      assert.match(text, /所有正在运行的微信都会被关闭/);
      assert.match(text, /同时启动 3 个微信/);
      await page.click("#dialog-cancel");
      await settle(page);
      assert.deepEqual(await calls("multi_run"), []);
      await page.click('[data-run="multi_run"]');
      await page.click("#dialog-ok");
      await waitForCall("multi_run");
    });
  });

  test("closing while a job runs asks first; closing waits for the saves still under way", async () => {
    await withPage({}, async ({ page, calls, waitForCall }) => {
      await taskState(page, "moment_run", "running");
      await page.click("#window-close");
      assert.match(await dialogText(page), /“朋友圈点赞”正在运行，关闭窗口会让它立即停止/);
      await page.click("#dialog-cancel");
      await settle(page);
      assert.deepEqual(await calls("close"), []);
      await page.click("#window-close");
      await dialogText(page);
      await page.click("#dialog-ok");
      await waitForCall("close");
    });
    await withPage({ holdSaves: true }, async ({ page, calls, waitForCall }) => {
      const field = await settingField(page, "contract_content2");
      await field.fill("刚刚输入的");
      await page.click("#window-close");
      await waitForCall("update_dict");
      await settle(page);
      assert.deepEqual(await calls("close"), [], "closed before the save was answered");
      await page.evaluate(() => window.__releaseSaves());
      await waitForCall("close");
      assert.deepEqual((await calls("update_dict")).at(-1).args, ["contract_content2", "刚刚输入的"]);
    });
  });
});

describe("saving as the user types", () => {
  test("one save of a field at a time, in the order typed; a value overtaken is not sent", async () => {
    await withPage({ holdSaves: true, dict: { ...defaultDict, contract_content1: "" } }, async ({ page, calls, waitForCall }) => {
      const field = await settingField(page, "contract_content1");
      await field.pressSequentially("早上好");
      await waitForCall("update_dict");
      await settle(page);
      assert.deepEqual((await calls("update_dict")).map((c) => c.args), [["contract_content1", "早"]], "saves in flight side by side");
      await page.evaluate(() => window.__releaseSaves());
      await waitForCall("update_dict", 2);
      await page.evaluate(() => window.__releaseSaves());
      await settle(page);
      assert.deepEqual((await calls("update_dict")).map((c) => c.args[1]), ["早", "早上好"]);
      assert.equal(await page.evaluate(() => window.__dict.contract_content1), "早上好");
    });
  });
});

describe("fields", () => {
  async function state(page, key) {
    return page.locator(`[data-key="${key}"]`).evaluate((el) => ({
      disabled: el.disabled, note: el.closest(".field").querySelector(".field-error").textContent,
    }));
  }

  test("lists that the chosen mode does not use are disabled and say why; an empty list that takes nobody is flagged", async () => {
    await withPage({}, async ({ page }) => {
      assert.deepEqual(await state(page, "moment_nickname_in"),
        { disabled: true, note: "只在好友筛选为“只点赞…”时使用" });
      assert.equal((await state(page, "moment_nickname_out")).disabled, true);
      await page.selectOption('[data-key="moment_nickname_mode"]', "1");
      assert.deepEqual(await state(page, "moment_nickname_in"), { disabled: false, note: "没有填写关键词：填写后才能开始" });
      assert.equal((await state(page, "moment_nickname_out")).disabled, true);
      await page.fill('[data-key="moment_nickname_in"]', "张");
      await page.waitForFunction(() => /已保存/.test(document.querySelector('[data-key="moment_nickname_in"]')
        .closest(".field").querySelector(".field-error").textContent));
      assert.deepEqual(await state(page, "moment_nickname_in"), { disabled: false, note: "已保存" }, "no warning left");
      await page.selectOption('[data-key="moment_nickname_mode"]', "2");
      assert.equal((await state(page, "moment_nickname_in")).disabled, true);
      // Excluding no keyword is no filter: the page asks for one before it starts.
      assert.deepEqual(await state(page, "moment_nickname_out"), { disabled: false, note: "没有填写关键词：填写后才能开始" });

      await page.click("#tab-contract");
      assert.equal((await state(page, "contract_tag_in")).disabled, true);
      await page.selectOption('[data-key="contract_tag_mode"]', "1");
      // An empty tag list has no entry: the broadcast would send nobody anything.
      assert.deepEqual(await state(page, "contract_tag_in"), { disabled: false, note: "没有填写标签：填写后才能开始" });
      assert.equal((await state(page, "contract_tag_out")).disabled, true);
    });
  });

  test("comment templates are closed while the liker only likes, and the labels say what happens", async () => {
    await withPage({}, async ({ page }) => {
      const templates = () => page.evaluate(() =>
        [1, 2, 3, 4].map((n) => document.querySelector(`[data-key="moment_content${n}"]`).disabled));
      assert.deepEqual(await templates(), [true, true, true, true]);
      assert.match(await page.textContent("#panel-moment .legend-hint"), /只点赞.*不使用评论内容/);
      await page.selectOption('[data-key="moment_mode"]', "2");
      assert.deepEqual(await templates(), [false, false, false, false]);
      assert.equal(await page.textContent("#panel-moment .legend-hint"), "点赞并评论时每次随机选用一条");
      const labels = await page.evaluate(() => [...document.querySelectorAll(".field-label")].map((l) => l.textContent).join("|"));
      assert.match(labels, /昵称包含以下任一关键词/);
      assert.match(labels, /只发给带以下标签的好友/);
      const text = await page.evaluate(() => document.body.innerText);
      assert.ok(!/[「」]/.test(text), "quotes as mainland pages write them");
    });
  });

  test("multi-open's end reads the settings again: the path found shows, or the page says why there is none", async () => {
    await withPage({}, async ({ page, calls }) => {
      await taskState(page, "multi_run", "running");
      await page.evaluate(() => (window.__dict.wechat_path = "C:\\Program Files\\Tencent\\WeChat\\WeChat.exe"));
      await taskState(page, "multi_run", "finished");
      await page.waitForFunction(() => document.querySelector('[data-key="wechat_path"]').value !== "");
      assert.equal(await page.inputValue('[data-key="wechat_path"]'), "C:\\Program Files\\Tencent\\WeChat\\WeChat.exe");
      assert.equal((await calls("get_dict")).length, 2);
      assert.ok(!(await lines(page)).some((l) => /没有启动任何微信/.test(l)));
      assert.ok(await page.locator("#multi-outcome").isHidden());
    });
    await withPage({}, async ({ page }) => {
      await taskState(page, "multi_run", "running");
      await taskState(page, "multi_run", "finished");
      await page.waitForFunction(() => /没有启动任何微信/.test(document.getElementById("history").textContent));
      assert.match((await lines(page)).at(-1), /注册表里也没有已安装的微信目录/);
    });
  });
});

describe("layout", () => {
  // Visible elements of the panel, the panel card, the history and the window, measured.
  function measure() {
    const rect = (el) => el.getBoundingClientRect();
    const card = rect(document.getElementById("settings"));
    const outside = [];
    for (const el of document.querySelectorAll(".panel:not([hidden]) *")) {
      const r = rect(el);
      if (r.width === 0 && r.height === 0) continue;
      if (r.left < card.left - 0.5 || r.right > card.right + 0.5 || r.top < card.top - 0.5 || r.bottom > card.bottom + 0.5)
        outside.push(`${el.tagName}.${el.className} ${JSON.stringify([r.left, r.top, r.right, r.bottom])}`);
      if (el.scrollWidth > el.clientWidth + 1 && getComputedStyle(el).overflowX === "visible" && el.clientWidth > 0)
        outside.push(`${el.tagName}.${el.className} overflows sideways`);
    }
    const history = rect(document.querySelector(".history-box"));
    return {
      outside,
      pageWidth: document.documentElement.scrollWidth,
      pageHeight: document.documentElement.scrollHeight,
      cardBottom: card.bottom,
      historyTop: history.top,
      historyBottom: history.bottom,
      historyHeight: history.height,
      innerWidth, innerHeight,
    };
  }

  test("every tab fits its card, the history takes the space left, nothing is off the window", async () => {
    await withPage({}, async ({ page }) => {
      const heights = {};
      for (const job of Object.values(jobs)) {
        await page.click(`#tab-${job}`);
        const m = await page.evaluate(measure);
        assert.deepEqual(m.outside, [], `${job}: outside its card`);
        assert.ok(m.pageWidth <= m.innerWidth, `${job}: wider than the window`);
        assert.ok(m.pageHeight <= m.innerHeight, `${job}: taller than the window`);
        assert.ok(Math.abs(m.historyBottom - (m.innerHeight - 14)) <= 1, `${job}: the history ends at the window's foot`);
        assert.ok(m.historyTop - m.cardBottom <= 12, `${job}: space between the card and the history`);
        heights[job] = m.historyHeight;
        await page.screenshot({ path: path.join(artifactsDir, `tab-${job}.png`) });
      }
      // The panel takes its content's height: the short tabs leave the history more room.
      assert.ok(heights.refresh > heights.moment + 40, JSON.stringify(heights));
    });
  });

  test("a window lower than the page scrolls inside, so every part is in reach", async () => {
    // 728 px (a 1366 × 768 screen less its task bar) still holds the whole page; lower
    // than the panel and a few lines of history, the page scrolls.
    await withPage({ viewport: { width: 720, height: 560 } }, async ({ page }) => {
      await page.click("#tab-moment");
      const m = await page.evaluate(measure);
      assert.ok(m.pageHeight > m.innerHeight, "the page is taller than the window");
      assert.ok(m.historyHeight >= 199, "the history keeps a few lines");
      await page.evaluate(() => window.scrollTo(0, document.documentElement.scrollHeight));
      const history = await page.evaluate(() => document.querySelector(".history-box").getBoundingClientRect().bottom);
      assert.ok(history <= 560, "the history's foot is reached by scrolling");
      // The title bar stays in view for moving and closing the window.
      assert.equal(await page.evaluate(() => document.querySelector(".titlebar").getBoundingClientRect().top), 0);
      await page.click('[data-run="moment_run"]');
    });
  });

  test("selects are drawn like the inputs, the focus ring is the page's own", async () => {
    await withPage({}, async ({ page }) => {
      const look = await page.evaluate(() => {
        const input = getComputedStyle(document.querySelector('[data-key="moment_num"]'));
        const select = getComputedStyle(document.querySelector('[data-key="moment_mode"]'));
        return { appearance: select.appearance, sameBorder: input.borderColor === select.borderColor,
          sameHeight: input.height === select.height, background: select.backgroundColor };
      });
      assert.deepEqual(look, { appearance: "none", sameBorder: true, sameHeight: true, background: "rgb(255, 255, 255)" });
      await page.focus("#tab-moment");
      await page.keyboard.press("ArrowRight");
      const ring = await page.evaluate(() => getComputedStyle(document.activeElement).outlineStyle);
      assert.equal(ring, "solid");
    });
  });
});

describe("window", () => {
  test("a primary press on the title bar, not on its controls, moves the window; the bar selects no text", async () => {
    await withPage({}, async ({ page, calls }) => {
      await page.mouse.move(300, 20);
      await page.mouse.down();
      await page.mouse.up();
      await page.mouse.down({ button: "right" });
      await page.mouse.up({ button: "right" });
      await page.click("#window-minimize");
      await page.click("#sign-in");
      await settle(page);
      assert.equal((await calls("begin_move")).length, 1);
      assert.equal((await calls("begin_move"))[0].args.length, 0);
      const select = await page.evaluate(() => getComputedStyle(document.querySelector(".titlebar")).userSelect);
      assert.equal(select, "none");
    });
  });
});

describe("history marks", () => {
  test("the date where a day begins, a divider where a job begins, and a copy of the whole history", async () => {
    await withPage({}, async ({ page }) => {
      await page.evaluate(() => {
        window.__copied = [];
        navigator.clipboard.writeText = (text) => {
          window.__copied.push(text);
          return Promise.resolve();
        };
        write_history("09:00:00 : 程序启动", "i");
        js_from_py("task_state", { task: "moment_run", state: "running" });
        write_history("09:00:01 : 朋友圈点赞 任务开始", "i");
      });
      const marks = await page.evaluate(() => [...document.getElementById("history").children].map((e) => e.className));
      assert.deepEqual(marks, ["day", "line kind-i", "divider", "line kind-i"]);
      const today = await page.evaluate(() => {
        const d = new Date();
        return `${d.getFullYear()}年${d.getMonth() + 1}月${d.getDate()}日`;
      });
      assert.ok((await page.textContent("#history .day")).startsWith(today));
      await page.click("#history-copy");
      await page.waitForFunction(() => window.__copied.length === 1);
      const copied = await page.evaluate(() => window.__copied[0]);
      assert.match(copied, new RegExp(`^—— ${today}.*——\n09:00:00 程序启动\n—— 朋友圈点赞 开始 ——\n09:00:01 朋友圈点赞 任务开始$`));
    });
  });
});

describe("screenshots", () => {
  test("a running job and each dialog, and the start button looks different while its job runs", async () => {
    await withPage({ dict: { ...defaultDict, wechat_nickname: "小明" } }, async ({ page }) => {
      const button = page.locator('[data-run="moment_run"]');
      const idle = await button.screenshot();
      await taskState(page, "moment_run", "running");
      await page.evaluate(() => {
        write_history("09:30:01 : 朋友圈点赞 任务开始", "i");
        write_history("09:30:03 : 打开朋友圈", "i");
        write_history("09:30:06 : 点赞: [张三], 已完成数量[1]", "n");
        write_history("09:30:15 : 点赞: [李四 😀], 已完成数量[2]", "n");
      });
      const running = await button.screenshot();
      assert.notDeepEqual(running, idle, "the start button's picture did not change");
      await page.screenshot({ path: path.join(artifactsDir, "running.png") });
      const shots = { "running.png": null };

      await page.click("#window-close");
      await dialogText(page);
      await page.screenshot({ path: path.join(artifactsDir, "dialog-close.png") });
      await page.click("#dialog-cancel");
      await taskState(page, "moment_run", "finished");

      for (const [job, method] of [["contract", "contract_run"], ["multi", "multi_run"]]) {
        await page.click(`#tab-${job}`);
        const before = await page.screenshot();
        await page.click(`[data-run="${method}"]`);
        await dialogText(page);
        const file = path.join(artifactsDir, `dialog-${job}.png`);
        const shown = await page.screenshot({ path: file });
        assert.notDeepEqual(shown, before, `${job}: the dialog changed nothing on the screen`);
        await page.click("#dialog-cancel");
        shots[`dialog-${job}.png`] = file;
      }
      for (const name of ["running.png", "dialog-close.png", "dialog-contract.png", "dialog-multi.png"])
        assert.ok(fs.statSync(path.join(artifactsDir, name)).size > 10000, name);
    });
  });
});
