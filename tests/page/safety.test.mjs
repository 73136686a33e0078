// Account safety on the page: today's counts beside the limits, the notice on WeChat's
// rules, the broadcast's preview, 从头开始 and the export.
import { describe, test } from "node:test";
import assert from "node:assert/strict";
import path from "node:path";

import { artifactsDir, defaultDict, pageSuite, settle } from "./harness.mjs";

const suite = pageSuite();
const withPage = suite.withPage;

const counts = {
  day: "2026-12-25",
  counts: [
    { family: "3.x", account: "张三", kind: "message", count: 10 },
    { family: "3.x", account: "张三", kind: "like", count: 4 },
    { family: "3.x", account: "第 2 个微信", kind: "comment", count: 1 },
  ],
};

function tableRows(page) {
  return page.evaluate(() =>
    [...document.querySelectorAll("#safety-rows tr")].map((tr) => [...tr.cells].map((td) => td.textContent)));
}

describe("today's counts and the limits", () => {
  test("each account's counts stand beside the limits, on the first tab in one line and in the table", async () => {
    const dict = { ...defaultDict, contract_daily_limit: "10", moment_daily_like_limit: "0" };
    await withPage({ dict, answers: { today_counts: counts } }, async ({ page }) => {
      await page.waitForFunction(() => /张三/.test(document.getElementById("safety-today").textContent));
      assert.equal(await page.textContent("#safety-today"),
        "今日操作：张三 消息 10/10 · 点赞 4 · 评论 0；第 2 个微信 消息 0/10 · 点赞 0 · 评论 1");
      await page.click("#tab-safety");
      assert.deepEqual(await tableRows(page), [["张三", "10 / 10", "4", "0"], ["第 2 个微信", "0 / 10", "0", "1"]]);
      assert.equal(await page.locator("#safety-rows td.at-limit").count(), 1);
      assert.equal(await page.inputValue('[data-safety-key="contract_daily_limit"]'), "10");
      assert.equal(await page.inputValue('[data-safety-key="moment_daily_like_limit"]'), "", "0 shows as no limit");
      assert.match(await page.textContent(".safety-advice"), /参考意见（并非微信的规则）.*来源/s);
      await page.screenshot({ path: path.join(artifactsDir, "safety-tab.png") });
    });
  });

  test("a limit is saved as a whole number or empty; anything else is refused with a message", async () => {
    const cases = [["25", "25"], [" 007 ", "7"], ["", ""], ["abc", null], ["-3", null], ["1.5", null]];
    const dict = { ...defaultDict, moment_daily_comment_limit: "5" };
    for (const [typed, saved] of cases) {
      await withPage({ dict }, async ({ page, calls }) => {
        await page.click("#tab-safety");
        const field = page.locator('[data-safety-key="moment_daily_comment_limit"]');
        await page.waitForFunction(() =>
          document.querySelector('[data-safety-key="moment_daily_comment_limit"]').value === "5");
        await field.fill(typed);
        await field.press("Tab");
        await settle(page);
        const saves = (await calls("update_dict")).map((c) => c.args);
        if (saved === null) {
          assert.deepEqual(saves, [], typed);
          assert.match(await page.textContent("#safety-error"), /0 到 99999 之间的整数/);
        } else {
          assert.deepEqual(saves.at(-1), ["moment_daily_comment_limit", saved], typed);
          assert.ok(await page.locator("#safety-error").isHidden(), typed);
        }
      });
    }
  });

  test("the counts are read again after a line that comes with an action, not after every line", async () => {
    await withPage({}, async ({ page, calls }) => {
      await page.waitForFunction(() => window.__calls.some((c) => c.name === "today_counts"));
      const before = (await calls("today_counts")).length;
      await page.evaluate(() => write_history("10:00:00 : 打开通讯录", "n"));
      await page.waitForTimeout(400);
      assert.equal((await calls("today_counts")).length, before);
      await page.evaluate(() => {
        write_history("10:00:01 : 已发送好友数量: [1]", "n");
        write_history("10:00:02 : 点赞: [张三], 已完成数量[1]", "n");
      });
      await page.waitForFunction((n) => window.__calls.filter((c) => c.name === "today_counts").length > n, before);
      await page.waitForTimeout(400);
      assert.equal((await calls("today_counts")).length, before + 1, "two lines close together: one read");
    });
  });
});

describe("the repeat guard, unread accounts and messages not seen sent", () => {
  test("the guard's days are saved as a whole number from 0 to 99999; anything else stays unsaved and the field says why", async () => {
    const cases = [["7", "7"], ["0", "0"], ["", null], ["-1", null], ["abc", null], ["100000", null]];
    for (const [typed, saved] of cases) {
      await withPage({}, async ({ page, calls }) => {
        await page.click("#tab-safety");
        const field = page.locator('[data-safety-key="contract_no_repeat_days"]');
        await page.waitForFunction(() =>
          document.querySelector('[data-safety-key="contract_no_repeat_days"]').value === "30");
        assert.match(await page.textContent(".safety-guard"), /同一好友.*天内不重复发送（0 = 关闭）/s);
        await field.fill(typed);
        await field.press("Tab");
        await settle(page);
        const saves = (await calls("update_dict")).map((c) => c.args);
        if (saved === null) {
          assert.deepEqual(saves, [], typed);
          assert.equal(await field.getAttribute("aria-invalid"), "true", typed);
          assert.match(await page.textContent(".safety-guard .field-error"), /未保存：请输入 0 到 99999 之间的整数（0 = 关闭）/);
        } else {
          assert.deepEqual(saves.at(-1), ["contract_no_repeat_days", saved], typed);
          assert.equal(await page.textContent(".safety-guard .field-error"), "", typed);
        }
      });
    }
  });

  test("a refused limit says why beside its own field", async () => {
    await withPage({}, async ({ page }) => {
      await page.click("#tab-safety");
      const field = page.locator('[data-safety-key="contract_daily_limit"]');
      await field.fill("-1");
      await field.press("Tab");
      await settle(page);
      assert.match(await page.locator("td.field .field-error").first().textContent(), /未保存：请输入 0 到 99999 之间的整数，留空表示不限/);
    });
  });

  test("counts of unread accounts come with the note that they share one budget", async () => {
    const shared = { day: "2026-12-25", unidentified: true,
      counts: [{ family: "4.x", account: "未识别的账号", kind: "message", count: 2 }] };
    await withPage({ answers: { today_counts: shared } }, async ({ page }) => {
      await page.click("#tab-safety");
      await page.waitForSelector("#safety-unidentified:not([hidden])");
      assert.match(await page.textContent("#safety-unidentified"), /共用一个上限和一份发送记录/);
    });
    await withPage({ answers: { today_counts: counts } }, async ({ page }) => {
      await page.click("#tab-safety");
      await page.waitForFunction(() => /张三/.test(document.getElementById("safety-today").textContent));
      assert.ok(await page.locator("#safety-unidentified").isHidden());
    });
  });

  test("messages not seen sent are listed, and 清除 asks first, then clears them all", async () => {
    const pending = [{ id: 7, time: "2026-12-25 10:00:00", family: "3.x", account: "wxid_a", target: "安娜", text: "你好" }];
    await withPage({ answers: { pending_messages: pending, clear_pending: 1 } }, async ({ page, calls }) => {
      await page.click("#tab-safety");
      await page.waitForSelector("#safety-pending:not([hidden])");
      assert.deepEqual(await page.evaluate(() =>
        [...document.querySelectorAll("#safety-pending-rows tr")].map((tr) => [...tr.cells].map((td) => td.textContent))),
        [["2026-12-25 10:00:00", "wxid_a", "安娜", "你好"]]);
      await page.click("#safety-pending-clear");
      await page.click("#dialog-cancel");
      await settle(page);
      assert.equal((await calls("clear_pending")).length, 0);
      await page.click("#safety-pending-clear");
      await page.click("#dialog-ok");
      await page.waitForSelector("#toast:not([hidden])");
      assert.deepEqual((await calls("clear_pending")).map((c) => c.args), [[[]]]);
    });
  });
});

describe("the notice on WeChat's rules", () => {
  test("the first start shows it until the user confirms, once; 说明 shows it again without asking", async () => {
    const dict = { ...defaultDict, safety_notice_confirmed: "0" };
    await withPage({ dict }, async ({ page, calls }) => {
      await page.waitForSelector("#safety-notice:not([hidden])");
      const text = await page.textContent("#safety-notice");
      for (const said of [/多开/, /一键点赞和评论/, /定时群发/, /自动化脚本/, /封号/, /登录环境存在异常/, /自己承担/])
        assert.match(text, said);
      assert.ok(await page.locator("#safety-notice-close").isHidden(), "no way round it on the first start");
      await page.screenshot({ path: path.join(artifactsDir, "safety-notice.png") });
      await page.click("#safety-notice-ok");
      await page.waitForSelector("#safety-notice", { state: "hidden" });
      assert.deepEqual((await calls("update_dict")).map((c) => c.args), [["safety_notice_confirmed", "1"]]);

      await page.click("#tab-safety");
      await page.click("#safety-explain");
      await page.waitForSelector("#safety-notice:not([hidden])");
      assert.ok(await page.locator("#safety-notice-ok").isHidden());
      await page.click("#safety-notice-close");
      await page.waitForSelector("#safety-notice", { state: "hidden" });
      assert.equal((await calls("update_dict")).length, 1);
    });
    await withPage({}, async ({ page }) => {
      await settle(page);
      assert.ok(await page.locator("#safety-notice").isHidden(), "confirmed before: not shown");
    });
  });
});

describe("the broadcast's preview and 从头开始", () => {
  test("预览 lists who would get which message, with the count, and copies the list", async () => {
    const preview = {
      count: 2,
      recipients: [
        { account: "张三", name: "客户甲", message: "客户甲 你好" },
        { account: "第 2 个微信", name: "<b>乙</b>", message: " 您好" },
      ],
    };
    await withPage({ answers: { contract_preview: preview } }, async ({ page, calls }) => {
      await page.context().grantPermissions(["clipboard-read", "clipboard-write"]);
      await page.click("#tab-contract");
      await page.click("#safety-preview");
      await page.waitForSelector("#safety-preview-box:not([hidden])");
      assert.match(await page.textContent("#safety-preview-count"), /将发送 2 条消息（没有发送任何消息）/);
      const rows = await page.evaluate(() =>
        [...document.querySelectorAll("#safety-preview-rows tr")].map((tr) => [...tr.cells].slice(2).map((td) => td.textContent)));
      assert.deepEqual(rows, [["张三", "客户甲", "客户甲 你好"], ["第 2 个微信", "<b>乙</b>", " 您好"]]);
      assert.equal(await page.locator("#safety-preview-rows b").count(), 0, "names are text, never markup");
      assert.equal((await calls("contract_run")).length, 0);
      await page.click("#safety-preview-copy");
      await page.waitForSelector("#toast:not([hidden])");
      assert.equal(await page.evaluate(() => navigator.clipboard.readText()),
        "张三\t客户甲\t客户甲 你好\n第 2 个微信\t<b>乙</b>\t 您好");
      await page.screenshot({ path: path.join(artifactsDir, "safety-preview.png") });
    });
  });

  test("按预览发送 sends the ticked rows: the unticked ones go as excluded, by number; the passed-over contacts are listed", async () => {
    const preview = {
      count: 3,
      recipients: [
        { row: 1, account: "wxid_a", name: "安娜", message: "你好" },
        { row: 2, account: "wxid_b", name: "安娜", message: "您好" },
        { row: 3, account: "wxid_b", name: "毕总", message: "好呀" },
      ],
      passed: [
        { account: "wxid_a", name: "陈思远", reason: "tag", line: "" },
        { account: "wxid_a", name: "杜若", reason: "pending", line: "上次给 [杜若] 的消息没有确认发出, 已跳过" },
      ],
    };
    const answers = { contract_preview: preview, contract_send_preview: { sent: 2, not_sent: [] } };
    await withPage({ answers }, async ({ page, calls }) => {
      await page.click("#tab-contract");
      await page.click("#safety-preview");
      await page.waitForSelector("#safety-preview-box:not([hidden])");
      assert.equal(await page.locator("#safety-preview-rows input[type=checkbox]:checked").count(), 3);
      assert.match(await page.textContent("#safety-passed-count"), /跳过的好友 2 个/);
      assert.match(await page.textContent("#safety-passed-rows"), /标签不符.*上次没有确认发出：上次给 \[杜若\]/s);
      await page.locator('#safety-preview-rows input[data-row="2"]').uncheck();
      await page.screenshot({ path: path.join(artifactsDir, "safety-preview-send.png") });
      await page.click("#safety-preview-send");
      await page.waitForSelector("#toast:not([hidden])");
      assert.match(await page.textContent("#toast"), /已按预览发送 2 条/);
      assert.deepEqual((await calls("contract_send_preview")).map((c) => c.args), [[[2]]]);
      assert.equal((await calls("contract_run")).length, 0);
    });
  });

  test("the preview waits its turn behind a job under way", async () => {
    await withPage({}, async ({ page, calls }) => {
      await page.evaluate(() => js_from_py("task_state", { task: "moment_run", state: "running" }));
      await page.click("#tab-contract");
      assert.ok(await page.locator("#safety-preview").isDisabled());
      await page.evaluate(() => js_from_py("task_state", { task: "moment_run", state: "finished" }));
      assert.ok(await page.locator("#safety-preview").isEnabled());
      assert.equal((await calls("contract_preview")).length, 0);
    });
  });

  test("从头开始 asks first, then sets the skip count to 0", async () => {
    const dict = { ...defaultDict, contract_skip_num: "37" };
    await withPage({ dict }, async ({ page, calls }) => {
      await page.click("#tab-contract");
      await page.click("#safety-restart");
      await page.click("#dialog-cancel");
      await settle(page);
      assert.deepEqual(await calls("update_dict"), []);
      await page.click("#safety-restart");
      assert.match(await page.textContent("#dialog-body"), /不会收到第二条/);
      await page.click("#dialog-ok");
      await page.waitForFunction(() => document.querySelector('[data-key="contract_skip_num"]').value === "0");
      assert.deepEqual((await calls("update_dict")).map((c) => c.args), [["contract_skip_num", "0"]]);
    });
  });
});

describe("the export", () => {
  test("导出 sends the folder, the day range and the history lines with their days", async () => {
    await withPage({ answers: { export_records: "/tmp/out/微信助手记录_2026-12-01_2026-12-25.csv" } }, async ({ page, calls }) => {
      await page.evaluate(() => write_history("10:00:01 : 已发送好友数量: [1]", "n"));
      await page.click("#tab-safety");
      await page.click("#safety-export");
      assert.match(await page.textContent("#safety-error"), /请填写导出到的文件夹/);
      await page.fill("#safety-folder", "/tmp/out");
      await page.fill("#safety-from", "2026-12-01");
      await page.click("#safety-export");
      await page.waitForSelector("#toast:not([hidden])");
      assert.match(await page.textContent("#toast"), /已导出到 \/tmp\/out\/微信助手记录/);
      const [call] = await calls("export_records");
      const today = await page.evaluate(() => isoDay(new Date()));
      assert.deepEqual(call.args.slice(0, 3), ["/tmp/out", "2026-12-01", today]);
      assert.deepEqual(call.args[3], [{ time: today + " 10:00:01", text: "已发送好友数量: [1]", kind: "n" }]);
    });
  });

  test("a failed export is said beside the button", async () => {
    await withPage({ fail: { export_records: "导出失败: 文件夹不存在: /nowhere" } }, async ({ page }) => {
      await page.click("#tab-safety");
      await page.fill("#safety-folder", "/nowhere");
      await page.click("#safety-export");
      await page.waitForFunction(() => /文件夹不存在/.test(document.getElementById("safety-error").textContent));
    });
  });
});
