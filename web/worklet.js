// The audio worklet that plays: the engine renders the chips' own frames in
// an AudioContext running at their rate, a render quantum at a time, and
// tells the page where it is about thirty times a second.
import { loadEngine, MAX_CHANNELS } from './nuv.js';

const REPORT_QUANTA = 12;
const clock = () => (globalThis.performance ? performance.now() : Date.now());

class NuvPlayer extends AudioWorkletProcessor {
  constructor(options) {
    super();
    this.engine = null;
    this.song = null;
    this.bytes = null;
    this.nextLine = null; // { order, block, line } after a seek to a line
    this.generation = 0;
    this.playing = false;
    this.waiting = []; // commands that came before the engine was ready
    this.frames = new Float32Array(0);
    this.levels = new Float32Array(2 * MAX_CHANNELS);
    this.quanta = 0;
    this.capture = null; // { samples, filled }, for the page's tests
    this.renderMs = 0;
    this.renderedFrames = 0;
    this.port.onmessage = (event) => this.receive(event.data);
    loadEngine(options.processorOptions.wasm).then(
      (engine) => {
        this.engine = engine;
        for (const command of this.waiting) this.command(command);
        this.waiting = null;
      },
      (error) => this.port.postMessage({ type: 'failed', message: String(error) }),
    );
  }

  receive(command) {
    if (this.engine) this.command(command);
    else this.waiting.push(command);
  }

  command(c) {
    try {
      switch (c.type) {
        case 'load':
          if (this.song) this.song.close();
          this.song = null;
          this.generation = c.generation;
          this.nextLine = null;
          this.bytes = c.bytes;
          this.song = this.engine.open(c.bytes);
          this.song.setLoops(c.loops);
          this.song.mutedChannels = c.muted;
          if (c.seconds > 0) this.song.seekSeconds(c.seconds);
          this.playing = c.play;
          break;
        case 'play':
          this.playing = this.song !== null && !this.song.ended;
          break;
        case 'pause':
          this.playing = false;
          break;
        case 'seek':
          if (this.song) this.song.seekSeconds(c.seconds);
          this.nextLine = null;
          break;
        case 'seek-order':
          // Until its tick runs the position is the line before: show the
          // line that plays next.
          if (this.song && this.song.seekOrder(c.position, c.line)) {
            this.nextLine = { order: c.position, block: this.song.orderBlock(c.position), line: c.line };
          }
          break;
        case 'loops':
          if (this.song) this.song.setLoops(c.loops);
          break;
        case 'mute':
          if (this.song) this.song.mutedChannels = c.muted;
          break;
        case 'capture':
          this.capture = { id: c.id, samples: new Float32Array(2 * c.frames), filled: 0 };
          break;
        case 'bench':
          this.bench(c);
          return;
        case 'stats':
          this.port.postMessage({
            type: 'stats',
            id: c.id,
            renderMs: this.renderMs,
            renderedFrames: this.renderedFrames,
            timer: globalThis.performance ? 'performance.now' : 'Date.now',
          });
          return;
        default:
          return;
      }
      this.report();
    } catch (error) {
      this.port.postMessage({ type: 'failed', message: error.message });
    }
  }

  // Times the engine here on a copy of the loaded song, `seconds` of it
  // rendered a quantum at a time as playback renders it.
  bench(c) {
    const song = this.engine.open(this.bytes);
    const frames = new Float32Array(256);
    song.setLoops(0);
    const quanta = Math.ceil((c.seconds * sampleRate) / 128);
    const start = clock();
    for (let i = 0; i < quanta; ++i) song.render(frames);
    const ms = clock() - start;
    song.close();
    this.port.postMessage({ type: 'bench', id: c.id, ms, seconds: (quanta * 128) / sampleRate });
  }

  report(ended = false) {
    if (!this.song) return;
    const p = { ...this.song.position(), ...this.nextLine };
    this.song.levels(this.levels);
    this.port.postMessage({
      type: 'state',
      generation: this.generation,
      playing: this.playing,
      ended,
      seconds: p.seconds,
      order: p.order,
      block: p.block,
      line: p.line,
      levels: this.levels.slice(),
    });
  }

  process(inputs, outputs) {
    const out = outputs[0];
    if (!this.playing || !this.song || out.length < 2) return true;
    const left = out[0];
    const right = out[1];
    const frames = left.length;
    if (this.frames.length !== 2 * frames) this.frames = new Float32Array(2 * frames);
    const start = clock();
    const got = this.song.render(this.frames);
    this.renderMs += clock() - start;
    this.nextLine = null;
    this.renderedFrames += got;
    for (let i = 0; i < got; ++i) {
      left[i] = this.frames[2 * i];
      right[i] = this.frames[2 * i + 1];
    }
    if (this.capture) this.keep(left, right, got);
    const ended = got < frames;
    if (ended) this.playing = false;
    if (ended || ++this.quanta % REPORT_QUANTA === 0) this.report(ended);
    return true;
  }

  // The samples as they went out, until the capture is full.
  keep(left, right, frames) {
    const c = this.capture;
    const n = Math.min(frames, (c.samples.length - c.filled) >> 1);
    for (let i = 0; i < n; ++i) {
      c.samples[c.filled++] = left[i];
      c.samples[c.filled++] = right[i];
    }
    if (c.filled === c.samples.length || frames < left.length) {
      this.port.postMessage({ type: 'capture', id: c.id, samples: c.samples.subarray(0, c.filled) });
      this.capture = null;
    }
  }
}

registerProcessor('nuv-player', NuvPlayer);
