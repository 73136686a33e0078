// What the page tells the user: lists read as the tasks read them, numbers saved only
// whole, the history that follows and is kept, the states of a job, the multi-open
// outcome, and the page on a small screen. Headless Chromium with the stand-in bridge.
import { describe, test } from "node:test";
import assert from "node:assert/strict";
import path from "node:path";

import { artifactsDir, defaultDict, pageSuite, settingField, settle } from "./harness.mjs";

const suite = pageSuite();
const withPage = suite.withPage;

function taskState(page, task, state) {
  return page.evaluate(([t, s]) => js_from_py("task_state", { task: t, state: s }), [task, state]);
}

function historyLines(page) {
  return page.evaluate(() => [...document.querySelectorAll("#history .line")].map((l) => ({
    text: l.querySelector(".text").textContent, cls: l.className,
  })));
}

// What shows under a list field: its entries, then each warning.
function listSlot(page, key) {
  return page.locator(`[data-key="${key}"]`).evaluate((el) =>
    [...el.closest(".field").querySelectorAll(".field-entries > span")].map((s) => s.textContent));
}

describe("lists", () => {
  // [field, the mode that opens it, typed, what shows under it]: one rule for every
  // list, the tasks' own: , ， ; ； 、 and line breaks separate, blanks and empty
  // entries are dropped.
  const cases = [
    ["contract_tag_out", ["contract_tag_mode", "2"], "同事，家人", ["将识别为 2 项：同事 | 家人"]],
    ["contract_tag_out", ["contract_tag_mode", "2"], "同事、家人", ["将识别为 2 项：同事 | 家人"]],
    ["contract_tag_in", ["contract_tag_mode", "1"], "客户,", ["将识别为 1 项：客户"]],
    ["contract_tag_in", ["contract_tag_mode", "1"], "客户;供应商；朋友", ["将识别为 3 项：客户 | 供应商 | 朋友"]],
    ["contract_tag_in", ["contract_tag_mode", "1"], " ,；、", ["将识别为 0 项", "只有分隔符，没有标签"]],
    // (The last case of each field, with its warning, is its screenshot.)
    ["moment_nickname_in", ["moment_nickname_mode", "1"], "张伟；；　杜若　,;李四", ["将识别为 3 项：张伟 | 杜若 | 李四"]],
    ["moment_nickname_in", ["moment_nickname_mode", "1"], "安娜、白露, ,陈总 ;", ["将识别为 3 项：安娜 | 白露 | 陈总"]],
    ["moment_nickname_in", ["moment_nickname_mode", "1"], "张伟 杜若", ["将识别为 1 项：张伟 杜若",
      "“张伟 杜若”是一整项：空格不是分隔符；要分成几项请用逗号、顿号或分号隔开"]],
    ["moment_nickname_out", ["moment_nickname_mode", "2"], "广告, ,代购", ["将识别为 2 项：广告 | 代购"]],
  ];

  test("each list field shows its entries as the tasks read them, and warns where they would not match", async () => {
    await withPage({}, async ({ page, calls }) => {
      for (const [key, [modeKey, mode], typed, shown] of cases) {
        await (await settingField(page, modeKey)).selectOption(mode);
        const field = await settingField(page, key);
        await field.fill(typed);
        assert.deepEqual(await listSlot(page, key), shown, `${key} = ${typed}`);
        // Saved as typed: the stored setting keeps its meaning, only the page explains it.
        await page.waitForFunction(([k, t]) => window.__dict[k] === t, [key, typed]);
        assert.deepEqual((await calls("update_dict")).at(-1).args, [key, typed]);
        await page.screenshot({ path: path.join(artifactsDir, `list-${key}.png`) });
      }
      await (await settingField(page, "moment_nickname_out")).fill("");
      assert.deepEqual(await listSlot(page, "moment_nickname_out"), [], "nothing typed, nothing shown");
    });
  });
});

describe("numbers", () => {
  test("a number is saved only whole and valid; the field says 已保存, or why it is not saved", async () => {
    await withPage({}, async ({ page, calls, waitForCall }) => {
      const field = await settingField(page, "moment_delay_time");
      const slot = () => field.evaluate((el) => el.closest(".field").querySelector(".field-error").textContent);
      await field.fill("");
      await field.pressSequentially("99999999999999");
      // On the way it held 9, 99 and 999, each valid: none of them was saved.
      assert.deepEqual(await calls("update_dict"), []);
      assert.equal(await slot(), "未保存：请输入 0 到 3600 之间的整数");
      await field.press("Tab");
      await settle(page);
      assert.deepEqual(await calls("update_dict"), []);
      assert.equal(await page.evaluate(() => window.__dict.moment_delay_time), "8");
      await field.fill("120");
      await field.press("Enter");
      await waitForCall("update_dict");
      await page.waitForFunction(() => document.querySelector('[data-key="moment_delay_time"]').closest(".field")
        .querySelector(".field-error").textContent === "已保存");
      assert.deepEqual((await calls("update_dict")).map((c) => c.args), [["moment_delay_time", "120"]]);
    });
  });

  test("while a number is being typed the window can still close: the whole value is saved first", async () => {
    await withPage({ holdSaves: true }, async ({ page, calls, waitForCall }) => {
      const field = await settingField(page, "contract_num");
      await field.fill("250");
      await page.evaluate(() => closeWindow());
      await waitForCall("update_dict");
      assert.deepEqual(await calls("close"), [], "closed before the save was answered");
      await page.evaluate(() => window.__releaseSaves());
      await waitForCall("close");
      assert.deepEqual((await calls("update_dict")).map((c) => c.args), [["contract_num", "250"]]);
    });
  });
});

describe("message templates", () => {
  test("the broadcast's templates take several lines, saved with their line breaks", async () => {
    await withPage({ dict: { ...defaultDict, contract_content2: "" } }, async ({ page, calls, waitForCall }) => {
      const field = await settingField(page, "contract_content2");
      assert.equal(await field.evaluate((el) => el.tagName), "TEXTAREA");
      await field.pressSequentially("新年好！");
      await field.press("Enter"); // a line break, not a save or a send
      await field.pressSequentially("今年八折");
      await settle(page);
      await waitForCall("update_dict", 1);
      await page.waitForFunction(() => window.__dict.contract_content2 === "新年好！\n今年八折");
      assert.equal((await calls("update_dict")).at(-1).args[1], "新年好！\n今年八折");
      // Read again from the host, the line breaks are still there.
      await page.evaluate(() => {
        window.__dict.contract_content2 = "第一行\n\n第三行";
        document.activeElement.blur();
        js_from_py("reload", "");
      });
      await page.waitForFunction(() => document.querySelector('[data-key="contract_content2"]').value === "第一行\n\n第三行");
    });
  });
});

describe("history", () => {
  test("the box follows new lines when the run bar appears and the tab changes, unless scrolled up", async () => {
    await withPage({}, async ({ page }) => {
      const lastInView = () => page.evaluate(() => {
        const box = document.getElementById("history");
        const last = box.lastElementChild.getBoundingClientRect();
        const r = box.getBoundingClientRect();
        return last.bottom <= r.bottom + 1 && last.top >= r.top - 1;
      });
      await page.evaluate(() => {
        for (let i = 1; i <= 80; ++i) write_history(`10:00:00 : 第${i}行`, "n");
      });
      // The run bar takes room from the box: it stays on the newest line.
      await taskState(page, "moment_run", "running");
      await page.evaluate(() => write_history("10:00:01 : 打开朋友圈", "i"));
      await page.waitForFunction(() => !document.getElementById("runbar").hidden);
      await settle(page);
      assert.ok(await lastInView(), "the newest line is shown with the run bar");
      await page.screenshot({ path: path.join(artifactsDir, "history-running.png") });
      await page.click("#tab-refresh");
      await settle(page);
      await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
      assert.ok(await lastInView(), "and after another tab");

      // Scrolled up by the user: the box keeps its place and offers the new lines.
      await page.hover("#history");
      await page.mouse.wheel(0, -400);
      await page.waitForFunction(() => document.getElementById("history").scrollTop < document.getElementById("history").scrollHeight - 500);
      const top = await page.evaluate(() => document.getElementById("history").scrollTop);
      await page.evaluate(() => write_history("10:00:02 : 点赞: [张三], 已完成数量[1]", "n"));
      await page.click("#tab-moment");
      await settle(page);
      assert.equal(await page.evaluate(() => document.getElementById("history").scrollTop), top);
      assert.ok(await page.isVisible("#history-newer"));
      assert.equal(await page.textContent("#history-newer"), "↓ 有新记录");
      await page.click("#history-newer");
      assert.ok(await lastInView());
      assert.ok(await page.isHidden("#history-newer"));
    });
  });

  test("lines are kept by the host in batches, in order; kept lines come back under their dates", async () => {
    const twoDaysAgo = new Date(2026, 11, 23, 9, 30).getTime();
    const history = [
      { at: twoDaysAgo, text: "09:30:00 : 朋友圈点赞 任务开始", kind: "i" },
      { at: twoDaysAgo + 1000, text: "09:30:01 : 手动退出, 任务结束", kind: "e" },
    ];
    await withPage({ history }, async ({ page, calls, waitForCall }) => {
      await page.evaluate(() => {
        write_history("11:00:00 : 第一行", "n");
        write_history("11:00:01 : 第二行", "w");
      });
      await waitForCall("history_add");
      const kept = (await calls("history_add")).flatMap((c) => c.args[0]);
      assert.deepEqual(kept.map((l) => [l.text, l.kind]), [["11:00:00 : 第一行", "n"], ["11:00:01 : 第二行", "w"]]);
      assert.ok(kept.every((l) => typeof l.at === "number"));
      const shown = await page.evaluate(() => [...document.getElementById("history").children].map((el) =>
        el.classList.contains("line") ? el.querySelector(".text").textContent : `[${el.className}] ${el.textContent}`));
      assert.equal(shown[0], "[day] 2026年12月23日 星期三");
      assert.deepEqual(shown.slice(1, 3), ["朋友圈点赞 任务开始", "手动退出, 任务结束"]);
      assert.equal(shown[3], "[divider] 以上是之前的记录");
      assert.match(shown[4], /^\[day\] \d{4}年/);
      assert.deepEqual(shown.slice(5), ["第一行", "第二行"]);
      // The kept stop is shown as a stop.
      assert.match((await historyLines(page))[1].cls, /\bstopped\b/);
    });
  });

  test("清空 asks first; only a yes clears the page's lines and the kept ones", async () => {
    await withPage({}, async ({ page, calls, waitForCall }) => {
      await page.evaluate(() => write_history("11:00:00 : 一行", "n"));
      await page.click("#history-clear");
      assert.ok(await page.isVisible("#dialog"));
      assert.match(await page.textContent("#dialog"), /清空运行记录[^]*不能恢复/);
      await page.click("#dialog-cancel");
      assert.equal((await historyLines(page)).length, 1);
      await page.click("#history-clear");
      await page.click("#dialog-ok");
      await waitForCall("history_clear");
      await page.waitForFunction(() => document.querySelectorAll("#history .line").length === 0);
      assert.equal((await calls("history_clear")).length, 1);
    });
  });
});

describe("job states", () => {
  test("a user's stop and what it cut short are neutral, not the error red; an error is still red", async () => {
    await withPage({}, async ({ page }) => {
      await taskState(page, "moment_run", "running");
      await page.evaluate(() => {
        write_history("10:00:00 : 朋友圈点赞 任务开始", "i");
        write_history("10:00:05 : 达到最大错误次数，任务结束", "e");
        write_history("10:00:09 : 手动退出, 任务结束", "e");
        write_history("10:00:10 : 评论过程出错, 继续", "e");
      });
      await taskState(page, "moment_run", "stopped");
      const lines = await page.evaluate(() => [...document.querySelectorAll("#history .line")].map((l) => ({
        text: l.querySelector(".text").textContent, cls: l.className, color: getComputedStyle(l).color,
      })));
      const byText = Object.fromEntries(lines.map((l) => [l.text.replace(/，用时.*/, ""), l]));
      const error = byText["达到最大错误次数，任务结束"];
      const stop = byText["手动退出, 任务结束"];
      const cut = byText["评论过程出错, 继续"];
      const end = byText["“朋友圈点赞” 已停止"];
      assert.match(stop.cls, /\bstopped\b/);
      assert.match(cut.cls, /\bafter-stop\b/);
      assert.match(end.cls, /\bstopped\b/);
      assert.doesNotMatch(error.cls, /stop/);
      assert.notEqual(stop.color, error.color);
      assert.equal(cut.color, stop.color);
      assert.equal(end.color, stop.color);
      // The next run's errors are errors again.
      await taskState(page, "moment_run", "running");
      await page.evaluate(() => write_history("10:01:00 : 评论过程出错, 继续", "e"));
      assert.doesNotMatch((await historyLines(page)).at(-1).cls, /stop/);
    });
  });

  test("a run without WeChat shows the host's one line on why, as a warning", async () => {
    await withPage({}, async ({ page }) => {
      await taskState(page, "moment_run_refresh", "running");
      await page.evaluate(() => {
        write_history("10:00:00 : 朋友圈秒赞 任务开始", "i");
        write_history("10:00:02 : 未找到已登录的微信，请先打开并登录微信", "w");
      });
      const last = (await historyLines(page)).at(-1);
      assert.deepEqual(last, { text: "未找到已登录的微信，请先打开并登录微信", cls: "line kind-w" });
      await page.screenshot({ path: path.join(artifactsDir, "no-wechat.png") });
    });
  });
});

describe("multi-open", () => {
  test("a multi-open that started nothing says so plainly and points at the path field", async () => {
    const cases = [
      // The host's lines say that no WeChat was closed; so does the page.
      ["微信路径的文件不存在, 不启动: D:\\WeChat\\WeChat.exe, 没有关闭任何微信", "D:\\WeChat\\WeChat.exe",
        "没有启动任何微信：微信路径的文件不存在：D:\\WeChat\\WeChat.exe。正在运行的微信都没有关闭。请在“WeChat.exe 的位置”填写完整路径，或点“浏览…”选择 WeChat.exe，然后再试。"],
      ["没有找到微信的安装位置, 不启动, 没有关闭任何微信", "",
        "没有启动任何微信：没有找到微信的安装位置。正在运行的微信都没有关闭。请在“WeChat.exe 的位置”填写完整路径，或点“浏览…”选择 WeChat.exe，然后再试。"],
    ];
    for (const [line, stored, said] of cases) {
      await withPage({ dict: { ...defaultDict, wechat_path: stored } }, async ({ page }) => {
        await taskState(page, "multi_run", "running");
        await page.evaluate((l) => {
          write_history("10:00:00 : 微信多开, 多开数量: [2]; 注意可能开启数量达不到要求的数量", "i");
          write_history("10:00:01 : " + l, "e");
        }, line);
        await taskState(page, "multi_run", "finished");
        await page.waitForSelector("#multi-outcome:not([hidden])");
        assert.equal(await page.textContent("#multi-outcome"), said);
        assert.equal(await page.evaluate(() => document.activeElement.dataset.key), "wechat_path");
        assert.ok(await page.locator('[data-key="wechat_path"]').evaluate((el) => el.closest(".field").classList.contains("attention")));
        assert.ok(!(await historyLines(page)).some((l) => /实际多开数量/.test(l.text)));
        await page.screenshot({ path: path.join(artifactsDir, "multi-failed.png") });
        // The next start clears the word on the last one.
        await taskState(page, "multi_run", "running");
        assert.ok(await page.isHidden("#multi-outcome"));
      });
    }
  });

  test("浏览… puts the chosen WeChat.exe into the path field and saves it; a cancel changes nothing", async () => {
    const chosen = "E:\\Apps\\Tencent\\WeChat\\WeChat.exe";
    await withPage({ fileChoice: chosen }, async ({ page, calls, waitForCall }) => {
      await page.click("#tab-multi");
      await page.click("#wechat-path-browse");
      await waitForCall("update_dict");
      assert.deepEqual((await calls("update_dict")).map((c) => c.args), [["wechat_path", chosen]]);
      assert.equal(await page.inputValue('[data-key="wechat_path"]'), chosen);
      assert.equal((await calls("choose_wechat_exe")).length, 1);
    });
    await withPage({ fileChoice: null }, async ({ page, calls, waitForCall }) => {
      await page.click("#tab-multi");
      await page.click("#wechat-path-browse");
      await waitForCall("choose_wechat_exe");
      await settle(page);
      assert.deepEqual(await calls("update_dict"), []);
      assert.equal(await page.inputValue('[data-key="wechat_path"]'), "");
    });
  });

  test("the 4.x paragraph tells a shop owner what to do in one sentence, the details behind 详情", async () => {
    await withPage({}, async ({ page }) => {
      await page.click("#tab-multi");
      const note = page.locator("#panel-multi .shop-note");
      assert.ok(await note.isVisible());
      assert.match(await note.textContent(), /^用的是微信 4\.x？请把上面的“读屏模式”设为“开启”/);
      const details = page.locator("#panel-multi details.more p");
      assert.ok(await details.isHidden());
      await page.click("#panel-multi details.more summary");
      assert.ok(await details.isVisible());
      assert.match(await details.textContent(), /读屏软件正在运行/);
    });
  });
});

describe("small screens", () => {
  test("at 1024 × 600 the run bar, 停止 and the history's last lines stay in view during a run; notes wrap whole", async () => {
    await withPage({ viewport: { width: 1024, height: 600 } }, async ({ page }) => {
      await page.evaluate(() => {
        for (let i = 1; i <= 40; ++i) write_history(`10:00:00 : 第${i}行`, "n");
      });
      await taskState(page, "contract_run", "running");
      await page.evaluate(() => write_history("10:00:01 : 打开通讯录", "n"));
      await page.evaluate(() => window.scrollTo(0, document.documentElement.scrollHeight));
      await settle(page);
      const seen = await page.evaluate(() => {
        const inView = (id) => {
          const r = document.getElementById(id).getBoundingClientRect();
          return r.top >= 0 && r.bottom <= innerHeight && r.height > 0;
        };
        const box = document.getElementById("history").getBoundingClientRect();
        const last = document.querySelector("#history .line:last-child").getBoundingClientRect();
        return { bar: inView("runbar"), stop: inView("run-stop"),
          lastLine: last.top >= box.top && last.bottom <= box.bottom + 1 && last.bottom <= innerHeight,
          // the history takes the height the page leaves: several lines, not one or two
          historyLines: Math.floor(box.height / last.height) >= 6 };
      });
      assert.deepEqual(seen, { bar: true, stop: true, lastLine: true, historyLines: true });
      await page.screenshot({ path: path.join(artifactsDir, "small-screen-running.png") });

      // A long note under a narrow field is read whole: it wraps, nothing is cut.
      await page.click("#tab-contract");
      const note = await page.locator('[data-key="contract_tag_in"]').evaluate((el) => {
        const slot = el.closest(".field").querySelector(".field-error");
        return { text: slot.textContent, cut: slot.scrollWidth > slot.clientWidth + 1, lines: Math.round(slot.getBoundingClientRect().height / 15) };
      });
      assert.equal(note.text, "只在标签筛选为“只发给…”时使用");
      assert.equal(note.cut, false);
    });
  });
});
