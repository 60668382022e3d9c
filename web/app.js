// The browser player's page: a playlist of modules opened or dropped, the
// song's details, transport and seek bar, the order list, a pattern view with
// each track's meter and mute and solo, WAV export and the keyboard. The
// engine plays in an audio worklet; this page keeps its own copy of each
// module open for what it shows and for the WAV.
import { loadEngine, NATIVE_RATE, MAX_CHANNELS } from './nuv.js';

const PATTERN_ROWS = 17; // the playing line in the middle
const SEEK_STEP = 5; // seconds, for the arrow keys
const FADE_SECONDS = 8;
const RESTART_AFTER = 3; // "previous" past this many seconds restarts the song
const NOTE_NAMES = ['C-', 'C#', 'D-', 'D#', 'E-', 'F-', 'F#', 'G-', 'G#', 'A-', 'A#', 'B-'];
const LOOP_CHOICES = [1, 2, 3, 4, 0];

const $ = (id) => document.getElementById(id);
const ui = {
  open: $('open'),
  fileInput: $('file-input'),
  message: $('message'),
  messageText: $('message-text'),
  messageClose: $('message-close'),
  playlist: $('playlist'),
  name: $('song-name'),
  card: $('song-card'),
  comment: $('song-comment'),
  previous: $('previous'),
  play: $('play'),
  next: $('next'),
  time: $('time'),
  seek: $('seek'),
  loops: $('loops'),
  download: $('download'),
  where: $('where'),
  order: $('order'),
  pattern: $('pattern'),
  drop: $('drop'),
};

const player = {
  engine: null,
  wasm: null, // the module's bytes, for the worklet
  playlist: [], // { fileName, bytes, song, length }
  current: -1,
  generation: 0, // of the song loaded into the worklet, to drop stale reports
  loops: 2,
  muted: new Set(),
  solo: new Set(),
  playing: false,
  ended: false,
  seconds: 0,
  order: 0,
  block: 0,
  line: 0,
  levels: new Float32Array(2 * MAX_CHANNELS),
  shown: new Float32Array(MAX_CHANNELS),
  context: null,
  node: null,
  starting: null,
  pending: [], // commands for a worklet still starting
  requests: new Map(),
  nextRequest: 1,
  dragging: false,
  exporting: false,
  view: { block: -1, line: -1, cells: null, rows: [], tracks: [] },
  dirty: true,
};

// Messages --------------------------------------------------------------------

function showMessage(text) {
  ui.messageText.textContent = text;
  ui.message.hidden = false;
}

function hideMessage() {
  ui.message.hidden = true;
}

// Formatting ------------------------------------------------------------------

function formatTime(seconds) {
  const tenths = Math.floor(Math.max(0, seconds) * 10 + 1e-6);
  const m = Math.floor(tenths / 600);
  const s = Math.floor(tenths / 10) % 60;
  return `${m}:${String(s).padStart(2, '0')}.${tenths % 10}`;
}

function formatNote(note) {
  if (note === 0) return '···';
  if (note === 127) return '===';
  if (note > 96) return String(note).padStart(3, '0');
  const n = note - 1;
  return NOTE_NAMES[n % 12] + Math.floor(n / 12);
}

const hex2 = (v) => v.toString(16).toUpperCase().padStart(2, '0');

function formatEvent(e) {
  const instrument = e.instrument === 0 ? '··' : String(e.instrument).padStart(2, '0');
  let effect = '····';
  if (e.effectCount > 0) effect = hex2(e.effects[0][0]) + hex2(e.effects[0][1]);
  return `${formatNote(e.note)} ${instrument} ${effect}${e.effectCount > 1 ? '+' : ' '}`;
}

function songTitle(entry) {
  return entry.song.name.trim() || entry.fileName;
}

// Lengths ---------------------------------------------------------------------

const currentEntry = () => player.playlist[player.current] ?? null;

// Seconds the playback lasts at the present loops, or null for ever.
function playedSeconds(entry) {
  const frames = entry.song.totalFrames;
  return frames < 0 ? null : frames / NATIVE_RATE;
}

// The seek bar's span: the whole playback, or for a song played for ever
// its first pass, with later passes shown on it as the loop they repeat.
function barSeconds(entry) {
  return playedSeconds(entry) ?? entry.length.seconds;
}

function barPosition(entry, seconds) {
  const { seconds: first, loopStart, loopSeconds } = entry.length;
  if (playedSeconds(entry) !== null || seconds <= first || !(loopSeconds > 0)) return seconds;
  return loopStart + ((seconds - loopStart) % loopSeconds);
}

function describeLength(length) {
  if (length.ending === 'loops')
    return `${formatTime(length.seconds)}, then loops from ${formatTime(length.loopStart)}`;
  if (length.ending === 'stops') return `stops at ${formatTime(length.seconds)}`;
  return 'neither loops nor stops within an hour';
}

// Mute and solo ---------------------------------------------------------------

// The FM channels to mute: those of muted tracks, and while any track is
// soloed those of every played track not soloed.
function mutedChannels(entry) {
  let mask = 0;
  for (let t = 0; t < entry.song.trackCount; ++t) {
    const channel = entry.song.trackChannel(t);
    if (channel < 0) continue;
    if (player.muted.has(t) || (player.solo.size > 0 && !player.solo.has(t))) mask |= 1 << channel;
  }
  return mask >>> 0;
}

function toggleTrack(set, track) {
  if (set.has(track)) set.delete(track);
  else set.add(track);
  const entry = currentEntry();
  if (!entry) return;
  post({ type: 'mute', muted: mutedChannels(entry) });
  renderTrackStates();
}

// The worklet -----------------------------------------------------------------

function post(command) {
  if (player.node) player.node.port.postMessage(command);
  else player.pending.push(command);
}

function request(command) {
  const id = player.nextRequest++;
  return new Promise((resolve) => {
    player.requests.set(id, resolve);
    post({ ...command, id });
  });
}

function loadCommand(entry, play, seconds = 0) {
  return {
    type: 'load',
    generation: player.generation,
    bytes: entry.bytes,
    loops: player.loops,
    muted: mutedChannels(entry),
    seconds,
    play,
  };
}

// The AudioContext at the chips' rate and the worklet in it, made once, on
// the first action that needs sound.
function startAudio() {
  if (!player.starting) {
    player.starting = (async () => {
      const context = new AudioContext({ sampleRate: NATIVE_RATE, latencyHint: 'playback' });
      await context.audioWorklet.addModule(new URL('worklet.js', import.meta.url));
      const node = new AudioWorkletNode(context, 'nuv-player', {
        numberOfInputs: 0,
        numberOfOutputs: 1,
        outputChannelCount: [2],
        processorOptions: { wasm: player.wasm },
      });
      node.port.onmessage = (event) => fromWorklet(event.data);
      node.onprocessorerror = () => showMessage('The audio engine stopped with an error.');
      node.connect(context.destination);
      const entry = currentEntry();
      if (entry) node.port.postMessage(loadCommand(entry, false, player.seconds));
      for (const command of player.pending) node.port.postMessage(command);
      player.pending = [];
      player.context = context;
      player.node = node;
    })().catch((error) => {
      player.starting = null;
      showMessage(`Sound cannot start in this browser: ${error.message}`);
      throw error;
    });
  }
  return player.starting;
}

function fromWorklet(m) {
  switch (m.type) {
    case 'state':
      if (m.generation !== player.generation) break;
      player.seconds = m.seconds;
      player.order = m.order;
      player.block = m.block;
      player.line = m.line;
      player.levels = m.levels;
      player.playing = m.playing;
      player.dirty = true;
      if (m.ended) songEnded();
      break;
    case 'capture':
    case 'bench':
    case 'stats': {
      const resolve = player.requests.get(m.id);
      player.requests.delete(m.id);
      if (resolve) resolve(m);
      break;
    }
    case 'failed':
      showMessage(`Playback failed: ${m.message}`);
      break;
    default:
      break;
  }
}

function songEnded() {
  player.ended = true;
  if (player.current + 1 < player.playlist.length) select(player.current + 1, true);
  else player.playing = false;
}

// Transport -------------------------------------------------------------------

async function play() {
  const entry = currentEntry();
  if (!entry) return;
  try {
    await startAudio();
  } catch {
    return;
  }
  await player.context.resume();
  if (player.ended) {
    post({ type: 'seek', seconds: 0 });
    player.ended = false;
  }
  post({ type: 'play' });
  player.playing = true;
  player.dirty = true;
}

function pause() {
  post({ type: 'pause' });
  player.playing = false;
  player.dirty = true;
}

function togglePlay() {
  if (player.playing) pause();
  else play();
}

async function seekTo(seconds) {
  const entry = currentEntry();
  if (!entry) return;
  const end = playedSeconds(entry);
  const target = Math.max(0, end === null ? seconds : Math.min(seconds, end));
  player.seconds = target;
  player.ended = end !== null && target >= end;
  player.dirty = true;
  try {
    await startAudio();
  } catch {
    return;
  }
  post({ type: 'seek', seconds: target });
}

async function seekOrder(position) {
  const entry = currentEntry();
  if (!entry || position < 0 || position >= entry.song.orderLength) return;
  player.ended = false;
  try {
    await startAudio();
  } catch {
    return;
  }
  post({ type: 'seek-order', position, line: 0 });
}

function next() {
  if (player.current + 1 < player.playlist.length) select(player.current + 1, player.playing);
}

function previous() {
  if (player.seconds > RESTART_AFTER || player.current === 0) seekTo(0);
  else if (player.current > 0) select(player.current - 1, player.playing);
}

function setLoops(loops) {
  player.loops = loops;
  ui.loops.value = String(loops);
  for (const entry of player.playlist) entry.song.setLoops(loops, FADE_SECONDS);
  post({ type: 'loops', loops });
  renderPlaylist();
  player.dirty = true;
}

// The playlist ----------------------------------------------------------------

// Adds modules ({ name, bytes }) to the playlist and shows the first one
// added; names the files that are not modules, leaving the playlist as it was.
function addFiles(files) {
  const added = [];
  const refused = [];
  for (const file of files) {
    try {
      const song = player.engine.open(file.bytes);
      song.setLoops(player.loops, FADE_SECONDS);
      const entry = { fileName: file.name, bytes: file.bytes, song, length: song.length() };
      player.playlist.push(entry);
      added.push(player.playlist.length - 1);
    } catch (error) {
      refused.push(`“${file.name}”: ${error.message}`);
    }
  }
  if (refused.length === 1) showMessage(`Not added to the playlist: ${refused[0]}.`);
  else if (refused.length > 1) showMessage(`Not added to the playlist: ${refused.join('; ')}.`);
  else hideMessage();
  if (added.length > 0) select(added[0], player.playing);
  else renderPlaylist();
}

async function addFileList(fileList) {
  const files = await Promise.all(
    Array.from(fileList, async (file) => ({ name: file.name, bytes: new Uint8Array(await file.arrayBuffer()) })),
  );
  addFiles(files);
}

function removeEntry(index) {
  const [entry] = player.playlist.splice(index, 1);
  entry.song.close();
  if (index < player.current) {
    player.current -= 1;
    renderPlaylist();
  } else if (index === player.current) {
    if (player.playlist.length > 0) select(Math.min(index, player.playlist.length - 1), player.playing);
    else {
      player.current = -1;
      pause();
      renderSong();
    }
  } else {
    renderPlaylist();
  }
}

function select(index, playNow) {
  const entry = player.playlist[index];
  player.current = index;
  player.generation += 1;
  player.muted.clear();
  player.solo.clear();
  player.seconds = 0;
  player.order = 0;
  player.block = entry.song.orderBlock(0);
  player.line = 0;
  player.levels = new Float32Array(2 * MAX_CHANNELS);
  player.ended = false;
  player.playing = playNow;
  if (player.node) player.node.port.postMessage(loadCommand(entry, playNow));
  renderSong();
  if (playNow) play();
}

function renderPlaylist() {
  ui.playlist.replaceChildren(
    ...player.playlist.map((entry, index) => {
      const li = document.createElement('li');
      if (index === player.current) li.className = 'current';
      const button = document.createElement('button');
      button.type = 'button';
      button.className = 'entry';
      const seconds = playedSeconds(entry);
      const title = document.createElement('span');
      title.className = 'title';
      title.textContent = songTitle(entry);
      const sub = document.createElement('span');
      sub.className = 'sub';
      const duration = seconds === null ? 'for ever' : formatTime(seconds);
      sub.textContent = entry.song.name.trim() ? `${entry.fileName} · ${duration}` : duration;
      button.append(title, sub);
      button.title = `Play ${songTitle(entry)}`;
      if (index === player.current) button.setAttribute('aria-current', 'true');
      button.addEventListener('click', () => select(index, true));
      const remove = document.createElement('button');
      remove.type = 'button';
      remove.className = 'remove';
      remove.textContent = '×';
      remove.title = `Remove ${songTitle(entry)} from the playlist`;
      remove.setAttribute('aria-label', remove.title);
      remove.addEventListener('click', () => removeEntry(index));
      li.append(button, remove);
      return li;
    }),
  );
}

// The song on show ------------------------------------------------------------

function renderSong() {
  renderPlaylist();
  const entry = currentEntry();
  player.view = { block: -1, line: -1, cells: null, rows: [], tracks: [] };
  player.dirty = true;
  const enabled = entry !== null;
  for (const control of [ui.play, ui.previous, ui.next, ui.seek, ui.download]) control.disabled = !enabled;
  if (!entry) {
    ui.name.textContent = 'No song';
    ui.card.textContent = 'Open or drop .nuv files to play them.';
    ui.comment.textContent = '';
    ui.time.textContent = '0:00.0 / 0:00.0';
    ui.where.textContent = '';
    ui.play.classList.remove('playing');
    ui.order.replaceChildren();
    ui.pattern.replaceChildren();
    return;
  }
  const song = entry.song;
  ui.name.textContent = songTitle(entry);
  document.title = `${songTitle(entry)} · rivuvud`;
  ui.card.textContent =
    `${song.cardName} · ${song.trackCount} tracks · ${song.instrumentCount} instruments · ` +
    `tempo ${song.tempo}, speed ${song.speed} · ${describeLength(entry.length)}`;
  ui.comment.textContent = song.comments.join('\n');
  ui.order.replaceChildren(
    ...Array.from({ length: song.orderLength }, (_, position) => {
      const button = document.createElement('button');
      button.type = 'button';
      button.textContent = String(position).padStart(2, '0');
      button.title = `Go to position ${position} (block ${song.orderBlock(position)})`;
      button.addEventListener('click', () => seekOrder(position));
      return button;
    }),
  );
  renderPatternFrame(song);
}

// The pattern's track heads (label, meter, mute, solo) and its rows.
function renderPatternFrame(song) {
  const heads = document.createElement('div');
  heads.className = 'heads';
  const corner = document.createElement('span');
  corner.className = 'num';
  heads.append(corner);
  const tracks = [];
  for (let t = 0; t < song.trackCount; ++t) {
    const channel = song.trackChannel(t);
    const head = document.createElement('div');
    head.className = channel < 0 ? 'track unplayed' : 'track';
    const label = document.createElement('span');
    label.className = 'label';
    label.innerHTML = channel < 0 ? `<b>T${t}</b> unplayed` : `<b>T${t}</b> ch ${channel}`;
    const meter = document.createElement('div');
    meter.className = 'meter';
    const bar = document.createElement('i');
    meter.append(bar);
    const buttons = document.createElement('div');
    buttons.className = 'buttons';
    const mute = trackButton('M', 'mute', `Mute track ${t}`, () => toggleTrack(player.muted, t));
    const solo = trackButton('S', 'solo', `Solo track ${t}`, () => toggleTrack(player.solo, t));
    mute.disabled = solo.disabled = channel < 0;
    buttons.append(mute, solo);
    head.append(label, meter, buttons);
    heads.append(head);
    tracks.push({ channel, bar, mute, solo, cells: [] });
  }
  const rows = [];
  for (let r = 0; r < PATTERN_ROWS; ++r) {
    const row = document.createElement('div');
    row.className = r === PATTERN_ROWS >> 1 ? 'row now' : 'row';
    const num = document.createElement('span');
    num.className = 'num';
    row.append(num);
    for (const track of tracks) {
      const cell = document.createElement('span');
      cell.className = 'cell';
      row.append(cell);
      track.cells.push(cell);
    }
    rows.push({ row, num });
  }
  ui.pattern.replaceChildren(heads, ...rows.map((r) => r.row));
  player.view.rows = rows;
  player.view.tracks = tracks;
  renderTrackStates();
}

function trackButton(text, kind, title, action) {
  const button = document.createElement('button');
  button.type = 'button';
  button.className = kind;
  button.textContent = text;
  button.title = title;
  button.setAttribute('aria-label', title);
  button.setAttribute('aria-pressed', 'false');
  button.addEventListener('click', action);
  return button;
}

function renderTrackStates() {
  const entry = currentEntry();
  if (!entry) return;
  const mask = mutedChannels(entry);
  player.view.tracks.forEach((track, t) => {
    track.mute.setAttribute('aria-pressed', String(player.muted.has(t)));
    track.solo.setAttribute('aria-pressed', String(player.solo.has(t)));
    const silent = track.channel < 0 || (mask & (1 << track.channel)) !== 0;
    for (const cell of track.cells) cell.classList.toggle('muted', silent);
  });
}

// The text of every line of a block, made once per block shown.
function blockCells(song, block) {
  const lines = song.blockLines(block);
  const cells = [];
  for (let line = 0; line < lines; ++line) {
    const row = [];
    for (let t = 0; t < song.trackCount; ++t) row.push(formatEvent(song.event(block, t, line)));
    cells.push(row);
  }
  return cells;
}

function drawPattern(entry) {
  const view = player.view;
  if (view.block !== player.block) {
    view.cells = player.block >= 0 && player.block < entry.song.blockCount ? blockCells(entry.song, player.block) : [];
    view.block = player.block;
    view.line = -1;
  }
  if (view.line === player.line) return;
  view.line = player.line;
  const middle = PATTERN_ROWS >> 1;
  view.rows.forEach((r, i) => {
    const line = player.line - middle + i;
    const cells = view.cells[line];
    r.row.classList.toggle('edge', !cells);
    r.num.textContent = cells ? String(line).padStart(3, '0') : '';
    view.tracks.forEach((track, t) => {
      track.cells[i].textContent = cells ? cells[t] : '';
    });
  });
}

// Meters: each track's channel on a 48 dB scale, falling back smoothly.
function drawMeters() {
  let moving = false;
  player.view.tracks.forEach((track) => {
    if (track.channel < 0) return;
    const level = player.levels[track.channel];
    const keyed = player.levels[MAX_CHANNELS + track.channel] > 0;
    // Paused or ended, nothing sounds: the meters fall back.
    const target = player.playing && level > 0 ? Math.max(0, 1 + (20 * Math.log10(level)) / 48) : 0;
    const before = player.shown[track.channel];
    const shown = target >= before ? target : Math.max(target, before - 0.04);
    if (shown !== before) moving = true;
    player.shown[track.channel] = shown;
    track.bar.style.width = `${(shown * 100).toFixed(1)}%`;
    track.bar.classList.toggle('on', keyed && player.playing);
  });
  return moving;
}

function draw() {
  requestAnimationFrame(draw);
  const entry = currentEntry();
  if (!entry) return;
  const moving = drawMeters();
  if (!player.dirty && !moving) return;
  player.dirty = false;
  const total = playedSeconds(entry);
  ui.time.textContent = `${formatTime(player.seconds)} / ${total === null ? '∞' : formatTime(total)}`;
  ui.play.classList.toggle('playing', player.playing);
  ui.play.setAttribute('aria-label', player.playing ? 'Pause' : 'Play');
  if (!player.dragging) {
    ui.seek.max = String(barSeconds(entry));
    ui.seek.value = String(barPosition(entry, player.seconds));
  }
  const song = entry.song;
  ui.where.textContent =
    `Position ${player.order} of ${song.orderLength} · Block ${player.block} · ` +
    `Line ${player.line} of ${Math.max(0, song.blockLines(player.block))}`;
  Array.from(ui.order.children).forEach((button, position) => {
    button.classList.toggle('current', position === player.order);
  });
  drawPattern(entry);
}

// WAV export ------------------------------------------------------------------

// The song as played now (its loops, for ever as two passes, and its muted
// tracks) rendered from the start into a 16-bit WAV at the chips' rate, a
// second at a time so that the page stays responsive.
async function downloadWav() {
  const entry = currentEntry();
  if (!entry || player.exporting) return;
  player.exporting = true;
  ui.download.disabled = true;
  const song = player.engine.open(entry.bytes);
  try {
    song.setLoops(player.loops === 0 ? 2 : player.loops, FADE_SECONDS);
    song.mutedChannels = mutedChannels(entry);
    const frames = song.totalFrames;
    const wav = new ArrayBuffer(44 + 4 * frames);
    writeWavHeader(new DataView(wav), frames);
    const samples = new Int16Array(wav, 44, 2 * frames);
    let done = 0;
    let shown = performance.now();
    while (done < frames) {
      const end = Math.min(frames, done + NATIVE_RATE);
      const got = song.renderInt16(samples.subarray(2 * done, 2 * end));
      if (got === 0) break;
      done += got;
      if (performance.now() - shown > 50) {
        ui.download.textContent = `WAV ${Math.floor((100 * done) / frames)}%`;
        await new Promise((resolve) => setTimeout(resolve, 0));
        shown = performance.now();
      }
    }
    const url = URL.createObjectURL(new Blob([wav], { type: 'audio/wav' }));
    const link = document.createElement('a');
    link.href = url;
    link.download = `${songTitle(entry).replace(/[\\/:*?"<>|\u0000-\u001f]+/g, '_') || 'song'}.wav`;
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(url), 60000);
  } catch (error) {
    showMessage(`The WAV could not be made: ${error.message}`);
  } finally {
    song.close();
    player.exporting = false;
    ui.download.textContent = 'WAV';
    ui.download.disabled = currentEntry() === null;
  }
}

// RIFF WAVE, PCM, 2 channels of 16 bits at the chips' rate; samples are
// little-endian, as typed arrays are on every machine browsers run on.
function writeWavHeader(view, frames) {
  const text = (at, s) => [...s].forEach((c, i) => view.setUint8(at + i, c.charCodeAt(0)));
  text(0, 'RIFF');
  view.setUint32(4, 36 + 4 * frames, true);
  text(8, 'WAVE');
  text(12, 'fmt ');
  view.setUint32(16, 16, true);
  view.setUint16(20, 1, true);
  view.setUint16(22, 2, true);
  view.setUint32(24, NATIVE_RATE, true);
  view.setUint32(28, NATIVE_RATE * 4, true);
  view.setUint16(32, 4, true);
  view.setUint16(34, 16, true);
  text(36, 'data');
  view.setUint32(40, 4 * frames, true);
}

// Keyboard, mouse and dropped files -------------------------------------------

function onKey(event) {
  if (event.ctrlKey || event.metaKey || event.altKey) return;
  const target = event.target;
  const tag = target.tagName;
  const typing = tag === 'SELECT' || tag === 'TEXTAREA' || (tag === 'INPUT' && target.type !== 'range');
  const onButton = tag === 'BUTTON';
  const actions = {
    ' ': () => !onButton && !typing && togglePlay(),
    ArrowLeft: () => !typing && seekTo(player.seconds - SEEK_STEP),
    ArrowRight: () => !typing && seekTo(player.seconds + SEEK_STEP),
    Home: () => !typing && seekTo(0),
    '[': () => seekOrder(player.order - 1),
    ']': () => seekOrder(player.order + 1),
    p: previous,
    n: next,
    l: () => setLoops(LOOP_CHOICES[(LOOP_CHOICES.indexOf(player.loops) + 1) % LOOP_CHOICES.length]),
    w: downloadWav,
    o: () => ui.fileInput.click(),
    Escape: hideMessage,
  };
  const key = event.key.length === 1 ? event.key.toLowerCase() : event.key;
  const action = actions[key];
  if (!action) return;
  if (key === ' ' && (onButton || typing)) return;
  if ((key === 'ArrowLeft' || key === 'ArrowRight' || key === 'Home') && typing) return;
  event.preventDefault();
  action();
}

function wireControls() {
  ui.open.addEventListener('click', () => ui.fileInput.click());
  ui.fileInput.addEventListener('change', () => {
    if (ui.fileInput.files.length > 0) addFileList(ui.fileInput.files);
    ui.fileInput.value = '';
  });
  ui.messageClose.addEventListener('click', hideMessage);
  ui.play.addEventListener('click', togglePlay);
  ui.previous.addEventListener('click', previous);
  ui.next.addEventListener('click', next);
  ui.loops.addEventListener('change', () => setLoops(Number(ui.loops.value)));
  ui.download.addEventListener('click', downloadWav);
  ui.seek.addEventListener('input', () => {
    player.dragging = true;
    const entry = currentEntry();
    if (entry) ui.time.textContent = `${formatTime(Number(ui.seek.value))} / …`;
  });
  ui.seek.addEventListener('change', () => {
    player.dragging = false;
    seekTo(Number(ui.seek.value));
  });
  document.addEventListener('keydown', onKey);

  let depth = 0;
  const carriesFiles = (event) => Array.from(event.dataTransfer?.types ?? []).includes('Files');
  document.addEventListener('dragenter', (event) => {
    if (!carriesFiles(event)) return;
    event.preventDefault();
    depth += 1;
    ui.drop.hidden = false;
  });
  document.addEventListener('dragover', (event) => {
    if (!carriesFiles(event)) return;
    event.preventDefault();
    event.dataTransfer.dropEffect = 'copy';
  });
  document.addEventListener('dragleave', () => {
    depth = Math.max(0, depth - 1);
    if (depth === 0) ui.drop.hidden = true;
  });
  document.addEventListener('drop', (event) => {
    event.preventDefault();
    depth = 0;
    ui.drop.hidden = true;
    if (event.dataTransfer?.files.length > 0) addFileList(event.dataTransfer.files);
  });
}

// Start -----------------------------------------------------------------------

async function start() {
  wireControls();
  renderSong();
  try {
    const response = await fetch(new URL('nuv_wasm.wasm', import.meta.url));
    if (!response.ok) throw new Error(`nuv_wasm.wasm: ${response.status} ${response.statusText}`);
    player.wasm = await response.arrayBuffer();
    player.engine = await loadEngine(player.wasm);
  } catch (error) {
    ui.name.textContent = 'The player could not start';
    showMessage(`The engine did not load: ${error.message}`);
    return;
  }
  requestAnimationFrame(draw);
  try {
    const response = await fetch('demo.nuv');
    if (!response.ok) throw new Error(`${response.status} ${response.statusText}`);
    addFiles([{ name: 'demo.nuv', bytes: new Uint8Array(await response.arrayBuffer()) }]);
  } catch (error) {
    renderSong();
    showMessage(`The demo song did not load: ${error.message}`);
  }
}

const started = start();

// For the page's own tests: the worklet's first output samples and its
// render time, and where the player is.
window.nuvPlayer = {
  started,
  capture: (frames) => request({ type: 'capture', frames }).then((m) => m.samples),
  stats: () => request({ type: 'stats' }),
  bench: (seconds) => request({ type: 'bench', seconds }),
  get state() {
    return {
      playing: player.playing,
      seconds: player.seconds,
      order: player.order,
      block: player.block,
      line: player.line,
      current: player.current,
      titles: player.playlist.map(songTitle),
      loops: player.loops,
    };
  },
};
