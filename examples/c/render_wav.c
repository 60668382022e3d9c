/* render_wav: a NUV module to a 16-bit stereo WAV file through libnuv, as a
 * program of one's own would do it:
 *
 *   cc -std=c99 render_wav.c $(pkg-config --cflags --libs nuv) -o render_wav
 *   ./render_wav song.nuv song.wav [rate]
 *
 * The song plays up to its loop, then the loop once more, and fades out. */
#include <nuv/nuv.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static void put_u32(unsigned char* at, uint32_t v) {
  at[0] = (unsigned char)(v & 0xFF);
  at[1] = (unsigned char)((v >> 8) & 0xFF);
  at[2] = (unsigned char)((v >> 16) & 0xFF);
  at[3] = (unsigned char)((v >> 24) & 0xFF);
}

static void put_u16(unsigned char* at, unsigned v) {
  at[0] = (unsigned char)(v & 0xFF);
  at[1] = (unsigned char)((v >> 8) & 0xFF);
}

/* The 44-byte header of a PCM WAV file of `frames` stereo 16-bit frames. */
static void wav_header(unsigned char header[44], unsigned rate, uint32_t frames) {
  const uint32_t data_bytes = frames * 4u;
  memcpy(header, "RIFF", 4);
  put_u32(header + 4, 36u + data_bytes);
  memcpy(header + 8, "WAVEfmt ", 8);
  put_u32(header + 16, 16);
  put_u16(header + 20, 1);
  put_u16(header + 22, 2);
  put_u32(header + 24, rate);
  put_u32(header + 28, rate * 4u);
  put_u16(header + 32, 4);
  put_u16(header + 34, 16);
  memcpy(header + 36, "data", 4);
  put_u32(header + 40, data_bytes);
}

int main(int argc, char** argv) {
  nuv_song* song = NULL;
  FILE* out;
  unsigned rate = 48000;
  int status;
  int16_t block[2 * 4096];
  unsigned char header[44];
  uint32_t frames = 0;
  size_t n;

  if (argc < 3 || argc > 4) {
    fprintf(stderr, "usage: %s MODULE.nuv OUT.wav [RATE]\n", argv[0]);
    return 2;
  }
  if (argc == 4) rate = (unsigned)strtoul(argv[3], NULL, 10);
  status = nuv_open_file(argv[1], &song);
  if (status != NUV_OK) {
    fprintf(stderr, "%s: %s\n", argv[1], nuv_status_message(status));
    return 1;
  }
  status = nuv_set_rate(song, rate);
  if (status != NUV_OK) {
    fprintf(stderr, "rate %u: %s\n", rate, nuv_status_message(status));
    nuv_close(song);
    return 2;
  }
  out = fopen(argv[2], "wb");
  if (out == NULL) {
    perror(argv[2]);
    nuv_close(song);
    return 1;
  }
  printf("%s (card type %d, libnuv %s)\n", nuv_name(song), nuv_card_type(song),
         nuv_version_string());
  wav_header(header, rate, 0);
  fwrite(header, 1, sizeof header, out);
  while ((n = nuv_render_int16(song, block, 4096)) > 0) {
    size_t i;
    unsigned char bytes[4 * 4096];
    for (i = 0; i < 2 * n; ++i) put_u16(bytes + 2 * i, (unsigned)(uint16_t)block[i]);
    if (fwrite(bytes, 4, n, out) != n) {
      perror(argv[2]);
      fclose(out);
      nuv_close(song);
      return 1;
    }
    frames += (uint32_t)n;
  }
  wav_header(header, rate, frames);
  if (fseek(out, 0, SEEK_SET) != 0 || fwrite(header, 1, sizeof header, out) != sizeof header ||
      fclose(out) != 0) {
    perror(argv[2]);
    nuv_close(song);
    return 1;
  }
  printf("%u frames at %u Hz\n", (unsigned)frames, rate);
  nuv_close(song);
  return 0;
}
