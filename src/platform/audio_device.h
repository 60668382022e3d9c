// The audio device as the programs see it: once started, it pulls frames
// from a source as fast as they are heard, through a sound server or, where
// there is none, in real time into nothing. The foreground takes its tick
// lock for every call into the song or the chip, since whatever the source
// runs per frame (the emulated machine's timer ticks) runs in its pulls.
#pragma once
#include "platform/tick_lock.h"

namespace nuv {

class audio_device : public tick_lock {
 public:
  virtual ~audio_device() = default;
  // Starts pulling frames. False only when not even a silent pull could
  // start (no thread). Call once, without the lock held.
  virtual bool start() = 0;
  // Stops every pull: when it returns no frame is pulled any more. Safe from
  // any thread and more than once.
  virtual void stop() = 0;
  // True while what is pulled is heard.
  virtual bool on_device() const = 0;
};

}  // namespace nuv
