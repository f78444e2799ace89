// Opens a trace in speedscope in headless Chromium, as a person would with
// its Browse button, and fails on anything the viewer logs as a warning or
// an error:
//
//   node speedscope_open.js MODULES TRACE SCREENSHOT
//
// MODULES is a node_modules folder holding speedscope and puppeteer-core.
// Exit 0 when the trace opened cleanly (the screenshot is then saved), 77
// when the viewer cannot run here (the reason on standard output), 1 with
// what the viewer said otherwise. CHROMIUM names the browser (default
// /usr/bin/chromium).
'use strict';

const fs = require('fs');
const os = require('os');
const path = require('path');

const SKIP = 77;

function skip(reason) {
  console.log('skipped: ' + reason);
  process.exit(SKIP);
}

async function main() {
  const [modules, trace, screenshot] = process.argv.slice(2);
  if (!modules || !trace || !screenshot) {
    console.log('usage: node speedscope_open.js MODULES TRACE SCREENSHOT');
    process.exit(2);
  }
  const viewer = path.join(modules, 'speedscope', 'dist', 'release', 'index.html');
  if (!fs.existsSync(viewer)) {
    skip('speedscope is not installed in ' + modules + ' (npm install speedscope)');
  }
  let puppeteer;
  try {
    puppeteer = require(path.resolve(modules, 'puppeteer-core'));
  } catch (error) {
    skip('puppeteer-core is not installed in ' + modules + ' (npm install puppeteer-core)');
  }
  const chromium = process.env.CHROMIUM || '/usr/bin/chromium';
  if (!fs.existsSync(chromium)) {
    skip(chromium + ' is missing (Debian package chromium)');
  }

  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'speedscope-profile-'));
  const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
                '--disable-background-networking', '--disable-component-update', '--disable-sync',
                '--user-data-dir=' + profile];
  // Chromium refuses to run as root inside its sandbox.
  if (process.getuid && process.getuid() === 0) {
    args.push('--no-sandbox');
  }
  const said = [];
  const notes = [];
  let browser;
  try {
    browser = await puppeteer.launch({executablePath: chromium, headless: true, args: args,
                                      userDataDir: profile});
  } catch (error) {
    fs.rmSync(profile, {recursive: true, force: true});
    skip('Chromium does not start here: ' + String(error.message).split('\n')[0]);
  }
  try {
    const page = await browser.newPage();
    await page.setViewport({width: 1280, height: 720});
    page.on('console', (message) => {
      const type = message.type();
      if (type !== 'warn' && type !== 'warning' && type !== 'error' && type !== 'assert') {
        return;
      }
      // Chromium's own notes about its software renderer carry a GL
      // context tag, "[.WebGL-...]" (or "[]"), before the text: they say
      // nothing of the trace.
      const where = message.location().url || '';
      if (/^\[(\.WebGL-[0-9a-fx]+)?\](GL Driver Message|Automatic fallback to software WebGL)/
              .test(message.text())) {
        notes.push(type + ': ' + message.text());
      } else {
        said.push(type + ': ' + message.text() + ' (' + where.split('/').pop() + ')');
      }
    });
    page.on('pageerror', (error) => said.push('page error: ' + error.message));
    page.on('requestfailed', (request) => {
      said.push('request failed: ' + request.url() + ' (' + request.failure().errorText + ')');
    });
    await page.goto('file://' + path.resolve(viewer), {waitUntil: 'load'});
    // The Browse button is a label over a file input.
    const input = await page.waitForSelector('input[type=file]', {timeout: 30000});
    const name = path.basename(trace);
    await input.uploadFile(path.resolve(trace));
    // Opened: the title bar names the file, and the flame chart is drawn.
    await page.waitForFunction((title) => document.title.includes(title), {timeout: 30000}, name);
    await page.waitForSelector('canvas', {timeout: 30000});
    await new Promise((resolve) => setTimeout(resolve, 1000));
    const text = await page.evaluate(() => document.body.innerText);
    if (/Something went wrong|Unrecognized format|could not|failed/i.test(text)) {
      said.push('the page says: ' + text.slice(0, 300));
    }
    await page.screenshot({path: screenshot});
  } finally {
    await browser.close();
    fs.rmSync(profile, {recursive: true, force: true});
  }
  if (said.length > 0) {
    console.log('speedscope said, opening ' + trace + ':\n  ' + said.join('\n  '));
    process.exit(1);
  }
  if (notes.length > 0) {
    console.log('the browser noted (not the viewer):\n  ' + notes.join('\n  '));
  }
  console.log('speedscope opened ' + trace + ' cleanly; screenshot ' + screenshot);
}

main().catch((error) => {
  console.log('FAILED: ' + (error.stack || error));
  process.exit(1);
});
