// The preview page in Debian's chromium: the slider, the Matte view, zoom, the
// command line shown (run as shown), keyframes on a sequence, and a tab without
// the token. Pixels are read from the page's canvas and compared with files that
// mattrim render wrote, decoded by ImageMagick.
"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const { execFileSync, execSync } = require("node:child_process");
const fs = require("node:fs");
const path = require("node:path");
const { need, launchChromium, startPreview, rgbaOf, sizeOf } = require("./browser.cjs");

const mattrim = process.env.MATTRIM, sample = process.env.SAMPLE, work = process.env.WORK;
need(mattrim && sample && work, "MATTRIM, SAMPLE and WORK must be set (ctest sets them)");

let chromium;
test.before(async () => {
  fs.rmSync(work, { recursive: true, force: true });
  fs.mkdirSync(work, { recursive: true });
  chromium = await launchChromium();
});
test.after(async () => chromium && chromium.close());

async function openPage(address, viewport = { width: 1280, height: 800 }) {
  const context = await chromium.browser.newContext({ viewport });
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (error) => errors.push(error.message));
  await page.goto(address);
  return { page, errors };
}

// Waits until the picture shown is the one asked with all of `parts` in its query.
async function pictureWith(page, ...parts) {
  await page.waitForFunction((wanted) => {
    const query = document.getElementById("picture").dataset.query || "";
    const params = new URLSearchParams(query);
    return wanted.every(([k, v]) => (v === null ? !params.has(k) : params.get(k) === v));
  }, parts, { timeout: 20000 });
  return page.evaluate(() => {
    const canvas = document.getElementById("picture");
    const data = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data;
    let binary = "";
    for (let i = 0; i < data.length; i += 0x8000) binary += String.fromCharCode(...data.subarray(i, i + 0x8000));
    return { width: canvas.width, height: canvas.height, rgba: btoa(binary),
             query: canvas.dataset.query, command: document.getElementById("command").textContent };
  });
}

// A canvas holds premultiplied 8-bit color, so straight color under low alpha comes
// back rounded: alpha must match exactly, color times alpha to within one step.
function assertSamePixels(shown, file) {
  const size = sizeOf(file);
  assert.deepEqual({ width: shown.width, height: shown.height }, size, "picture size");
  const a = Buffer.from(shown.rgba, "base64"), b = rgbaOf(file);
  assert.equal(a.length, b.length);
  let worst = 0, where = -1;
  for (let i = 0; i < a.length; i += 4) {
    if (a[i + 3] !== b[i + 3]) assert.fail(`alpha ${a[i + 3]} against ${b[i + 3]} at pixel ${i / 4}`);
    for (let c = 0; c < 3; ++c) {
      const d = Math.abs(a[i + c] * a[i + 3] - b[i + c] * b[i + 3]) / 255;
      if (d > worst) [worst, where] = [d, i / 4];
    }
  }
  assert.ok(worst <= 1, `premultiplied color differs by ${worst} at pixel ${where}`);
}

// The command line shown, run in `cwd` as a shell runs it.
function runShown(command, cwd) {
  execSync(command + " --quiet", { cwd, stdio: ["ignore", "ignore", "inherit"] });
}

test("the slider, the Matte view and the command line against mattrim render", async () => {
  const folder = path.join(work, "still");
  fs.mkdirSync(folder);
  const preview = await startPreview(mattrim, [sample], folder);
  try {
    const { page, errors } = await openPage(preview.address);
    await page.locator("#choke-slider").fill("5");
    const choked = await pictureWith(page, ["choke", "5"], ["view", "final"], ["downsample", null], ["region", null]);
    assert.equal(choked.command, `${mattrim} render ${sample} -o choked-sample.png --choke 5`);
    runShown(choked.command, folder);
    assertSamePixels(choked, path.join(folder, "choked-sample.png"));
    assert.equal(await page.locator("#choke-number").inputValue(), "5");

    await page.getByRole("button", { name: "Matte" }).click();
    const matte = await pictureWith(page, ["choke", "5"], ["view", "matte"]);
    assert.equal(matte.command, `${mattrim} render ${sample} -o choked-sample.png --choke 5 --view matte`);
    const rgba = Buffer.from(matte.rgba, "base64");
    for (let i = 0; i < rgba.length; i += 4) {
      assert.ok(rgba[i] === rgba[i + 1] && rgba[i] === rgba[i + 2] && rgba[i + 3] === 255, `gray at pixel ${i / 4}`);
    }
    runShown(matte.command, folder);
    assertSamePixels(matte, path.join(folder, "choked-sample.png"));

    await page.getByRole("button", { name: "Final Output" }).click();
    await page.locator("#choke-number").fill("-4");
    await page.locator("#choke-number").press("Enter");
    await page.locator("#fill").click();
    const filled = await pictureWith(page, ["choke", "-4"], ["view", "final"], ["fill", "1"]);
    assert.equal(filled.command, `${mattrim} render ${sample} -o choked-sample.png --choke -4 --fill-colour`);
    runShown(filled.command, folder);
    assertSamePixels(filled, path.join(folder, "choked-sample.png"));
    await page.locator("#fill").click();
    await page.locator("#edge").click();
    const edged = await pictureWith(page, ["choke", "-4"], ["fill", null], ["edge", "transparent"]);
    assert.equal(edged.command, `${mattrim} render ${sample} -o choked-sample.png --choke -4 --edge transparent`);
    await page.locator("#edge").click();

    // Typed past the slider's -10 to 10, and in fine steps with Shift.
    await page.locator("#choke-number").fill("-42.5");
    await page.locator("#choke-number").press("Enter");
    await pictureWith(page, ["choke", "-42.5"]);
    assert.equal(await page.locator("#choke-slider").getAttribute("min"), "-100");
    await page.locator("#choke-slider").focus();
    await page.keyboard.press("Shift+ArrowRight");
    await pictureWith(page, ["choke", "-42.49"]);
    assert.deepEqual(errors, []);
  } finally {
    const stopped = await preview.stop();
    assert.equal(stopped.code, 0, stopped.errors);
  }
});

test("a burst of changes renders the first and the last, not each", async () => {
  const preview = await startPreview(mattrim, [sample], work);
  try {
    const { page } = await openPage(preview.address);
    await pictureWith(page, ["choke", "0"]);
    const asked = [];
    page.on("request", (request) => {
      const url = new URL(request.url());
      if (url.pathname.endsWith("/render")) asked.push(url.searchParams.get("choke"));
    });
    await page.evaluate(() => {
      const slider = document.getElementById("choke-slider");
      for (let i = 1; i <= 30; ++i) {
        slider.value = String(i / 10);
        slider.dispatchEvent(new Event("input"));
      }
    });
    await pictureWith(page, ["choke", "3"]);
    assert.deepEqual(asked, ["0.1", "3"]);
  } finally {
    await preview.stop();
  }
});

test("the copy button puts the command line on the clipboard", async () => {
  const preview = await startPreview(mattrim, [sample], work);
  try {
    const context = await chromium.browser.newContext({ permissions: ["clipboard-read", "clipboard-write"] });
    const page = await context.newPage();
    await page.goto(preview.address);
    await page.locator("#choke-number").fill("-1.5");
    await page.locator("#choke-number").press("Enter");
    const shown = await pictureWith(page, ["choke", "-1.5"]);
    await page.locator("#copy").click();
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), shown.command);
  } finally {
    await preview.stop();
  }
});

test("zoomed out the picture is the proxy, zoomed in the region in view", async () => {
  const folder = path.join(work, "zoom");
  fs.mkdirSync(folder);
  const preview = await startPreview(mattrim, [sample], folder);
  try {
    const { page } = await openPage(preview.address);
    await page.locator("#choke-number").fill("5");
    await page.locator("#choke-number").press("Enter");
    await pictureWith(page, ["choke", "5"], ["downsample", null]);
    const box = await page.locator("#viewport").boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.wheel(0, 240);  // half size
    const proxy = await pictureWith(page, ["choke", "5"], ["downsample", "1/2"], ["region", null]);
    execFileSync(mattrim, ["render", sample, "-o", "proxy.png", "--choke", "5", "--downsample", "1/2"], { cwd: folder });
    assertSamePixels(proxy, path.join(folder, "proxy.png"));

    await page.locator("#zoom-one").click();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.wheel(0, -480);  // four times, around the middle
    await page.waitForFunction(() => new URLSearchParams(document.getElementById("picture").dataset.query).has("region"));
    const zoomed = await pictureWith(page, ["choke", "5"], ["downsample", null]);
    const region = new URLSearchParams(zoomed.query).get("region");
    execFileSync(mattrim, ["render", sample, "-o", "region.png", "--choke", "5", "--region", region], { cwd: folder });
    assertSamePixels(zoomed, path.join(folder, "region.png"));
    const [x0, y0, x1, y1] = region.split(",").map(Number);
    assert.ok(x1 - x0 < 640 && y1 - y0 < 320, `region ${region} is part of the frame`);

    // Dragging pans: the region moves the other way.
    await page.mouse.move(box.x + 200, box.y + 200);
    await page.mouse.down();
    await page.mouse.move(box.x + 300, box.y + 200, { steps: 4 });
    await page.mouse.up();
    await page.waitForFunction((before) => {
      const r = new URLSearchParams(document.getElementById("picture").dataset.query).get("region");
      return r && Number(r.split(",")[0]) < before;
    }, x0);
  } finally {
    await preview.stop();
  }
});

test("keys on a sequence: the value between them, as render computes it", async () => {
  const folder = path.join(work, "sequence");
  fs.mkdirSync(folder);
  for (const n of ["0001", "0002", "0003"]) fs.copyFileSync(sample, path.join(folder, `seq.${n}.png`));
  const preview = await startPreview(mattrim, ["seq.%04d.png", "--frames", "1-3"], folder);
  try {
    const { page } = await openPage(preview.address);
    await page.locator("#key").click();  // 0 at frame 1
    await page.locator("#scrubber").fill("2");  // frame 3
    await page.locator("#choke-number").fill("10");
    await page.locator("#choke-number").press("Enter");
    await pictureWith(page, ["frame", "3"], ["choke", "0@1,10@3"]);
    assert.equal(await page.locator("#marks button").count(), 2);
    await page.locator("#scrubber").fill("1");  // frame 2
    const between = await pictureWith(page, ["frame", "2"], ["choke", "0@1,10@3"]);
    assert.equal(await page.locator("#choke-number").inputValue(), "5");
    assert.equal(between.command,
                 `${mattrim} render seq.%04d.png -o choked-seq.%04d.png --choke 0@1,10@3 --frames 1-3`);
    runShown(between.command, folder);
    assertSamePixels(between, path.join(folder, "choked-seq.0002.png"));
  } finally {
    await preview.stop();
  }
});

test("a tab without the token is refused", async () => {
  const preview = await startPreview(mattrim, [sample], work);
  try {
    const { page } = await openPage(preview.origin + "/");
    const refused = await page.goto(preview.origin + "/");
    assert.equal(refused.status(), 403);
    assert.match(await page.locator("body").innerText(), /forbidden/);
    const wrong = await page.goto(preview.origin + "/" + "0".repeat(32) + "/info");
    assert.equal(wrong.status(), 403);
  } finally {
    await preview.stop();
  }
});

// Every sample of the page's picture within `tolerance` of the file's, alpha too.
function assertNearPixels(shown, file, tolerance, what) {
  const a = Buffer.from(shown.rgba, "base64"), b = rgbaOf(file);
  assert.equal(a.length, b.length, `${what}: picture size`);
  for (let i = 0; i < a.length; ++i) {
    if (Math.abs(a[i] - b[i]) > tolerance) assert.fail(`${what}: ${a[i]} against ${b[i]} at sample ${i}`);
  }
}

// A plate of linear 0.18 and, on its right half, 2: shown as sRGB shows them (118
// and white), against oiiotool's own conversion; exposure brings back what lies
// above 1; the Raw view shows the values themselves.
test("a linear file through the sRGB display, with exposure and the views", async () => {
  const folder = path.join(work, "linear");
  fs.mkdirSync(folder);
  const plate = path.join(folder, "steps.exr");
  execFileSync("oiiotool", ["--pattern", "constant:color=0.18,0.18,0.18,1", "64x32", "4",
                            "--fill:color=2,2,2,1", "32x32+32+0", "-d", "half", "-o", plate]);
  const converted = (name, scale) => {
    const file = path.join(folder, name);
    execFileSync("oiiotool", [plate, "--mulc", `${scale},${scale},${scale},1`, "--colorconvert",
                              "linear", "sRGB", "-d", "uint8", "-o", file]);
    return file;
  };
  const preview = await startPreview(mattrim, [plate], folder);
  try {
    const { page, errors } = await openPage(preview.address);
    const shown = await pictureWith(page, ["choke", "0"], ["display", "sRGB"], ["display_view", "Standard"]);
    assert.equal(Buffer.from(shown.rgba, "base64")[0], 118);
    assertNearPixels(shown, converted("standard.png", 1), 1, "sRGB");
    await page.locator("#exposure").fill("-2");
    const darker = await pictureWith(page, ["exposure", "-2"]);
    assertNearPixels(darker, converted("darker.png", 0.25), 1, "exposure -2");
    await page.locator("#display-view").selectOption("Raw");
    const raw = await pictureWith(page, ["display_view", "Raw"], ["exposure", "-2"]);
    assert.equal(Buffer.from(raw.rgba, "base64")[0], Math.round(0.045 * 255));
    assert.deepEqual(errors, []);
  } finally {
    await preview.stop();
  }
});

// After the first picture a slider move sends the new alpha alone, and the page's
// picture is still the render's, byte for byte.
test("a slider move is sent as its alpha alone", async () => {
  const folder = path.join(work, "alpha");
  fs.mkdirSync(folder);
  const preview = await startPreview(mattrim, [sample], folder);
  try {
    const { page } = await openPage(preview.address);
    await pictureWith(page, ["choke", "0"]);
    let sent = 0;
    page.on("response", async (response) => {
      if (new URL(response.url()).pathname.endsWith("/render")) sent += (await response.body()).length;
    });
    await page.locator("#choke-number").fill("4");
    await page.locator("#choke-number").press("Enter");
    const moved = await pictureWith(page, ["choke", "4"]);
    assert.equal(await page.evaluate(() => document.getElementById("picture").dataset.pixels), "alpha");
    assert.equal(sent, moved.width * moved.height, "one byte a pixel");
    runShown(moved.command, folder);
    assertSamePixels(moved, path.join(folder, "choked-sample.png"));
  } finally {
    await preview.stop();
  }
});

// A plate rendered again on disk shows its new picture once the page is reloaded.
test("a file changed on disk is read again", async () => {
  const folder = path.join(work, "changed");
  fs.mkdirSync(folder);
  const plate = path.join(folder, "plate.png");
  fs.copyFileSync(sample, plate);
  const preview = await startPreview(mattrim, [plate], folder);
  try {
    const { page } = await openPage(preview.address);
    await pictureWith(page, ["choke", "0"]);
    execFileSync("convert", [sample, "-flip", plate]);
    await page.reload();
    await page.locator("#choke-number").fill("2");
    await page.locator("#choke-number").press("Enter");
    const shown = await pictureWith(page, ["choke", "2"], ["downsample", null], ["region", null]);
    runShown(shown.command, folder);
    assertSamePixels(shown, path.join(folder, "choked-plate.png"));
  } finally {
    await preview.stop();
  }
});

test("a frame that cannot be read takes the viewport", async () => {
  const folder = path.join(work, "missing");
  fs.mkdirSync(folder);
  for (const n of ["1", "2", "3"]) fs.copyFileSync(sample, path.join(folder, `seq.${n}.png`));
  const preview = await startPreview(mattrim, ["seq.%d.png", "--frames", "1-3"], folder);
  try {
    const { page } = await openPage(preview.address);
    await pictureWith(page, ["frame", "1"]);
    fs.rmSync(path.join(folder, "seq.2.png"));
    await page.locator("#scrubber").fill("1");
    await page.waitForSelector("#card.shown", { timeout: 20000 });
    assert.match(await page.locator("#card").innerText(), /Frame 2 cannot be shown[\s\S]*seq\.2\.png/);
    assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById("picture")).visibility), "hidden");
    await page.locator("#scrubber").fill("2");
    await pictureWith(page, ["frame", "3"]);
    assert.equal(await page.locator("#card.shown").count(), 0);
  } finally {
    await preview.stop();
  }
});

// The command shown turns back into a preview that shows the same, keys and all.
test("preview starts from render's settings", async () => {
  const folder = path.join(work, "settings");
  fs.mkdirSync(folder);
  for (const n of ["1", "2", "3"]) fs.copyFileSync(sample, path.join(folder, `seq.${n}.png`));
  const preview = await startPreview(mattrim, ["seq.%d.png", "--frames", "1-3", "--choke", "0@1,8@3",
                                               "--view", "matte", "--edge", "transparent"], folder);
  try {
    const { page } = await openPage(preview.address);
    await page.locator("#scrubber").fill("1");
    const shown = await pictureWith(page, ["frame", "2"], ["choke", "0@1,8@3"], ["view", "matte"],
                                    ["edge", "transparent"]);
    assert.equal(await page.locator("#choke-number").inputValue(), "4");
    assert.equal(await page.getByRole("button", { name: "Matte" }).getAttribute("aria-pressed"), "true");
    assert.equal(shown.command, `${mattrim} render seq.%d.png -o choked-seq.%d.png --choke 0@1,8@3 ` +
                                "--view matte --edge transparent --frames 1-3");
    runShown(shown.command, folder);
    assertSamePixels(shown, path.join(folder, "choked-seq.2.png"));
  } finally {
    await preview.stop();
  }
});

test("keys step frames and switch Split and Matte", async () => {
  const folder = path.join(work, "keys");
  fs.mkdirSync(folder);
  for (const n of ["1", "2", "3"]) fs.copyFileSync(sample, path.join(folder, `seq.${n}.png`));
  const preview = await startPreview(mattrim, ["seq.%d.png", "--frames", "1-3"], folder);
  try {
    const { page } = await openPage(preview.address);
    await pictureWith(page, ["frame", "1"]);
    const steps = [["ArrowRight", "2"], ["Period", "3"], ["ArrowRight", "3"], ["Home", "1"], ["End", "3"],
                   ["Comma", "2"], ["ArrowLeft", "1"]];
    for (const [key, frame] of steps) {
      await page.keyboard.press(key);
      await pictureWith(page, ["frame", frame]);
    }
    await page.keyboard.press("m");
    await pictureWith(page, ["view", "matte"]);
    await page.keyboard.press("m");
    await pictureWith(page, ["view", "final"]);
    await page.keyboard.press("s");
    assert.equal(await page.locator("#compare-split").getAttribute("aria-pressed"), "true");
    // With the choke field in use, the arrows are its own.
    await page.locator("#choke-number").focus();
    await page.keyboard.press("ArrowRight");
    await pictureWith(page, ["frame", "1"], ["choke", "0.1"]);
  } finally {
    await preview.stop();
  }
});

// The address pasted without its final slash, and the page through a tunnel on
// another port (here a plain forwarder, as `ssh -L` is).
test("the address without its slash, and through a tunnel", async () => {
  const preview = await startPreview(mattrim, [sample], work);
  const net = require("node:net");
  const port = Number(new URL(preview.address).port);
  const tunnel = net.createServer((client) => {
    const server = net.connect(port, "127.0.0.1");
    client.pipe(server).pipe(client);
    client.on("error", () => server.destroy());
    server.on("error", () => client.destroy());
  });
  await new Promise((resolve) => tunnel.listen(0, "127.0.0.1", resolve));
  try {
    const { page, errors } = await openPage(preview.address.replace(/\/$/, ""));
    assert.ok(page.url().endsWith("/"), page.url());
    await pictureWith(page, ["choke", "0"]);
    const token = new URL(preview.address).pathname;
    const through = await openPage(`http://localhost:${tunnel.address().port}${token}`);
    await pictureWith(through.page, ["choke", "0"]);
    assert.deepEqual([...errors, ...through.errors], []);
  } finally {
    tunnel.close();
    await preview.stop();
  }
});

// At 1:1 the values under the pointer are the rendered file's there.
test("values under the pointer at 1:1", async () => {
  const folder = path.join(work, "values");
  fs.mkdirSync(folder);
  const preview = await startPreview(mattrim, [sample], folder);
  try {
    const { page } = await openPage(preview.address);
    await page.locator("#choke-number").fill("-3");
    await page.locator("#choke-number").press("Enter");
    await page.locator("#zoom-one").click();
    await pictureWith(page, ["choke", "-3"], ["downsample", null]);
    const box = await page.locator("#viewport").boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.waitForFunction(() => document.getElementById("values").textContent.includes("R "));
    const said = await page.locator("#values").innerText();
    const [, x, y] = /^(\d+), (\d+)/.exec(said).map(Number);
    execFileSync(mattrim, ["render", sample, "-o", "values.png", "--choke", "-3"], { cwd: folder });
    const { width } = sizeOf(path.join(folder, "values.png"));
    const at = (y * width + x) * 4, file = rgbaOf(path.join(folder, "values.png"));
    assert.equal(said, `${x}, ${y}  R ${file[at]}  G ${file[at + 1]}  B ${file[at + 2]}  A ${file[at + 3]}`);
  } finally {
    await preview.stop();
  }
});

// Names a shell or the page could take wrongly: an option's dash, a byte that is
// not UTF-8. The command shown runs as shown and writes the picture shown.
test("the command shown runs for every name", async () => {
  const folder = path.join(work, "names");
  fs.mkdirSync(folder);
  fs.copyFileSync(sample, path.join(folder, "-plate.png"));
  fs.copyFileSync(sample, Buffer.concat([Buffer.from(folder + "/caf"), Buffer.from([0xe9]), Buffer.from(".png")]));
  const cases = [
    { args: ["--", "-plate.png"], output: "choked--plate.png" },
    { args: "\"$(printf 'caf\\351.png')\"", output: Buffer.from([...Buffer.from("choked-caf"), 0xe9, ...Buffer.from(".png")]) },
  ];
  for (const { args, output } of cases) {
    const preview = await startPreview(mattrim, args, folder);
    try {
      const { page, errors } = await openPage(preview.address);
      await page.locator("#choke-number").fill("3");
      await page.locator("#choke-number").press("Enter");
      const shown = await pictureWith(page, ["choke", "3"], ["downsample", null], ["region", null]);
      assert.deepEqual(errors, []);
      runShown(shown.command, folder);
      fs.copyFileSync(Buffer.concat([Buffer.from(folder + "/"), Buffer.from(output)]), path.join(folder, "out.png"));
      assertSamePixels(shown, path.join(folder, "out.png"));
    } finally {
      await preview.stop();
    }
  }
});
