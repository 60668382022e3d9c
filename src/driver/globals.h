// The program's one driver and one song. The driver is built first: the
// song's constructor already moves the cursor through it.
#pragma once
#include "driver/music_driver.h"
#include "song/song.h"

namespace nuv {

extern music_driver music;
extern song song_obj;

}  // namespace nuv
