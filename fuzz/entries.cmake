# The fuzz targets' entry points as one library, for the libFuzzer mains
# (fuzz/) and for the regression test that replays found inputs (tests/fuzz/).
function(nuv_add_fuzz_entries name)
  set(dir ${CMAKE_SOURCE_DIR}/fuzz)
  add_library(${name} STATIC
    ${dir}/loader_entry.cpp
    ${dir}/play_entry.cpp
    ${dir}/opl_script_entry.cpp
    ${dir}/stream_readers_entry.cpp
    ${dir}/song_checks.cpp
    ${dir}/text_checks.cpp)
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${name}
    PUBLIC nuv_song nuv_driver nuv_engine nuv_opl nuv_platform_test nuv_platform_linux nuv_tool_lib
    PRIVATE nuv_warnings)
endfunction()

# Every fuzz target: its name, the entry function it calls.
set(NUV_FUZZ_TARGETS
  fuzz_loader:fuzz_loader_one
  fuzz_play:fuzz_play_one
  fuzz_opl_script:fuzz_opl_script_one
  fuzz_vgm_reader:fuzz_vgm_reader_one
  fuzz_dro_reader:fuzz_dro_reader_one)
