// Time from a change on the preview page to its new picture on screen, in Debian's
// chromium: Choke Matte changes fitted to the window and at 1:1, and, for a sequence,
// steps back and forth between two frames. Prints a table of medians and 90th
// percentiles against the targets (median < 100 ms, p90 < 150 ms).
//   oiiotool tests/data/sample.png --resize 3840x2160 -o /tmp/4k.png
//   oiiotool /tmp/4k.png -d half -o /tmp/4k.exr
//   NODE_PATH=build/tests/preview/node_modules node bench/preview/latency.cjs build/mattrim \
//     /tmp/4k.png [COUNT] [-- PREVIEW_OPTIONS...]
"use strict";
const path = require("node:path");
const { withPreviewPage } = require("../../tests/preview/browser.cjs");

const [mattrim, input, ...rest] = process.argv.slice(2);
const dashes = rest.indexOf("--");
const count = Number((dashes === 0 ? "" : rest[0]) || 40);
const options = dashes >= 0 ? rest.slice(dashes + 1) : [];
const kMedianTarget = 100, kP90Target = 150;

function quantile(values, q) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
}

// Waits for the picture of the change `apply` makes, then reads what the page timed.
async function timed(page, apply, wanted) {
  const before = await page.evaluate(() => window.mattrim.changedAt);
  await apply();
  await page.waitForFunction(([since, want]) => {
    const state = window.mattrim;
    const q = new URLSearchParams(document.getElementById("picture").dataset.query || "");
    return state.changedAt > since && state.latencyAt > state.changedAt &&
           Object.entries(want).every(([k, v]) => q.get(k) === v);
  }, [before, wanted], { timeout: 30000 });
  return page.evaluate(() => ({ latency: window.mattrim.latency, rendered: window.mattrim.rendered,
                                sent: window.mattrim.sent }));
}

const rows = [];
function report(label, samples) {
  const latencies = samples.map((s) => s.latency), renders = samples.map((s) => s.rendered);
  const median = quantile(latencies, 0.5), p90 = quantile(latencies, 0.9);
  const met = median < kMedianTarget && p90 < kP90Target ? "met" : "missed";
  // A page of an earlier version says nothing of what it was sent.
  const sent = samples[samples.length - 1].sent;
  const bytes = sent ? `${sent.kind} ${(sent.bytes / 1e6).toFixed(2)} MB` : "?";
  rows.push(`| ${path.basename(input)} | ${label} | ${median.toFixed(1)} | ${p90.toFixed(1)} | ` +
            `${quantile(renders, 0.5).toFixed(1)} | ${bytes} | ${met} |`);
}

// Each change waits for its picture, so every one is timed alone.
async function chokeChanges(page, label) {
  const samples = [];
  for (let i = 0; i < count; ++i) {
    const value = String(((i % 19) - 9) / 2 + 0.25);
    samples.push(await timed(page, async () => {
      await page.locator("#choke-number").fill(value);
      await page.locator("#choke-number").press("Enter");
    }, { choke: value }));
  }
  report(label, samples);
}

async function frameSteps(page) {
  const frames = await page.evaluate(() => window.mattrim.frames);
  if (frames.length < 2) return;
  await page.locator("#zoom-fit").click();
  const samples = [];
  for (let i = 0; i < count; ++i) {
    const index = (i + 1) % 2;
    samples.push(await timed(page, () => page.locator("#scrubber").fill(String(index)),
                             { frame: String(frames[index]) }));
  }
  report("frame step, fit", samples);
}

withPreviewPage(path.resolve(mattrim), [path.resolve(input), ...options], { width: 1920, height: 1080 },
                async (page) => {
  // The page's own clock: when the picture of the newest change was on screen.
  await page.evaluate(() => {
    const state = window.mattrim;
    let latency = state.latency;
    Object.defineProperty(state, "latency", {
      get: () => latency,
      set: (v) => { latency = v; state.latencyAt = performance.now(); },
    });
  });
  await chokeChanges(page, "Choke Matte, fit");
  await page.locator("#zoom-one").click();
  await chokeChanges(page, "Choke Matte, 1:1");
  await frameSteps(page);
  console.log("| input | change | median ms | p90 ms | server median ms | sent per change | target |");
  console.log("|---|---|---|---|---|---|---|");
  for (const row of rows) console.log(row);
});
