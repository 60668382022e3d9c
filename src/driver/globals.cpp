// Both globals in one translation unit, so that music is built before
// song_obj; the driver plays song_obj.
#include "driver/globals.h"

namespace nuv {

music_driver music;
song song_obj{music};

namespace {
[[maybe_unused]] const bool k_song_attached = (music.attach_song(song_obj), true);
}  // namespace

}  // namespace nuv
