// The measuring half of bench/web-ratio: see there.
'use strict';

const childProcess = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const SOURCE = path.resolve(__dirname, '..');
const puppeteer = require(path.join(SOURCE, 'tests', 'browser', 'node_modules', 'puppeteer-core'));

const WORKLOADS = [
  {name: 'classic', re: '-2 1', im: '-1.125 1.125', limit: 1000},
  {name: 'deep', re: '-0.75 -0.74', im: '0.1 0.1075', limit: 3000},
  // Every point escapes at once: what a picture costs besides its iterations.
  {name: 'outside', re: '10 13', im: '10 12.25', limit: 10},
];

function argument(name, fallback) {
  const at = process.argv.indexOf(name);
  return at >= 0 ? Number(process.argv[at + 1]) : fallback;
}

// The page's server, with the isolation headers, or Python's plain one without them.
function serve(isolated) {
  const folder = path.join(SOURCE, 'build-web', 'web');
  const command = isolated ? [path.join(SOURCE, 'web', 'serve.py'), folder, '0']
                           : ['-u', '-m', 'http.server', '--bind', '127.0.0.1', '0',
                              '--directory', folder];
  return new Promise((resolve, reject) => {
    const server = childProcess.spawn('python3', command, {stdio: ['ignore', 'pipe', 'ignore']});
    server.stdout.setEncoding('utf8');
    server.stdout.on('data', chunk => {
      const match = chunk.match(/127\.0\.0\.1:(\d+)|port (\d+)/);
      if (match) resolve({server, address: `http://127.0.0.1:${match[1] || match[2]}/`});
    });
    server.on('error', reject);
  });
}

// The page's times, in ms, from the note's Enter to the finished picture's signal (when the
// program sounds it), for the first picture of a freshly loaded page and for the next, in the
// same page (`pictures` of them in all).
async function browserRound(browser, address, workload, pictures) {
  const page = await browser.newPage();
  await page.goto(address);
  await page.waitForFunction(() => window.cardioidPage && window.cardioidPage.ready,
                             {timeout: 600000});
  const prompt = text => page.waitForFunction(wanted => {
    const lines = window.cardioidPage.textLines().filter(line => line !== '');
    return lines.length > 0 && lines[lines.length - 1] === wanted;
  }, {polling: 20, timeout: 600000}, text);
  const times = [];
  for (let picture = 0; picture < pictures; ++picture) {
    if (picture > 0) {
      await page.keyboard.type(' ');
      await prompt('Save picture? (Y/N)');
      await page.keyboard.type('N');
      await prompt('Do another? (Y/N)');
      await page.keyboard.type('Y');
      await prompt('Use picture in memory? (Y/N)');
      await page.keyboard.type('N');
    }
    await prompt('Load a picture file? (Y/N)');
    await page.keyboard.type('N');
    await prompt('Enter range for the real (horiz.) axis:');
    await page.keyboard.type(workload.re);
    await page.keyboard.press('Enter');
    await prompt('Enter range for the imaginary (vert.) axis:');
    await page.keyboard.type(workload.im);
    await page.keyboard.press('Enter');
    await prompt('Enter maximum iteration count:');
    await page.keyboard.type(String(workload.limit));
    await page.keyboard.press('Enter');
    await prompt('Enter note:');
    const before = await page.evaluate(() => window.cardioidPage.tones.length);
    await page.keyboard.press('Enter');
    await page.waitForFunction(count => window.cardioidPage.tones.length > count,
                               {polling: 5, timeout: 600000}, before);
    times.push(await page.evaluate(
        count => window.cardioidPage.tones[count].sent - window.cardioidPage.lastKeyTime, before));
  }
  await page.close();
  return times;
}

// The desktop explorer's times, in ms, for the same session through a pipe: the whole run, and
// a run which ends at the note. The picture's time is the difference of their bests.
function desktopRound(workload) {
  const program = path.join(SOURCE, 'build-soft', 'cardioid');
  const keys = `N${workload.re}\n${workload.im}\n${workload.limit}\n`;
  const time = input => {
    const start = process.hrtime.bigint();
    childProcess.spawnSync(program, [], {input, cwd: os.tmpdir()});
    return Number(process.hrtime.bigint() - start) / 1e6;
  };
  return {whole: time(keys + '\n N'), stopped: time(keys)};
}

(async () => {
  const rounds = argument('--rounds', 3);
  const single = process.argv.includes('--single');
  const {server, address} = await serve(true);
  const plain = single ? await serve(false) : null;
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'cardioid-bench-'));
  const args = ['--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
                '--disable-component-update', '--disable-sync', `--user-data-dir=${profile}`];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({executablePath: '/usr/bin/chromium', headless: true, args});
  try {
    const workers = await (async () => {
      const page = await browser.newPage();
      await page.goto(address);
      const count = await page.evaluate(() => navigator.hardwareConcurrency);
      await page.close();
      return count;
    })();
    console.log(`workers: ${workers} in the browser, ${os.availableParallelism ?
        os.availableParallelism() : os.cpus().length} on the desktop; best of ${rounds} rounds; ` +
        `load ${os.loadavg().map(load => load.toFixed(1)).join(' ')}`);
    console.log('"first" is the first picture of a freshly loaded page, "next" the one after it');
    const columns = ['workload', 'first ms', 'next ms', 'desktop ms', 'first/desktop',
                     'next/desktop', ...(single ? ['no isolation ms', 'no isolation/desktop'] : [])];
    console.log(columns.map((column, i) => i === 0 ? column.padEnd(8) : column.padStart(14))
                    .join(' '));
    for (const workload of WORKLOADS) {
      let first = Infinity;
      let next = Infinity;
      let desktopWhole = Infinity;
      let desktopStopped = Infinity;
      let alone = Infinity;
      for (let round = 0; round < rounds; ++round) {
        const [cold, warm] = await browserRound(browser, address, workload, 2);
        first = Math.min(first, cold);
        next = Math.min(next, warm);
        const {whole, stopped} = desktopRound(workload);
        desktopWhole = Math.min(desktopWhole, whole);
        desktopStopped = Math.min(desktopStopped, stopped);
        if (single) {
          const [time] = await browserRound(browser, plain.address, workload, 1);
          alone = Math.min(alone, time);
        }
      }
      const desktop = desktopWhole - desktopStopped;
      const cells = [first.toFixed(1), next.toFixed(1), desktop.toFixed(1),
                     `${(first / desktop).toFixed(2)}x`, `${(next / desktop).toFixed(2)}x`,
                     ...(single ? [alone.toFixed(1), `${(alone / desktop).toFixed(2)}x`] : [])];
      console.log([workload.name.padEnd(8), ...cells.map(cell => cell.padStart(14))].join(' '));
    }
  } finally {
    await browser.close();
    server.kill();
    if (plain) plain.server.kill();
    fs.rmSync(profile, {recursive: true, force: true});
  }
})().catch(error => {
  console.error(error);
  process.exit(1);
});
