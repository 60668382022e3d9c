// The browser player in headless Chromium, driven by playwright-core: the
// page served from the built site on localhost, used by mouse and keyboard
// as a person would, its worklet's samples compared with nuvtool's native
// render, and a screenshot of it playing kept under the web build folder.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '../..');
const site = path.resolve(root, process.env.NUV_WEB_SITE ?? 'build-web/site');
const out = path.resolve(root, process.env.NUV_WEB_OUT ?? 'build-web');
const nuvtool = path.resolve(root, process.env.NUVTOOL ?? 'build/src/tool/nuvtool');
const shared = path.resolve(root, process.env.NUV_SHARED_DIR ?? '../shared');
const RATE = 49716;
const CAPTURE_FRAMES = 2 * RATE;

const module = (name) => path.join(shared, 'modules', `${name}.nuv`);
const demo = path.join(root, 'examples/demo.nuv');
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'nuv-web-'));

let server;
let browser;
let page;
const problems = []; // console errors, page errors and failed requests

// The site as a static server would serve it, on a free port of localhost.
function serve() {
  const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.svg': 'image/svg+xml', '.wasm': 'application/wasm' };
  server = http.createServer((request, response) => {
    const name = decodeURIComponent(new URL(request.url, 'http://localhost').pathname);
    const file = path.join(site, name.endsWith('/') ? `${name}index.html` : name);
    if (!file.startsWith(site)) {
      response.writeHead(403).end();
      return;
    }
    fs.readFile(file, (error, data) => {
      if (error) response.writeHead(404).end();
      else response.writeHead(200, { 'content-type': types[path.extname(file)] ?? 'application/octet-stream' }).end(data);
    });
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(`http://127.0.0.1:${server.address().port}/`)));
}

function chromiumOnPath() {
  for (const dir of (process.env.PATH ?? '').split(':')) {
    const candidate = path.join(dir, 'chromium');
    if (dir && fs.existsSync(candidate)) return candidate;
  }
  throw new Error('chromium is not on PATH (scripts/bootstrap.sh installs it)');
}

// nuvtool's native render as 16-bit stereo samples.
function nativeRender(file, ...options) {
  const raw = path.join(scratch, `${path.basename(file)}-${options.join('_')}.raw`);
  execFileSync(nuvtool, ['render', file, '--rate', 'native', '-o', raw, ...options]);
  const bytes = fs.readFileSync(raw);
  return new Int16Array(bytes.buffer, bytes.byteOffset, bytes.length / 2);
}

// Drops files onto the page as a drag from the desktop would.
async function drop(files) {
  const payload = files.map(({ name, bytes }) => ({ name, data: Buffer.from(bytes).toString('base64') }));
  const transfer = await page.evaluateHandle((items) => {
    const dt = new DataTransfer();
    for (const { name, data } of items) dt.items.add(new File([Uint8Array.from(atob(data), (c) => c.charCodeAt(0))], name));
    return dt;
  }, payload);
  await page.dispatchEvent('body', 'dragenter', { dataTransfer: transfer });
  await page.dispatchEvent('body', 'drop', { dataTransfer: transfer });
}

const state = () => page.evaluate(() => window.nuvPlayer.state);
const shownSeconds = async () => {
  const [m, s] = (await page.textContent('#time')).split(' / ')[0].split(':');
  return Number(m) * 60 + Number(s);
};

// A click on a playlist entry plays it; the play button then pauses it, and
// keeps the focus, so that Space goes on playing and pausing.
async function selectSong(title) {
  await page.locator('#playlist .entry', { hasText: title }).first().click();
  await page.waitForFunction((t) => window.nuvPlayer.state.titles[window.nuvPlayer.state.current] === t, title);
  await page.waitForFunction(() => window.nuvPlayer.state.playing);
  await page.click('#play');
  await page.waitForFunction(() => !window.nuvPlayer.state.playing);
}

before(async () => {
  assert.ok(fs.existsSync(path.join(site, 'index.html')), `no site at ${site}: run make web`);
  const url = await serve();
  browser = await chromium.launch({
    executablePath: chromiumOnPath(),
    args: [
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--autoplay-policy=no-user-gesture-required',
    ],
  });
  const context = await browser.newContext({ viewport: { width: 1440, height: 900 }, acceptDownloads: true });
  page = await context.newPage();
  page.on('console', (m) => {
    if (m.type() === 'error') problems.push(`console: ${m.text()}`);
  });
  page.on('pageerror', (e) => problems.push(`page error: ${e.message}`));
  page.on('requestfailed', (r) => problems.push(`request failed: ${r.url()}`));
  page.on('response', (r) => {
    if (r.status() >= 400) problems.push(`${r.status()}: ${r.url()}`);
  });
  await page.goto(url);
});

after(async () => {
  await browser?.close();
  server?.close();
  fs.rmSync(scratch, { recursive: true, force: true });
});

test('the page loads the demo song without a console error', async () => {
  await page.waitForFunction(() => window.nuvPlayer.state.titles.length === 1);
  assert.equal(await page.textContent('#song-name'), 'Four Corners');
  assert.match(await page.textContent('#song-card'), /OPL3 \(stereo\) · 15 tracks/);
  assert.match(await page.textContent('#song-comment'), /rivuvud demo song/);
  assert.equal(await page.isEnabled('#play'), true);
  assert.deepEqual(problems, []);
});

test('dropped and opened modules join the playlist and show their names', async () => {
  await drop([{ name: 'card2-3-tracks.nuv', bytes: fs.readFileSync(module('card2-3-tracks')) }]);
  await page.waitForFunction(() => window.nuvPlayer.state.titles.length === 2);
  assert.equal(await page.textContent('#song-name'), 'tracks 2');
  assert.match(await page.textContent('#song-card'), /two OPL2 chips/);
  assert.equal(await page.locator('#playlist li.current .title').textContent(), 'tracks 2');
  // Two at once through the file chooser; an unnamed module shows its file name.
  await page.setInputFiles('#file-input', [module('card0-9-tracks'), module('card3-busy-18-tracks')]);
  await page.waitForFunction(() => window.nuvPlayer.state.titles.length === 4);
  assert.equal(await page.textContent('#song-name'), 'tracks 8');
  assert.deepEqual((await state()).titles, ['Four Corners', 'tracks 2', 'tracks 8', 'card3-busy-18-tracks.nuv']);
});

test('a file that is not a module is named in a message and the playlist stays', async () => {
  const before = await state();
  await drop([
    { name: 'notes.txt', bytes: Buffer.from('not a module at all\n') },
    { name: 'cut.nuv', bytes: fs.readFileSync(demo).subarray(0, 300) },
  ]);
  await page.waitForSelector('#message:not([hidden])');
  const message = await page.textContent('#message-text');
  assert.match(message, /“notes\.txt”: not a NUV 1\.0 module/);
  assert.match(message, /“cut\.nuv”: not a NUV 1\.0 module/);
  const after = await state();
  assert.deepEqual(after.titles, before.titles);
  assert.equal(after.current, before.current);
  await page.keyboard.press('Escape');
  assert.equal(await page.isVisible('#message'), false);
});

test('play advances the time, pause holds it, seeking moves it', { timeout: 60000 }, async () => {
  await selectSong('Four Corners');
  await page.click('#play');
  await page.waitForFunction(() => window.nuvPlayer.state.seconds > 1.5);
  assert.ok((await shownSeconds()) > 1, 'the time shown moves');
  assert.match(await page.textContent('#where'), /^Position 0 of 8 · Block 0 · Line \d+ of 64$/);
  fs.mkdirSync(path.join(out, 'screenshots'), { recursive: true });
  await page.screenshot({ path: path.join(out, 'screenshots', 'player.png') });

  await page.keyboard.press('Space');
  await page.waitForFunction(() => !window.nuvPlayer.state.playing);
  const held = await shownSeconds();
  await page.waitForTimeout(600);
  assert.equal(await shownSeconds(), held, 'paused');

  // The seek bar by mouse: three quarters along the bar of 2:08.8.
  const bar = await page.locator('#seek').boundingBox();
  await page.mouse.click(bar.x + bar.width * 0.75, bar.y + bar.height / 2);
  await page.waitForFunction(() => window.nuvPlayer.state.seconds > 90 && window.nuvPlayer.state.order > 0);
  const seeked = (await state()).seconds;
  assert.ok(Math.abs(seeked - 0.75 * 128.8) < 3, `seeked to ${seeked}`);
  // The order list follows: 8 s a position, the loop from the start at 1:04.4.
  const expected = Math.floor((seeked - 64.4) / 8.05);
  assert.ok(Math.abs((await state()).order - expected) <= 1, `position ${(await state()).order}`);
  // And by keyboard: back 5 s, then an order position on.
  await page.keyboard.press('ArrowLeft');
  await page.waitForFunction((s) => Math.abs(window.nuvPlayer.state.seconds - (s - 5)) < 0.01, seeked);
  const order = (await state()).order;
  await page.keyboard.press(']');
  await page.waitForFunction((o) => window.nuvPlayer.state.order === o + 1, order);
  await page.keyboard.press('Space');
  await page.waitForFunction(() => window.nuvPlayer.state.playing);
  const from = (await state()).seconds;
  await page.waitForFunction((s) => window.nuvPlayer.state.seconds > s + 0.5, from);
});

test('next and previous by keyboard and buttons', async () => {
  await selectSong('tracks 2');
  await page.keyboard.press('n');
  await page.waitForFunction(() => window.nuvPlayer.state.titles[window.nuvPlayer.state.current] === 'tracks 8');
  await page.click('#previous');
  await page.waitForFunction(() => window.nuvPlayer.state.titles[window.nuvPlayer.state.current] === 'tracks 2');
  await page.click('#next');
  await page.waitForFunction(() => window.nuvPlayer.state.titles[window.nuvPlayer.state.current] === 'tracks 8');
  assert.equal(await page.textContent('#song-name'), 'tracks 8');
});

// The first 2 s the worklet sent out, from the start of each song, against
// nuvtool's native render of the same song with the same tracks muted.
const captures = [
  { title: 'Four Corners', file: demo, tool: [] },
  { title: 'tracks 2', file: module('card2-3-tracks'), tool: [] },
  { title: 'tracks 8', file: module('card0-9-tracks'), solo: 3, tool: ['--solo', '3'] },
  { title: 'card3-busy-18-tracks.nuv', file: module('card3-busy-18-tracks'), loops: '0', tool: [] },
];
for (const c of captures) {
  const how = [c.solo !== undefined && `track ${c.solo} solo`, c.loops === '0' && 'looping for ever'].filter(Boolean);
  test(`the worklet's first 2 s of ${c.title}${how.length ? ` (${how.join(', ')})` : ''} equal the native render`, { timeout: 60000 }, async () => {
    await selectSong(c.title);
    await page.selectOption('#loops', c.loops ?? '2');
    if (c.solo !== undefined) await page.click(`#pattern .track:nth-child(${c.solo + 2}) .solo`);
    await page.keyboard.press('Home');
    await page.waitForFunction(() => window.nuvPlayer.state.seconds === 0);
    const captured = page.evaluate((frames) => window.nuvPlayer.capture(frames).then((s) => Array.from(s)), CAPTURE_FRAMES);
    await page.click('#play');
    const samples = await captured;
    const reference = nativeRender(c.file, '--seconds', '2', ...c.tool);
    assert.equal(reference.length, 2 * CAPTURE_FRAMES);
    assert.equal(samples.length, reference.length);
    let first = -1;
    for (let i = 0; i < reference.length && first < 0; ++i) if (samples[i] * 32768 !== reference[i]) first = i;
    assert.equal(first, -1, first < 0 ? '' : `sample ${first}: ${samples[first] * 32768} against ${reference[first]}`);
    assert.ok(reference.some((v) => v !== 0), 'the stretch is not silent');
  });
}

test('the WAV download is the song as played, its muted track included', async () => {
  await selectSong('Four Corners');
  await page.selectOption('#loops', '1');
  await page.click('#pattern .track:nth-child(2) .mute');
  assert.equal(await page.getAttribute('#pattern .track:nth-child(2) .mute', 'aria-pressed'), 'true');
  const [download] = await Promise.all([page.waitForEvent('download'), page.keyboard.press('w')]);
  assert.equal(download.suggestedFilename(), 'Four Corners.wav');
  const file = path.join(scratch, 'download.wav');
  await download.saveAs(file);
  const wav = fs.readFileSync(file);
  assert.equal(wav.toString('latin1', 0, 4), 'RIFF');
  assert.equal(wav.readUInt32LE(24), RATE);
  assert.equal(wav.readUInt16LE(22), 2);
  const reference = nativeRender(demo, '--loops', '1', '--mute', '0');
  assert.equal(wav.readUInt32LE(40), 2 * reference.length);
  assert.ok(wav.subarray(44).equals(Buffer.from(reference.buffer, reference.byteOffset, reference.byteLength)));
});

test('bundle size and the worklet\'s time per second of audio', async (t) => {
  const bundle = ['nuv_wasm.wasm', 'nuv_wasm.js', 'nuv.js', 'worklet.js', 'app.js', 'index.html', 'style.css', 'icon.svg'];
  const sizes = Object.fromEntries(bundle.map((f) => [f, fs.statSync(path.join(site, f)).size]));
  const total = Object.values(sizes).reduce((a, b) => a + b, 0);
  await selectSong('Four Corners');
  const bench = await page.evaluate(() => window.nuvPlayer.bench(20));
  const stats = await page.evaluate(() => window.nuvPlayer.stats());
  const lines = [
    `wasm ${sizes['nuv_wasm.wasm']} bytes, whole page ${total} bytes`,
    `worklet, 20 s of the demo rendered at once: ${(bench.ms / bench.seconds).toFixed(2)} ms per second of audio`,
    `worklet, while playing: ${(stats.renderMs / (stats.renderedFrames / RATE)).toFixed(2)} ms per second of audio` +
      ` over ${(stats.renderedFrames / RATE).toFixed(1)} s (${stats.timer})`,
  ];
  for (const line of lines) t.diagnostic(line);
  fs.writeFileSync(path.join(out, 'web-measurements.txt'), `${lines.join('\n')}\n`);
  assert.ok(bench.seconds >= 20 && stats.renderedFrames > 0);
  assert.deepEqual(problems, [], 'no console error all along');
});
