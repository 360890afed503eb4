// The README's picture of the page: the sample choked, split against the input, the
// values under the pointer.
//   NODE_PATH=build/tests/preview/node_modules node tests/preview/screenshot.cjs \
//     build/mattrim tests/data/sample.png docs/preview.png
"use strict";
const { withPreviewPage } = require("./browser.cjs");

const [mattrim, input, output] = process.argv.slice(2);

withPreviewPage(mattrim, [input], { width: 1100, height: 560 }, async (page) => {
  await page.locator("#choke-number").fill("3");
  await page.locator("#choke-number").press("Enter");
  await page.locator("#compare-split").click();
  await page.waitForFunction(() =>
    new URLSearchParams(document.getElementById("picture").dataset.query).get("choke") === "3" &&
    document.getElementById("before").dataset.query);
  // The values under the pointer, on the plate.
  const box = await page.locator("#viewport").boundingBox();
  await page.mouse.move(box.x + box.width * 0.58, box.y + box.height * 0.45);
  await page.waitForFunction(() => document.getElementById("values").textContent.includes("A "));
  await page.screenshot({ path: output });
});
