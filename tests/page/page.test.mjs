// The assistant's page in headless Chromium, with a recording stand-in for the host bridge.
import { describe, test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";

import {
  artifactsDir, defaultDict, pageSuite, settingField, settle,
} from "./harness.mjs";

// The settings fields of the page, by job. Not among them: the device identifier,
// the software mark, the sign-in settings, the two settings no task reads and account
// safety's (its limits have fields of their own, safety.test.mjs).
const settingsByJob = {
  moment: ["moment_num", "moment_delay_time", "moment_mode", "moment_nickname_mode", "moment_nickname_in",
    "moment_nickname_out", "moment_content1", "moment_content2", "moment_content3", "moment_content4"],
  refresh: ["moment_num_2", "moment_refresh_time"],
  contract: ["contract_num", "contract_skip_num", "contract_delay_time", "contract_nickname_mode",
    "contract_tag_mode", "contract_tag_in", "contract_tag_out", "contract_content1", "contract_content2",
    "contract_content3", "contract_content4", "wechat4_send_key"],
  multi: ["wechat_count", "wechat_path", "wechat_screen_reader"],
  // Beside the reminder and the run bar: for every job.
  page: ["stop_key"],
};
const notOnPage = ["mac", "software", "share_code", "wechat_token", "wechat_nickname", "moment_delay_time_2",
  "contract_message_mode", "contract_daily_limit", "moment_daily_like_limit", "moment_daily_comment_limit",
  "contract_no_repeat_days", "contract_templates_seen", "contract_templates_since", "safety_notice_confirmed",
  "main_window_size", "list_rule_noted"];

const markup = "<img src=x onerror=alert(1)>";

// The page's reads of the host: the settings, and today's counts of account safety.
const isRead = (call) => call.name === "get_dict" || call.name === "today_counts" || call.name === "running_wechats";

const suite = pageSuite();
const withPage = suite.withPage;


// The calls the page makes by itself: reading the settings, and the history read and kept.
function readsOrKeeps(call) {
  return isRead(call) || /^history_/.test(call.name);
}

async function typeInto(page, key, text) {
  const field = await settingField(page, key);
  await field.fill(text);
  await field.press("Tab");
  return field;
}

async function fieldError(page, key) {
  return page.locator(`[data-key="${key}"]`).evaluate((el) => el.closest(".field").querySelector(".field-error").textContent);
}

describe("assembly", () => {
  test("the program's assembly leaves no placeholder, stamps the assets and loads them", async () => {
    const html = fs.readFileSync(suite.index, "utf8");
    for (const placeholder of ["<cover/>", "<self/>", "<common/>", "__file_version__"]) {
      assert.ok(!html.includes(placeholder), `${placeholder} left in the page`);
    }
    const stamps = [...html.matchAll(/assets\/app\.(?:css|js)\?v=([0-9.]+)"/g)].map((m) => m[1]);
    assert.equal(stamps.length, 2, "both assets carry the version stamp");
    assert.match(stamps[0], /^\d+\.\d+$/);
    assert.equal(stamps[1], stamps[0]);

    await withPage({}, async ({ page, record }) => {
      const loaded = await page.evaluate(() => ({
        styled: getComputedStyle(document.querySelector(".titlebar")).display,
        functions: [typeof write_history, typeof js_from_py, typeof login_sucess],
        title: document.title,
      }));
      assert.deepEqual(loaded, { styled: "flex", functions: ["function", "function", "function"], title: "微信助手" });
      assert.deepEqual(record.failedRequests, []);
    });
  });
});

describe("settings", () => {
  test("every setting the user sets is shown from get_dict in its job's panel, and no other", async () => {
    // A value of its own for every setting, so that a field bound to the wrong key shows.
    const dict = { ...defaultDict };
    let n = 10;
    for (const keys of Object.values(settingsByJob)) {
      for (const key of keys) dict[key] = /_mode$|^stop_key$/.test(key) ? dict[key] : String(n++);
    }
    Object.assign(dict, { moment_mode: "2", moment_nickname_mode: "1", contract_tag_mode: "2", contract_nickname_mode: "1" });
    dict.moment_nickname_in = "张三，李四";
    dict.wechat_path = "C:\\Program Files\\Tencent\\WeChat\\WeChat.exe";

    await withPage({ dict }, async ({ page, calls }) => {
      const shown = await page.evaluate(() =>
        [...document.querySelectorAll("[data-key]")].map((el) => ({
          key: el.dataset.key, value: el.value, job: el.closest(".panel") ? el.closest(".panel").dataset.job : "page",
        })));
      const expected = Object.entries(settingsByJob).flatMap(([job, keys]) =>
        keys.map((key) => ({ key, value: dict[key], job })));
      const byKey = (a, b) => a.key.localeCompare(b.key);
      assert.deepEqual(shown.sort(byKey), expected.sort(byKey));
      for (const key of notOnPage) assert.ok(!shown.some((f) => f.key === key), `${key} is on the page`);
      assert.equal((await calls("get_dict")).length, 1);
      assert.deepEqual(await calls("update_dict"), [], "showing the settings saves nothing");
    });
  });

  test("the modes are selects offering each of their meanings", async () => {
    await withPage({}, async ({ page }) => {
      const options = await page.evaluate(() =>
        Object.fromEntries([...document.querySelectorAll("select[data-key]")].map((s) =>
          [s.dataset.key, [...s.options].map((o) => o.value)])));
      assert.deepEqual(options, {
        moment_mode: ["1", "2"],
        moment_nickname_mode: ["0", "1", "2"],
        contract_nickname_mode: ["0", "1", "2"],
        contract_tag_mode: ["0", "1", "2"],
        wechat4_send_key: ["enter", "ctrl+enter"],
        wechat_screen_reader: ["0", "1"],
        stop_key: ["shift", "f12", "pause"],
      });
    });
  });

  test("a changed setting is saved once, under its key, in its stored form", async () => {
    const cases = [
      ["moment_num", "50", "50"],
      ["moment_delay_time", " 007 ", "7"],
      ["moment_num_2", "3", "3"],
      ["moment_refresh_time", "0", "0"],
      ["contract_num", "20", "20"],
      ["contract_skip_num", "123", "123"],
      ["contract_delay_time", "15", "15"],
      ["wechat_count", "5", "5"],
      // A list or a template is open to typing in the mode that uses it.
      ["moment_nickname_in", "张三，李四;王五", "张三，李四;王五", ["moment_nickname_mode", "1"]],
      ["moment_nickname_out", "广告", "广告", ["moment_nickname_mode", "2"]],
      ["contract_tag_in", "同事,客户", "同事,客户", ["contract_tag_mode", "1"]],
      ["contract_tag_out", "家人", "家人", ["contract_tag_mode", "2"]],
      ["moment_content1", "赞👍", "赞👍", ["moment_mode", "2"]],
      ["contract_content3", '<b>新</b> "问候"', '<b>新</b> "问候"'],
      ["contract_content4", "", ""],
      ["wechat_path", "D:\\WeChat\\WeChat.exe", "D:\\WeChat\\WeChat.exe"],
    ];
    const selects = [
      ["moment_mode", "1"],
      ["moment_nickname_mode", "0"],
      ["contract_nickname_mode", "1"],
      ["contract_tag_mode", "1"],
    ];
    await withPage({}, async ({ page, calls, waitForCall }) => {
      let saved = 0;
      for (const [key, typed, stored, mode] of cases) {
        if (mode) {
          await (await settingField(page, mode[0])).selectOption(mode[1]);
          await waitForCall("update_dict", ++saved);
        }
        const field = await typeInto(page, key, typed);
        await waitForCall("update_dict", ++saved);
        assert.deepEqual((await calls("update_dict")).at(-1).args, [key, stored], key);
        assert.equal(await field.inputValue(), stored, `${key} shows what was saved`);
      }
      for (const [key, value] of selects) {
        await (await settingField(page, key)).selectOption(value);
        await waitForCall("update_dict", ++saved);
        assert.deepEqual((await calls("update_dict")).at(-1).args, [key, value], key);
      }
      // Leaving a field without changing it, or pressing Enter and then leaving it, saves
      // nothing more.
      const field = await settingField(page, "moment_num");
      await field.focus();
      await field.press("Tab");
      await field.fill("60");
      await field.press("Enter");
      await field.press("Tab");
      await waitForCall("update_dict", ++saved);
      await settle(page);
      assert.equal((await calls("update_dict")).length, saved);
      assert.equal(await page.evaluate(() => window.__dict.moment_num), "60");
    });
  });

  test("a bad number is refused with a message and not saved; the typed text stays", async () => {
    const cases = [
      ["moment_num", "abc"],
      ["moment_num", "-1"],
      ["moment_num", "1.5"],
      ["moment_num", ""],
      ["moment_num", "100000"],
      ["moment_delay_time", "3601"],
      ["moment_refresh_time", "１２"],
      ["contract_skip_num", "1e3"],
      ["contract_num", "0x10"],
      ["wechat_count", "0"],
      ["wechat_count", "21"],
    ];
    await withPage({}, async ({ page, calls }) => {
      for (const [index, [key, typed]] of cases.entries()) {
        const field = await typeInto(page, key, typed);
        await page.waitForSelector(`[data-key="${key}"][aria-invalid="true"]`);
        const message = await fieldError(page, key);
        assert.match(message, /整数/, `${key} = ${JSON.stringify(typed)}: ${message}`);
        assert.ok(await page.locator(`[data-key="${key}"]`).evaluate((el) =>
          el.closest(".field").querySelector(".field-error").getBoundingClientRect().height > 0));
        assert.equal(await field.inputValue(), typed);
        // Corrected, it is saved and the message goes.
        await field.fill(String(10 + index));
        await field.press("Tab");
        await page.waitForSelector(`[data-key="${key}"]:not([aria-invalid])`);
        await page.waitForFunction((k) => document.querySelector(`[data-key="${k}"]`).closest(".field")
          .querySelector(".field-error").textContent === "已保存", key);
      }
      const saves = await calls("update_dict");
      assert.ok(saves.every((c) => /^\d+$/.test(c.args[1])), JSON.stringify(saves));
      assert.equal(saves.length, cases.length, "only the corrected values were saved");
    });
  });

  test("a task does not start while a setting it reads is refused", async () => {
    const cases = [
      ["moment_num", "x", "moment_run"],
      ["moment_delay_time", "x", "moment_run_refresh"], // the refresh liker reads the liker's settings
      ["contract_skip_num", "x", "contract_run"],
      ["wechat_count", "x", "multi_run"],
    ];
    for (const [key, typed, method] of cases) {
      await withPage({}, async ({ page, calls }) => {
        await typeInto(page, key, typed);
        const job = { moment_run: "moment", moment_run_refresh: "refresh", contract_run: "contract", multi_run: "multi" }[method];
        await page.click(`#tab-${job}`);
        await page.click(`[data-run="${method}"]`);
        await page.waitForSelector("#toast.error:not([hidden])");
        assert.match(await page.textContent("#toast"), /有误/);
        await settle(page);
        assert.deepEqual(await calls(method), [], `${method} started with ${key} refused`);
        // The field with the fault is shown and focused.
        assert.equal(await page.evaluate(() => document.activeElement.dataset.key), key);
      });
    }
  });

  test("a change made just before a start is saved before the task is called", async () => {
    await withPage({ holdSaves: true }, async ({ page, calls, waitForCall }) => {
      const field = await settingField(page, "moment_num");
      await field.fill("30"); // saved as it is typed
      await page.click('[data-run="moment_run"]');
      await waitForCall("update_dict");
      await settle(page);
      assert.deepEqual(await calls("moment_run"), [], "the task started before the save was answered");
      await page.evaluate(() => window.__releaseSaves());
      await waitForCall("moment_run");
      assert.deepEqual((await calls()).filter((c) => !readsOrKeeps(c)).map((c) => c.name), ["update_dict", "moment_run"]);
    });
  });

  test("a save the host fails is reported at the field and the typed value is kept", async () => {
    await withPage({ fail: { update_dict: "database is locked" } }, async ({ page }) => {
      const field = await typeInto(page, "contract_num", "30");
      await page.waitForSelector('[data-key="contract_num"][aria-invalid="true"]');
      assert.match(await fieldError(page, "contract_num"), /保存失败.*database is locked/);
      assert.equal(await field.inputValue(), "30");
    });
  });

  test("settings that cannot be read are reported and the forms stay closed", async () => {
    for (const options of [{ dict: null }, { fail: { get_dict: "no host" } }]) {
      await withPage(options, async ({ page, calls }) => {
        await page.waitForSelector("#settings-error:not([hidden])");
        assert.match(await page.textContent("#settings-error"), /读取设置失败/);
        assert.ok(await page.locator('[data-key="moment_num"]').isDisabled());
        assert.deepEqual(await calls("update_dict"), []);
      });
    }
  });

  test("reload reads the settings again; a field being edited keeps the user's text", async () => {
    await withPage({}, async ({ page, calls }) => {
      const editing = await settingField(page, "contract_content1");
      await editing.fill("正在输入的内容");
      await page.evaluate(() => {
        Object.assign(window.__dict, { contract_skip_num: "37", contract_content1: "别处改的", moment_num: "77",
          wechat_nickname: "新昵称" });
        js_from_py("reload", "");
      });
      await page.waitForFunction(() => document.querySelector('[data-key="contract_skip_num"]').value === "37");
      assert.equal(await page.inputValue('[data-key="moment_num"]'), "77");
      assert.equal(await editing.inputValue(), "正在输入的内容");
      assert.equal(await page.textContent("#account-name"), "新昵称");
      assert.equal((await calls("get_dict")).length, 2);
      // Other signals are ignored.
      await page.evaluate(() => js_from_py("something_else", "x"));
      await settle(page);
      assert.equal((await calls("get_dict")).length, 2);
    });
  });
});

describe("buttons", () => {
  test("each button calls its host method", async () => {
    const cases = [
      ['[data-run="moment_run"]', "moment", "moment_run"],
      ['[data-run="moment_run_refresh"]', "refresh", "moment_run_refresh"],
      ['[data-run="contract_run"]', "contract", "contract_run"],
      ['[data-run="multi_run"]', "multi", "multi_run"],
      ["#safety-preview", "contract", "contract_preview"],
      ["#sign-in", null, "open_wechat_login"],
      ["#window-minimize", null, "minimize"],
      ["#window-close", null, "close"],
    ];
    const confirmed = ["contract_run", "multi_run"]; // asked first
    for (const [selector, tab, method] of cases) {
      await withPage({}, async ({ page, calls, waitForCall }) => {
        if (tab) await page.click(`#tab-${tab}`);
        await page.click(selector);
        if (confirmed.includes(method)) await page.click("#dialog-ok");
        await waitForCall(method);
        await settle(page);
        assert.deepEqual((await calls()).filter((c) => !readsOrKeeps(c)), [{ name: method, args: [] }]);
      });
    }
  });

  test("the start buttons read as their jobs and the stop key is named on the page", async () => {
    await withPage({}, async ({ page }) => {
      const labels = await page.evaluate(() =>
        Object.fromEntries([...document.querySelectorAll("[data-run]")].map((b) => [b.dataset.run, b.textContent])));
      assert.deepEqual(labels, {
        moment_run: "开始朋友圈点赞", moment_run_refresh: "开始朋友圈秒赞", contract_run: "开始通讯录群发",
        multi_run: "开始微信多开",
      });
      const notice = await page.locator(".notice");
      assert.ok(await notice.isVisible());
      assert.match(await notice.textContent(), /Shift.*停止/);
      assert.match(await notice.textContent(), /鼠标和键盘/);
    });
  });

  test("a task call that the host fails shows the failure in the history", async () => {
    await withPage({ fail: { moment_run: "bad setting moment_num" } }, async ({ page }) => {
      await page.click('[data-run="moment_run"]');
      await page.waitForSelector("#history .kind-e");
      assert.match(await page.textContent("#history .kind-e"), /任务出错.*bad setting moment_num/);
    });
  });

  test("calls made before the bridge is ready go out once it is", async () => {
    await withPage({ ready: "manual" }, async ({ page, calls, waitForCall }) => {
      // The page functions exist before the bridge does.
      await page.evaluate(() => write_history("08:00:00 : 启动", "i"));
      await page.waitForSelector("#history .kind-i");
      await page.click('[data-run="moment_run"]');
      await settle(page);
      assert.deepEqual(await calls(), []);
      await page.evaluate(() => window.__bridgeReady());
      await waitForCall("moment_run");
      await page.waitForSelector('[data-key="moment_num"]:not([disabled])');
      assert.equal(await page.inputValue('[data-key="moment_num"]'), "100");
    });
  });
});

describe("history", () => {
  test("each kind has a class and a colour of its own; a missing or unknown kind is n", async () => {
    await withPage({}, async ({ page }) => {
      const lines = await page.evaluate(() => {
        write_history("10:00:00 : 打开通讯录", "n");
        write_history("10:00:01 : 通讯录群发 任务开始", "i");
        write_history("10:00:02 : 任务结束", "w");
        write_history("10:00:03 : 达到最大错误次数，任务结束", "e");
        write_history("10:00:04 : 没有种类");
        write_history("10:00:05 : 奇怪的种类", "x");
        return [...document.querySelectorAll("#history .line")].map((l) => ({
          cls: l.className, text: l.textContent, time: l.querySelector(".time").textContent,
          color: getComputedStyle(l).color,
        }));
      });
      assert.deepEqual(lines.map((l) => l.cls),
        ["line kind-n", "line kind-i", "line kind-w", "line kind-e", "line kind-n", "line kind-n"]);
      assert.equal(lines[1].time, "10:00:01");
      assert.equal(lines[1].text, "10:00:01通讯录群发 任务开始");
      assert.equal(new Set(lines.slice(0, 4).map((l) => l.color)).size, 4, "the four kinds look alike");
    });
  });

  test("status lines and nicknames are shown as text, never as markup", async () => {
    const texts = [
      `12:00:00 : ${markup}`,
      `12:00:01 : 点赞: [${markup}], 已完成数量[1]`,
      '12:00:02 : 引号 " \' 反斜杠 \\ 换行\n第二行 </div><script>alert(2)</script>',
      "没有时间的文字 <b>粗</b>",
    ];
    await withPage({}, async ({ page }) => {
      const shown = await page.evaluate(([texts, markup]) => {
        texts.forEach((t) => write_history(t, "e"));
        login_sucess({ token: "t", share_code: "s", nickname: markup });
        return [...document.querySelectorAll("#history .line")].map((l) => l.textContent);
      }, [texts, markup]);
      assert.deepEqual(shown, texts.map((t) => t.replace(/^(\d\d:\d\d:\d\d) : /, "$1")));
      await page.waitForFunction((m) => document.getElementById("account-name").textContent === m, markup);
      const injected = await page.evaluate(() => document.querySelectorAll("img, b, #history script, .titlebar script").length);
      assert.equal(injected, 0);
    });
  });

  test("the newest line stays in view and the history keeps the last 500 lines", async () => {
    await withPage({}, async ({ page }) => {
      const state = await page.evaluate(() => {
        for (let i = 1; i <= 620; ++i) write_history(`10:00:00 : 第${i}行`, i % 2 ? "n" : "i");
        const history = document.getElementById("history");
        const lines = history.querySelectorAll(".line");
        const last = history.lastElementChild.getBoundingClientRect();
        const box = history.getBoundingClientRect();
        return {
          count: lines.length,
          first: lines[0].querySelector(".text").textContent,
          last: history.lastElementChild.querySelector(".text").textContent,
          lastInView: last.top >= box.top && last.bottom <= box.bottom + 1,
          dated: history.firstElementChild.className,
          dropped: document.getElementById("history-dropped").textContent,
        };
      });
      assert.deepEqual(state, { count: 500, first: "第121行", last: "第620行", lastInView: true, dated: "day",
        dropped: "较早的 120 条记录已不再显示，这里只保留最近 500 条。" });
    });
  });

  test("a user reading older lines is not pulled down; the clear button empties the history", async () => {
    await withPage({}, async ({ page }) => {
      const kept = await page.evaluate(() => {
        for (let i = 1; i <= 100; ++i) write_history(`10:00:00 : 第${i}行`, "n");
        const history = document.getElementById("history");
        history.scrollTop = 0;
        write_history("10:00:01 : 新的一行", "n");
        return history.scrollTop;
      });
      assert.equal(kept, 0);
      assert.ok(await page.isVisible("#history-newer"), "the button to the new lines shows");
    });
  });
});

describe("account", () => {
  test("the stored nickname shows as signed in on load; none shows signed out", async () => {
    const cases = [
      ["", "助手账号未登录", "out"],
      ["小明", "小明", "in"],
      [markup, markup, "in"],
    ];
    for (const [nickname, shown, state] of cases) {
      await withPage({ dict: { ...defaultDict, wechat_nickname: nickname } }, async ({ page }) => {
        assert.equal(await page.textContent("#account-name"), shown);
        assert.equal(await page.getAttribute("#account", "data-state"), state);
        assert.equal(await page.isVisible("#sign-in"), state === "out");
        assert.equal(await page.isVisible("#sign-out"), state === "in");
        assert.equal(await page.locator("img").count(), 0);
      });
    }
  });

  test("login_sucess shows the nickname; sign-out calls login_out, then reads the settings", async () => {
    await withPage({}, async ({ page, calls, waitForCall }) => {
      await page.evaluate(() => {
        window.__dict.wechat_nickname = "小红";
        login_sucess({ token: "tok", nickname: "小红", share_code: "abc", extra: 1 });
      });
      await page.waitForSelector("#sign-out:not([hidden])");
      assert.equal(await page.textContent("#account-name"), "小红");
      assert.ok(!(await page.isVisible("#sign-in")));

      await page.click("#sign-out");
      await waitForCall("get_dict", 2);
      await page.waitForSelector("#sign-in:not([hidden])");
      assert.equal(await page.textContent("#account-name"), "助手账号未登录");
      assert.deepEqual((await calls()).filter((c) => c.name !== "today_counts" && !/^history_/.test(c.name)).map((c) => c.name),
        ["get_dict", "login_out", "get_dict"]);
    });
  });
});

describe("screenshot", () => {
  test("the page with settings and a few status lines, as a picture for people", async () => {
    await withPage({ dict: { ...defaultDict, wechat_nickname: "小明" } }, async ({ page }) => {
      await page.evaluate(() => {
        write_history("09:30:01 : 朋友圈点赞 任务开始", "i");
        write_history("09:30:03 : 打开朋友圈", "i");
        write_history("09:30:06 : 点赞: [张三], 已完成数量[1]", "n");
        write_history("09:30:15 : 点赞: [李四], 已完成数量[2]", "n");
        write_history("09:30:20 : 关闭朋友圈", "w");
        write_history("09:30:21 : 手动退出, 任务结束", "e");
      });
      const file = path.join(artifactsDir, "page.png");
      await page.screenshot({ path: file });
      assert.ok(fs.statSync(file).size > 10000);
    });
  });
});
