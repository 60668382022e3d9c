// Shared helpers of the driver's tests.
#include "driver_test_support.h"

#include "platform/test/memory_file.h"

namespace nuv {

// Building tune dereferences music, so music must be declared before tune: members are initialised
// in declaration order.
driver_rig::driver_rig()
    : music(std::make_unique<music_driver>()), tune(std::make_unique<song>(*music)) {
  music->attach_song(*tune);
  music->connect(ports, vector);
}

bool driver_rig::load(const std::vector<std::uint8_t>& module) {
  memory_file file(module);
  return tune->load_nuv(file) == 1;
}

std::vector<register_write> driver_rig::take_writes() {
  // Collected before the clear, so each call returns only the writes since the last.
  std::vector<register_write> result = register_writes(ports.operations());
  ports.clear();
  return result;
}

}  // namespace nuv
