// The control page in a real browser against the real program, its input hooks on a
// private X server.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { after, before, beforeEach, test } from 'node:test';

import { startBrowser } from './support/browser.mjs';
import { movePointerThrough, movePointerThroughRecorded, xdotool } from './support/input.mjs';
import { startKestrova } from './support/kestrova.mjs';
import { cornerWalkEvents, oneHourEvents, writeMacroFile } from './support/macro_file.mjs';
import { simplifyMoves } from '../../static/js/edit_operations.js';
import { startVersionService } from './support/version_service.mjs';
import { startXvfb } from './support/xvfb.mjs';

const SCREENSHOT_DIR = process.env.KESTROVA_SCREENSHOT_DIR ?? path.resolve('page-screenshots');
const TEST_TIMEOUT_MS = 90_000;
const AXE_SCRIPT = createRequire(import.meta.url).resolve('axe-core/axe.min.js');

// The newer version the stand-in version service announces.
const LATEST = { version: '9.9.9', download_url: 'https://kestrova.example/download?v=9.9.9&os=linux' };

let xvfb;
let versionService;
let program;
let browser;
let page;
const pageErrors = [];

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function until(what, check, timeoutMs = 10_000) {
  const end = Date.now() + timeoutMs;
  let last;
  for (;;) {
    last = await check();
    if (last) return last;
    if (Date.now() > end) assert.fail(`Timed out waiting for ${what}`);
    await sleep(50);
  }
}

// Saves a picture of the page and checks that it shows something: not one flat colour.
// Returns the picture's mean luminance (0 to 255).
async function screenshot(name) {
  mkdirSync(SCREENSHOT_DIR, { recursive: true });
  await page.mouse.move(0, 0);  // no hover effects in the picture
  const png = await page.screenshot({ path: path.join(SCREENSHOT_DIR, `${name}.png`), fullPage: true });
  const { width, mean, deviation } = await page.evaluate(async (base64) => {
    const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
    const bitmap = await createImageBitmap(new Blob([bytes], { type: 'image/png' }));
    const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
    const context = canvas.getContext('2d');
    context.drawImage(bitmap, 0, 0);
    const { data } = context.getImageData(0, 0, bitmap.width, bitmap.height);
    let sum = 0;
    let squares = 0;
    const pixels = data.length / 4;
    for (let i = 0; i < data.length; i += 4) {
      const luminance = 0.2126 * data[i] + 0.7152 * data[i + 1] + 0.0722 * data[i + 2];
      sum += luminance;
      squares += luminance * luminance;
    }
    const average = sum / pixels;
    return { width: bitmap.width, mean: average, deviation: Math.sqrt(squares / pixels - average * average) };
  }, png.toString('base64'));
  assert.ok(width >= 320, `${name}: a picture ${width} pixels wide`);
  assert.ok(deviation > 10, `${name}: the picture is nearly one flat colour (deviation ${deviation})`);
  return mean;
}

const status = () => program.api('/api/status');

const previewDrawn = () => until('the preview', async () =>
  Number(await page.locator('#preview-canvas').getAttribute('data-points')) > 0);

// A recorded macro of real pointer motion, made through the API.
async function recordThroughApi(points) {
  await program.api('/api/record', { action: 'start' });
  await movePointerThrough(xvfb.display, points);
  return program.api('/api/record', { action: 'stop' });
}

async function resetProgram() {
  await program.api('/api/stop', {});
  await program.api('/api/record', { action: 'stop' });
  await program.api('/api/loop', { action: 'disable' });
  await until('the playback to end', async () => !(await status()).playing);
  await program.api('/api/clear', {});
  await program.api('/api/settings', {
    movement_offset: 0, click_offset: 0, speed_variance: 0, pause_frequency: 0,
    overshoot_intensity: 0, overshoot_frequency: 0, jitter_intensity: 0,
    playback_speed: 100, random_movement_intensity: 0,
  });
  for (const { id } of (await program.api('/api/schedules')).schedules)
    await program.api('/api/schedules', { action: 'remove', id });
  await program.api('/api/keybind', { type: 'record', key: 'F2' });
  await program.api('/api/keybind', { type: 'playback', key: 'F3' });
  await program.api('/api/keybind', { type: 'mark', key: 'F4' });
  await program.api('/api/preferences', {
    record_keys: false, record_wheel: false, record_middle_button: false, give_way: true,
    repeat_times: 0, scale_to_screen: false, start_at_login: false,
  });
}

before(async () => {
  xvfb = await startXvfb();
  versionService = await startVersionService(LATEST);
  program = await startKestrova({
    binary: process.env.KESTROVA_BINARY,
    display: xvfb.display,
    environment: { KESTROVA_UPDATE_URL: versionService.url },
  });
  // As for a user, whose browser opens only after the update check.
  await until('the update check', async () =>
    (await (await fetch(program.url)).text()).includes('update-notice'), 15_000);
  browser = await startBrowser();
  page = await browser.context.newPage();
  page.on('pageerror', (error) => pageErrors.push(error.message));
});

after(async () => {
  await browser?.close();
  await program?.stop();
  await versionService?.stop();
  xvfb?.stop();
});

beforeEach(async () => {
  await resetProgram();
  await page.emulateMedia({ colorScheme: 'light' });
  await page.goto(program.url);
  await page.locator('#state-badge[data-state="idle"]').waitFor();
});

test('the page shows the version, the update notice, and no script fails', { timeout: TEST_TIMEOUT_MS }, async () => {
  assert.match(await page.locator('.version').textContent(), /^Version \d+\.\d+\.\d+$/);
  const notice = page.getByRole('complementary', { name: 'Update available' });
  assert.match(await notice.textContent(), /Kestrova 9\.9\.9 is available/);
  assert.equal(await notice.getByRole('link', { name: 'Download 9.9.9' }).getAttribute('href'),
               LATEST.download_url);
  await page.locator('#preview-canvas[data-points="0"]').waitFor();
  await screenshot('idle');
  assert.deepEqual(pageErrors, []);
});

test('record and stop from the page', { timeout: TEST_TIMEOUT_MS }, async () => {
  await page.locator('#record-button').click();
  await page.locator('#state-badge[data-state="recording"]').waitFor();
  assert.equal((await status()).recording, true);
  await movePointerThroughRecorded(xvfb.display, [[100, 100], [300, 150], [500, 400], [700, 420], [650, 600]],
                                   async () => (await status()).event_count);
  await until('the page to count the moves',
              async () => Number(await page.locator('#stat-moves').textContent()) >= 5);
  await screenshot('recording');

  await page.locator('#stop-button').click();
  await page.locator('#state-badge[data-state="idle"]').waitFor();
  const stopped = await status();
  assert.equal(stopped.recording, false);
  assert.ok(stopped.movements >= 5, JSON.stringify(stopped));
  await until('the page to show the final count', async () =>
    Number(await page.locator('#stat-events').textContent()) === stopped.event_count);
  await page.locator('#play-button[aria-disabled="false"]').waitFor();
});

test('sliders change the stored settings, across their whole range', { timeout: TEST_TIMEOUT_MS }, async () => {
  const sliders = page.locator('input[type="range"][data-setting]');
  const count = await sliders.count();
  assert.equal(count, 9);

  await page.locator('#setting-movement_offset').focus();
  for (let i = 0; i < 5; ++i) await page.keyboard.press('ArrowRight');
  await until('movement offset 5', async () => (await status()).movement_offset_percent === 5);
  assert.equal(await page.locator('#value-movement_offset').textContent(), '5 %');

  // The slider ends are the ranges the program clamps to.
  for (const [key, field] of [['End', 'max'], ['Home', 'min']]) {
    const expected = {};
    for (let i = 0; i < count; ++i) {
      const slider = sliders.nth(i);
      await slider.focus();
      await page.keyboard.press(key);
      expected[await slider.getAttribute('data-setting')] = Number(await slider.getAttribute(field));
    }
    await until(`every setting at its ${field}`, async () => {
      const now = await status();
      return Object.entries(expected).every(([setting, value]) => now[setting] === value);
    });
  }
  assert.equal((await status()).playback_speed_percent, 10);

  // A change made elsewhere reaches the sliders.
  await program.api('/api/settings', { jitter_intensity: 42 });
  await until('the jitter slider to follow', async () =>
    (await page.locator('#value-jitter_intensity').textContent()) === '42 %');
  assert.equal(await page.locator('#setting-jitter_intensity').inputValue(), '42');
});

test('presets set the nine settings and the one the sliders show is marked', { timeout: TEST_TIMEOUT_MS }, async () => {
  const marked = () => page.locator('[data-preset][aria-pressed="true"]')
    .evaluateAll((buttons) => buttons.map((button) => button.dataset.preset).join());
  await until('Exact marked at the initial settings', async () => (await marked()) === 'exact');

  const natural = {
    movement_offset_percent: 15, click_offset_percent: 20, jitter_intensity: 10,
    overshoot_frequency: 25, overshoot_intensity: 30, random_movement_intensity: 10,
    playback_speed_percent: 100, speed_variance_percent: 15, pause_frequency_percent: 10,
  };
  await page.getByRole('button', { name: 'Natural' }).click();
  await until('the Natural values stored', async () => {
    const now = await status();
    return Object.entries(natural).every(([setting, value]) => now[setting] === value);
  });
  await until('Natural marked', async () => (await marked()) === 'natural');

  await page.getByRole('button', { name: 'Relaxed' }).click();
  await until('Relaxed marked', async () => (await marked()) === 'relaxed');
  assert.equal((await status()).playback_speed_percent, 85);

  // A slider moved off the preset's value leaves no preset marked.
  await page.locator('#setting-click_offset').focus();
  await page.keyboard.press('ArrowRight');
  await until('no preset marked', async () => (await marked()) === '');
  await until('the moved slider stored', async () => (await status()).click_offset_percent === 36);

  await page.getByRole('button', { name: 'Exact' }).click();
  await until('Exact marked again', async () => (await marked()) === 'exact');
  const now = await status();
  assert.equal(now.movement_offset_percent, 0);
  assert.equal(now.playback_speed_percent, 100);
});

test('a macro from a screen of another size says so beside the scale switch', { timeout: TEST_TIMEOUT_MS }, async () => {
  const file = {
    name: 'wide screen', created: '2025-01-31T14:05:09.123456',
    events: [{ type: 'move', x: 1900, y: 1000, timestamp: 0 }],
    stats: {}, screen: { width: 1920, height: 1080 },
  };
  writeFileSync(path.join(program.macrosDir, 'wide screen.json'), JSON.stringify(file));
  const note = page.locator('#screen-note');
  await program.api('/api/load', { name: 'wide screen' });
  await note.waitFor();
  assert.equal(await note.textContent(),
               'This macro was recorded on a 1920 × 1080 screen; this screen is 1280 × 1024.');
  await program.api('/api/clear', {});
  await note.waitFor({ state: 'hidden' });
});

test('save, list, load and delete', { timeout: TEST_TIMEOUT_MS }, async () => {
  const recorded = await recordThroughApi([[120, 130], [400, 380], [820, 240]]);
  await page.locator('#save-name').fill('e2e walk');
  await page.locator('#save-button').click();
  const item = page.locator('.macro-item[data-name="e2e walk"]');
  await item.waitFor();
  assert.match(await item.locator('.macro-meta').textContent(),
               new RegExp(`${recorded.event_count} events`));
  assert.ok(existsSync(path.join(program.macrosDir, 'e2e walk.json')));

  // An empty name lets the program choose its dated name.
  await page.locator('#save-button').click();
  await until('the dated macro in the list', async () =>
    (await page.locator('.macro-item').evaluateAll((items) => items.map((i) => i.dataset.name)))
      .some((name) => /^macro_\d{8}_\d{6}$/.test(name)));

  // Load brings back the events and the settings saved with them.
  await program.api('/api/clear', {});
  await program.api('/api/settings', { movement_offset: 77 });
  await item.getByRole('button', { name: 'Load' }).click();
  await until('the loaded macro', async () => {
    const now = await status();
    return now.event_count === recorded.event_count && now.movement_offset_percent === 0;
  });
  await page.locator('#info-message', { hasText: 'Loaded' }).waitFor();

  // Delete asks first; Cancel keeps the macro.
  await item.getByRole('button', { name: 'Delete' }).click();
  const dialog = page.getByRole('dialog', { name: 'Delete this macro?' });
  await dialog.waitFor();
  await dialog.getByRole('button', { name: 'Cancel' }).click();
  await dialog.waitFor({ state: 'hidden' });
  // A fresh listing is a request the page makes after the cancel: the macro is still there.
  await page.locator('#macros-refresh').click();
  await item.waitFor();
  assert.ok(existsSync(path.join(program.macrosDir, 'e2e walk.json')));

  await item.getByRole('button', { name: 'Delete' }).click();
  await dialog.getByRole('button', { name: 'Delete' }).click();
  await item.waitFor({ state: 'detached' });
  assert.equal(existsSync(path.join(program.macrosDir, 'e2e walk.json')), false);
});

test('a failed request says why', { timeout: TEST_TIMEOUT_MS }, async () => {
  writeMacroFile(program.macrosDir, 'vanishing', cornerWalkEvents({ corners: 2 }));
  await page.locator('#macros-refresh').click();
  const item = page.locator('.macro-item[data-name="vanishing"]');
  await item.waitFor();
  await program.api('/api/delete', { name: 'vanishing' });
  await item.getByRole('button', { name: 'Load' }).click();
  const error = page.locator('#error-message');
  await error.waitFor();
  assert.match(await error.textContent(), /“vanishing” could not be loaded: Failed to load macro file/);
});

test('a captured hotkey is stored as the key text the keyboard hook gives', { timeout: TEST_TIMEOUT_MS }, async () => {
  const capture = async (type, key) => {
    await page.locator(`#hotkey-${type}-change`).click();
    await page.locator(`.hotkey[data-type="${type}"][data-capturing="true"]`).waitFor();
    await page.keyboard.press(key);
    await page.locator(`.hotkey[data-type="${type}"][data-capturing="false"]`).waitFor();
  };
  const bindings = () => program.api('/api/keybind');

  for (const [key, expected] of [['PageUp', 'PAGE_UP'], ['F7', 'F7'], ['a', 'A'], ['Shift', 'SHIFT'],
                                 ['ArrowLeft', 'LEFT'], [' ', 'SPACE'], ['F9', 'F9']]) {
    await capture('record', key);
    await until(`record_key ${expected}`, async () => (await bindings()).record_key === expected);
    assert.equal(await page.locator('#hotkey-record-key').textContent(), expected);
  }
  // Esc cancels and keeps the binding: a change the page makes after it arrives, and the
  // record key is still the one from before.
  await capture('record', 'Escape');
  await capture('playback', 'F8');
  await until('playback_key F8', async () => (await bindings()).playback_key === 'F8');
  assert.equal((await bindings()).record_key, 'F9');
  const file = JSON.parse(readFileSync(path.join(program.dataDir, 'keybinds.json'), 'utf8'));
  assert.equal(file.record_key, 'F9');

  // The keyboard hook answers to what the page stored.
  await capture('record', 'PageUp');
  await until('record_key PAGE_UP', async () => (await bindings()).record_key === 'PAGE_UP');
  xdotool(xvfb.display, 'key', 'Prior');
  await until('the hotkey to start a recording', async () => (await status()).recording);
  xdotool(xvfb.display, 'key', 'Prior');
  await until('the hotkey to stop the recording', async () => !(await status()).recording);
});

test('the progress bar follows a running playback', { timeout: TEST_TIMEOUT_MS }, async () => {
  writeMacroFile(program.macrosDir, 'corners', cornerWalkEvents({ corners: 8, gapS: 0.4 }));
  await program.api('/api/load', { name: 'corners' });
  await page.locator('#loop-button').click();
  await page.locator('#loop-button[aria-pressed="true"]').waitFor();
  assert.equal((await status()).loop_enabled, true);

  await page.locator('#play-button').click();
  const progress = page.locator('#progress');
  await progress.waitFor({ state: 'visible' });
  await until('the bar to move', async () =>
    Number(await page.locator('#progress-bar').getAttribute('value')) > 0 ||
    Number(await page.locator('#progress-bar').evaluate((bar) => bar.value)) > 0);
  assert.match(await page.locator('#progress-text').textContent(), /^Event \d+ of 24$/);
  assert.match(await page.locator('#progress-title').textContent(), /loop \d+/);
  await previewDrawn();
  await screenshot('playing');

  await page.locator('#stop-button').click();
  await progress.waitFor({ state: 'hidden' });
  await until('the playback to end', async () => !(await status()).playing);
});

test('the preview draws the recorded and previewed paths', { timeout: TEST_TIMEOUT_MS }, async () => {
  writeMacroFile(program.macrosDir, 'corners', cornerWalkEvents({ corners: 8, gapS: 0.4 }));
  await program.api('/api/load', { name: 'corners' });
  await program.api('/api/settings', { movement_offset: 60, overshoot_frequency: 100, overshoot_intensity: 100 });
  await previewDrawn();
  const inked = await page.locator('#preview-canvas').evaluate((canvas) => {
    const { data } = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height);
    let count = 0;
    for (let i = 3; i < data.length; i += 4) if (data[i] > 0) ++count;
    return count;
  });
  assert.ok(inked > 500, `only ${inked} pixels drawn`);
  assert.match(await page.locator('#preview-caption').textContent(), /24 events · 3 previewed iterations/);
});

// An hour's events pass through the checked build a few times: its own, longer limit.
test('edit a one-hour macro by keyboard: delete a range, undo, redo, simplify, apply', { timeout: 4 * TEST_TIMEOUT_MS }, async () => {
  const events = oneHourEvents();
  assert.equal(events.length, 72_000);
  writeMacroFile(program.macrosDir, 'hour', events);
  await program.api('/api/load', { name: 'hour' });
  await until('the page to show the macro', async () =>
    (await page.locator('#stat-events').textContent()) === '72000', 60_000);

  await page.locator('#edit-button').focus();
  await page.keyboard.press('Enter');
  const grid = page.getByRole('grid', { name: 'Edit the macro' });
  await page.locator('#event-grid[aria-rowcount="72001"]').waitFor({ timeout: 60_000 });
  const rowsInPage = await grid.locator('[role="row"]').count();
  assert.ok(rowsInPage < 80, `${rowsInPage} rows in the page for 72,000 events`);
  const summary = page.locator('#editor-summary');
  const rowCount = () => grid.getAttribute('aria-rowcount');

  // Rows 11 to 15 (indices 10 to 14, all moves) by keyboard alone; the grid has the focus.
  assert.equal(await page.evaluate(() => document.activeElement.id), 'event-grid');
  await page.keyboard.press('End');
  await page.locator('#event-row-71999[aria-selected="true"]').waitFor();
  await page.keyboard.press('Home');
  for (let i = 0; i < 10; ++i) await page.keyboard.press('ArrowDown');
  for (let i = 0; i < 4; ++i) await page.keyboard.press('Shift+ArrowDown');
  assert.match(await summary.textContent(), /events 11–15 selected/);
  assert.equal(await grid.locator('[aria-selected="true"]').count(), 5);
  await page.keyboard.press('Delete');
  await page.locator('#event-grid[aria-rowcount="71996"]').waitFor();
  const afterDelete = events.filter((_, index) => index < 10 || index > 14);

  // Closing now asks first; Cancel keeps the editor and its edits.
  await page.locator('#edit-close').click();
  const dialog = page.getByRole('dialog', { name: 'Discard your edits?' });
  await dialog.waitFor();
  await page.keyboard.press('Escape');
  await dialog.waitFor({ state: 'hidden' });
  assert.equal(await rowCount(), '71996');

  await grid.focus();
  await page.keyboard.press('Control+z');
  await page.locator('#event-grid[aria-rowcount="72001"]').waitFor();
  await page.keyboard.press('Control+Shift+Z');
  await page.locator('#event-grid[aria-rowcount="71996"]').waitFor();

  // The count of remaining moves follows the tolerance before anything changes.
  const expected = simplifyMoves(afterDelete, 6);
  const movesOf = (list) => list.filter((event) => event.type === 'move').length;
  await page.locator('#simplify-tolerance').fill('6');
  await page.locator('#simplify-result', {
    hasText: `${movesOf(expected)} moves remain of ${movesOf(afterDelete)}`,
  }).waitFor();
  await page.locator('#edit-simplify').click();
  await page.locator(`#event-grid[aria-rowcount="${expected.length + 1}"]`).waitFor();

  await page.locator('#edit-apply').click();
  await page.locator('#info-message', { hasText: 'Applied' }).waitFor({ timeout: 60_000 });
  assert.deepEqual((await program.api('/api/events')).events, expected);
  assert.equal((await status()).event_count, expected.length);
  await previewDrawn();
  await screenshot('editor');
  await page.locator('#edit-close').click();
  await page.locator('#editor').waitFor({ state: 'hidden' });
  assert.deepEqual(pageErrors, []);
});

// The status the page asks for after this moment has been answered and drawn: what the
// program's state was then is on the page.
async function nextStatusPolls(count = 2) {
  for (let i = 0; i < count; ++i)
    await page.waitForResponse((response) => response.url().endsWith('/api/status'));
}

test('the editor says at once when the macro changed under it, and reloads the new one', { timeout: TEST_TIMEOUT_MS }, async () => {
  writeMacroFile(program.macrosDir, 'first', cornerWalkEvents({ corners: 2 }));
  writeMacroFile(program.macrosDir, 'second', cornerWalkEvents({ corners: 3 }));
  await program.api('/api/load', { name: 'first' });
  await until('the page to show the macro', async () =>
    (await page.locator('#stat-events').textContent()) === '6');
  await page.locator('#edit-button').click();
  await page.locator('#event-grid[aria-rowcount="7"]').waitFor();
  const notice = page.locator('#editor-changed');
  const apply = page.locator('#edit-apply');
  const undo = page.locator('#edit-undo');

  // An edit, then another macro is loaded: the editor says so and Apply waits.
  await page.locator('#event-row-0').click();
  await page.locator('#edit-delete').click();
  await page.locator('#event-grid[aria-rowcount="6"]').waitFor();
  assert.equal(await apply.getAttribute('aria-disabled'), 'false');
  await program.api('/api/load', { name: 'second' });
  await notice.waitFor();
  assert.equal(await apply.getAttribute('aria-disabled'), 'true');
  assert.match(await apply.getAttribute('title'), /reload the events first/);
  await apply.click({ force: true });  // aria-disabled: a click reaches it and does nothing
  await nextStatusPolls();
  assert.deepEqual((await program.api('/api/events')).events, cornerWalkEvents({ corners: 3 }),
                   'the loaded macro was replaced by the edited one it never read');
  await screenshot('editor-changed');

  // Reloading opens the loaded macro with an undo history of its own.
  await page.locator('#edit-reload').click();
  await page.locator('#event-grid[aria-rowcount="10"]').waitFor();
  await notice.waitFor({ state: 'hidden' });
  assert.equal(await undo.getAttribute('aria-disabled'), 'true');
  await page.locator('#info-message', { hasText: 'Reloaded: 9 events' }).waitFor();

  // Another tab's Apply is a change under this editor too.
  const other = await program.api('/api/events');
  await program.api('/api/events', { version: other.version, events: other.events.slice(0, 3) });
  await notice.waitFor();
  await page.locator('#edit-reload').click();
  await page.locator('#event-grid[aria-rowcount="4"]').waitFor();

  // This editor's own Apply is none.
  await page.locator('#event-row-0').click();
  await page.locator('#edit-delete').click();
  await page.locator('#event-grid[aria-rowcount="3"]').waitFor();
  await apply.click();
  await page.locator('#info-message', { hasText: 'Applied' }).waitFor();
  await nextStatusPolls();
  assert.equal(await notice.isHidden(), true, 'the editor took its own Apply for a change');
  assert.equal((await status()).event_count, 2);

  // Nor is a recording made meanwhile unseen.
  await recordThroughApi([[300, 300], [500, 420]]);
  await notice.waitFor();
  await page.locator('#edit-close').click();
  await page.locator('#editor').waitFor({ state: 'hidden' });
  await notice.waitFor({ state: 'hidden' });
  assert.deepEqual(pageErrors, []);
});

test('the editor shows, edits and adds colour waits, and the page shows what a playback waits for', { timeout: TEST_TIMEOUT_MS }, async () => {
  const move = (x, y, timestamp) => ({ type: 'move', x, y, timestamp });
  const events = [
    move(100, 100, 0.5),
    { type: 'wait_color', x: 640, y: 360, color: '#1E90FF', tolerance: 16, until: 'appears',
      timeout: 10.0, on_timeout: 'stop', timestamp: 1.0 },
    move(200, 200, 1.5),
  ];
  writeMacroFile(program.macrosDir, 'waits', events);
  await program.api('/api/load', { name: 'waits' });
  await page.reload();
  await previewDrawn();
  await page.locator('#edit-button').click();
  const row = (index) => page.locator(`#event-row-${index}`);
  await page.locator('#event-grid[aria-rowcount="4"]').waitFor();

  // Its own row: a swatch in the colour, the point and what it waits for.
  assert.equal(await row(1).locator('.grid-column-3').textContent(), 'Colour wait');
  assert.equal(await row(1).locator('.grid-column-4').textContent(),
               '#1E90FF (640, 360) ±16 · appears · 10 s · then stop');
  assert.equal(await row(1).locator('.color-swatch').evaluate((swatch) => getComputedStyle(swatch).backgroundColor),
               'rgb(30, 144, 255)');
  assert.equal(await page.locator('#color-wait-form').isHidden(), true);

  // Every field can be changed.
  await row(1).click();
  await page.locator('#color-wait-form').waitFor();
  assert.equal(await page.locator('#color-wait-color').inputValue(), '#1e90ff');
  await page.locator('#color-wait-color').fill('#ff8800');
  await page.locator('#color-wait-x').fill('10');
  await page.locator('#color-wait-y').fill('20');
  await page.locator('#color-wait-tolerance').fill('30');
  await page.locator('#color-wait-until').selectOption('disappears');
  await page.locator('#color-wait-timeout').fill('2.5');
  await page.locator('#color-wait-on-timeout').selectOption('continue');
  await page.getByRole('button', { name: 'Set colour wait' }).click();
  await page.locator('#event-row-1 .grid-column-4', {
    hasText: '#FF8800 (10, 20) ±30 · disappears · 2.5 s · then continue',
  }).waitFor();

  // Added before the selected event, with the colour the screen shows there now.
  const there = await program.api('/api/pixel?x=5&y=7');
  await row(2).click();
  await page.locator('#add-color-wait-x').fill('5');
  await page.locator('#add-color-wait-y').fill('7');
  await page.getByRole('button', { name: 'Add colour wait' }).click();
  await page.locator('#event-grid[aria-rowcount="5"]').waitFor();
  assert.equal(await row(2).locator('.grid-column-3').textContent(), 'Colour wait');
  await screenshot('editor-colour-waits');

  await page.locator('#edit-apply').click();
  await page.locator('#info-message', { hasText: 'Applied' }).waitFor();
  assert.deepEqual((await program.api('/api/events')).events, [
    events[0],
    { ...events[1], x: 10, y: 20, color: '#FF8800', tolerance: 30, until: 'disappears', timeout: 2.5,
      on_timeout: 'continue' },
    { type: 'wait_color', x: 5, y: 7, color: there.color, tolerance: 16, until: 'appears', timeout: 10,
      on_timeout: 'stop', timestamp: 1.5 },
    events[2],
  ]);
  await page.locator('#edit-close').click();
  await page.locator('#editor').waitFor({ state: 'hidden' });

  // A playback held by a colour that never comes says what it waits for, until Stop.
  writeMacroFile(program.macrosDir, 'never', [
    { type: 'wait_color', x: 5, y: 7, color: there.color === '#123456' ? '#654321' : '#123456',
      tolerance: 0, until: 'appears', timeout: 30, on_timeout: 'stop', timestamp: 0 },
    move(300, 300, 0.1),
  ]);
  await program.api('/api/load', { name: 'never' });
  await page.locator('#play-button').click();
  const note = page.locator('#waiting-note');
  await note.waitFor();
  assert.match(await note.textContent(), /^Waiting for #(123456|654321) at \(5, 7\) – \d+\.\d s$/);
  await page.locator('#stop-button').click();
  await note.waitFor({ state: 'hidden' });
  await until('the playback to end', async () => !(await status()).playing);
  assert.deepEqual(pageErrors, []);
});

test('the mark hotkey is rebound on the page and counted in the recording badge', { timeout: TEST_TIMEOUT_MS }, async () => {
  await page.reload();
  await page.locator('#hotkey-mark-change').click();
  await page.locator('.hotkey[data-type="mark"][data-capturing="true"]').waitFor();
  await page.keyboard.press('F6');
  await until('mark_key F6', async () => (await program.api('/api/keybind')).mark_key === 'F6');
  assert.equal(await page.locator('#hotkey-mark-key').textContent(), 'F6');

  await program.api('/api/record', { action: 'start' });
  xdotool(xvfb.display, 'mousemove', 40, 50);
  xdotool(xvfb.display, 'key', 'F6');
  await page.locator('#state-badge', { hasText: 'Recording · 1 colour wait' }).waitFor();
  await program.api('/api/record', { action: 'stop' });
  const marked = (await program.api('/api/events')).events.filter((event) => event.type === 'wait_color');
  assert.equal(marked.length, 1);
  assert.deepEqual([marked[0].x, marked[0].y], [40, 50]);
});

test('preference switches load from the program, store a change and keep it across a reload', { timeout: TEST_TIMEOUT_MS }, async () => {
  const stored = async () => (await program.api('/api/preferences')).preferences;
  const control = (role, name) => page.getByRole(role, { name, exact: true });
  const loaded = () => until('the preferences to load', async () => control('switch', 'Keys').isEnabled());
  const notice = page.locator('#keys-notice');

  await program.api('/api/preferences', { record_wheel: true, repeat_times: 7 });
  await page.reload();
  await loaded();
  assert.equal(await control('switch', 'Wheel').isChecked(), true);
  assert.equal(await control('switch', 'Keys').isChecked(), false);
  assert.equal(await control('switch', 'Give way to the user').isChecked(), true);
  assert.equal(await control('radio', 'Number of runs').isChecked(), true);
  assert.equal(await control('spinbutton', 'Runs').inputValue(), '7');
  assert.equal(await notice.isVisible(), false);

  // By keyboard, as well as by pointer.
  await control('switch', 'Keys').focus();
  await page.keyboard.press('Space');
  await until('keys to be stored', async () => (await stored()).record_keys);
  await notice.waitFor({ state: 'visible' });
  assert.match(await notice.textContent(), /Keys are recorded/);
  await control('switch', 'Give way to the user').click();
  await control('radio', 'Endless').check();
  await until('the changes to be stored', async () => {
    const now = await stored();
    return !now.give_way && now.repeat_times === 0;
  });

  await page.reload();
  await loaded();
  assert.equal(await control('switch', 'Keys').isChecked(), true);
  assert.equal(await control('switch', 'Give way to the user').isChecked(), false);
  assert.equal(await control('radio', 'Endless').isChecked(), true);
  assert.equal(await control('spinbutton', 'Runs').isDisabled(), true);
  await notice.waitFor({ state: 'visible' });

  await page.locator('#record-button').click();
  await page.locator('#state-badge[data-state="recording"]').waitFor();
  assert.equal(await page.locator('#state-badge').textContent(), 'Recording (keys too)');
  await screenshot('recording-keys');
  await program.api('/api/record', { action: 'stop' });

  await control('switch', 'Start Kestrova when I log in').click();
  const entry = path.join(program.home, '.config', 'autostart', 'kestrova.desktop');
  await until('the autostart entry', async () => existsSync(entry));
  assert.equal(await control('switch', 'Start Kestrova when I log in').isChecked(), true);
  assert.deepEqual(pageErrors, []);
});

test('the dark scheme', { timeout: TEST_TIMEOUT_MS }, async () => {
  const background = () => page.evaluate(() => getComputedStyle(document.body).backgroundColor);
  const light = await background();
  await page.emulateMedia({ colorScheme: 'dark' });
  const dark = await background();
  assert.notEqual(dark, light);
  writeMacroFile(program.macrosDir, 'corners', cornerWalkEvents({ corners: 8, gapS: 0.4 }));
  await program.api('/api/load', { name: 'corners' });
  await program.api('/api/settings', {
    movement_offset: 35, click_offset: 30, overshoot_frequency: 80, overshoot_intensity: 100,
    playback_speed: 140,
  });
  await page.reload();
  await previewDrawn();
  await page.getByLabel('Fit to path').check();
  const darkLuminance = await screenshot('dark');
  await page.emulateMedia({ colorScheme: 'light' });
  await previewDrawn();
  const lightLuminance = await screenshot('light');
  assert.ok(darkLuminance < lightLuminance - 60,
            `the dark page (mean luminance ${darkLuminance}) is not darker than the light one (${lightLuminance})`);
  assert.deepEqual(pageErrors, []);
});

// The WCAG 2.1 A and AA rules axe can check, on whatever the page shows now.
async function accessibilityFaults() {
  if (!(await page.evaluate(() => 'axe' in window))) await page.addScriptTag({ path: AXE_SCRIPT });
  const { violations } = await page.evaluate(() => window.axe.run(document, {
    runOnly: { type: 'tag', values: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa'] },
  }));
  return violations.map((violation) =>
    `${violation.id}: ${violation.nodes.map((node) =>
      `${node.target.join(' ')} (${node.failureSummary.replace(/\s+/g, ' ')})`).join('; ')}`);
}

test('the page and the open editor are axe-clean in light and dark', { timeout: TEST_TIMEOUT_MS }, async () => {
  writeMacroFile(program.macrosDir, 'corners', cornerWalkEvents({ corners: 8, gapS: 0.4 }));
  await program.api('/api/load', { name: 'corners' });
  await page.reload();
  await previewDrawn();
  await page.locator('#edit-button').click();
  await page.locator('#event-grid[aria-rowcount="25"]').waitFor();
  await page.locator('#event-row-3').click();
  for (const scheme of ['light', 'dark']) {
    await page.emulateMedia({ colorScheme: scheme });
    // Colours ease into the new scheme; axe reads them once they have arrived.
    await until('the colour transitions', () =>
      page.evaluate(() => document.getAnimations().every((animation) => animation.playState !== 'running')));
    assert.deepEqual(await accessibilityFaults(), [], `the ${scheme} scheme`);
  }
  await page.locator('#edit-close').click();
  await page.locator('#editor').waitFor({ state: 'hidden' });
  assert.deepEqual(pageErrors, []);
});

test('the Schedules card adds a weekday schedule, shows its next start, switches it off and removes it', { timeout: TEST_TIMEOUT_MS }, async () => {
  writeMacroFile(program.macrosDir, 'morning', cornerWalkEvents({ corners: 2 }));
  await page.locator('#macros-refresh').click();
  const card = page.getByRole('region', { name: 'Schedules' });
  await card.locator('#schedule-empty').waitFor();

  await card.getByLabel('Play', { exact: true }).fill('morning');
  await card.getByLabel('When').selectOption('daily');
  await card.locator('#schedule-time').fill('09:00');
  await card.getByLabel('Sat').check();
  await card.getByRole('button', { name: 'Add schedule' }).click();
  const item = card.locator('.schedule-item');
  await item.waitFor();
  const meta = await item.locator('.macro-meta').first().textContent();
  assert.match(meta, /^Daily at 09:00, Mon, Tue, Wed, Thu, Fri, Sat · next: \w{3} \d{4}-\d{2}-\d{2} 09:00$/);
  const stored = (await program.api('/api/schedules')).schedules;
  assert.equal(stored.length, 1);
  assert.deepEqual(stored[0].days, ['mon', 'tue', 'wed', 'thu', 'fri', 'sat']);
  assert.equal(meta.endsWith(stored[0].next.slice(0, 16).replace('T', ' ')), true);
  assert.ok(existsSync(path.join(program.dataDir, 'schedules.json')));
  await screenshot('schedules');

  // A macro that no longer exists is kept, and the card says so.
  await program.api('/api/delete', { name: 'morning' });
  await page.locator('#macros-refresh').click();
  await item.locator('.schedule-missing').waitFor();

  await item.getByRole('button', { name: /^Turn off/ }).click();
  await item.locator('.macro-meta', { hasText: '· off' }).waitFor();
  assert.equal((await program.api('/api/schedules')).schedules[0].enabled, false);

  // A refusal is shown as the program words it.
  await card.getByLabel('When').selectOption('every');
  await card.locator('#schedule-minutes').fill('0');
  await card.getByRole('button', { name: 'Add schedule' }).click();
  await page.locator('#error-message', { hasText: "'minutes' must be a whole number" }).waitFor();

  await item.getByRole('button', { name: /^Remove/ }).click();
  await item.waitFor({ state: 'detached' });
  await card.locator('#schedule-empty').waitFor();
  assert.deepEqual((await program.api('/api/schedules')).schedules, []);
  assert.deepEqual(pageErrors, []);
});
