// The scripts a WebView2 window gives its page, as the program makes them
// (print_webview2_script prints them with the program's own code), run in node against
// a stand-in of the page's side of WebView2. Node 18 and later.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import vm from "node:vm";

const printer = process.env.WX_PRINT_WEBVIEW2_SCRIPT;
if (!printer) throw new Error("WX_PRINT_WEBVIEW2_SCRIPT is not set; run this test through ctest");
const printed = (...words) => execFileSync(printer, words, { encoding: "utf8" });

const methods = ["get_dict", "insert", "close", "名字\"</script>"];
const bridgeScript = printed("bridge", ...methods);
const answer = (id, value) => printed("settle", String(id), "ok", JSON.stringify(value));
const failure = (id, text) => printed("settle", String(id), "failed", text);

// The page's CustomEvent (a global of node only from version 19).
class CustomEvent extends Event {
  constructor(type, options = {}) {
    super(type, options);
    this.detail = options.detail ?? null;
  }
}

// One document in a WebView2 window, with window.chrome.webview as Microsoft documents it:
// - "The postMessage function is void postMessage(object) where object is any object
//   supported by JSON conversion. When postMessage is called, the object parameter is
//   converted to a JSON string and posted asynchronously to the host process"
//   (https://learn.microsoft.com/dotnet/api/microsoft.web.webview2.core.corewebview2.webmessagereceived,
//   Remarks); the host reads that string with get_WebMessageAsJson
//   (https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2webmessagereceivedeventargs).
// - ExecuteScript "runs JavaScript code ... in the current top-level document rendered in
//   the WebView", with its result coming asynchronously
//   (https://learn.microsoft.com/dotnet/api/microsoft.web.webview2.core.corewebview2.executescriptasync).
// - AddScriptToExecuteOnDocumentCreated's script runs "after the global object has been
//   created, but before the HTML document has been parsed and before any other script
//   included by the HTML document is run", in "top level document and child frame
//   navigations" alike
//   (https://learn.microsoft.com/dotnet/api/microsoft.web.webview2.core.corewebview2.addscripttoexecuteondocumentcreatedasync):
//   the document is still loading then.
// The bridge answers calls with ExecuteScript, never with PostWebMessageAsJson, so the
// page's chrome.webview.addEventListener('message') has nothing to deliver here.
class Page {
  constructor({ frame = false, readyState = "loading" } = {}) {
    this.messages = []; // JSON texts, as the host receives them
    this.arrived = null;
    this.readyEvents = 0;
    const windowEvents = new EventTarget();
    this.documentEvents = new EventTarget();
    this.document = {
      readyState,
      addEventListener: (...args) => this.documentEvents.addEventListener(...args),
    };
    const webview = {
      postMessage: (message) => {
        const json = JSON.stringify(message);
        setImmediate(() => {
          this.messages.push(json);
          if (this.arrived) this.arrived();
        });
      },
    };
    this.global = {
      chrome: { webview },
      document: this.document,
      CustomEvent,
      addEventListener: (...args) => windowEvents.addEventListener(...args),
      removeEventListener: (...args) => windowEvents.removeEventListener(...args),
      dispatchEvent: (event) => windowEvents.dispatchEvent(event),
    };
    this.global.window = this.global;
    this.global.top = frame ? {} : this.global;
    vm.createContext(this.global);
    windowEvents.addEventListener("pywebviewready", () => ++this.readyEvents);
  }

  // The document-created script, and the page's own scripts.
  run(script) {
    return vm.runInContext(script, this.global);
  }

  // The document has been parsed.
  finishLoading() {
    this.document.readyState = "interactive";
    this.documentEvents.dispatchEvent(new Event("DOMContentLoaded"));
  }

  // The next message the host receives, read as the host reads it.
  async nextMessage() {
    while (this.messages.length === 0) await new Promise((resolve) => (this.arrived = resolve));
    return JSON.parse(this.messages.shift());
  }

  // What the host's ExecuteScript does with its script: runs it in the document, later.
  async execute(script) {
    await new Promise((resolve) => setImmediate(resolve));
    this.run(script);
  }
}

const bridgedPage = () => {
  const page = new Page();
  page.run(bridgeScript);
  page.finishLoading();
  return page;
};

// A call's Promise, watched from the start (a rejection is handled at once): `now()` is
// "pending", or how it settled, once every answer run so far has had its turn.
function watch(promise) {
  let outcome = "pending";
  promise.then(
    // Copied out of the document's realm (its arrays and objects have its prototypes).
    (value) => (outcome = { value: JSON.parse(JSON.stringify(value)) }),
    (error) => (outcome = { error: error.message }),
  );
  return { now: () => new Promise((resolve) => setImmediate(() => resolve(outcome))) };
}

test("pywebviewready fires once, when the document has loaded, with every method in place", () => {
  const page = new Page();
  page.run(bridgeScript);
  assert.equal(page.readyEvents, 0, "before the document is parsed");
  assert.deepEqual(Object.keys(page.global.pywebview.api), methods);
  page.finishLoading();
  assert.equal(page.readyEvents, 1);
  // The script once more in the same document, now loaded (it guards itself): no second
  // event, and the same bridge.
  const bridge = page.global.pywebview;
  page.run(bridgeScript);
  assert.equal(page.readyEvents, 1);
  assert.equal(page.global.pywebview, bridge);

  // A document that has loaded already gets the event at once, and once.
  const loaded = new Page({ readyState: "complete" });
  loaded.run(bridgeScript);
  assert.equal(loaded.readyEvents, 1);
});

test("a call posts its method and arguments, and its Promise resolves with the host's answer", async () => {
  const page = bridgedPage();
  const values = [
    null,
    "test",
    0,
    [1, "二", { a: true }],
    // Text that ends a script element, a line separator that ends a line in older
    // JavaScript, quotes and code: all arrive as the text they are.
    { text: "</script><script>alert(1)</script> \u2028 \"' ${x} 名字", nested: { list: [] } },
  ];
  for (const [index, value] of values.entries()) {
    const call = watch(page.global.pywebview.api.get_dict(index, "二", { k: [null] }));
    const message = await page.nextMessage();
    assert.deepEqual(message, { kind: "call", id: index + 1, method: "get_dict", args: [index, "二", { k: [null] }] });
    assert.equal(await call.now(), "pending", "before the answer");
    await page.execute(answer(message.id, value));
    assert.deepEqual(await call.now(), { value }, JSON.stringify(value));
  }
  // A method whose name needs escaping in the script is there under that name.
  page.global.pywebview.api["名字\"</script>"]();
  assert.equal((await page.nextMessage()).method, "名字\"</script>");
});

test("a failed call rejects its Promise with the host's description", async () => {
  const page = bridgedPage();
  const call = watch(page.global.pywebview.api.insert(1, {}));
  const { id } = await page.nextMessage();
  const why = "insert(): argument 'table_name' must be text </script> 名";
  await page.execute(failure(id, why));
  assert.deepEqual(await call.now(), { error: why });
});

test("each answer settles its own call only, and an answer for no pending call settles nothing", async () => {
  const page = bridgedPage();
  const api = page.global.pywebview.api;
  const first = watch(api.get_dict());
  const second = watch(api.close());
  const third = watch(api.insert("t"));
  const ids = [(await page.nextMessage()).id, (await page.nextMessage()).id, (await page.nextMessage()).id];
  assert.deepEqual(ids, [1, 2, 3]);
  await page.execute(failure(2, "no"));
  await page.execute(answer(1, "one"));
  await page.execute(answer(2, "late")); // the second's answer again, and one for an id never used
  await page.execute(answer(7, "stray"));
  assert.deepEqual(await first.now(), { value: "one" });
  assert.deepEqual(await second.now(), { error: "no" });
  assert.equal(await third.now(), "pending", "an aborted task's call is never answered");
  // A new call takes a fresh id: a stale answer cannot settle it.
  const fourth = watch(api.get_dict());
  assert.equal((await page.nextMessage()).id, 4);
  await page.execute(answer(3, "third's"));
  assert.equal(await fourth.now(), "pending");
  assert.deepEqual(await third.now(), { value: "third's" });
});

test("a child frame gets no bridge", async () => {
  const frame = new Page({ frame: true });
  frame.run(bridgeScript);
  frame.finishLoading();
  assert.equal(frame.global.pywebview, undefined);
  assert.equal(frame.readyEvents, 0);
});

test("the page's own scripts cannot replace the bridge or its answer function", () => {
  const page = bridgedPage();
  const bridge = page.global.pywebview;
  const settle = page.global.__wx_settle;
  for (const attempt of [
    "window.pywebview = {api: {}}",
    "window.pywebview.api.get_dict = () => 1",
    "window.__wx_settle = () => 0",
    "delete window.pywebview",
  ]) {
    for (const mode of ["", "'use strict'; "]) {
      try {
        page.run(mode + attempt);
      } catch (error) {
        assert.equal(error.name, "TypeError", mode + attempt); // the document's own TypeError
      }
    }
    assert.equal(page.global.pywebview, bridge, attempt);
    assert.equal(page.global.pywebview.api.get_dict, bridge.api.get_dict, attempt);
    assert.equal(page.global.__wx_settle, settle, attempt);
  }
});
