// Time from a Choke Matte change to the new picture on the preview page, in
// Debian's chromium, fitted to the window and at 1:1.
//   oiiotool tests/data/sample.png --resize 3840x2160 -o /tmp/4k.png
//   NODE_PATH=build/tests/preview/node_modules node bench/preview/latency.cjs build/mattrim /tmp/4k.png [COUNT]
"use strict";
const path = require("node:path");
const { withPreviewPage } = require("../../tests/preview/browser.cjs");

const [mattrim, input, count = "20"] = process.argv.slice(2);

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

// Each change waits for its picture, so every one is timed alone.
async function timeChanges(page, label) {
  const latencies = [], renders = [];
  for (let i = 0; i < Number(count); ++i) {
    const value = String(((i % 19) - 9) / 2 + 0.25);
    await page.locator("#choke-number").fill(value);
    await page.locator("#choke-number").press("Enter");
    await page.waitForFunction((v) => {
      const q = new URLSearchParams(document.getElementById("picture").dataset.query || "");
      return q.get("choke") === v && window.mattrim.latencyFor === v;
    }, value, { timeout: 20000 });
    const { latency, rendered } = await page.evaluate(() => window.mattrim);
    latencies.push(latency);
    renders.push(rendered);
  }
  const shown = await page.evaluate(() => document.getElementById("status").textContent);
  console.log(`${label}: change to picture median ${median(latencies).toFixed(1)} ms, ` +
              `max ${Math.max(...latencies).toFixed(1)} ms; of which the server's render median ` +
              `${median(renders).toFixed(1)} ms  [${shown}]`);
}

withPreviewPage(path.resolve(mattrim), [path.resolve(input)], { width: 1920, height: 1080 }, async (page) => {
  await timeChanges(page, "fit");
  await page.locator("#zoom-one").click();
  await timeChanges(page, "1:1");
});
