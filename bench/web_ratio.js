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

// The page's time, in ms, from the note's Enter to the finished picture's signal.
async function browserRound(browser, address, workload) {
  const page = await browser.newPage();
  await page.goto(address);
  await page.waitForFunction(() => window.cardioidPage && window.cardioidPage.ready);
  const prompt = text => page.waitForFunction(wanted => {
    const lines = window.cardioidPage.textLines().filter(line => line !== '');
    return lines.length > 0 && lines[lines.length - 1] === wanted;
  }, {polling: 20, timeout: 600000}, text);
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
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => window.cardioidPage.tones.length > 0,
                             {polling: 5, timeout: 600000});
  const ms = await page.evaluate(
      () => window.cardioidPage.tones[0].time - window.cardioidPage.lastKeyTime);
  await page.close();
  return ms;
}

// The desktop explorer's time, in ms, for the same session through a pipe: the whole run,
// less that of a run which ends at the note.
function desktopRound(workload) {
  const program = path.join(SOURCE, 'build-soft', 'cardioid');
  const keys = `N${workload.re}\n${workload.im}\n${workload.limit}\n`;
  const time = input => {
    const start = process.hrtime.bigint();
    childProcess.spawnSync(program, [], {input, cwd: os.tmpdir()});
    return Number(process.hrtime.bigint() - start) / 1e6;
  };
  return time(keys + '\n N') - time(keys);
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
        os.availableParallelism() : os.cpus().length} on the desktop; best of ${rounds} rounds`);
    console.log('workload   browser ms   desktop ms   browser/desktop' +
                (single ? '   no isolation ms   no isolation/desktop' : ''));
    for (const workload of WORKLOADS) {
      let browserBest = Infinity;
      let desktopBest = Infinity;
      let singleBest = Infinity;
      for (let round = 0; round < rounds; ++round) {
        browserBest = Math.min(browserBest, await browserRound(browser, address, workload));
        desktopBest = Math.min(desktopBest, desktopRound(workload));
        if (single) {
          singleBest = Math.min(singleBest, await browserRound(browser, plain.address, workload));
        }
      }
      console.log(`${workload.name.padEnd(8)} ${browserBest.toFixed(1).padStart(12)} ` +
                  `${desktopBest.toFixed(1).padStart(12)} ` +
                  `${(browserBest / desktopBest).toFixed(2).padStart(17)}x` +
                  (single ? `${singleBest.toFixed(1).padStart(18)} ` +
                            `${(singleBest / desktopBest).toFixed(2).padStart(22)}x` : ''));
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
