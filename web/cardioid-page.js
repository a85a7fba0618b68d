// The page around the explorer: paints its screen on the canvas, hands it the keys typed,
// plays its speaker, keeps its picture files in the browser and shows how a run ended.
'use strict';

const PICTURES = '/pictures';
const CURSOR_BLINK_MS = 267;
const SPEAKER_LEVEL = 6000 / 32768;  // the window host's square wave, as a gain

const canvas = document.getElementById('screen');
const context = canvas.getContext('2d');
const image = document.createElement('canvas');  // the screen at its own size
const imageContext = image.getContext('2d');

// What the page has seen, for whoever drives it (the browser tests read this).
const page = {
  ready: false,
  finished: null,  // {code, words} once the run has ended
  tones: [],       // {hertz, at, time}: each change of the speaker, at the program's clock in
                   // ms, and when the page heard of it (performance.now())
  lastKeyTime: 0,  // performance.now() of the last key typed
  files: [],       // the picture files kept in the browser, by name
  threaded: typeof SharedArrayBuffer !== 'undefined' && self.crossOriginIsolated === true,
  textLine: row => UTF8ToString(Module._cardioid_text_line(row)),
  textLines() {
    const lines = [];
    for (let row = 0; row < 25; ++row) lines.push(this.textLine(row));
    return lines;
  },
  inGraphics: () => Module._cardioid_in_graphics() !== 0,
  framePixel: (x, y) => Module._cardioid_frame_pixel(x, y),
  readFile: name => FS.readFile(PICTURES + '/' + name),
};
window.cardioidPage = page;

// Calls `call` with `text` as a C string in the module's memory. (Direct calls, not ccall:
// they work also while the program without threads is waiting.)
function withString(text, call) {
  const size = lengthBytesUTF8(text) + 1;
  const pointer = Module._malloc(size);
  stringToUTF8(text, pointer, size);
  try {
    return call(pointer);
  } finally {
    Module._free(pointer);
  }
}

// --- Screen --------------------------------------------------------------------------------

let blinkEpoch = performance.now();
let mustDraw = true;

function fitCanvas() {
  const ratio = window.devicePixelRatio || 1;
  const width = Math.max(1, Math.round(canvas.clientWidth * ratio));
  const height = Math.max(1, Math.round(canvas.clientHeight * ratio));
  if (canvas.width !== width || canvas.height !== height) {
    canvas.width = width;
    canvas.height = height;
    mustDraw = true;
  }
}

function takeImage() {
  const width = Module._cardioid_image_width();
  const height = Module._cardioid_image_height();
  if (width <= 0 || height <= 0) return;
  if (image.width !== width || image.height !== height) {
    image.width = width;
    image.height = height;
  }
  const pixels = imageContext.createImageData(width, height);
  const start = Module._cardioid_image_rgba();
  pixels.data.set(HEAPU8.subarray(start, start + width * height * 4));
  imageContext.putImageData(pixels, 0, 0);
  mustDraw = true;
}

function draw() {
  context.fillStyle = '#000';
  context.fillRect(0, 0, canvas.width, canvas.height);
  if (image.width > 0) {
    const area = Module._cardioid_fit(canvas.width, canvas.height) >> 2;
    const [x, y, width, height] = HEAP32.subarray(area, area + 4);
    context.imageSmoothingEnabled = false;
    context.drawImage(image, x, y, width, height);
  }
  mustDraw = false;
}

function onFrame(now) {
  fitCanvas();
  const cursorOn = Math.floor((now - blinkEpoch) / CURSOR_BLINK_MS) % 2 === 0;
  if (Module._cardioid_paint(cursorOn ? 1 : 0)) takeImage();
  if (mustDraw) draw();
  requestAnimationFrame(onFrame);
}

// --- Keyboard ------------------------------------------------------------------------------

function onKeyDown(event) {
  startAudio();
  if (!page.ready || page.finished || event.isComposing || event.metaKey) return;
  const altGraph = event.getModifierState && event.getModifierState('AltGraph');
  const typesText =
      [...event.key].length === 1 && (altGraph || !(event.ctrlKey || event.altKey));
  blinkEpoch = page.lastKeyTime = performance.now();
  if (typesText) {
    withString(event.key, text => Module._cardioid_text(text));
    event.preventDefault();
    return;
  }
  // The bits of src/host/web/dom_keys.h.
  const modifiers = (event.shiftKey ? 1 : 0) | (event.ctrlKey ? 2 : 0) |
      (event.altKey ? 4 : 0) | (altGraph ? 8 : 0);
  if (withString(event.key, name => Module._cardioid_key_down(name, modifiers))) {
    event.preventDefault();
  }
}

canvas.addEventListener('keydown', onKeyDown);
canvas.addEventListener('pointerdown', () => {
  startAudio();
  canvas.focus();
});
document.getElementById('break').addEventListener('click', () => {
  if (page.ready && !page.finished) Module._cardioid_break();
  canvas.focus();
});

// --- Speaker -------------------------------------------------------------------------------

let audio = null;
let oscillator = null;
let level = null;
let anchor = null;  // the audio clock's time, in s, at the program's time 0

function startAudio() {
  if (audio === null && typeof AudioContext !== 'undefined') {
    try {
      audio = new AudioContext();
      oscillator = audio.createOscillator();
      oscillator.type = 'square';
      level = audio.createGain();
      level.gain.value = 0;
      oscillator.connect(level).connect(audio.destination);
      oscillator.start();
    } catch (error) {
      audio = null;  // no sound: the program runs silently
    }
  }
  if (audio !== null && audio.state === 'suspended') audio.resume();
}

// Each change is played at its time on the program's clock; a program that was busy or idle
// is brought up to the audio clock first, just ahead of it.
function onTone(hertz, at) {
  page.tones.push({hertz, at, time: performance.now()});
  if (audio === null) return;
  let when = anchor === null ? -Infinity : anchor + at / 1000;
  if (when < audio.currentTime + 0.005) {
    anchor = audio.currentTime + 0.03 - at / 1000;
    when = anchor + at / 1000;
  }
  if (hertz > 0) oscillator.frequency.setValueAtTime(hertz, when);
  level.gain.setValueAtTime(hertz > 0 ? SPEAKER_LEVEL : 0, when);
}

// --- Picture files -------------------------------------------------------------------------

let shownFiles = '';
let syncing = false;
let syncAgain = false;

function listFiles() {
  const files = [];
  for (const name of FS.readdir(PICTURES)) {
    if (name === '.' || name === '..') continue;
    const stat = FS.stat(PICTURES + '/' + name);
    if (FS.isFile(stat.mode)) files.push({name, size: stat.size, time: +stat.mtime});
  }
  files.sort((a, b) => a.name.localeCompare(b.name));
  return files;
}

// Keeps the files in the browser's storage; a save in progress (a hidden temporary file) is
// waited for.
function storeFiles(done) {
  if (syncing) {
    syncAgain = true;
    return;
  }
  syncing = true;
  FS.syncfs(false, error => {
    syncing = false;
    if (error) console.error('Cardioid: the picture files could not be stored', error);
    if (syncAgain) {
      syncAgain = false;
      storeFiles(done);
    } else if (done) {
      done();
    }
  });
}

function watchFiles() {
  const files = listFiles();
  const signature = JSON.stringify(files);
  if (signature === shownFiles) return;
  if (files.some(file => file.name.startsWith('.'))) return;  // a save is under way
  shownFiles = signature;
  page.files = files.map(file => file.name);
  showFiles(files);
  storeFiles();
}

function download(name, bytes, type) {
  const link = document.createElement('a');
  link.href = URL.createObjectURL(new Blob([bytes], {type}));
  link.download = name;
  document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(link.href), 10000);
}

function pngOf(name) {
  const out = '/tmp/cardioid-export.png';
  const error = withString(PICTURES + '/' + name, picture => withString(
      out, png => UTF8ToString(Module._cardioid_export_png(picture, png))));
  if (error) throw new Error(error);
  const bytes = FS.readFile(out);
  FS.unlink(out);
  return bytes;
}
page.pngOf = pngOf;

function showFiles(files) {
  const list = document.getElementById('files');
  list.replaceChildren();
  for (const file of files) {
    if (file.name.startsWith('.')) continue;
    const item = document.createElement('li');
    item.append(file.name + ' ');
    const size = document.createElement('span');
    size.className = 'hint';
    size.textContent = `(${file.size.toLocaleString('en')} bytes)`;
    item.append(size, document.createElement('br'));
    const asPic = document.createElement('button');
    asPic.type = 'button';
    asPic.textContent = 'Download .pic';
    asPic.addEventListener('click', () => {
      download(file.name, page.readFile(file.name), 'application/octet-stream');
      canvas.focus();
    });
    const asPng = document.createElement('button');
    asPng.type = 'button';
    asPng.textContent = 'PNG';
    asPng.addEventListener('click', () => {
      try {
        download(file.name.replace(/\.pic$/i, '') + '.png', pngOf(file.name), 'image/png');
      } catch (error) {
        alert(`${file.name}: ${error.message}`);
      }
      canvas.focus();
    });
    item.append(asPic, asPng);
    list.append(item);
  }
}

document.getElementById('upload').addEventListener('change', async event => {
  for (const file of event.target.files) {
    const name = file.name.replace(/[\/\\]/g, '_');
    FS.writeFile(PICTURES + '/' + name, new Uint8Array(await file.arrayBuffer()));
  }
  event.target.value = '';
  watchFiles();
  canvas.focus();
});

// --- The end of a run ----------------------------------------------------------------------

function onFinished(code, words) {
  page.finished = {code, words};
  if (Module._cardioid_paint(0)) takeImage();
  draw();
  const message = code === 0 ? 'The run has ended.'
      : code === 255 && words.startsWith('^C') ? 'The run ended with Break (exit code 255).'
      : `The run ended with exit code ${code}.`;
  document.getElementById('end-message').textContent = message;
  document.getElementById('end-words').textContent = words;
  const end = document.getElementById('end');
  end.hidden = false;
  watchFiles();
  const again = document.getElementById('start-again');
  storeFiles(() => again.focus());
}

document.getElementById('start-again').addEventListener('click', () => {
  storeFiles(() => location.reload());
});

// --- The module ----------------------------------------------------------------------------

// The program and its row workers share the module's memory, which a browser allows only on a
// page served with the cross-origin isolation headers (./run web sends them). Without them the
// page runs the program built without threads: on the page's own thread, no row workers.
function startProgram() {
  const script = document.createElement('script');
  script.src = page.threaded ? 'cardioid.js' : 'cardioid-single.js';
  document.body.append(script);
}

var Module = {
  cardioidTone: onTone,
  cardioidFinished: onFinished,
  print: text => console.log(text),
  printErr: text => console.error(text),
  preRun: [() => {
    FS.mkdir(PICTURES);
    FS.mount(IDBFS, {}, PICTURES);
    FS.chdir(PICTURES);
    addRunDependency('pictures');
    FS.syncfs(true, error => {
      if (error) console.error('Cardioid: the stored picture files could not be read', error);
      removeRunDependency('pictures');
    });
  }],
  onRuntimeInitialized: () => {
    page.ready = true;
    document.getElementById('loading').hidden = true;
    document.getElementById('threads').textContent = page.threaded
        ? `The program on a worker of its own, ${navigator.hardwareConcurrency} row workers.`
        : 'The page is served without cross-origin isolation: the program runs on the ' +
          'page\'s own thread, with no row workers (./run web serves it with them).';
    watchFiles();
    setInterval(() => { if (!page.finished) watchFiles(); }, 500);
    canvas.focus();
    requestAnimationFrame(onFrame);
  },
};

startProgram();
