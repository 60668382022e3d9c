// The engine in WebAssembly as a small JavaScript module: open a module from
// its bytes, read what it holds, render the chips' own frames, seek, set the
// loops, mute, and follow where it plays. Runs in a page, a worker or an
// audio worklet (which has no fetch: give it the .wasm bytes).
import create_nuv_module from './nuv_wasm.js';

export const NATIVE_RATE = 49716;
export const MAX_CHANNELS = 18;
export const EVENT_EFFECTS = 4;
export const CARD_NAMES = [
  'AdLib (one OPL2, mono)',
  'Sound Blaster with one OPL2 (mono)',
  'Sound Blaster with two OPL2 chips (first left, second right)',
  'Sound Blaster with an OPL3 (stereo)',
];
export const ENDINGS = ['loops', 'stops', 'unbounded'];
const STATUS_NOT_REACHED = -6;

// A failed call, with the library's status and its words.
export class NuvError extends Error {
  constructor(status, message) {
    super(message);
    this.name = 'NuvError';
    this.status = status;
  }
}

// Loads the WebAssembly module: from `wasmBinary` (an ArrayBuffer or a typed
// array) when given, otherwise fetched from beside this file.
export async function loadEngine(wasmBinary) {
  // With the bytes at hand nothing is located (an audio worklet has no URL).
  const options = wasmBinary ? { wasmBinary, locateFile: (name) => name } : {};
  return new Engine(await create_nuv_module(options));
}

class Engine {
  constructor(wasm) {
    this.wasm = wasm;
    // Room for the small structures that calls fill in.
    this.scratch = wasm._malloc(256);
  }

  get version() {
    return this.text(this.wasm._nuv_version_string());
  }

  text(pointer) {
    return this.wasm.UTF8ToString(pointer);
  }

  error(status) {
    return new NuvError(status, this.text(this.wasm._nuv_status_message(status)));
  }

  // A new song from a module's bytes; throws a NuvError for bytes that are
  // not a module.
  open(bytes) {
    const data = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes);
    const w = this.wasm;
    const at = w._malloc(Math.max(1, data.length));
    if (at === 0) throw this.error(-4);
    w.HEAPU8.set(data, at);
    const status = w._nuv_open_memory(at, data.length, this.scratch);
    w._free(at);
    if (status !== 0) throw this.error(status);
    return new Song(this, w.HEAPU32[this.scratch >> 2]);
  }
}

class Song {
  constructor(engine, handle) {
    this.engine = engine;
    this.w = engine.wasm;
    this.handle = handle;
    this.buffer = 0; // render buffer in the wasm memory
    this.bufferFrames = 0;
    const comments = [];
    for (let i = 0; i < 14; ++i) comments.push(engine.text(this.w._nuv_comment_line(handle, i)));
    while (comments.length > 0 && comments[comments.length - 1].trim() === '') comments.pop();
    this.name = engine.text(this.w._nuv_name(handle));
    this.comments = comments;
    this.cardType = this.w._nuv_card_type(handle);
    this.trackCount = this.w._nuv_track_count(handle);
    this.orderLength = this.w._nuv_order_length(handle);
    this.blockCount = this.w._nuv_block_count(handle);
    this.instrumentCount = this.w._nuv_instrument_count(handle);
    this.tempo = this.w._nuv_tempo(handle);
    this.speed = this.w._nuv_speed(handle);
  }

  get cardName() {
    return CARD_NAMES[this.cardType] ?? `card type ${this.cardType} (plays nothing)`;
  }
  instrumentName(instrument) {
    return this.engine.text(this.w._nuv_instrument_name(this.handle, instrument));
  }
  orderBlock(position) {
    return this.w._nuv_order_block(this.handle, position);
  }
  blockLines(block) {
    return this.w._nuv_block_lines(this.handle, block);
  }
  // The FM channel 0-17 of a track, or -1 when the card does not play it.
  trackChannel(track) {
    return this.w._nuv_track_channel(this.handle, track);
  }

  // { note, instrument, effectCount, effects: [[effect, parameter], ...] }
  event(block, track, line) {
    const at = this.engine.scratch;
    const status = this.w._nuv_web_event(this.handle, block, track, line, at);
    if (status !== 0) throw this.engine.error(status);
    const v = this.w.HEAP32.subarray(at >> 2, (at >> 2) + 3 + 2 * EVENT_EFFECTS);
    const effects = [];
    for (let i = 0; i < Math.min(v[2], EVENT_EFFECTS); ++i) effects.push([v[3 + 2 * i], v[4 + 2 * i]]);
    return { note: v[0], instrument: v[1], effectCount: v[2], effects };
  }

  // { ending: 'loops' | 'stops' | 'unbounded', seconds, loopStart, loopSeconds }
  length() {
    const at = this.engine.scratch;
    const status = this.w._nuv_web_length(this.handle, at);
    if (status !== 0) throw this.engine.error(status);
    const v = this.w.HEAPF64.subarray(at >> 3, (at >> 3) + 4);
    return { ending: ENDINGS[v[0]], seconds: v[1], loopStart: v[2], loopSeconds: v[3] };
  }

  // Passes of the loop (0: for ever), then `fadeSeconds` of fade on a song
  // that would go on.
  setLoops(loops, fadeSeconds = 8) {
    const status = this.w._nuv_set_loops(this.handle, loops, fadeSeconds);
    if (status !== 0) throw this.engine.error(status);
  }
  // Frames the playback lasts, or -1 for ever.
  get totalFrames() {
    return this.w._nuv_web_total_frames(this.handle);
  }
  get ended() {
    return this.w._nuv_ended(this.handle) !== 0;
  }

  reserve(frames, bytesPerFrame) {
    if (frames * bytesPerFrame <= this.bufferFrames * 8) return;
    if (this.buffer !== 0) this.w._free(this.buffer);
    this.buffer = this.w._malloc(frames * 8);
    this.bufferFrames = frames;
    if (this.buffer === 0) {
      this.bufferFrames = 0;
      throw this.engine.error(-4);
    }
  }

  // Fills `out` (a Float32Array, left and right interleaved) with the next
  // frames; returns how many: fewer only at the end.
  render(out) {
    const frames = out.length >> 1;
    this.reserve(frames, 8);
    const got = this.w._nuv_render_float(this.handle, this.buffer, frames);
    out.set(this.w.HEAPF32.subarray(this.buffer >> 2, (this.buffer >> 2) + 2 * got));
    return got;
  }
  // The same as 16-bit samples into an Int16Array.
  renderInt16(out) {
    const frames = out.length >> 1;
    this.reserve(frames, 4);
    const got = this.w._nuv_render_int16(this.handle, this.buffer, frames);
    out.set(this.w.HEAP16.subarray(this.buffer >> 1, (this.buffer >> 1) + 2 * got));
    return got;
  }

  seekSeconds(seconds) {
    const status = this.w._nuv_seek_seconds(this.handle, seconds);
    if (status !== 0) throw this.engine.error(status);
  }
  // To the first time a line of an order position plays; false when it
  // never does.
  seekOrder(position, line = 0) {
    const status = this.w._nuv_seek_order(this.handle, position, line);
    if (status === STATUS_NOT_REACHED) return false;
    if (status !== 0) throw this.engine.error(status);
    return true;
  }

  // { seconds, frame, tick, order, block, line }
  position() {
    const at = this.engine.scratch;
    this.w._nuv_web_position(this.handle, at);
    const v = this.w.HEAPF64.subarray(at >> 3, (at >> 3) + 6);
    return { seconds: v[0], frame: v[1], tick: v[2], order: v[3], block: v[4], line: v[5] };
  }

  // Into a Float32Array of 2 * MAX_CHANNELS: each FM channel's level (0 to
  // 1), then each one's key-on bit (1 or 0).
  levels(out) {
    const at = this.engine.scratch;
    this.w._nuv_web_levels(this.handle, at);
    out.set(this.w.HEAPF32.subarray(at >> 2, (at >> 2) + 2 * MAX_CHANNELS));
    return out;
  }

  // Bit c mutes FM channel c: its notes are never struck.
  set mutedChannels(mask) {
    const status = this.w._nuv_set_muted_channels(this.handle, mask >>> 0);
    if (status !== 0) throw this.engine.error(status);
  }
  get mutedChannels() {
    return this.w._nuv_muted_channels(this.handle) >>> 0;
  }

  close() {
    if (this.buffer !== 0) this.w._free(this.buffer);
    this.buffer = 0;
    this.bufferFrames = 0;
    this.w._nuv_close(this.handle);
    this.handle = 0;
  }
}
