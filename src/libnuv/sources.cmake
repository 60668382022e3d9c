# The library's sources, named once for its builds: the native one here and
# the WebAssembly one under web/. Sets NUV_LIBRARY_SOURCES.
get_filename_component(NUV_SOURCE_ROOT ${CMAKE_CURRENT_LIST_DIR}/../.. ABSOLUTE)
file(GLOB NUV_LIBRARY_SOURCES CONFIGURE_DEPENDS
  ${NUV_SOURCE_ROOT}/src/opl/*.cpp
  ${NUV_SOURCE_ROOT}/src/song/*.cpp
  ${NUV_SOURCE_ROOT}/src/hw/*.cpp
  ${NUV_SOURCE_ROOT}/src/engine/*.cpp
  ${NUV_SOURCE_ROOT}/src/audio/*.cpp)
set(NUV_DRIVER_SOURCES music_driver.cpp notes.cpp pitch.cpp registers.cpp scheduler.cpp voice.cpp)
list(TRANSFORM NUV_DRIVER_SOURCES PREPEND ${NUV_SOURCE_ROOT}/src/driver/)
list(APPEND NUV_LIBRARY_SOURCES ${NUV_SOURCE_ROOT}/src/libnuv/nuv.cpp ${NUV_DRIVER_SOURCES})
