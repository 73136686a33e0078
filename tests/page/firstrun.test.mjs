// The first run on the page: each task's rehearsal listed under its button with the key
// to correct and the captures as images (never as markup), and the diagnostics file:
// what goes in first, then the folder, then the file's name.
import { describe, test } from "node:test";
import assert from "node:assert/strict";
import path from "node:path";

import { artifactsDir, pageSuite } from "./harness.mjs";

const suite = pageSuite();
const withPage = suite.withPage;

// A 1 × 1 PNG: what a capture looks like to the page.
const pixel = "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAIAAACQd1PeAAAADElEQVR4nGP4z8AAAAMBAQDJ/pLvAAAAAElFTkSuQmCC";

const rehearsal = {
  task: "moment_run",
  found: 1,
  not_found: 1,
  steps: [
    { step: "点赞", found: true, looked_for: "朋友圈菜单的 赞", key: "popup_like_spot", target: "<b>安娜</b>", capture: pixel },
    { step: "找到动态的 \"…\"", found: false, looked_for: "动态右侧的 \"…\"", key: "post_more", target: "", capture: "javascript:alert(1)", correct: "post_more" },
  ],
};

describe("the rehearsal", () => {
  test("its steps show under the task's button, a step not found with its key", async () => {
    await withPage({ answers: { rehearse: rehearsal } }, async ({ page, calls }) => {
      await page.click("#tab-firstrun");
      await page.click("#rehearse-moment");
      await page.waitForSelector("#rehearsal-moment_run li");
      const [call] = await calls("rehearse");
      assert.deepEqual(call.args, ["moment_run"]);
      const items = await page.$$eval("#rehearsal-moment_run li", (lis) =>
        lis.map((li) => ({ text: li.textContent, cls: li.className, images: li.querySelectorAll("img").length, bold: li.querySelectorAll("b").length })));
      assert.equal(items.length, 2);
      assert.match(items[0].text, /✓ 点赞 \[<b>安娜<\/b>\]/);
      assert.equal(items[0].bold, 0);
      assert.equal(items[0].images, 1);
      assert.equal(items[1].cls, "step-missing");
      assert.match(items[1].text, /post_more/);
      assert.equal(items[1].images, 0); // only a PNG data: address becomes a picture
      await page.screenshot({ path: path.join(artifactsDir, "firstrun-rehearsal.png") });
    });
  });
});

describe("the diagnostics file", () => {
  test("导出诊断信息 lists what goes in, then takes the folder and names the file", async () => {
    const answers = {
      diagnostics_contents: ["自检报告 (self-check.json)", "日志的最后 1000 行"],
      save_diagnostics: "/tmp/out/微信助手诊断-20270103-101500.zip",
    };
    await withPage({ answers }, async ({ page, calls }) => {
      await page.click("#tab-firstrun");
      await page.click("#diagnostics-start");
      await page.waitForSelector("#diagnostics-form:not([hidden])");
      assert.deepEqual(await page.$$eval("#diagnostics-contents li", (lis) => lis.map((li) => li.textContent)), answers.diagnostics_contents);
      assert.deepEqual(await calls("save_diagnostics"), []);
      await page.click("#diagnostics-save");
      assert.match(await page.textContent("#diagnostics-outcome"), /请填写保存到的文件夹/);
      await page.fill("#diagnostics-folder", "/tmp/out");
      await page.click("#diagnostics-save");
      await page.waitForFunction(() => /微信助手诊断-20270103-101500\.zip/.test(document.getElementById("diagnostics-outcome").textContent));
      const [call] = await calls("save_diagnostics");
      assert.deepEqual(call.args, ["/tmp/out"]);
      await page.screenshot({ path: path.join(artifactsDir, "firstrun-diagnostics.png") });
    });
  });
});

describe("calibration", () => {
  test("the 校准 section lists each key with its source and calibrates the one chosen", async () => {
    const answers = {
      calibration_keys: [{ key: "post_more", about: "the post's \"…\"", source: "built-in" }],
      calibrate: { saved: true, key: "post_more", offset: { corner: "bottom_right", dx: -124, dy: -15 }, capture: pixel },
    };
    await withPage({ answers }, async ({ page, calls }) => {
      await page.click("#tab-firstrun");
      await page.waitForSelector("#calibrate-rows tr");
      assert.deepEqual(await page.$$eval("#calibrate-rows td", (tds) => tds.slice(0, 2).map((td) => td.textContent)),
                       ["the post's \"…\"", "内置"]);
      await page.click("#calibrate-rows button");
      await page.waitForFunction(() => /controls\.json/.test(document.getElementById("calibrate-outcome").textContent));
      const [call] = await calls("calibrate");
      assert.deepEqual(call.args, ["post_more"]);
      assert.equal(await page.$$eval("#calibrate-outcome img", (imgs) => imgs.length), 1);
    });
  });
});
