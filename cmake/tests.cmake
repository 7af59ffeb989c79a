# The test suite: one executable per source folder, linked to that folder's
# layer (internal code is tested directly, not through the public library),
# plus checks of the layering, the exported names and the installed package.
enable_testing()
if(CMAKE_CROSSCOMPILING)
  # No GoogleTest for the target among the host's packages: built from its sources.
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest/googletest ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
else()
  find_package(GTest REQUIRED)
endif()
include(GoogleTest)
find_package(Python3 REQUIRED COMPONENTS Interpreter)

# The program as the tests start it: under a cross build, through the emulator.
set(at3_test_program "$<TARGET_FILE:at3dec_program>")
if(CMAKE_CROSSCOMPILING_EMULATOR)
  list(JOIN CMAKE_CROSSCOMPILING_EMULATOR "' '" emulator_words)
  file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/bin/at3dec-emulated
       CONTENT "#!/bin/sh\nexec '${emulator_words}' '$<TARGET_FILE:at3dec_program>' \"$@\"\n"
       FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  set(at3_test_program "${PROJECT_BINARY_DIR}/bin/at3dec-emulated")
endif()

# at3_test(<folder> SOURCES <files...> LINKS <libraries...> [RUNS_PROGRAM] [OWN_PCH])
function(at3_test folder)
  cmake_parse_arguments(PARSE_ARGV 1 arg "RUNS_PROGRAM;OWN_PCH" "" "SOURCES;LINKS")
  set(name test_${folder})
  add_executable(${name} ${arg_SOURCES})
  target_link_libraries(${name} PRIVATE ${arg_LINKS} GTest::gtest GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    AT3DEC_BINARY="${at3_test_program}"
    $<$<BOOL:${CMAKE_CROSSCOMPILING_EMULATOR}>:AT3DEC_EMULATED=1>
    AT3DEC_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    AT3DEC_PYTHON="${Python3_EXECUTABLE}")
  # The code under test is optimised as the build says; the test code itself
  # only drives it and checks results, so it is compiled at -O1 (much faster).
  target_compile_options(${name} PRIVATE $<$<CONFIG:Release>:-O1>)
  # GoogleTest's header parsed once per build, not once per test file.
  get_property(pch_owner GLOBAL PROPERTY AT3_TEST_PCH_OWNER)
  if(pch_owner AND NOT arg_OWN_PCH)
    target_precompile_headers(${name} REUSE_FROM ${pch_owner})
  else()
    target_precompile_headers(${name} PRIVATE <gtest/gtest.h> <string> <vector>)
    if(NOT arg_OWN_PCH)
      set_property(GLOBAL PROPERTY AT3_TEST_PCH_OWNER ${name})
    endif()
  endif()
  if(arg_RUNS_PROGRAM)
    add_dependencies(${name} at3dec_program)
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES NO_PRETTY_TYPES)
endfunction()

# Decoders on four threads at once, through the public library; test.sh also
# runs it under ThreadSanitizer. Its own precompiled header (the public
# library's definitions differ from the internal ones), so it builds alone.
at3_test(threads OWN_PCH
  LINKS at3dec
  SOURCES
    tests/threads/threads_test.cpp)

at3_test(core
  LINKS at3_core at3_tools_common
  SOURCES
    tests/core/aligned_memory_test.cpp
    tests/core/bit_reader_test.cpp
    tests/core/vlc_test.cpp)

at3_test(dsp
  LINKS at3_dsp at3_tools_common
  SOURCES
    tests/dsp/atrac_common_tables_test.cpp
    tests/dsp/fft_test.cpp
    tests/dsp/gain_compensation_test.cpp
    tests/dsp/kernels_test.cpp
    tests/dsp/mdct_batch_test.cpp
    tests/dsp/mdct_test.cpp
    tests/dsp/pcm16_test.cpp
    tests/dsp/qmf_synthesis_test.cpp
    tests/dsp/vector_ops_test.cpp
    tests/kernel_harness.cpp)

at3_test(atrac3
  LINKS at3_atrac3 at3_tools_atrac3
  SOURCES
    tests/atrac3/damaged_blocks_test.cpp
    tests/atrac3/encoder_roundtrip_test.cpp
    tests/atrac3/kernels_test.cpp
    tests/atrac3/parse_test.cpp
    tests/atrac3/read_quantised_paths_test.cpp
    tests/atrac3/setup_test.cpp
    tests/atrac3/synthesis_test.cpp
    tests/kernel_harness.cpp)

at3_test(atrac3p RUNS_PROGRAM
  LINKS at3_atrac3p at3_tools_atrac3p
  SOURCES
    tests/atrac3p/code_tables_data_test.cpp
    tests/atrac3p/code_tables_test.cpp
    tests/atrac3p/constant_tables_test.cpp
    tests/atrac3p/decode_blocks_test.cpp
    tests/atrac3p/encoder_roundtrip_test.cpp
    tests/atrac3p/kernels_test.cpp
    tests/atrac3p/parse_block_test.cpp
    tests/atrac3p/parse_gain_test.cpp
    tests/atrac3p/parse_indexes_test.cpp
    tests/atrac3p/parse_spectrum_test.cpp
    tests/atrac3p/parse_tones_test.cpp
    tests/atrac3p/parse_unit_test.cpp
    tests/atrac3p/parse_word_lengths_test.cpp
    tests/atrac3p/read_unit_coeffs_paths_test.cpp
    tests/atrac3p/synthesis_stages_test.cpp
    tests/kernel_harness.cpp)

at3_test(tools RUNS_PROGRAM
  LINKS at3_tools_atrac3 at3_tools_atrac3p
  SOURCES
    tests/tools/atrac3_encoder_front_end_test.cpp
    tests/tools/atrac3_sample_test.cpp
    tests/tools/atrac3_writer_blocks_test.cpp
    tests/tools/atrac3_writer_syntax_test.cpp)

# The tools' command lines: usage on --help, unknown options refused, no audio on a terminal.
# (The script runs the tools directly, so not in a build for another machine.)
if(NOT CMAKE_CROSSCOMPILING)
  add_test(NAME tools.options
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/tools/check_tool_options.py
            $<TARGET_FILE:at3enc> $<TARGET_FILE:at3penc> $<TARGET_FILE:at3sample> $<TARGET_FILE:at3seeds>
            $<TARGET_FILE:make_parse_seeds> $<TARGET_FILE:gen_constant_tables>
            ${PROJECT_SOURCE_DIR}/tools/atrac3p/gen_data_tables.py)
  # The encoders' 'fact' and 'smpl' chunks, and the decoded audio lining up at the stated start offset.
  add_test(NAME tools.encoder_facts
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/tools/check_encoder_facts.py
            $<TARGET_FILE:at3enc> $<TARGET_FILE:at3penc> $<TARGET_FILE:at3dec_program>)
endif()

at3_test(container
  LINKS at3_container at3_tools_common
  SOURCES
    tests/container/wave_container_test.cpp)

at3_test(api RUNS_PROGRAM
  LINKS at3_api at3_tools_atrac3 at3_tools_atrac3p
  SOURCES
    tests/api/at3dec_api_test.cpp
    tests/api/file_reader_test.cpp
    tests/api/render_test.cpp
    tests/api/whole_file_test.cpp)

at3_test(program RUNS_PROGRAM
  LINKS at3_api at3_tools_atrac3 at3_tools_atrac3p
  SOURCES
    tests/program/at3dec_hardening_test.cpp
    tests/program/at3dec_memory_test.cpp
    tests/program/at3dec_program_test.cpp
    tests/program/at3dec_terminal_test.cpp
    tests/program/render_round_trip_test.cpp)

# The converter as users run it: round trips of looped streams from our
# encoders, its outputs against the program's, failures, progress, options.
if(NOT CMAKE_CROSSCOMPILING)
  add_test(NAME program.at3conv
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/program/check_at3conv.py
            $<TARGET_FILE:at3conv> $<TARGET_FILE:at3dec_program> $<TARGET_FILE:at3enc> $<TARGET_FILE:at3penc>
            ${PROJECT_SOURCE_DIR}/samples/two_tone_stereo.at3.wav)
endif()

# The program's output on the reference streams against the frozen table
# tests/conformance/digests.txt, at every instruction-set level of the machine
# the build is for (a cross build's through its emulator). A build without
# the ATRAC3+ stand-in tables checks the ATRAC3 rows and that ATRAC3+ is refused.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|i[3-6]86|x86)$")
  set(at3_simd_levels plain,sse2,avx2)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64|ARM64)$")
  set(at3_simd_levels plain,neon)
else()
  set(at3_simd_levels plain)
endif()
set(at3_digest_options --levels ${at3_simd_levels})
if(NOT AT3DEC_ATRAC3P_STANDIN)
  list(APPEND at3_digest_options --without-atrac3p)
endif()
add_test(NAME conformance.digests
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/conformance/check_digests.py
          ${at3_digest_options} ${at3_test_program})

# Includes follow the layers, in the source tree itself (also where the build
# could not enforce it with links), and every library source is in the build.
add_test(NAME layering.includes
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/scripts/check_layering.py ${PROJECT_SOURCE_DIR})

# The shared library exports the header's functions and nothing else.
if(BUILD_SHARED_LIBS)
  add_test(NAME package.exports
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/scripts/check_exports.py
            ${PROJECT_SOURCE_DIR}/include/at3dec/at3dec.h $<TARGET_FILE:at3dec>)
endif()

# A host built against the 0.1 header (the block-decoding example, which uses
# only what 0.1 had) runs unchanged against this library: the structs it
# allocates keep their layout, the functions their meaning.
add_executable(old_host_decode_blocks examples/decode_blocks.c)
target_include_directories(old_host_decode_blocks BEFORE PRIVATE ${PROJECT_SOURCE_DIR}/tests/api/old_host)
target_link_libraries(old_host_decode_blocks PRIVATE at3dec)
if(NOT CMAKE_CROSSCOMPILING)  # the script runs both programs directly
  file(GLOB old_host_inputs ${PROJECT_SOURCE_DIR}/fuzz/corpus/decode_fuzz/*atrac3*.wav)
  add_test(NAME api.old_host_matches_program
    COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/check-host.sh $<TARGET_FILE:old_host_decode_blocks>
            $<TARGET_FILE:at3dec_program> ${PROJECT_SOURCE_DIR}/samples/two_tone_stereo.at3.wav ${old_host_inputs})
endif()

# The reader example, built here with this build's flags (so under the
# sanitizers too): four readers on four threads seek and read exactly.
find_package(Threads REQUIRED)
add_executable(example_read_file examples/read_file.c)
target_link_libraries(example_read_file PRIVATE at3dec Threads::Threads)
file(GLOB example_inputs ${PROJECT_SOURCE_DIR}/fuzz/corpus/decode_fuzz/*atrac3*.wav)
add_test(NAME example.read_file_seeks_on_four_threads
  COMMAND example_read_file --check ${PROJECT_SOURCE_DIR}/samples/two_tone_stereo.at3.wav ${example_inputs})

# The installed package, used by the example as a host would (CMake and
# pkg-config), decodes exactly like the program. The example is built without
# sanitizers (nor for another machine), so those builds leave this to the others.
if(NOT AT3DEC_SANITIZE AND NOT AT3DEC_THREAD_SANITIZE AND NOT AT3DEC_FUZZ AND NOT CMAKE_CROSSCOMPILING)
  file(GLOB package_inputs ${PROJECT_SOURCE_DIR}/fuzz/corpus/decode_fuzz/*.wav)
  add_test(NAME package.example_matches_program
    COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/check-package.sh ${PROJECT_BINARY_DIR}
            ${PROJECT_SOURCE_DIR}/samples/two_tone_stereo.at3.wav ${package_inputs})
endif()
